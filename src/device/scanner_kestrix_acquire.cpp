// Work directory, detector acquisition and the transfer bitmap of the sensor-backed scanner.

#include "device/scanner_kestrix.h"

#include "common/console_log.h"
#include "device/acquisition_error_text.h"
#include "device/image_pipeline.h"
#include "device/work_directory_files.h"
#include "fpdsys/sensor_products.h"
#include "mirelo/imgmat.h"
#include "mirelo/quorvane.h"

#include "twain/twain.h"

#include <FreeImage.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace {

QString fromUtf8(const std::string& s)
{
    return QString::fromUtf8(s.c_str());
}

std::string configPathOf(const std::string& workDirectory)
{
    return workDirectoryFile(fromUtf8(workDirectory), "config.ini").toStdString();
}

// The smallest and largest value of n > 0 values, as std::minmax_element finds them. Eight
// independent lanes let the compiler use vector minimum and maximum without reordering any
// comparison; the element search took three quarters of the transfer bitmap's time.
void valueRange(const float* values, std::size_t n, float& low, float& high)
{
    constexpr std::size_t kLanes = 8;
    float lo[kLanes], hi[kLanes];
    for (std::size_t k = 0; k < kLanes; ++k)
        lo[k] = hi[k] = values[0];
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (std::size_t k = 0; k < kLanes; ++k) {
            lo[k] = values[i + k] < lo[k] ? values[i + k] : lo[k];
            hi[k] = values[i + k] > hi[k] ? values[i + k] : hi[k];
        }
    for (; i < n; ++i) {
        lo[0] = values[i] < lo[0] ? values[i] : lo[0];
        hi[0] = values[i] > hi[0] ? values[i] : hi[0];
    }
    low = *std::min_element(lo, lo + kLanes);
    high = *std::max_element(hi, hi + kLanes);
}

// The 16-bit grey bitmap of the float image, row r in scan line r as for 8 bits. `enhanced`:
// the pipeline's result stretched to the full range as the 8-bit image is, in single
// precision: (v - min) x (65535 / (max - min)), rounded to the nearest level so that the
// largest value is 65535 (all black when flat). Otherwise the corrected detector values
// themselves, clamped to 0 ... 65535 and truncated, for programs that enhance the image
// themselves.
void fillGrey16(const imgmat& image, std::uint16_t* pixels, bool enhanced, float low, float high)
{
    const int width = int(image.cols), height = int(image.rows);
    const float scale = low < high ? 65535.0f / (high - low) : 0.0f;
    for (int r = 0; r < height; ++r) {
        std::uint16_t* line = pixels + std::size_t(r) * width;
        const float* src = image.data + std::size_t(r) * width;
        // Through a 32-bit integer, which the compiler turns into vector code.
        if (!enhanced) {
            for (int c = 0; c < width; ++c)
                line[c] = std::uint16_t(std::int32_t(std::min(std::max(src[c], 0.0f), 65535.0f)));
        } else {
            for (int c = 0; c < width; ++c)
                line[c] = std::uint16_t(std::int32_t(std::min((src[c] - low) * scale + 0.5f, 65535.0f)));
        }
    }
}

// The codes of an incomplete work directory: the vendor SDK's "Config file not exist" and
// "Product information mismatched", the session's "Not find calibration files".
constexpr int kSdkConfigMissing = 13;
constexpr int kSdkProductMismatch = 23;
constexpr int kSessionNoCalibration = -3;

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

const char* pixelTypeName(int type)
{
    return type == TWPT_BW ? "TWPT_BW" : type == TWPT_GRAY ? "TWPT_GRAY" : type == TWPT_RGB ? "TWPT_RGB" : "other";
}

} // namespace

// One line per acquisition that says which sensor and which settings it used.
void CScanner_Kestrix::logAcquisitionSettings()
{
    std::vector<int> rates;
    thresholdChoices(rates);
    const int index = thresholdIndex();
    const std::string rate = index >= 0 && index < int(rates.size())
                                 ? std::to_string(rates[std::size_t(index)]) + " uGy/s"
                                 : "unknown";
    consoleLog(LogChannel::Output, LogLevel::Always,
               "acquisition: sensor " + sensorDescription().toStdString() + ", work directory " + workDirectory_ +
                   "; trigger mode " + std::to_string(triggerMode()) + ", threshold " + rate + " (index " +
                   std::to_string(index) + "), delay " + std::to_string(delayTime()) +
                   ", post-processing " + std::to_string(postProcessLevel()) + ", save raw " +
                   (saveRaw() ? "on" : "off") + (offlineTest_ ? ", offline test" : "") + "; " +
                   pixelTypeName(settings.pixelType) + ", " + std::to_string(settings.bitDepth) + " bits" +
                   (settings.rotation ? ", turned " + std::to_string(settings.rotation) + " degrees clockwise" : ""));
}

void CScanner_Kestrix::checkConfig(const QString& configPath)
{
    int size = sensorSize_;
    checkDetectorConfig(configPath, size);
    sensorSize_ = size;
}

DetectorTrigger detectorTrigger(int triggerMode, int thresholdIndex, int delayTime)
{
    if (triggerMode == 6)
        return {1000, thresholdIndex == 4 ? 6 : thresholdIndex + 1};
    if (triggerMode == 7)
        return {1500, thresholdIndex + 3};
    return {delayTime, thresholdIndex};
}

int CScanner_Kestrix::openWorkDirectory(const std::string& path)
{
    workDirectory_ = path;
    storedSerial.clear();
    {
        std::lock_guard<std::mutex> lock(serialMutex);
        detectorSerial.clear();
    }
    const QString dir = fromUtf8(path);
    const QString config = workDirectoryFile(dir, "config.ini");
    storedSerial = readStoredSerial(config).toStdString();
    sensorSize_ = 0;
    twainIniPath = workDirectoryFile(dir, "Twain.ini").toStdString();

    // A file that is missing, or a key it lacks or refuses, leaves what this scanner last read.
    const TwainIniValues& stored = storedSensorSettings;
    if (loadTwainIni(QString::fromStdString(twainIniPath), storedSensorSettings) == 0) {
        sensorSettings.Delay_Time = stored.Delay_Time;
        setTriggerMode(stored.Trigger_Mode);
        setThresholdIndex(stored.Trigger_Threshold);
        sensorSettings.Post_Process =
            applicationPostProcessLevel_ >= 0 ? applicationPostProcessLevel_ : stored.Post_Process;
        sensorSettings.Save_Raw = stored.Save_Raw != 0 ? 1 : 0;
        sensorSettings.Sensor_Type = stored.Sensor_Type;
        sensorSize_ = stored.Sensor_Type;
    }

    if (QFileInfo::exists(config)) {
        if (const SensorProduct* product = sensorProductByNumber(readProductNumber(config)))
            sensorSize_ = product->sensorSize;
    } else {
        consoleLog(LogChannel::Output, LogLevel::Always,
                   "Cannot find config ini file " + config.toLocal8Bit().toStdString(), LogPrefix::None);
    }

    tearDownSession();

    sessionPath = QFileInfo(dir).absoluteFilePath().toLocal8Bit().toStdString();
    session = std::make_unique<CQuorvane>(sessionPath.c_str());
    const int r = session->Initialize();
    initialized = (r == 0);
    if (!initialized) {
        lastError_ = r;
        session->Deinit();
    }
    connected = false;
    return 0;
}

int CScanner_Kestrix::connectSensor()
{
    if (!session)
        return kErrorInitializeSensor;
    const QString config = QString::fromStdString(configPathOf(workDirectory_));
    if (!initialized) {
        checkConfig(config);
        const int r = session->Initialize();
        if (r != 0) {
            session->Deinit();
            return r;
        }
        initialized = true;
    }

    const Clock::time_point connecting = Clock::now();
    int result = 0;
    for (int round = 0; round < 2; ++round) {
        const Enm_Online state = session->GetDectectorState();
        bool reconnect = false;
        if (state == Enm_Online_Offline) {
            connected = false;
            reconnect = true;
        } else if (state == Enm_Online_Online && !connected) {
            reconnect = true;
        } else {
            result = 0;
        }
        if (reconnect) {
            session->Disconnect();
            result = session->Connect();
            if (result != 0)
                checkConfig(config);
            else
                connected = true;
        }
        if (connected)
            break;
        if (initialized) {
            try {
                session->Deinit();
            } catch (const std::exception&) {
            }
        }
        initialized = false;
        const int r2 = session->Initialize();
        if (r2 != 0) {
            session->Deinit();
            result = r2;
        } else {
            initialized = true;
        }
    }
    connectMs_ = msSince(connecting);
    return result;
}

int CScanner_Kestrix::acquireFromDetector(imgmat& image)
{
    int result = connectSensor();
    if (result != 0)
        return result;

    session->ResetUserStop();
    session->SetEndSign(0);
    session->SetProgressBar(0);

    const DetectorTrigger trigger = detectorTrigger(triggerMode(), thresholdIndex(), delayTime());
    try {
        result = session->AcqImageEx(image, trigger.delay, triggerMode(), trigger.threshold);
    } catch (...) {
        return kErrorSessionThrew;
    }
    // The session names the file in the local 8-bit encoding; the detail is UTF-8.
    lastErrorDetail_ = QString::fromLocal8Bit(session->GetCalibrationProblem().c_str()).toStdString();
    if (result == 0) {
        std::string serial;
        try {
            serial = session->GetDectectorSerialNum();
        } catch (const std::exception&) {
        }
        {
            std::lock_guard<std::mutex> lock(serialMutex);
            detectorSerial = serial;
        }
        const int size = session->GetSensorSize();
        if (size > 0)
            sensorSize_ = size;
        else if (storedSensorSettings.Sensor_Type > 0)
            sensorSize_ = storedSensorSettings.Sensor_Type;
    }
    return result;
}

bool CScanner_Kestrix::makeBitmap(const imgmat& image)
{
    const int width = int(image.cols), height = int(image.rows);
    const std::size_t n = std::size_t(width) * std::size_t(height);
    float low = 0, high = 0;
    valueRange(image.data, n, low, high);
    if (settings.pixelType == TWPT_GRAY && settings.bitDepth == 16) {
        // The pixels live in a buffer of the scanner, kept from one image to the next, that
        // the bitmap only points to: a fresh 4.7 MB bitmap costs more than filling it.
        replaceBitmap(nullptr);
        grey16Pixels.resize(n);
        fillGrey16(image, grey16Pixels.data(), postProcessLevel() > 0, low, high);
        FIBITMAP* picture = FreeImage_ConvertFromRawBitsEx(FALSE, reinterpret_cast<BYTE*>(grey16Pixels.data()),
                                                           FIT_UINT16, width, height, 2 * width, 16, 0, 0, 0);
        if (!picture)
            return false;
        replaceBitmap(picture);
        return true;
    }
    FIBITMAP* picture = FreeImage_Allocate(width, height, 8);
    if (!picture)
        return false;
    // An 8-bit FreeImage bitmap needs its grey palette.
    RGBQUAD* palette = FreeImage_GetPalette(picture);
    for (int i = 0; i < 256; ++i)
        palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = BYTE(i);
    const float scale = low < high ? 255.0f / (high - low) : 0.0f;
    for (int r = 0; r < height; ++r) {
        // Row r of the float image becomes scan line r, which FreeImage counts from the bottom.
        BYTE* line = FreeImage_GetScanLine(picture, r);
        const float* src = image.data + std::size_t(r) * width;
        if (low < high) {
            for (int c = 0; c < width; ++c)
                line[c] = BYTE((src[c] - low) * scale);
        } else {
            std::fill(line, line + width, BYTE(0));
        }
    }
    replaceBitmap(picture);
    return true;
}

// Quarter turns clockwise, as the application asked (ICAP_ROTATION). FreeImage counts its
// angles counter-clockwise.
bool CScanner_Kestrix::turnBitmap()
{
    const int degrees = settings.rotation % 360;
    if (degrees == 0)
        return true;
    if (degrees % 90 != 0)
        return false;
    FIBITMAP* turned = FreeImage_Rotate(bitmap, -double(degrees));
    if (!turned)
        return false;
    if (FreeImage_GetBPP(turned) == 8) {
        RGBQUAD* palette = FreeImage_GetPalette(turned);
        for (int i = 0; palette && i < 256; ++i)
            palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = BYTE(i);
    }
    replaceBitmap(turned);
    return true;
}

bool CScanner_Kestrix::acquireFrame()
{
    lastError_ = 0;
    postProcessLevelUsed_ = 0;
    lastErrorDetail_.clear();
    sensorImage = !workDirectory_.empty();
    if (workDirectory_.empty()) {
        consoleLog(LogChannel::Output, LogLevel::Always, "Could not find required work directory: " + workDirectory_);
        const bool ok = CScanner_FreeImage::acquireFrame();
        if (!ok)
            lastError_ = kErrorSimulate;
        return ok;
    }

    const Clock::time_point started = Clock::now();
    connectMs_ = 0;
    logAcquisitionSettings();
    const bool ok = acquireSensorFrame(started);
    if (!ok)
        consoleLog(LogChannel::Output, LogLevel::Always,
                   "acquisition failed after " + std::to_string(msSince(started)) + " ms: " +
                       acquisitionErrorText(lastError_).toStdString() +
                       (lastErrorDetail_.empty() ? "" : " (" + lastErrorDetail_ + ")"));
    return ok;
}

bool CScanner_Kestrix::acquireSensorFrame(std::chrono::steady_clock::time_point started)
{
    replaceBitmap(nullptr);
    // A configured sensor whose folder is gone (a network share not mounted, a renamed or
    // unreadable folder) fails here, before the detector is armed.
    const QFileInfo folder(fromUtf8(workDirectory_));
    if (!folder.isDir() || !folder.isReadable() || !folder.isExecutable()) {
        lastError_ = kErrorNoWorkDirectory;
        lastErrorDetail_ = "Work directory: " + workDirectory_;
        consoleLog(LogChannel::Output, LogLevel::Always, "Cannot find the work directory: " + workDirectory_);
        return false;
    }
    imgmat image;
    if (offlineTest_) {
        if (!readOfflineImage(fromUtf8(workDirectory_), image)) {
            lastError_ = kErrorOfflineTest;
            return false;
        }
    } else {
        const int r = acquireFromDetector(image);
        if (r != 0) {
            lastError_ = r;
            // The work directory lacks its detector configuration or its calibration files; a
            // calibration file that was refused is named instead (it lies in that folder).
            if ((r == kSdkConfigMissing || r == kSdkProductMismatch || r == kSessionNoCalibration) &&
                lastErrorDetail_.empty())
                lastErrorDetail_ = "Work directory: " + workDirectory_;
            return false;
        }
    }
    const long long exposureMs = msSince(started) - connectMs_;
    const Clock::time_point processing = Clock::now();
    if (!image.data || image.cols == 0 || image.rows == 0) {
        lastError_ = kErrorAcquireImage;
        return false;
    }

    // "temp.raw" keeps the gain- and defect-corrected detector image, before the enhancement:
    // the offline test replays it through the pipeline of its own level, so a replay at the
    // level of the acquisition gives the image that acquisition delivered.
    if (saveRaw() && !offlineTest_)
        saveRawImage(fromUtf8(workDirectory_), image);

    const int level = postProcessLevel();
    if (level > 0) {
        imgmat processed;
        // A 16-bit transfer receives the enhanced tone at the precision of its values.
        const bool fineTone = settings.pixelType == TWPT_GRAY && settings.bitDepth == 16;
        if (!postProcessImage(image, processed, level, fineTone)) {
            lastError_ = kErrorPostProcess;
            lastErrorDetail_ = "out of memory for the image enhancement";
            return false;
        }
        if (processed.data && processed.cols == image.cols && processed.rows == image.rows) {
            image = std::move(processed);
            postProcessLevelUsed_ = level;
        }
        consoleLog(LogChannel::Output, LogLevel::Verbose, "post-processing done");
    }
    const long long pipelineMs = msSince(processing);
    const Clock::time_point converting = Clock::now();

    if (!makeBitmap(image) || !turnBitmap()) {
        lastError_ = kErrorAcquireImage;
        return false;
    }
    --documentsLeft;
    if (!prepareTransferImage()) {
        lastError_ = kErrorPrepareTransfer;
        return false;
    }
    consoleLog(LogChannel::Output, LogLevel::Verbose, "transfer image ready");
    consoleLog(LogChannel::Output, LogLevel::Always,
               "acquisition done: sensor " + sensorDescription().toStdString() + ", " + std::to_string(image.cols) +
                   " x " + std::to_string(image.rows) +
                   "; connect " + std::to_string(connectMs_) + " ms, " +
                   (offlineTest_ ? "offline image " : "arming, exposure and read-out ") + std::to_string(exposureMs) +
                   " ms, pipeline " + std::to_string(pipelineMs) + " ms, transfer image " +
                   std::to_string(msSince(converting)) + " ms; total " + std::to_string(msSince(started)) + " ms");
    return true;
}

bool CScanner_Kestrix::prepareTransferImage()
{
    if (!bitmap)
        return false;
    // Black-and-white and colour are made from 24 bits. A grey bitmap is already what grey
    // asks for: the detour through 24 bits would give back the same bytes, 20 ms later.
    const bool grey = settings.pixelType == TWPT_GRAY && FreeImage_GetBPP(bitmap) <= 16;
    if (!grey && FreeImage_GetImageType(bitmap) == FIT_BITMAP && FreeImage_GetBPP(bitmap) < 24) {
        FIBITMAP* converted = FreeImage_ConvertTo24Bits(bitmap);
        if (!converted)
            return false;
        replaceBitmap(converted);
    }
    prepared.imageWidth = static_cast<std::uint16_t>(FreeImage_GetWidth(bitmap));
    prepared.imageHeight = static_cast<std::uint16_t>(FreeImage_GetHeight(bitmap));
    prepared.frameLeft = prepared.frameTop = 0;
    prepared.frameRight = prepared.imageWidth;
    prepared.frameBottom = prepared.imageHeight;
    // A sensor image is what the sensor delivers, at the sensor's resolution (20 µm pixels):
    // the negotiated resolution does not change it, and the description says what it is. The
    // test image keeps the negotiated one.
    prepared.xResolution = sensorImage ? static_cast<float>(resolutionDpi) : settings.xResolution;
    prepared.yResolution = sensorImage ? static_cast<float>(resolutionDpi) : settings.yResolution;
    const unsigned dotsPerMetre = static_cast<unsigned>(resolutionDpi * 39.37 + 0.5);
    FreeImage_SetDotsPerMeterX(bitmap, dotsPerMetre);
    FreeImage_SetDotsPerMeterY(bitmap, dotsPerMetre);
    return convertForTransfer();
}
