#include "common/data_source_files.h"

#include "platform/platform.h"

#include <QDir>

#include <filesystem>
#include <system_error>

namespace {

constexpr std::size_t kMaxPath = 260;  // including the terminator, as the folder is stored

QString fileIn(const QString& folder, const char* name)
{
    return folder + QChar(platform::pathSeparator()) + name;
}

} // namespace

IniFile::IniFile(const QString& path) : QSettings(path, QSettings::IniFormat)
{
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
    if (path.size() >= kMaxPath)
        return std::string();

    std::error_code error;
    const std::filesystem::path folder(path);
    if (!std::filesystem::is_directory(folder, error)) {
        std::filesystem::create_directories(folder, error);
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
