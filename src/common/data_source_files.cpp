/*
 * Locates the data source's own files: buildDataFolder finds or creates the folder named by the
 * GUID, and a DataSourceFiles built from that path names the files one level up.
 */
#include "common/data_source_files.h"

#include "platform/platform.h"

#include <QDir>

#include <filesystem>
#include <system_error>

namespace {

constexpr std::size_t kMaxPath = 260;  // including the terminator, as the folder is stored

// The GUID's bytes are its text's: the first three fields little-endian, the rest in order.
constexpr int hexDigit(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

constexpr bool guidBytesMatchText()
{
    // Where each byte's two digits start in the text, whose index 0 is the brace. Byte 0 comes
    // from text[7] and text[8], \"CF\": 12 * 16 + 15 = 207 = 0xcf.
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

IniFile::IniFile(const QString& path) : QSettings(path, QSettings::IniFormat)
{
    // Without a codec QSettings writes non-ASCII characters as escape sequences.
    setIniCodec("UTF-8");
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
    // The final slash counts too: 259 characters pass, 260 do not.
    if (path.size() >= kMaxPath)
        return std::string();

    std::error_code error;
    const std::filesystem::path folder(path);
    if (!std::filesystem::is_directory(folder, error)) {
        std::filesystem::create_directories(folder, error);
        // The folder's presence decides, not the result of create_directories, so a folder that
        // another process has just created is accepted.
        if (!std::filesystem::is_directory(folder, error))
            return std::string();
    }
    return path;
}

DataSourceFiles::DataSourceFiles(const std::string& dataFolder)
{
    QDir folder(QString::fromLocal8Bit(dataFolder.c_str()));
    folder.cdUp();
    // Made absolute now, so a later change of the current directory does not move the files.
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
