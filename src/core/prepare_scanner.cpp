#include "core/twainds_freeimage.h"

#include "caps/container_bool.h"
#include "caps/container_fix32.h"
#include "caps/container_fix32_range.h"
#include "caps/units.h"
#include "device/console_log.h"

namespace {
void couldNotGet(const char* name)
{
    consoleLog(LogChannel::Error, LogLevel::Always, std::string("Could not get ") + name, LogPrefix::None);
}
} // namespace

bool CTWAINDS_FreeImage::prepareScanner()
{
    ScanSettings settings = scanner_.currentSettings();
    bool ok = true;

    auto* feeder = dynamic_cast<CTWAINContainerBool*>(lookupContainerQuietly(CAP_FEEDERENABLED));
    bool feederEnabled = true;
    if (feeder && feeder->currentValue(feederEnabled))
        settings.singleSheet = feederEnabled ? 0 : 1;
    else
        ok = false, couldNotGet("CAP_FEEDERENABLED");

    auto* pixel = dynamic_cast<CTWAINContainerInt*>(lookupContainerQuietly(ICAP_PIXELTYPE));
    std::int32_t pixelType = 0;
    if (pixel && pixel->currentValue(pixelType))
        settings.pixelType = static_cast<std::uint16_t>(pixelType);
    else
        ok = false, couldNotGet("ICAP_PIXELTYPE");

    auto fix32Value = [this](TW_UINT16 cap, float& value) {
        auto* c = dynamic_cast<CTWAINContainerFix32*>(lookupContainerQuietly(cap));
        return c && c->currentValue(value);
    };
    auto rangeValue = [this](TW_UINT16 cap, float& value) {
        auto* c = dynamic_cast<CTWAINContainerFix32Range*>(lookupContainerQuietly(cap));
        return c && c->currentValue(value);
    };

    float xres = 0, yres = 0;
    const bool haveX = fix32Value(ICAP_XRESOLUTION, xres);
    if (haveX)
        settings.xResolution = xres;
    else
        ok = false, couldNotGet("ICAP_XRESOLUTION");
    const bool haveY = fix32Value(ICAP_YRESOLUTION, yres);
    if (haveY)
        settings.yResolution = yres;
    else
        ok = false, couldNotGet("ICAP_YRESOLUTION");

    InternalFrame frame;
    if (haveX && haveY && framesContainer_ && framesContainer_->currentFrame(frame)) {
        auto pixels = [](std::int32_t mils, float res) {
            return truncateToInt32(convertUnits(static_cast<float>(mils), MILS, TWUN_PIXELS, res));
        };
        settings.frameLeft = pixels(frame.left, xres);
        settings.frameRight = pixels(frame.right, xres);
        settings.frameTop = pixels(frame.top, yres);
        settings.frameBottom = pixels(frame.bottom, yres);
    } else {
        ok = false, couldNotGet("ICAP_FRAMES");
    }

    float value = 0;
    if (rangeValue(ICAP_THRESHOLD, value))
        settings.threshold = value;
    else
        ok = false, couldNotGet("ICAP_THRESHOLD");
    if (rangeValue(ICAP_CONTRAST, value))
        settings.contrast = value;
    else
        ok = false, couldNotGet("ICAP_CONTRAST");
    if (rangeValue(ICAP_BRIGHTNESS, value))
        settings.brightness = value;
    else
        ok = false, couldNotGet("ICAP_BRIGHTNESS");
    if (!fix32Value(ICAP_GAMMA, value)) {
        couldNotGet("ICAP_GAMMA");
        return false;
    }
    settings.gamma = value;

    if (ok)
        scanner_.applySettings(settings);
    return ok;
}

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
