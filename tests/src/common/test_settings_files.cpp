// Settings files written by the source in folders other people may write into: never through a
// link at their name, never half-written, and a FIFO or device there never holds the source.

#include "common/data_source_files.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct SettingsCase {
    const char* name;
    // Puts what stands at the file's name; `victim` is a file of the operator's elsewhere.
    void (*make)(const fs::path& file, const fs::path& victim);
    const char* before;   // "Acquisition/Delay_Time" as read before the write ("" none)
    bool write;           // a value is set
    const char* after;    // the file's text afterwards, "" when it must not be a regular file
    // Made of a FIFO or a symbolic link, which Windows programs cannot make without privileges
    // (and Wine not at all): those cases run on POSIX systems only.
    bool posixFiles = false;
};

// The text as the INI writer writes it: Windows ends its lines with CR LF.
std::string written(const char* text)
{
    std::string out;
    for (const char* c = text; *c; ++c) {
#ifdef _WIN32
        if (*c == '\n')
            out += '\r';
#endif
        out += *c;
    }
    return out;
}

const SettingsCase kCases[] = {
    {"regular file", [](const fs::path& f, const fs::path&) { put(f, "[Acquisition]\nDelay_Time=700\n"); },
     "700", true, "[Acquisition]\nDelay_Time=800\n"},
    {"missing file", [](const fs::path&, const fs::path&) {}, "", true, "[Acquisition]\nDelay_Time=800\n"},
    {"link to the operator's file: replaced, the operator's file untouched",
     [](const fs::path& f, const fs::path& v) { fs::create_symlink(v, f); }, "", true,
     "[Acquisition]\nDelay_Time=800\n", true},
    {"dangling link: replaced, nothing made where it pointed",
     [](const fs::path& f, const fs::path& v) { fs::create_symlink(v.string() + ".new", f); }, "", true,
     "[Acquisition]\nDelay_Time=800\n", true},
    {"FIFO: read as empty without waiting, replaced when written",
     [](const fs::path& f, const fs::path&) { ASSERT_TRUE(platform::createFifo(f.string())); }, "", true,
     "[Acquisition]\nDelay_Time=800\n", true},
    {"link only read: left alone", [](const fs::path& f, const fs::path& v) { fs::create_symlink(v, f); }, "",
     false, "", true},
    {"regular file only read: left byte for byte",
     [](const fs::path& f, const fs::path&) { put(f, "; own comment\n[Acquisition]\nDelay_Time=700\n"); }, "700",
     false, "; own comment\n[Acquisition]\nDelay_Time=700\n"},
};

TEST(SettingsFiles, NeverWrittenThroughALinkNorLeftHalfWritten)
{
    for (const SettingsCase& c : kCases) {
        SCOPED_TRACE(c.name);
#ifdef _WIN32
        if (c.posixFiles)
            continue;
#endif
        QTemporaryDir dir;
        const fs::path work = dir.filePath("work").toStdString(), file = work / "Twain.ini";
        const fs::path victim = dir.filePath("operator.ini").toStdString();
        fs::create_directories(work);
        const std::string secret = "[Acquisition]\nDelay_Time=123\n";
        put(victim, secret);
        c.make(file, victim);
        {
            IniFile settings(QString::fromStdString(file.string()));
            EXPECT_EQ(settings.value("Acquisition/Delay_Time").toString().toStdString(), c.before);
            if (c.write)
                settings.setValue("Acquisition/Delay_Time", 800);
        }
        EXPECT_EQ(contentOf(victim), secret);
        EXPECT_FALSE(fs::exists(victim.string() + ".new"));
        if (*c.after) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
            EXPECT_EQ(contentOf(file), c.write ? written(c.after) : std::string(c.after));
        } else {
            EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(file)));
        }
        // No temporary file is left beside it.
        int entries = 0;
        for (const auto& e : fs::directory_iterator(work))
            entries += e.path().filename() == "Twain.ini" ? 0 : 1;
        EXPECT_EQ(entries, 0);
    }
}

// A file given up half-way (the writer ends without committing, as a failed write does) leaves
// the old file whole and nothing beside it; a committed one replaces it at once.
TEST(SettingsFiles, TheOldFileStaysWholeUntilTheNewOneIsComplete)
{
    QTemporaryDir dir;
    const fs::path work = dir.filePath("w").toStdString(), file = work / "datasource.ini";
    fs::create_directories(work);
    put(file, "[Progress]\nShowUI=1\n");
    {
        platform::ReplacingFile half(file.string());
        ASSERT_TRUE(half.write("[Progress]\nSh", 13));
        EXPECT_EQ(contentOf(file), "[Progress]\nShowUI=1\n");
    }
    EXPECT_EQ(contentOf(file), "[Progress]\nShowUI=1\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 1);
    {
        platform::ReplacingFile whole(file.string());
        ASSERT_TRUE(whole.write("[Progress]\nShowUI=0\n", 20));
        ASSERT_TRUE(whole.commit());
    }
    EXPECT_EQ(contentOf(file), "[Progress]\nShowUI=0\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 1);
}

// The list of work directories, "workdir_path.txt": read whatever ends its lines, written like
// the settings files (whole or not at all, a link at its name replaced, never written through).
TEST(SettingsFiles, TheListOfWorkDirectories)
{
    QTemporaryDir dir;
    const fs::path source = dir.filePath("TwainDS").toStdString(), list = source / "workdir_path.txt";
    fs::create_directories(source / "data");
    const DataSourceFiles files((source / "data").string() + "/");
    ASSERT_EQ(fs::path(files.sourceListFile().toStdString()), list);

    QStringList folders{"stale"};
    EXPECT_FALSE(files.readSourceList(folders)) << "missing";
    EXPECT_TRUE(folders.isEmpty());
    put(list, "C:\\Sensor A\r\n\r\n/opt/sensor b\n\nlast without end");
    ASSERT_TRUE(files.readSourceList(folders));
    EXPECT_EQ(folders, (QStringList{"C:\\Sensor A", "/opt/sensor b", "last without end"}));

    ASSERT_TRUE(files.writeSourceList({"one", "two"}));
    EXPECT_EQ(contentOf(list), written("one\ntwo\n"));
    EXPECT_EQ(std::distance(fs::directory_iterator(source), fs::directory_iterator()), 2) << "nothing beside it";
#ifndef _WIN32
    const fs::path victim = dir.filePath("operator.txt").toStdString();
    put(victim, "the operator's");
    fs::remove(list);
    fs::create_symlink(victim, list);
    EXPECT_FALSE(files.readSourceList(folders)) << "a link is not read";
    ASSERT_TRUE(files.writeSourceList({"three"}));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(list)));
    EXPECT_EQ(contentOf(list), "three\n");
    EXPECT_EQ(contentOf(victim), "the operator's");
#endif
}

} // namespace
