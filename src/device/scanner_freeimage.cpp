#include "device/scanner_freeimage.h"

#include "core/console_log.h"
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

CScanner_FreeImage::CScanner_FreeImage()
{
    char value[8] = {0};
    const std::uint32_t length =
        platform::getEnvironmentVariable("TWAIN_SHOWCONSOLEMESSAGES", value, sizeof value);
    setConsoleMessages(length > 0);
    documentsLeft_ = maxDocuments_ = maxDocumentCount();
}

CScanner_FreeImage::~CScanner_FreeImage() = default;

bool CScanner_FreeImage::isDeviceOnline()
{
    return true;
}

std::int16_t CScanner_FreeImage::maxDocumentCount()
{
    char text[10] = {0};
    const std::uint32_t length = platform::getEnvironmentVariable("CAP_XFERCOUNT", text, sizeof text);
    if (length == 0 || length >= sizeof text)
        return 1;
    const long count = std::strtol(text, nullptr, 10);
    return count > 0 && count < 32768 ? static_cast<std::int16_t>(count) : 1;
}

bool CScanner_FreeImage::resetSettings()
{
    maxDocuments_ = documentsLeft_ = maxDocumentCount();
    settings_.pixelType = 2;
    settings_.singleSheet = 0;
    settings_.frameLeft = settings_.frameTop = settings_.frameRight = settings_.frameBottom = 0;
    settings_.xResolution = settings_.yResolution = 200.0f;
    return true;
}

void CScanner_FreeImage::applySettings(const ScanSettings& settings)
{
    settings_ = settings;
    documentsLeft_ = settings_.singleSheet ? 1 : maxDocuments_;
}

bool CScanner_FreeImage::hasDocument()
{
    if (documentsLeft_ > 0)
        return true;
    documentsLeft_ = maxDocuments_ < 1 ? maxDocuments_ : 1;
    return false;
}

void CScanner_FreeImage::setDocumentCount(int count)
{
    if (count < 0 || count >= 32767)
        return;
    documentsLeft_ = static_cast<std::int16_t>(count);
    maxDocuments_ = static_cast<std::int16_t>(count < 2 ? 1 : count);
}
