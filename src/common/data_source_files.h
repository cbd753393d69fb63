#pragma once

// The data source's own files on this machine and the identity that names them, in one place.
//
// The interface GUID is the value of CAP_CUSTOMINTERFACEGUID, the header of the settings blob
// of DAT_CUSTOMDSDATA and the name of the per-machine data folder
// "<common application data>/Kestrix/TwainDS/{GUID}/". The folder above it, the data source
// folder, holds the settings "datasource.ini" and the list of work directories
// "workdir_path.txt".
//
// Every INI file of the data source (these and those of the work directories) is opened as an
// IniFile: INI format, UTF-8.

#include <QSettings>
#include <QString>
#include <QStringList>

#include <string>

//
// The settings are never written through the file's own name: they are read from a private copy
// and, when changed, written as a new file beside the old one and renamed over it. A write that
// is interrupted (a full disk, a killed process) leaves the old file whole, and a symbolic link
// at the file's name (a shared work directory where somebody else linked "Twain.ini" to a file
// of the operator's) is replaced by a regular file: what it pointed to is neither read nor
// written. A FIFO or device at the name reads as an empty file.
class IniFile : public QSettings {
public:
    explicit IniFile(const QString& path);
    ~IniFile() override;
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

private:
    struct Staged {
        std::string target;     // the file's own path, local 8-bit encoding
        std::string copy;       // the private copy QSettings works on; empty when none
        std::string original;   // the bytes the file held
    };
    IniFile(const QString& path, Staged staged);
    static Staged stage(const QString& path);
    Staged staged_;
};

class DataSourceFiles {
public:
    static constexpr const char* kInterfaceGuid = "{CFEB27CF-DDF6-46FB-B0E5-712A5DF51F2F}";
    // The same GUID as the 16 bytes of its binary form (the first three fields little-endian).
    static constexpr unsigned char kInterfaceGuidBytes[16] = {
        0xcf, 0x27, 0xeb, 0xcf, 0xf6, 0xdd, 0xfb, 0x46,
        0xb0, 0xe5, 0x71, 0x2a, 0x5d, 0xf5, 0x1f, 0x2f};

    // Finds the data folder below the common application data folder, creating the missing
    // components directly by path (the process's current directory, which belongs to the host
    // application, is never changed). The path in the local 8-bit encoding with a trailing "/";
    // empty when the common folder is unknown, the path would exceed 259 characters, or the
    // folder can be neither found nor created.
    static std::string buildDataFolder();

    // The files of a data folder as buildDataFolder gives it. An empty folder resolves as Qt
    // resolves an empty path: the data source folder is then the parent of the process's
    // current directory.
    explicit DataSourceFiles(const std::string& dataFolder);

    // Absolute; the files joined with the platform's path separator.
    const QString& sourceFolder() const { return sourceFolder_; }
    QString settingsFile() const;   // "datasource.ini"
    QString sourceListFile() const; // "workdir_path.txt"

    // The work directories "workdir_path.txt" lists, one a line in the local 8-bit encoding,
    // empty lines left out. False when it is missing or cannot be read; a link, FIFO or device
    // at its name is not read (as the settings files).
    bool readSourceList(QStringList& folders) const;
    // Writes the list as the settings files are written: a new file beside the old one,
    // renamed over it when complete (a link at the name is replaced, never written through).
    // False when it cannot be written; the old list is then whole.
    bool writeSourceList(const QStringList& folders) const;

private:
    QString sourceFolder_;
};
