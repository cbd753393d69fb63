// The source's log: every line in the day's file of the data folder, the console only when
// asked, the file bounded in size and in days.

#include "common/console_log.h"
#include "common/log_file.h"
#include "platform/platform.h"
#include "tests/support/paths.h"

#include <gtest/gtest.h>

#include <QDate>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// Read as binary, so sizes and line ends are those on disk. A file that cannot be opened gives an
// empty string.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class LogFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::setEnvironment("KESTRIX_DATA_ROOT", root.str());
        platform::unsetEnvironment("KESTRIX_LOG_CONSOLE");
        setConsoleMessages(false);
    }
    void TearDown() override
    {
        platform::unsetEnvironment("KESTRIX_LOG_CONSOLE");
        platform::unsetEnvironment("KESTRIX_DATA_ROOT");
    }
    // Worked out anew at each call from the current log path, not remembered from SetUp.
    fs::path folder() const { return fs::path(logFilePath()).parent_path(); }
    // As a member it is made before SetUp uses it and removed after TearDown has unset the
    // variable pointing to it.
    testsupport::TempFolder root{"logfile"};
};

TEST_F(LogFile, EveryLineInTheFileTheConsoleOnlyWhenAsked)
{
    struct Case {
        const char* console;  // KESTRIX_LOG_CONSOLE, null: unset
        bool verbose;         // TWAIN_SHOWCONSOLEMESSAGES was set
        const char* printed;  // what standard output shows
    } cases[] = {
        {nullptr, false, ""},
        {"0", false, ""},
        {"1", false, "ds: always\n"},
        {nullptr, true, "ds: always\nds: verbose\n"},
    };
    // The cases share one data folder, so the file gathers the lines of all four while the console
    // is captured for each case alone.
    for (const Case& c : cases) {
        if (c.console)
            platform::setEnvironment("KESTRIX_LOG_CONSOLE", c.console);
        else
            platform::unsetEnvironment("KESTRIX_LOG_CONSOLE");
        setConsoleMessages(c.verbose);
        testing::internal::CaptureStdout();
        consoleLog(LogChannel::Output, LogLevel::Always, "always");
        // The variable set to "1" does not let this line onto the console; only the verbose flag
        // does.
        consoleLog(LogChannel::Output, LogLevel::Verbose, "verbose");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << (c.console ? c.console : "unset");
    }
    setConsoleMessages(false);
    const std::string file = logFilePath();
    ASSERT_EQ(fs::path(file).filename().string(), "datasource-" + QDate::currentDate().toString("yyyyMMdd").toStdString() + ".log");
    const std::string text = readAll(file);
    // Four times each, with the time in front: "2027-01-02 05:01:12.421 ds: always".
    std::size_t always = 0, verbose = 0;
    for (std::size_t at = text.find("ds: always\n"); at != std::string::npos; at = text.find("ds: always\n", at + 1))
        ++always;
    for (std::size_t at = text.find("ds: verbose\n"); at != std::string::npos; at = text.find("ds: verbose\n", at + 1))
        ++verbose;
    // Four cases wrote each line once, so a count of 4 means that no console setting kept a line
    // from the file.
    EXPECT_EQ(always, 4u);
    EXPECT_EQ(verbose, 4u);
    // The time takes 23 characters: 10 for the date, a space, and 12 for the time with
    // milliseconds. Index 4 is the dash after the year, and the message's separating space is at
    // index 23.
    EXPECT_EQ(text[4], '-');
    EXPECT_EQ(text.substr(23, 5), " ds: ");
}

TEST_F(LogFile, FullDayFileMovesAsideAndOldDaysGo)
{
    // Opens today's file first, so the old files made below appear after that opening and wait for
    // a later one to remove them.
    writeLogFileLine("first");
    const fs::path today = logFilePath();
    const QDate now = QDate::currentDate();
    auto dayFile = [&](int daysBack) {
        return folder() / ("datasource-" + now.addDays(-daysBack).toString("yyyyMMdd").toStdString() + ".log");
    };
    // The two sides of the limit: a file kLogDays back must go, one a day younger must stay, so
    // today and the kLogDays - 1 days before it are kept.
    std::ofstream(dayFile(kLogDays)) << "old\n";
    std::ofstream(dayFile(kLogDays - 1)) << "kept\n";
    // A file moved aside on an old day must age out as well, in spite of its longer name.
    std::ofstream(fs::path(dayFile(kLogDays + 3).string() + ".old")) << "old\n";

    // A new data folder's file is opened: the days before the last kLogDays go.
    platform::setEnvironment("KESTRIX_DATA_ROOT", (root.path() / "other").string());
    writeLogFileLine("elsewhere");
    platform::setEnvironment("KESTRIX_DATA_ROOT", root.str());
    const std::string line(1000, 'x');
    // Each line takes 1025 bytes: 1000 of text, 23 of time, a space and the line end. The loop
    // runs about two lines past the limit, enough to force one move.
    for (std::uint64_t written = 0; written < kLogFileBytes + 2 * line.size(); written += line.size() + 25)
        writeLogFileLine(line);

    EXPECT_FALSE(fs::exists(dayFile(kLogDays)));
    EXPECT_FALSE(fs::exists(dayFile(kLogDays + 3).string() + ".old"));
    EXPECT_TRUE(fs::exists(dayFile(kLogDays - 1)));
    const fs::path aside = today.string() + ".old";
    ASSERT_TRUE(fs::exists(aside));
    // The file moves once it has reached the limit, so it may exceed it by at most one line.
    EXPECT_LE(fs::file_size(aside), kLogFileBytes + line.size() + 25);
    EXPECT_GE(fs::file_size(aside), kLogFileBytes);
    // The day's first line is in the moved file, so the file was set aside with its content and
    // not cut.
    EXPECT_NE(readAll(aside).find("first"), std::string::npos);
    // Only the few lines written after the move are in the new file.
    EXPECT_LT(fs::file_size(today), 10 * (line.size() + 25));
}

} // namespace
