#include "common/log_file.h"

#include "common/data_source_files.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <memory>
#include <mutex>

namespace {

std::mutex logMutex;
std::unique_ptr<QFile> openFile;  // today's file, kept open between lines

QString dayFileName(const QDate& day)
{
    return "datasource-" + day.toString("yyyyMMdd") + ".log";
}

// The day files (and their ".old" halves) before the last kLogDays, today included.
void removeOldDays(QDir folder, const QDate& today)
{
    const QString oldest = dayFileName(today.addDays(1 - kLogDays));
    for (const QString& name : folder.entryList({"datasource-????????.log", "datasource-????????.log.old"}, QDir::Files))
        if (name.left(oldest.size()) < oldest)
            folder.remove(name);
}

// Opens (or keeps) the file for `path`; false when it cannot be written.
bool useFile(const QString& path, const QDate& today)
{
    if (openFile && openFile->fileName() == path && openFile->isOpen())
        return true;
    openFile.reset();
    removeOldDays(QFileInfo(path).dir(), today);
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    openFile = std::move(file);
    return true;
}

} // namespace

std::string logFilePath()
{
    const std::string folder = DataSourceFiles::buildDataFolder();
    if (folder.empty())
        return std::string();
    return (QString::fromLocal8Bit(folder.c_str()) + dayFileName(QDate::currentDate())).toLocal8Bit().toStdString();
}

void writeLogFileLine(const std::string& text)
{
    const QDateTime now = QDateTime::currentDateTime();
    const std::string folder = DataSourceFiles::buildDataFolder();
    std::lock_guard<std::mutex> lock(logMutex);
    if (folder.empty()) {
        openFile.reset();
        return;
    }
    const QString path = QString::fromLocal8Bit(folder.c_str()) + dayFileName(now.date());
    if (!useFile(path, now.date()))
        return;
    if (std::uint64_t(openFile->size()) >= kLogFileBytes) {
        openFile.reset();
        QFile::remove(path + ".old");
        QFile::rename(path, path + ".old");
        if (!useFile(path, now.date()))
            return;
    }
    const QByteArray line = now.toString("yyyy-MM-dd hh:mm:ss.zzz ").toUtf8() + QByteArray(text.c_str()) + '\n';
    openFile->write(line);
    openFile->flush();
}
