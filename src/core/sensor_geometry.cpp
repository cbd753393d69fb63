// The capabilities that describe the device's geometry: native and offered resolutions,
// physical size, paper sizes and frames. With a sensor they describe its active area, with
// the test chart a letter-sized document scanner.

#include "core/twainds_freeimage.h"

#include "caps/container_fix32.h"
#include "fpdsys/sensor_products.h"

#include <cmath>
#include <new>
#include <utility>
#include <memory>

namespace {

constexpr TW_INT32 R = TWQC_GET | TWQC_GETCURRENT | TWQC_GETDEFAULT;
constexpr TW_INT32 W = R | TWQC_SET | TWQC_RESET;

constexpr float kSensorDpi = kSensorResolutionDpi;

} // namespace

InternalFrame sensorActiveArea(int sensorSize)
{
    const SensorProduct* product = sensorProductBySize(sensorSize);
    if (!product)
        product = &kLargeSensor;
    // Thousandths of an inch, rounded: 1300 x 1800 pixels are 1024 x 1417, 1000 x 1500 are
    // 787 x 1181; converted back to pixels and truncated they give the whole sensor again.
    return InternalFrame(0, 0, std::int32_t(std::lround(product->cols * 1000.0 / kSensorDpi)),
                         std::int32_t(std::lround(product->rows * 1000.0 / kSensorDpi)));
}

void CTWAINDS_FreeImage::createGeometryCapabilities(int sensorSize, const char*& creating)
{
    const SensorProduct* product = sensorSize > 0 ? sensorProductBySize(sensorSize) : nullptr;
    if (sensorSize > 0 && !product)
        product = &kLargeSensor;
    auto addFix32 = [this, &creating](const char* name, TW_UINT16 cap, TW_UINT16 getType, TW_INT32 msgs) {
        creating = name;
        auto c = std::make_unique<CTWAINContainerFix32>(cap, getType, msgs);
        CTWAINContainerFix32* raw = c.get();
        capabilities_[cap] = std::move(c);
        return raw;
    };
    const float nativeDpi = product ? kSensorDpi : 300.0f;
    addFix32("ICAP_XNATIVERESOLUTION", ICAP_XNATIVERESOLUTION, TWON_ONEVALUE, R)->addValue(nativeDpi, true);
    for (const TW_UINT16 cap : {ICAP_XRESOLUTION, ICAP_YRESOLUTION}) {
        CTWAINContainerFix32* f =
            addFix32(cap == ICAP_XRESOLUTION ? "ICAP_XRESOLUTION" : "ICAP_YRESOLUTION", cap, TWON_ENUMERATION, W);
        if (product) {
            // The sensor has one resolution; another one is refused, not accepted and ignored.
            f->addValue(kSensorDpi, true);
        } else {
            for (float r : {50.f, 100.f, 150.f, 200.f, 300.f, 400.f, 500.f, 600.f})
                f->addValue(r, r == 200.f);
        }
        if (cap == ICAP_XRESOLUTION)
            addFix32("ICAP_YNATIVERESOLUTION", ICAP_YNATIVERESOLUTION, TWON_ONEVALUE, R)->addValue(nativeDpi, true);
    }
    addFix32("ICAP_PHYSICALWIDTH", ICAP_PHYSICALWIDTH, TWON_ONEVALUE, R)
        ->addValue(product ? float(product->cols / double(kSensorDpi)) : 8.5f, true);
    addFix32("ICAP_PHYSICALHEIGHT", ICAP_PHYSICALHEIGHT, TWON_ONEVALUE, R)
        ->addValue(product ? float(product->rows / double(kSensorDpi)) : 14.0f, true);

    // The sensor turns its picture by quarter turns, clockwise; the test chart does not turn.
    CTWAINContainerFix32* rotation = addFix32("ICAP_ROTATION", ICAP_ROTATION, TWON_ENUMERATION, W);
    rotation->addValue(0.0f, true);
    if (product)
        for (float degrees : {90.f, 180.f, 270.f})
            rotation->addValue(degrees);

    creating = "ICAP_SUPPORTEDSIZES";
    auto sizes = std::make_unique<CTWAINContainerInt>(ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWON_ENUMERATION, W);
    if (product) {
        sizes->addValue(TWSS_NONE, true);
    } else {
        sizes->addValue(TWSS_NONE);
        sizes->addValue(TWSS_USLETTER, true);
        sizes->addValue(TWSS_USLEGAL);
    }
    capabilities_[ICAP_SUPPORTEDSIZES] = std::move(sizes);

    creating = "ICAP_FRAMES";
    framesContainer_ = std::make_unique<CTWAINContainerFrame>(ICAP_FRAMES, TWON_ENUMERATION, W);
    if (product) {
        sensorArea_ = sensorActiveArea(product->sensorSize);
        const InternalFrame& a = *sensorArea_;
        framesContainer_->addFrame(a.left, a.top, a.right, a.bottom, true);
    } else {
        sensorArea_.reset();
        framesContainer_->addFrame(0, 0, 8500, 11000, true);
    }
    geometrySensorSize_ = product ? product->sensorSize : 0;
}

bool CTWAINDS_FreeImage::followRotation()
{
    if (geometrySensorSize_ <= 0)
        return true;
    float degrees = 0;
    auto* rotation = dynamic_cast<CTWAINContainerFix32*>(lookupContainerQuietly(ICAP_ROTATION));
    if (!rotation || !rotation->currentValue(degrees))
        return false;
    InternalFrame area = sensorActiveArea(geometrySensorSize_);
    if (degrees == 90.0f || degrees == 270.0f)
        std::swap(area.right, area.bottom);
    if (sensorArea_ && *sensorArea_ == area)
        return true;
    int unit;
    float xres, yres;
    if (currentUnitsAndResolution(unit, xres, yres))
        return false;
    try {
        auto frames = std::make_unique<CTWAINContainerFrame>(ICAP_FRAMES, TWON_ENUMERATION, W);
        frames->addFrame(area.left, area.top, area.right, area.bottom, true);
        frames->setFrameUnits(unit, xres, yres);
        framesContainer_ = std::move(frames);
    } catch (const std::bad_alloc&) {
        return false;
    }
    sensorArea_ = area;
    return true;
}

TW_UINT16 CTWAINDS_FreeImage::applyDependencies(TW_UINT16 MSG, TW_UINT16 capability)
{
    if (capability == ICAP_ROTATION && !followRotation())
        return refuse(TWCC_BUMMER);
    if (capability == CUSTCAP_POSTPROCESS_LEVEL)
        applyPostProcessLevel();
    return CTWAINDS_Base::applyDependencies(MSG, capability);
}

// MSG_RESETALL runs no dependencies, yet the frame describes the picture as it will be turned.
// The application's question whether the device is online connects the configured sensor first
// (state 4); the source's own look-ups (MSG_RESETALL, the settings blob) never do.
TW_UINT16 CTWAINDS_FreeImage::onCapability(TW_UINT16 MSG, pTW_CAPABILITY pData)
{
    if (pData && pData->Cap == CAP_DEVICEONLINE && (MSG == MSG_GET || MSG == MSG_GETCURRENT))
        deviceOnline();
    const TW_UINT16 result = CTWAINDS_Base::onCapability(MSG, pData);
    if (MSG == MSG_RESETALL && result == TWRC_SUCCESS && !followRotation())
        return refuse(TWCC_BUMMER);
    return result;
}

bool CTWAINDS_FreeImage::applySensorGeometry(int sensorSize)
{
    if (sensorSize == geometrySensorSize_)
        return true;
    try {
        const char* creating = "";
        createGeometryCapabilities(sensorSize, creating);
    } catch (const std::bad_alloc&) {
        return false;
    }
    int unit;
    float xres, yres;
    if (currentUnitsAndResolution(unit, xres, yres))
        return false;
    framesContainer_->setFrameUnits(unit, xres, yres);
    return true;
}
