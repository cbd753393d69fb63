/*
 * Locates the data source's folder and reads and writes the settings and the list of work
 * directories kept there. Settings are edited in a private temporary copy: IniFile stages the file
 * before QSettings opens it, and its destructor carries the bytes back only if they changed. The
 * work directory list is plain text, one folder per line, read and written whole. Both are written
 * back through platform::ReplacingFile, where a write must be followed by commit, and a failure is
 * logged.
 */
#include "common/data_source_files.h"

#include "common/console_log.h"
#include "platform/platform.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cstdio>

#include <filesystem>
#include <system_error>

namespace {

constexpr std::size_t kMaxPath = 260;  // including the terminator, as the folder is stored

// The GUID's bytes are its text's: the first three fields little-endian, the rest in order.
constexpr int hexDigit(char c)
{
    // Expects a valid hex digit. Setting bit 0x20 folds upper case into lower, so 'B' becomes 'b'
    // and gives 11.
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

constexpr bool guidBytesMatchText()
{
    // Text position of each byte's first digit, counting the opening brace as 0 and skipping the
    // hyphens at 9, 14, 19 and 24. The run 7, 5, 3, 1 reads the first field backwards.
    constexpr int textAt[16] = {7, 5, 3, 1, 12, 10, 17, 15, 20, 22, 25, 27, 29, 31, 33, 35};
    const char* text = DataSourceFiles::kInterfaceGuid;
    for (int i = 0; i < 16; ++i) {
        const int value = hexDigit(text[textAt[i]]) * 16 + hexDigit(text[textAt[i] + 1]);
        if (DataSourceFiles::kInterfaceGuidBytes[i] != value)
            return false;
    }
    return true;
}
static_assert(guidBytesMatchText(), "the interface GUID's bytes differ from its text");

QString fileIn(const QString& folder, const char* name)
{
    return folder + QChar(platform::pathSeparator()) + name;
}

} // namespace

namespace {

// The whole content of a regular file (a link, FIFO or device reads as empty); false when the
// file is missing or cannot be read.
bool readRegularFile(const std::string& path, std::string& bytes)
{
    bytes.clear();
    if (platform::isSymbolicLink(path))
        return false;
    std::FILE* file = platform::openRegularFile(path);
    if (!file)
        return false;
    char chunk[16384];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.append(chunk, got);
    // fread returns 0 at the end and on an error alike; only ferror tells them apart. After a
    // failure `bytes` may hold a part of the file.
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

bool writeWhole(std::FILE* file, const std::string& bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

} // namespace

IniFile::Staged IniFile::stage(const QString& path)
{
    static std::atomic<unsigned> counter{0};
    Staged staged;
    staged.target = path.toLocal8Bit().toStdString();
    if (path.isEmpty())
        return staged;
    // The result is ignored on purpose: a missing file leaves `original` empty, and the settings
    // start from an empty copy.
    readRegularFile(staged.target, staged.original);
    const std::string folder = QDir::tempPath().toLocal8Bit().toStdString() + platform::pathSeparator();
    for (int attempt = 0; attempt < 16 && staged.copy.empty(); ++attempt) {
        const std::string name = folder + "kestrix-" + std::to_string(platform::processId()) + "-" +
                                 std::to_string(counter.fetch_add(1)) + ".ini";
        if (std::FILE* file = platform::createNewFile(name)) {
            const bool ok = writeWhole(file, staged.original);
            // Buffered bytes may fail to reach the disk only at fclose, so its result counts as
            // much as the write's.
            if (std::fclose(file) == 0 && ok)
                staged.copy = name;
            else
                platform::removeFile(name);
        }
    }
    return staged;
}

// Staging has to come first because the QSettings base needs the copy's name when it is
// constructed.
IniFile::IniFile(const QString& path) : IniFile(path, stage(path)) {}

// Without a private copy (no writable temporary folder) the file is used in place, unless it
// is a link or no regular file: then it is neither read nor written.
IniFile::IniFile(const QString& path, Staged staged)
    : QSettings(!staged.copy.empty() ? QString::fromLocal8Bit(staged.copy.c_str())
                : platform::isSymbolicLink(staged.target) ||
                        (QFileInfo::exists(path) && !platform::isRegularFile(staged.target))
                    ? QString()
                    : path,
                QSettings::IniFormat),
      staged_(std::move(staged))
{
    setIniCodec("UTF-8");
}

IniFile::~IniFile()
{
    if (staged_.copy.empty())
        return;
    // QSettings holds changes back, and its own destructor runs only after this body, when the
    // copy is already gone. Without this sync the latest changes would be missing from the
    // comparison below.
    sync();
    std::string bytes;
    const bool read = readRegularFile(staged_.copy, bytes);
    platform::removeFile(staged_.copy);
    // Unchanged settings leave the file as it is; a link or FIFO there stays too.
    if (!read || bytes == staged_.original)
        return;
    platform::ReplacingFile file(staged_.target);
    if (!file.write(bytes.data(), bytes.size()) || !file.commit())
        consoleLog(LogChannel::Error, LogLevel::Always, "cannot write the settings file " + staged_.target);
}

std::string DataSourceFiles::buildDataFolder()
{
    std::string path = platform::commonAppDataFolder();
    if (path.empty())
        return std::string();
    if (path.back() != '/')
        path += '/';
    path += "Kestrix/TwainDS/";
    path += kInterfaceGuid;
    path += '/';
    // The terminator counts too, so 259 characters pass and 260 do not.
    if (path.size() >= kMaxPath)
        return std::string();

    std::error_code error;
    const std::filesystem::path folder(path);
    if (!std::filesystem::is_directory(folder, error)) {
        std::filesystem::create_directories(folder, error);
        // The folder itself is checked, not the result of creating it: if another process made it
        // in the meantime, that is success too.
        if (!std::filesystem::is_directory(folder, error))
            return std::string();
    }
    return path;
}

DataSourceFiles::DataSourceFiles(const std::string& dataFolder)
{
    QDir folder(QString::fromLocal8Bit(dataFolder.c_str()));
    folder.cdUp();
    sourceFolder_ = folder.absolutePath();
}

QString DataSourceFiles::settingsFile() const
{
    return fileIn(sourceFolder_, "datasource.ini");
}

QString DataSourceFiles::sourceListFile() const
{
    return fileIn(sourceFolder_, "workdir_path.txt");
}

bool DataSourceFiles::readSourceList(QStringList& folders) const
{
    folders.clear();
    std::string bytes;
    if (!readRegularFile(sourceListFile().toLocal8Bit().toStdString(), bytes))
        return false;
    // Blank lines are skipped and the last line needs no newline: "a\r\n\nb" gives "a" and "b". A
    // file that exists but is empty gives true with no folders.
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::size_t last = end;
        while (last > start && bytes[last - 1] == '\r')
            --last;
        if (last > start)
            folders.append(QString::fromLocal8Bit(bytes.data() + start, int(last - start)));
        start = end + 1;
    }
    return true;
}

bool DataSourceFiles::writeSourceList(const QStringList& folders) const
{
    std::string bytes;
    for (const QString& folder : folders) {
        // An empty entry becomes a blank line, which readSourceList drops, so it does not survive
        // a round trip.
        bytes += folder.toLocal8Bit().toStdString();
        bytes += platform::lineEnd();
    }
    const std::string path = sourceListFile().toLocal8Bit().toStdString();
    platform::ReplacingFile file(path);
    if (file.write(bytes.data(), bytes.size()) && file.commit())
        return true;
    consoleLog(LogChannel::Error, LogLevel::Always, "cannot write the list of work directories " + path);
    return false;
}
