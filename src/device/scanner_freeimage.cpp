// Construction, settings and document counting of the test-image scanner. Image preparation
// and line read-out live in their own files.

#include "device/scanner_freeimage.h"

#include "common/console_log.h"

#include "platform/platform.h"
#include "twain/twain.h"

#include <FreeImage.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// FreeImage's own diagnostics (a file it cannot decode, a conversion it refuses) are shown only
// in verbose mode. FreeImage calls this handler with the C calling convention on every
// platform (only its ...StdCall variant takes a stdcall one).
void freeImageMessageHandler(FREE_IMAGE_FORMAT format, const char* message)
{
    const char* name = FreeImage_GetFormatFromFIF(format);
    consoleLog(LogChannel::Output, LogLevel::Verbose,
               std::string("\n*** ") + (name ? name : "Unknown") + " Format", LogPrefix::None);
    consoleLog(LogChannel::Output, LogLevel::Verbose,
               std::string(message ? message : "") + " ***", LogPrefix::None);
}

// Any address inside this library finds its folder.
void libraryAnchor() {}

// FreeImage stays loaded once this library has loaded it, even after a DSM unloads us: each
// load and unload of the Windows FreeImage.dll leaves about 18 KB behind (its plug-in
// registry), which an application that opens and closes the source all day would pile up.
const bool freeImageKeptLoaded = platform::keepLibraryLoaded(reinterpret_cast<const void*>(&FreeImage_GetVersion));

} // namespace

CScanner_FreeImage::CScanner_FreeImage()
{
    // Only the existence of a non-empty value matters; the buffer is deliberately small.
    char verbose[8];
    setConsoleMessages(platform::getEnvironmentVariable("TWAIN_SHOWCONSOLEMESSAGES", verbose,
                                                        sizeof verbose) != 0);

    const std::string folder =
        platform::moduleDirectory(reinterpret_cast<const void*>(&libraryAnchor));
    const int length = std::snprintf(testImagePath, sizeof testImagePath, "%s%cTavrendel_Twain.png",
                                     folder.c_str(), platform::pathSeparator());
    // A folder too long for the path buffer must not leave a cut-off path naming another file.
    if (length < 0 || length >= static_cast<int>(sizeof testImagePath))
        testImagePath[0] = '\0';

    documentsLeft = maxDocuments = maxDocumentCount();
    settings.pixelType = TWPT_RGB;
    settings.xResolution = settings.yResolution = 200.0f;

    // FreeImage counts its initialisations; the destructor gives this one back.
    FreeImage_Initialise(FALSE);
    FreeImage_SetOutputMessage(freeImageMessageHandler);
}

CScanner_FreeImage::~CScanner_FreeImage()
{
    replaceBitmap(nullptr);
    FreeImage_DeInitialise();
}

void CScanner_FreeImage::replaceBitmap(FIBITMAP* replacement)
{
    if (bitmap && bitmap != replacement)
        FreeImage_Unload(bitmap);
    bitmap = replacement;
}

bool CScanner_FreeImage::isDeviceOnline() { return true; }

std::int16_t CScanner_FreeImage::maxDocumentCount()
{
    char text[10];
    const std::uint32_t length = platform::getEnvironmentVariable("CAP_XFERCOUNT", text, sizeof text);
    if (length == 0 || length >= sizeof text)
        return 1;
    const long count = std::strtol(text, nullptr, 10);
    if (count < 1)
        return 1;
    return static_cast<std::int16_t>(count > 32767 ? 32767 : count);
}

bool CScanner_FreeImage::resetSettings()
{
    nextLine = 0;
    prepared = PreparedImage{};
    maxDocuments = documentsLeft = maxDocumentCount();
    settings.pixelType = TWPT_RGB;
    settings.singleSheet = 0;
    settings.frameLeft = settings.frameTop = settings.frameRight = settings.frameBottom = 0;
    settings.xResolution = settings.yResolution = 200.0f;
    settings.rotation = 0;
    replaceBitmap(nullptr);
    return true;
}

void CScanner_FreeImage::applySettings(const ScanSettings& newSettings)
{
    settings = newSettings;
    documentsLeft = settings.singleSheet != 0 ? 1 : maxDocuments;
}

ScanSettings CScanner_FreeImage::currentSettings() const { return settings; }

bool CScanner_FreeImage::hasDocument()
{
    if (documentsLeft > 0)
        return true;
    // Exhausted: re-arm for the next enable, so that it can acquire again.
    documentsLeft = maxDocuments < 1 ? maxDocuments : 1;
    return false;
}

void CScanner_FreeImage::setDocumentCount(int count)
{
    if (count < 0 || count >= 32767)
        return;
    documentsLeft = static_cast<std::int16_t>(count);
    maxDocuments = static_cast<std::int16_t>(count < 2 ? 1 : count);
}

bool CScanner_FreeImage::acquireFrame()
{
    replaceBitmap(nullptr);

    std::error_code error;
    const std::filesystem::path path(testImagePath);
    if (testImagePath[0] == '\0' || !std::filesystem::is_regular_file(path, error)) {
        consoleLog(LogChannel::Error, LogLevel::Always,
                   std::string("Could not find required file: ") + testImagePath);
        return false;
    }

    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(testImagePath, 0);
    FIBITMAP* loaded = format == FIF_UNKNOWN ? nullptr : FreeImage_Load(format, testImagePath, 0);
    if (!loaded) {
        consoleLog(LogChannel::Output, LogLevel::Always, "Failed - could not acquire image");
        return false;
    }
    replaceBitmap(loaded);
    --documentsLeft;
    return prepareTransferImage();
}
