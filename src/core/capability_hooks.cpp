// The connection's work around the capability containers: units and resolutions at the TWAIN
// boundary, the checks before a set, frame clamping and the dependencies between capabilities.
// Internally resolutions are dots per inch and frames thousandths of an inch.

#include "core/twainds_base.h"

#include "caps/container_fix32.h"
#include "caps/container_frame.h"
#include "caps/container_int.h"
#include "caps/units.h"
#include "common/dsm_link.h"
#include "core/paper_sizes.h"

#include <cstring>

namespace {

// Resolutions are converted in both directions. The physical sizes below are converted only on the
// way out, since convertFromApplication lets every other capability through untouched.
bool isResolution(TW_UINT16 cap)
{
    return cap == ICAP_XRESOLUTION || cap == ICAP_YRESOLUTION;
}

bool isPhysicalSize(TW_UINT16 cap)
{
    return cap == ICAP_PHYSICALWIDTH || cap == ICAP_PHYSICALHEIGHT;
}

// Copied byte by byte, so that an item can sit at any offset of the container without assumptions
// about alignment or aliasing. writeFix32 is the counterpart.
TW_FIX32 readFix32(const TW_UINT8* p)
{
    TW_FIX32 f;
    std::memcpy(&f, p, sizeof f);
    return f;
}

void writeFix32(TW_UINT8* p, TW_FIX32 f)
{
    std::memcpy(p, &f, sizeof f);
}

// Applies `convert` to a fixed-point one-value or to every item of a fixed-point enumeration
// in the locked container `data`. False when the item type is not TWTY_FIX32; other container
// types are left alone.
template <class Convert>
bool convertFix32Items(TW_UINT16 conType, TW_UINT8* data, Convert convert)
{
    // The items are rewritten in place, so a container must pass through a conversion exactly
    // once. The item type is checked before anything is written: on false the container is
    // unchanged.
    if (conType == TWON_ONEVALUE) {
        const auto* one = reinterpret_cast<const TW_ONEVALUE*>(data);
        if (one->ItemType != TWTY_FIX32)
            return false;
        TW_UINT8* item = data + offsetof(TW_ONEVALUE, Item);
        writeFix32(item, convert(readFix32(item)));
    } else if (conType == TWON_ENUMERATION) {
        const auto* e = reinterpret_cast<const TW_ENUMERATION*>(data);
        if (e->ItemType != TWTY_FIX32)
            return false;
        for (TW_UINT32 i = 0; i < e->NumItems; ++i) {
            // 4 is the size of a TW_FIX32: item 3 begins 12 bytes after the start of ItemList.
            TW_UINT8* item = data + offsetof(TW_ENUMERATION, ItemList) + 4 * i;
            writeFix32(item, convert(readFix32(item)));
        }
    }
    return true;
}

// A numeric one-value item read by its own type (fixed point as a float).
double oneValueNumber(const TW_UINT8* data)
{
    // The type comes from the container and not from the capability, so a count or a gamma is
    // understood in whichever numeric type the application chose to send.
    const auto* one = reinterpret_cast<const TW_ONEVALUE*>(data);
    const TW_UINT8* item = data + offsetof(TW_ONEVALUE, Item);
    if (one->ItemType == TWTY_FIX32)
        return static_cast<float>(fix32ToDouble(readFix32(item)));
    return readIntegerItem(item, one->ItemType);
}

} // namespace

// The result is inverted: true means failure. The condition is then already raised, so a caller
// need not raise one itself, and `unit` has not been assigned. All three containers must exist and
// have a current value.
bool CTWAINDS_Base::currentUnitsAndResolution(int& unit, float& xres, float& yres)
{
    auto* units = dynamic_cast<CTWAINContainerInt*>(lookupContainerQuietly(ICAP_UNITS));
    auto* x = dynamic_cast<CTWAINContainerFix32*>(lookupContainerQuietly(ICAP_XRESOLUTION));
    auto* y = dynamic_cast<CTWAINContainerFix32*>(lookupContainerQuietly(ICAP_YRESOLUTION));
    std::int32_t u = 0;
    if (!units || !x || !y || !units->currentValue(u) || !x->currentValue(xres) || !y->currentValue(yres)) {
        raiseCondition(TWCC_OPERATIONERROR);
        return true;
    }
    unit = u;
    return false;
}

// Hands the current unit and resolutions to the frame container, which needs them to express its
// internal frames for the application. A null container, or one of another capability, succeeds
// untouched. On failure the condition has been raised by currentUnitsAndResolution.
TW_UINT16 CTWAINDS_Base::refreshFrameUnits(CTWAINContainer* container)
{
    auto* frames = dynamic_cast<CTWAINContainerFrame*>(container);
    if (!frames || container->capabilityId() != ICAP_FRAMES)
        return TWRC_SUCCESS;
    int unit;
    float xres, yres;
    if (currentUnitsAndResolution(unit, xres, yres))
        return TWRC_FAILURE;
    frames->setFrameUnits(unit, xres, yres);
    return TWRC_SUCCESS;
}

// Rewrites a container on its way to the application from internal inches to the current unit, in
// place in the memory the application will receive. After a failure hContainer is null and the
// memory is freed, so the caller must neither use nor free it again.
TW_UINT16 CTWAINDS_Base::convertForApplication(pTW_CAPABILITY capability)
{
    if (!capability->hContainer)
        return refuse(TWCC_LOWMEMORY);
    if (!isResolution(capability->Cap) && !isPhysicalSize(capability->Cap))
        return TWRC_SUCCESS;
    // A failed conversion must not hand out half-converted memory the application would not
    // free: the container is dropped.
    auto dropWith = [&](TW_UINT16 condition) {
        DsmFree(capability->hContainer);
        capability->hContainer = nullptr;
        // TWCC_SUCCESS stands here for "already raised": currentUnitsAndResolution has set its own
        // condition, which must not be replaced.
        if (condition != TWCC_SUCCESS)
            raiseCondition(condition);
        return static_cast<TW_UINT16>(TWRC_FAILURE);
    };
    int unit;
    float xres, yres;
    if (currentUnitsAndResolution(unit, xres, yres))
        return dropWith(TWCC_SUCCESS);
    // Widths go with the horizontal resolution and heights with the vertical one. The choice
    // matters when the unit is pixels, where the resolution is the conversion factor.
    const bool x = capability->Cap == ICAP_XRESOLUTION || capability->Cap == ICAP_PHYSICALWIDTH;
    const float res = x ? xres : yres;
    auto* data = static_cast<TW_UINT8*>(DsmLock(capability->hContainer));
    if (!data)
        return dropWith(TWCC_LOWMEMORY);
    TW_UINT16 condition = TWCC_SUCCESS;
    if (isResolution(capability->Cap)) {
        // Dots per inch become dots per current unit (in pixels the current one reads 1).
        if (!convertFix32Items(capability->ConType, data, [&](TW_FIX32 v) {
                // The units are swapped because a resolution counts dots per unit and so scales
                // the opposite way to a length: 300 dots per inch in centimetres is 300 / 2.54 =
                // 118.11, and in pixels 300 / 300 = 1.
                return convertUnitsFix32(v, unit, TWUN_INCHES, res);
            }))
            condition = TWCC_BADVALUE;
    } else if (capability->ConType != TWON_ONEVALUE) {
        condition = TWCC_OPERATIONERROR;
    } else if (!convertFix32Items(capability->ConType, data, [&](TW_FIX32 v) {
                   // A length converts straight: 8.5 inches become 21.59 centimetres, or 2550
                   // pixels at 300 dots per inch.
                   return convertUnitsFix32(v, TWUN_INCHES, unit, res);
               })) {
        condition = TWCC_BADVALUE;
    }
    // Unlocked before dropWith can free the handle on the next line.
    DsmUnlock(capability->hContainer);
    return condition == TWCC_SUCCESS ? TWRC_SUCCESS : dropWith(condition);
}

// The inverse of convertForApplication for resolutions: the application's own container is changed
// in place to dots per inch, so what handles the set afterwards sees internal values.
TW_UINT16 CTWAINDS_Base::convertFromApplication(pTW_CAPABILITY capability)
{
    if (!isResolution(capability->Cap))
        return TWRC_SUCCESS;
    auto* units = dynamic_cast<CTWAINContainerInt*>(lookupContainerQuietly(ICAP_UNITS));
    std::int32_t unit = 0;
    if (!units || !units->currentValue(unit))
        return refuse(TWCC_OPERATIONERROR);
    // Resolutions in pixels per pixel mean nothing: the application must pick a real unit.
    if (unit == TWUN_PIXELS)
        return refuse(TWCC_CAPSEQERROR);
    if (!capability->hContainer)
        return TWRC_SUCCESS; // refused as missing memory right after
    auto* data = static_cast<TW_UINT8*>(DsmLock(capability->hContainer));
    if (!data)
        return TWRC_SUCCESS;
    const bool ok = convertFix32Items(capability->ConType, data, [&](TW_FIX32 v) {
        // 118.11 dots per centimetre become 118.11 * 2.54 = 300 dots per inch. The resolution
        // argument can be a plain 1, because pixels, the unit that depends on it, were refused
        // above.
        return convertUnitsFix32(v, TWUN_INCHES, unit, 1);
    });
    DsmUnlock(capability->hContainer);
    return ok ? TWRC_SUCCESS : refuse(TWCC_BADVALUE);
}

// Answers 0 to let the value through, 1 to refuse it and 2 when the value was adjusted inside
// `data`, so that what is stored differs from what was asked. `data` must be the locked, writable
// container.
int CTWAINDS_Base::checkValueBeforeSet(TW_UINT16 capability, TW_UINT16 conType, TW_MEMREF data)
{
    auto* bytes = static_cast<TW_UINT8*>(data);
    switch (capability) {
    case CAP_XFERCOUNT: {
        if (conType != TWON_ONEVALUE)
            return 1;
        const double count = oneValueNumber(bytes);
        // -1 is TWAIN's "as many as there are"; 0 and the other negative counts are refused.
        return count == -1 || count >= 1 ? 0 : 1;
    }
    case ICAP_GAMMA:
        return conType == TWON_ONEVALUE && oneValueNumber(bytes) > 0 ? 0 : 1;
    case ICAP_MAXFRAMES: {
        if (conType != TWON_ONEVALUE)
            return 1;
        const auto* one = reinterpret_cast<const TW_ONEVALUE*>(bytes);
        // Item is a 32-bit field of which a TW_UINT16 uses the low half, so the upper half is
        // masked off and may hold anything.
        return one->ItemType == TWTY_UINT16 && (one->Item & 0xffff) == 1 ? 0 : 1;
    }
    case ICAP_FRAMES: {
        int unit;
        float xres, yres;
        if (conType != TWON_ONEVALUE && conType != TWON_ENUMERATION)
            return 0;
        if (currentUnitsAndResolution(unit, xres, yres))
            return 1;
        // Clamps one frame in place; -1 refused, 0 unchanged, 1 adjusted.
        auto clampItem = [&](TW_UINT8* item) {
            TW_FRAME f;
            // The frame is converted to thousandths of an inch, clamped, and written back only
            // when clamping changed it. An accepted frame thus keeps the application's exact
            // bytes, with no rounding from the trip through the internal form.
            std::memcpy(&f, item, sizeof f);
            InternalFrame frame = InternalFrame::fromTwainFrame(f, unit, xres, yres);
            bool changed = false;
            if (!clampFrame(frame, changed))
                return -1;
            if (!changed)
                return 0;
            f = frame.toTwainFrame(unit, xres, yres);
            std::memcpy(item, &f, sizeof f);
            return 1;
        };
        if (conType == TWON_ONEVALUE) {
            const auto* one = reinterpret_cast<const TW_ONEVALUE*>(bytes);
            if (one->ItemType != TWTY_FRAME)
                return 0;
            // A frame is 16 bytes and does not fit the 32-bit Item of TW_ONEVALUE, hence the
            // offset from the frame variant of the structure.
            const int clamped = clampItem(bytes + offsetof(TW_ONEVALUE_FRAME, Item));
            return clamped < 0 ? 1 : clamped > 0 ? 2 : 0;
        }
        const auto* e = reinterpret_cast<const TW_ENUMERATION*>(bytes);
        auto* maxFrames = dynamic_cast<CTWAINContainerInt*>(lookupContainerQuietly(ICAP_MAXFRAMES));
        std::int32_t most = 0;
        // The length is checked before the item type: with a maximum of 1, a list of two is
        // refused whatever it holds. An empty list passes.
        if (!maxFrames || !maxFrames->currentValue(most) || e->NumItems > static_cast<TW_UINT32>(most))
            return 1;
        if (e->ItemType != TWTY_FRAME)
            return 0;
        int result = 0;
        for (TW_UINT32 i = 0; i < e->NumItems; ++i) {
            // 16 is the size of a TW_FRAME, four TW_FIX32. One refused frame refuses the whole
            // list; one adjusted frame makes the result 2.
            const int clamped = clampItem(bytes + offsetof(TW_ENUMERATION, ItemList) + 16 * i);
            if (clamped < 0)
                return 1;
            if (clamped > 0)
                result = 2;
        }
        return result;
    }
    default:
        return 0;
    }
}

// False refuses the frame and leaves it as it was. On true the frame is usable, and `changed`
// tells whether it differs from the one passed in.
bool CTWAINDS_Base::clampFrame(InternalFrame& frame, bool& changed)
{
    changed = false;
    // The sensor acquires its whole active area and nothing else.
    if (sensorArea_) {
        if (!frame.isAlike(*sensorArea_))
            return false;
        // A frame close enough to the active area is replaced by the exact area, and counts as
        // changed unless it was already equal.
        changed = !(frame == *sensorArea_);
        frame = *sensorArea_;
        return true;
    }
    // Maximum from the physical size; the source offers no minimum sizes, so those are 0.
    auto limit = [this](TW_UINT16 cap, bool& known) {
        auto* c = dynamic_cast<CTWAINContainerFix32*>(lookupContainerQuietly(cap));
        float v = 0;
        known = c && c->currentValue(v);
        // Inches to thousandths: 8.5 gives 8500. Without a container or a current value the limit
        // is unknown: a maximum is then not applied, and a minimum counts as 0.
        return known ? truncateToInt32(static_cast<double>(v) * 1000) : 0;
    };
    bool haveMaxWidth, haveMaxHeight, haveMinWidth, haveMinHeight;
    const std::int32_t maxWidth = limit(ICAP_PHYSICALWIDTH, haveMaxWidth);
    const std::int32_t maxHeight = limit(ICAP_PHYSICALHEIGHT, haveMaxHeight);
    const std::int32_t minWidth = limit(ICAP_MINIMUMWIDTH, haveMinWidth);
    const std::int32_t minHeight = limit(ICAP_MINIMUMHEIGHT, haveMinHeight);

    // A frame reaching beyond the physical size is refused, not trimmed; an edge exactly at the
    // maximum is allowed.
    if (frame.left < 0 || frame.right <= 0 || (haveMaxWidth && frame.right > maxWidth) ||
        frame.top < 0 || frame.bottom <= 0 || (haveMaxHeight && frame.bottom > maxHeight))
        return false;

    auto fixAxis = [&changed](std::int32_t& low, std::int32_t& high, bool haveMax, std::int32_t max,
                              std::int32_t min) {
        // An empty or reversed axis becomes the full extent: 5000 to 3000 with a maximum of 8500
        // turns into 0 to 8500. With no known maximum it runs from 0 to the old high edge, which
        // the check above left positive.
        if (low >= high) {
            low = 0;
            if (haveMax)
                high = max;
            changed = true;
        }
        if (high - low < min) {
            const std::int32_t size = high - low;
            // Grows towards the origin first, keeping the high edge: with a minimum of 500, 2000
            // to 2200 becomes 1700 to 2200. Near the origin the high edge moves instead: 100 to
            // 300 becomes 0 to 500.
            low = high - min > 0 ? high - min : 0;
            high = low + (min > size ? min : size);
            changed = true;
        }
    };
    fixAxis(frame.left, frame.right, haveMaxWidth, maxWidth, minWidth);
    fixAxis(frame.top, frame.bottom, haveMaxHeight, maxHeight, minHeight);
    return true;
}

// Brings the other containers into line once `capability` has its new value. Frame and paper size
// depend on each other, so each case writes its counterpart directly into the container and does
// not come back here for the other direction.
TW_UINT16 CTWAINDS_Base::applyDependencies(TW_UINT16, TW_UINT16 capability)
{
    switch (capability) {
    case ICAP_UNITS:
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION: {
        // The frames are answered in the new unit and resolutions from now on.
        auto* frames = dynamic_cast<CTWAINContainerFrame*>(lookupContainerQuietly(ICAP_FRAMES));
        int unit;
        float xres, yres;
        if (!frames || currentUnitsAndResolution(unit, xres, yres))
            return refuse(TWCC_BUMMER);
        frames->setFrameUnits(unit, xres, yres);
        return TWRC_SUCCESS;
    }
    case ICAP_FRAMES: {
        // The paper size follows the frame: the first size alike, else none.
        auto* sizes = dynamic_cast<CTWAINContainerInt*>(lookupContainerQuietly(ICAP_SUPPORTEDSIZES));
        auto* frames = dynamic_cast<CTWAINContainerFrame*>(lookupContainerQuietly(ICAP_FRAMES));
        InternalFrame current;
        if (!sizes || !frames || !frames->currentFrame(current))
            return refuse(TWCC_CAPBADOPERATION);
        // List order decides when several sizes are alike to the frame: the first one wins.
        for (std::int32_t size : sizes->currentList()) {
            if (frameForPaperSize(static_cast<TW_UINT16>(size)).isAlike(current)) {
                sizes->setCurrentValue(size);
                return TWRC_SUCCESS;
            }
        }
        // TWSS_NONE may be absent from the current list and then cannot be selected; it is
        // appended and selected again.
        if (!sizes->setCurrentValue(TWSS_NONE)) {
            sizes->appendToCurrentList(TWSS_NONE);
            sizes->setCurrentValue(TWSS_NONE);
        }
        return TWRC_SUCCESS;
    }
    case ICAP_SUPPORTEDSIZES: {
        // The frame follows the paper size.
        auto* sizes = dynamic_cast<CTWAINContainerInt*>(lookupContainerQuietly(ICAP_SUPPORTEDSIZES));
        auto* frames = dynamic_cast<CTWAINContainerFrame*>(lookupContainerQuietly(ICAP_FRAMES));
        std::int32_t size = 0;
        // Refused before anything is written, so the frame stays as it was when the paper size has
        // no current value.
        if (!sizes || !frames || !sizes->currentValue(size))
            return refuse(TWCC_CAPBADOPERATION);
        // A sensor has no paper sizes: its frame is its active area.
        InternalFrame frame = sensorArea_ ? *sensorArea_ : frameForPaperSize(static_cast<TW_UINT16>(size));
        bool changed = false;
        clampFrame(frame, changed);
        frames->setCurrentFrame(frame);
        return TWRC_SUCCESS;
    }
    default:
        return TWRC_SUCCESS;
    }
}
