/*
 * Keeps the settings and the raw image that live as files in a work directory: the detector's
 * config ini, the TWAIN ini, and temp.raw with a companion ini holding its size. Each function
 * opens the file it needs by path and keeps nothing between calls, so the results travel through
 * arguments and return values. checkDetectorConfig repairs the detector config or blanks its
 * serial and connection entries. saveRawImage writes the pair that readOfflineImage later loads,
 * and both take the names from the same helpers.
 */
#include "device/work_directory_files.h"

#include "common/console_log.h"
#include "common/data_source_files.h"
#include "fpdsys/sensor_products.h"
#include "mirelo/imgmat.h"
#include "platform/platform.h"

#include <QDir>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTextStream>

#include <fstream>
#include <memory>

namespace {

// Written one string per line, so the order here is the order in the file and a key belongs to the
// section heading above it. The product number must be one that sensorProductByNumber knows, or
// the next checkDetectorConfig would generate the file again.
const char* const kTemplate111[] = {
    "[System]", "Cfg_DetectorImp=E4S", "Cfg_ConnImp=ConnUSBfifo", "Cfg_CaliImp=CaliImpl",
    "Cfg_LogLevel=1", "Cfg_ProductNo=111", "Cfg_SN=", "Cfg_ProtocolEdition=5", "[Connection]",
    "Cfg_USBConnStr=", "[Calibration]", "Cfg_OffsetAlarmMinute=10", "Cfg_GainAlarmTime=180",
    "Cfg_DefectAlarmTime=180", "Cfg_CaliValidity_PreWarnMinute=5", "Cfg_CaliValidity_Enable=1",
    "Cfg_DefaultSubset=", "Cfg_DefaultCorrectOption=131072", "[SDK]",
    "Cfg_ClearAcqParam_DelayTime=1000", "Cfg_FWUpdTimeOut=2000", "Cfg_ResetTimeout=20",
    "Cfg_TemperatureHighThreshold=65535", "Cfg_AllowMismatchSN=0", "Cfg_FwAllowedDefectPoints=1500000",
};

// Apart from the spacing and the product number, this differs from the other template in two
// values: the default subset is named and the default correct option is 0.
const char* const kTemplate146[] = {
    "[System]", "Cfg_DetectorImp = E4S", "Cfg_ConnImp = ConnUSBfifo", "Cfg_CaliImp = CaliImpl",
    "Cfg_LogLevel = 1", "Cfg_ProductNo = 146", "Cfg_SN =", "Cfg_ProtocolEdition = 5", "[Connection]",
    "Cfg_USBConnStr =", "[Calibration]", "Cfg_OffsetAlarmMinute = 10", "Cfg_GainAlarmTime = 180",
    "Cfg_DefectAlarmTime = 180", "Cfg_CaliValidity_PreWarnMinute = 5", "Cfg_CaliValidity_Enable = 1",
    "Cfg_DefaultSubset = Default", "Cfg_DefaultCorrectOption = 0", "[SDK]",
    "Cfg_ClearAcqParam_DelayTime = 1000", "Cfg_FWUpdTimeOut = 2000", "Cfg_ResetTimeout = 20",
    "Cfg_TemperatureHighThreshold = 65535", "Cfg_AllowMismatchSN = 0", "Cfg_FwAllowedDefectPoints = 1500000",
};

void printLine(const QString& text)
{
    consoleLog(LogChannel::Output, LogLevel::Always, text.toLocal8Bit().toStdString(), LogPrefix::None);
}

template <std::size_t N>
void writeTemplate(const QString& path, const char* const (&lines)[N])
{
    // Text mode gives the platform's line break. The file is replaced as a whole (never written
    // through a link at its name, never left half-written).
    QByteArray bytes;
    {
        // The inner block ends before bytes is used: QTextStream holds text back, and its
        // destructor flushes it into the buffer.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly | QIODevice::Text);
        QTextStream out(&buffer);
        for (const char* line : lines)
            out << line << '\n';
    }
    platform::ReplacingFile file(path.toLocal8Bit().toStdString());
    // commit runs only after a complete write. A failure is just printed; the caller gets no sign
    // of it.
    if (!file.write(bytes.constData(), std::size_t(bytes.size())) || !file.commit())
        printLine("Cannot write config ini file " + path);
}

// Reads a key as an integer: missing or no number gives 0.
int readInt(QSettings& settings, const char* key)
{
    return settings.value(key).toString().trimmed().toInt();
}

} // namespace

QString workDirectoryFile(const QString& directory, const QString& fileName)
{
    return directory + QChar(platform::pathSeparator()) + fileName;
}

int readProductNumber(const QString& configPath)
{
    IniFile settings(configPath);
    return readInt(settings, "System/Cfg_ProductNo");
}

// sensorSize works both ways. A config naming a known product overwrites it with that product's
// size; otherwise the caller's value chooses the template to write. If it matches neither sensor,
// no file is written.
void checkDetectorConfig(const QString& configPath, int& sensorSize)
{
    bool regenerate = false;
    if (!QFileInfo::exists(configPath)) {
        printLine("Cannot find config ini file " + configPath);
        regenerate = true;
    } else {
        // This object lives only inside the else branch, so it is gone before writeTemplate
        // replaces the file and cannot write old settings over the new ones.
        IniFile settings(configPath);
        const QString product = settings.value("System/Cfg_ProductNo").toString().trimmed();
        // Text that is no number is looked up as product 0; an empty entry skips the lookup.
        const SensorProduct* known = product.isEmpty() ? nullptr : sensorProductByNumber(product.toInt());
        if (known)
            sensorSize = known->sensorSize;
        else
            regenerate = true;
        if (!regenerate) {
            // A usable config keeps its other keys and loses only the serial and the connection
            // string, the two that the templates leave blank as well. readStoredSerial therefore
            // gives an empty string after this until a serial is written again.
            settings.setValue("System/Cfg_SN", QString());
            settings.setValue("Connection/Cfg_USBConnStr", QString());
            settings.sync();
            return;
        }
    }
    if (sensorSize == kSmallSensor.sensorSize)
        writeTemplate(configPath, kTemplate111);
    else if (sensorSize == kLargeSensor.sensorSize)
        writeTemplate(configPath, kTemplate146);
}

// An empty result can mean a missing file, a missing key or a blank serial; only the missing file
// is also printed.
QString readStoredSerial(const QString& configPath)
{
    if (!QFileInfo::exists(configPath)) {
        printLine("Cannot find config ini file " + configPath);
        return QString();
    }
    IniFile settings(configPath);
    return settings.value("System/Cfg_SN").toString();
}

// The caller fills values with its defaults first: a number outside its range leaves the field as
// it was. With the file missing, nothing is touched and the error code comes back.
int loadTwainIni(const QString& path, TwainIniValues& values)
{
    if (!QFileInfo::exists(path)) {
        printLine("Cannot load twain config file " + path);
        return kErrorNoTwainIni;
    }
    IniFile settings(path);
    // A missing key reads as 0, which lies within 0 to 4 and is therefore taken. For the mode,
    // delay and sensor type below, 0 is out of range, so a missing key keeps the caller's value.
    const int threshold = readInt(settings, "Acquisition/Trigger_Threshold");
    if (threshold >= 0 && threshold <= 4)
        values.Trigger_Threshold = threshold;
    const int mode = readInt(settings, "Acquisition/Trigger_Mode");
    if (mode == 6 || mode == 7)
        values.Trigger_Mode = mode;
    const int delay = readInt(settings, "Acquisition/Delay_Time");
    if (delay >= 1 && delay <= 9999)
        values.Delay_Time = delay;
    const int sensorType = readInt(settings, "Acquisition/Sensor_Type");
    if (sensorType == 1 || sensorType == 2)
        values.Sensor_Type = sensorType;
    // 0 switches the enhancement off (programs that enhance the image themselves); only a
    // written 0 does: a missing key or a text that is no number keeps the level.
    bool isNumber = false;
    const int level = settings.value("Acquisition/Post_Process").toString().trimmed().toInt(&isNumber);
    if (isNumber && level >= 0 && level <= 5)
        values.Post_Process = level;
    // Taken without a range check, so other numbers than 0 and 1 can arrive here; saveTwainIni
    // reduces them to 0 or 1.
    values.Save_Raw = readInt(settings, "Acquisition/Save_Raw");
    return 0;
}

// Writes just the keys that differ from stored, so an unchanged setting edited in the file
// meanwhile is not overwritten. Sensor_Type is the exception: 1 or 2 is written even when
// unchanged.
void saveTwainIni(const QString& twainIniPath, const TwainIniValues& current, const TwainIniValues& stored)
{
    IniFile settings(twainIniPath);
    if (current.Trigger_Threshold != stored.Trigger_Threshold)
        settings.setValue("Acquisition/Trigger_Threshold", current.Trigger_Threshold);
    if (current.Trigger_Mode != stored.Trigger_Mode)
        settings.setValue("Acquisition/Trigger_Mode", current.Trigger_Mode);
    if (current.Delay_Time != stored.Delay_Time)
        settings.setValue("Acquisition/Delay_Time", current.Delay_Time);
    if (current.Post_Process != stored.Post_Process)
        settings.setValue("Acquisition/Post_Process", current.Post_Process);
    const bool saveRaw = current.Save_Raw != 0;
    // Only a stored 1 counts as on. With 5 both stored and current, saveRaw is true and the
    // comparison false, so the key is rewritten as 1.
    if (saveRaw != (stored.Save_Raw == 1))
        settings.setValue("Acquisition/Save_Raw", saveRaw ? 1 : 0);
    if (current.Sensor_Type == 1 || current.Sensor_Type == 2)
        settings.setValue("Acquisition/Sensor_Type", current.Sensor_Type);
    settings.sync();
}

QString installFolder()
{
    // On Windows the value lives in the registry key "HKEY_CURRENT_USER\SOFTWARE\Kestrix"; elsewhere
    // in the native settings file of organisation "Kestrix".
    std::unique_ptr<QSettings> registry;
    // Held by pointer because the branches need different constructors and a QSettings cannot be
    // copied or assigned.
    if (platform::hasRegistry())
        registry = std::make_unique<QSettings>("HKEY_CURRENT_USER\\SOFTWARE\\Kestrix", QSettings::NativeFormat);
    else
        registry = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Kestrix");
    const QString dir = registry->value("installDir").toString();
    if (!dir.isEmpty())
        return dir;
    return QString::fromLocal8Bit(platform::defaultInstallFolder().c_str());
}

namespace {
QString rawCompanion(const QString& rawPath)
{
    // Appended, not substituted: temp.raw gets temp.raw.ini.
    return rawPath + ".ini";
}
} // namespace

QString rawImagePath(const QString& workDirectory)
{
    // A relative work directory is resolved against the current directory at the time of the call.
    return QFileInfo(workDirectoryFile(workDirectory, "temp.raw")).absoluteFilePath();
}

bool saveRawImage(const QString& workDirectory, const imgmat& image)
{
    const std::uint64_t n = image.cols * image.rows;
    if (n == 0 || !image.data)
        return false;
    const QString path = rawImagePath(workDirectory);
    // The values go out before the companion, so a failed write leaves the earlier companion's
    // width and height as they were.
    if (!imgmat::writeRawFile(path.toLocal8Bit().constData(), image.data, n))
        return false;
    IniFile companion(rawCompanion(path));
    companion.setValue("ImageInfo/width", qulonglong(image.cols));
    companion.setValue("ImageInfo/height", qulonglong(image.rows));
    companion.sync();
    return true;
}

bool readOfflineImage(const QString& workDirectory, imgmat& out)
{
    const QString path = rawImagePath(workDirectory);
    IniFile companion(rawCompanion(path));
    const qlonglong width = companion.value("ImageInfo/width").toLongLong();
    const qlonglong height = companion.value("ImageInfo/height").toLongLong();
    // Tested while still signed: a negative size would turn into a huge number in the unsigned
    // casts below. Missing keys give 0 and end here too.
    if (width <= 0 || height <= 0)
        return false;
    // A companion naming more values than an image can hold, or than the file has, is refused
    // before anything is allocated.
    const std::uint64_t n = std::uint64_t(width) * std::uint64_t(height);
    // Each side is tested as well as the product, because the product can wrap: 2^32 by 2^32 is 0
    // in 64 bits, which the last test alone would let through.
    if (std::uint64_t(width) >= imgmat::kMaxValues || std::uint64_t(height) >= imgmat::kMaxValues
        || n >= imgmat::kMaxValues)
        return false;
    if (!platform::isRegularFile(path.toLocal8Bit().toStdString()))
        return false;  // a FIFO would hold the acquisition in its open
    std::ifstream file(path.toLocal8Bit().constData(), std::ios::binary);
    if (!file)
        return false;
    file.seekg(0, std::ios::end);
    const std::streamoff bytes = file.tellg();
    // tellg gives -1 on failure. A longer file is accepted and its tail ignored: 1300 x 1800
    // values of 4 bytes need 9360000 bytes.
    if (bytes < 0 || std::uint64_t(bytes) < n * sizeof(float))
        return false;
    file.seekg(0);
    try {
        // Filled as a local and moved out only after a full read, so out keeps its old content on
        // every failure.
        imgmat image(std::uint64_t(width), std::uint64_t(height), 1);
        if (!file.read(reinterpret_cast<char*>(image.data), std::streamsize(n * sizeof(float))))
            return false;
        out = std::move(image);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
