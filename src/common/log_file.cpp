#include "common/log_file.h"

#include "common/data_source_files.h"
#include "platform/platform.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <mutex>
#include <string>

namespace {

// Plain C files: the log is written from every thread of the source (the host's, the
// acquisition's, the SDK's), and a Qt file object would belong to one of them.
std::mutex logMutex;
std::FILE* openFile = nullptr;  // today's file, kept open between lines
std::string openPath;

QString dayFileName(const QDate& day)
{
    return "datasource-" + day.toString("yyyyMMdd") + ".log";
}

// The day files (and their ".old" halves) before the last kLogDays, today included.
void removeOldDays(const QString& folderPath, const QDate& today)
{
    const QDir folder(folderPath);
    const QString oldest = dayFileName(today.addDays(1 - kLogDays));
    for (const QString& name : folder.entryList({"datasource-????????.log", "datasource-????????.log.old"}, QDir::Files))
        if (name.left(oldest.size()) < oldest)
            std::remove(folder.filePath(name).toLocal8Bit().constData());
}

void closeFile()
{
    if (openFile)
        std::fclose(openFile);
    openFile = nullptr;
    openPath.clear();
}

// The library is unloaded (the DSM frees it, and loads it again for the next scan): the file is
// closed, and none is opened again by what the unload still logs.
bool unloaded = false;
struct CloseAtUnload {
    ~CloseAtUnload()
    {
        std::lock_guard<std::mutex> lock(logMutex);
        closeFile();
        unloaded = true;
    }
} closeAtUnload;

// Opens (or keeps) the file at `path` (local 8-bit encoding); false when it cannot be written.
bool useFile(const std::string& path, const QString& folder, const QDate& today)
{
    if (openFile && openPath == path)
        return true;
    closeFile();
    removeOldDays(folder, today);
    openFile = std::fopen(path.c_str(), "ab");
    if (!openFile)
        return false;
    std::fseek(openFile, 0, SEEK_END);  // where an appending file starts is not fixed
    openPath = path;
    return true;
}

} // namespace

std::string logFilePath()
{
    const std::string folder = DataSourceFiles::buildDataFolder();
    if (folder.empty())
        return std::string();
    return folder + dayFileName(QDate::currentDate()).toStdString();
}

void writeLogFileLine(const std::string& text)
{
    const QDateTime now = QDateTime::currentDateTime();
    // The data folder is found again only when its root setting changed or a write failed:
    // finding it costs a dozen file-system calls, and the detector's thread logs while the
    // frame is being corrected.
    static std::string knownRoot, knownFolder;
    const std::string root = platform::environment("KESTRIX_DATA_ROOT");
    std::lock_guard<std::mutex> lock(logMutex);
    if (unloaded)
        return;
    if (knownFolder.empty() || root != knownRoot) {
        knownRoot = root;
        knownFolder = DataSourceFiles::buildDataFolder();
    }
    const std::string folder = knownFolder;
    if (folder.empty()) {
        closeFile();
        return;
    }
    const QString folderPath = QString::fromLocal8Bit(folder.c_str());
    const std::string path = folder + dayFileName(now.date()).toStdString();
    if (!useFile(path, folderPath, now.date())) {
        knownFolder.clear();
        return;
    }
    if (std::ftell(openFile) >= long(kLogFileBytes)) {
        closeFile();
        const std::string aside = path + ".old";
        std::remove(aside.c_str());
        std::rename(path.c_str(), aside.c_str());
        if (!useFile(path, folderPath, now.date()))
            return;
    }
    const std::string line = now.toString("yyyy-MM-dd hh:mm:ss.zzz ").toStdString() + text + '\n';
    std::fwrite(line.data(), 1, line.size(), openFile);
    std::fflush(openFile);
}
