// Handing the negotiated capability values to the scanner just before an acquisition.

#include "caps/units.h"
#include "common/console_log.h"
#include "core/capability_values.h"
#include "core/twainds_freeimage.h"

namespace {

void couldNotGet(const char* capability)
{
    consoleLog(LogChannel::Error, LogLevel::Always, std::string("Could not get ") + capability,
               LogPrefix::None);
}

} // namespace

// Every value that cannot be read is logged; the scanner receives the settings only when all
// of them were read. Bit order, compression and units are not the scanner's concern.
bool CTWAINDS_FreeImage::prepareScanner()
{
    ScanSettings settings = scanner_.currentSettings();
    bool complete = true;

    bool feeder = false;
    if (currentBoolValue(*this, CAP_FEEDERENABLED, feeder))
        settings.singleSheet = feeder ? 0 : 1;
    else {
        couldNotGet("CAP_FEEDERENABLED");
        complete = false;
    }

    std::int32_t pixelType = 0;
    if (currentIntValue(*this, ICAP_PIXELTYPE, pixelType))
        settings.pixelType = static_cast<std::uint16_t>(pixelType);
    else {
        couldNotGet("ICAP_PIXELTYPE");
        complete = false;
    }

    // 16 bits (grey only) is what only the sensor delivers; the scanner reports what it made.
    std::int32_t bitDepth = 0;
    if (currentIntValue(*this, ICAP_BITDEPTH, bitDepth))
        settings.bitDepth = static_cast<std::uint16_t>(bitDepth);
    else {
        couldNotGet("ICAP_BITDEPTH");
        complete = false;
    }

    float xres = 0, yres = 0;
    const bool haveX = currentFloatValue(*this, ICAP_XRESOLUTION, xres);
    const bool haveY = currentFloatValue(*this, ICAP_YRESOLUTION, yres);
    if (haveX)
        settings.xResolution = xres;
    else {
        couldNotGet("ICAP_XRESOLUTION");
        complete = false;
    }
    if (haveY)
        settings.yResolution = yres;
    else {
        couldNotGet("ICAP_YRESOLUTION");
        complete = false;
    }

    InternalFrame frame;
    if (haveX && haveY && currentFrameValue(*this, frame)) {
        // Thousandths of an inch to pixels at the requested resolutions, truncated.
        settings.frameLeft = truncateToInt32(convertUnits(static_cast<float>(frame.left), MILS, TWUN_PIXELS, xres));
        settings.frameRight = truncateToInt32(convertUnits(static_cast<float>(frame.right), MILS, TWUN_PIXELS, xres));
        settings.frameTop = truncateToInt32(convertUnits(static_cast<float>(frame.top), MILS, TWUN_PIXELS, yres));
        settings.frameBottom = truncateToInt32(convertUnits(static_cast<float>(frame.bottom), MILS, TWUN_PIXELS, yres));
    } else {
        couldNotGet("ICAP_FRAMES");
        complete = false;
    }

    struct Tone { TW_UINT16 capability; const char* name; float ScanSettings::*field; };
    const Tone tones[] = {
        {ICAP_THRESHOLD, "ICAP_THRESHOLD", &ScanSettings::threshold},
        {ICAP_CONTRAST, "ICAP_CONTRAST", &ScanSettings::contrast},
        {ICAP_BRIGHTNESS, "ICAP_BRIGHTNESS", &ScanSettings::brightness},
    };
    for (const Tone& tone : tones) {
        float value = 0;
        if (currentFloatValue(*this, tone.capability, value))
            settings.*tone.field = value;
        else {
            couldNotGet(tone.name);
            complete = false;
        }
    }

    float rotation = 0;
    if (currentFloatValue(*this, ICAP_ROTATION, rotation))
        settings.rotation = static_cast<std::uint16_t>(rotation);
    else {
        couldNotGet("ICAP_ROTATION");
        complete = false;
    }

    float gamma = 1;
    if (!currentFloatValue(*this, ICAP_GAMMA, gamma)) {
        couldNotGet("ICAP_GAMMA");
        return false;
    }
    settings.gamma = gamma;

    if (!complete)
        return false;
    scanner_.applySettings(settings);
    return true;
}

// The operator confirmed the settings (settings-only mode): they go to the scanner before the
// application hears that it may close the source.
bool CTWAINDS_FreeImage::notifyCloseOk()
{
    if (state_.load() != 5) {
        raiseCondition(TWCC_SEQERROR);
        return false;
    }
    if (!prepareScanner())
        return false;
    return CTWAINDS_Base::notifyCloseOk();
}
