// The settings blob of DAT_CUSTOMDSDATA: a 16-byte header (the source's interface GUID) and one
// record per saved capability, little-endian:
//   0 record length (16, or 28 for a frame)   4 capability   6 zero   8 item type
//   10 TWON_ONEVALUE   12 value (booleans 0/1, integers 32-bit, fixed point as a float;
//   frames: bottom)   16 left   20 right   24 top (frames only)
// Values are the internal ones (dots per inch, thousandths of an inch), whatever ICAP_UNITS.
//
// The blob comes from the application: a record whose length is below 16 or runs past the end
// of the blob is malformed and makes the restore fail (the backup is then restored).

#include "core/twainds_freeimage.h"

#include "caps/container_bool.h"
#include "caps/container_fix32.h"
#include "caps/container_fix32_range.h"
#include "caps/units.h"
#include "common/data_source_files.h"
#include "common/dsm_link.h"
#include "twain/layout.h"

#include <cstring>

namespace {

// A reference keeps the array type, so sizeof kBlobHeader is the header's length and not that of a
// pointer.
const auto& kBlobHeader = DataSourceFiles::kInterfaceGuidBytes;

// Order of the records in the blob. restoreRecord searches by capability, so it may differ from
// kRestoreOrder, but a capability listed only there would make every restore fail.
constexpr TW_UINT16 kStoreOrder[] = {
    CAP_FEEDERENABLED, CAP_DUPLEXENABLED, CAP_AUTOFEED, ICAP_BITDEPTH, ICAP_BITORDER,
    ICAP_COMPRESSION, ICAP_FRAMES, ICAP_IMAGEFILEFORMAT, ICAP_PIXELFLAVOR, ICAP_PIXELTYPE,
    ICAP_PLANARCHUNKY, ICAP_SUPPORTEDSIZES, ICAP_ORIENTATION, ICAP_UNITS, ICAP_XRESOLUTION,
    ICAP_YRESOLUTION, ICAP_THRESHOLD, ICAP_CONTRAST, ICAP_BRIGHTNESS, ICAP_GAMMA,
    CUSTCAP_LONGDOCUMENT,
};

// The pixel type comes before the bit depth, so the depth lands in the restored type's container.
constexpr TW_UINT16 kRestoreOrder[] = {
    CUSTCAP_LONGDOCUMENT, ICAP_BITORDER, CAP_FEEDERENABLED, CAP_DUPLEXENABLED, CAP_AUTOFEED,
    ICAP_UNITS, ICAP_PIXELTYPE, ICAP_BITDEPTH, ICAP_XRESOLUTION, ICAP_YRESOLUTION,
    ICAP_PIXELFLAVOR, ICAP_PLANARCHUNKY, ICAP_THRESHOLD, ICAP_IMAGEFILEFORMAT, ICAP_COMPRESSION,
    ICAP_CONTRAST, ICAP_BRIGHTNESS, ICAP_GAMMA, ICAP_SUPPORTEDSIZES, ICAP_ORIENTATION,
    ICAP_FRAMES,
};

// Length up to and including the value at offset 12, and the least a record may have.
constexpr std::size_t kRecordHead = 16;
// The head plus left, right and top: 16 + 3 * 4 = 28.
constexpr std::size_t kFrameRecord = 28;

void put32(std::string& s, std::uint32_t v)
{
    unsigned char b[4];
    little_endian::put32(b, v);
    s.append(reinterpret_cast<const char*>(b), 4);
}

void put16(std::string& s, std::uint16_t v)
{
    unsigned char b[2];
    little_endian::put16(b, v);
    s.append(reinterpret_cast<const char*>(b), 2);
}

std::uint32_t get32(const std::string& s, std::size_t at)
{
    return little_endian::get32(reinterpret_cast<const unsigned char*>(s.data() + at));
}

std::uint16_t get16(const std::string& s, std::size_t at)
{
    return little_endian::get16(reinterpret_cast<const unsigned char*>(s.data() + at));
}

// Copies the bit pattern instead of converting the number: 1.0f gives 0x3F800000, not 1.
std::uint32_t floatBits(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

float bitsFloat(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Writes exactly kRecordHead bytes; for a frame the caller must append the remaining 12 to match
// the length.
void putHead(std::string& s, std::uint32_t length, TW_UINT16 cap, TW_UINT16 itemType, std::uint32_t value)
{
    put32(s, length);
    put16(s, cap);
    put16(s, 0);
    put16(s, itemType);
    put16(s, TWON_ONEVALUE);
    put32(s, value);
}

} // namespace

// Appends the current value, encoded according to the container's class. Each branch reads the
// value before it writes, so a failure leaves the stream as it was.
bool CTWAINDS_FreeImage::storeRecord(std::string& stream, TW_UINT16 capability)
{
    CTWAINContainer* container = lookupContainerQuietly(capability);
    if (auto* b = dynamic_cast<CTWAINContainerBool*>(container)) {
        bool v;
        if (!b->currentValue(v))
            return false;
        putHead(stream, kRecordHead, capability, b->itemType(), v ? 1 : 0);
    } else if (auto* i = dynamic_cast<CTWAINContainerInt*>(container)) {
        std::int32_t v;
        if (!i->currentValue(v))
            return false;
        putHead(stream, kRecordHead, capability, i->itemType(), static_cast<std::uint32_t>(v));
    } else if (auto* f = dynamic_cast<CTWAINContainerFix32*>(container)) {
        float v;
        if (!f->currentValue(v))
            return false;
        putHead(stream, kRecordHead, capability, f->itemType(), floatBits(v));
    } else if (auto* r = dynamic_cast<CTWAINContainerFix32Range*>(container)) {
        float v;
        if (!r->currentValue(v))
            return false;
        putHead(stream, kRecordHead, capability, r->itemType(), floatBits(v));
    } else if (auto* fr = dynamic_cast<CTWAINContainerFrame*>(container)) {
        InternalFrame frame;
        if (!fr->currentFrame(frame))
            return false;
        putHead(stream, kFrameRecord, capability, fr->itemType(), static_cast<std::uint32_t>(frame.bottom));
        put32(stream, static_cast<std::uint32_t>(frame.left));
        put32(stream, static_cast<std::uint32_t>(frame.right));
        put32(stream, static_cast<std::uint32_t>(frame.top));
    } else {
        // A null container ends here too, since dynamic_cast of null gives null.
        return false;
    }
    return true;
}

// On false the stream may already hold the records before the failing one and must not be used.
bool CTWAINDS_FreeImage::storeAllRecords(std::string& stream)
{
    for (TW_UINT16 cap : kStoreOrder)
        if (!storeRecord(stream, cap))
            return false;
    return true;
}

bool CTWAINDS_FreeImage::restoreRecord(const std::string& stream, TW_UINT16 capability)
{
    std::size_t at = 0;
    std::size_t found = std::string::npos;
    std::uint32_t length = 0;
    while (at + kRecordHead <= stream.size()) {
        length = get32(stream, at);
        if (length < kRecordHead || length > stream.size() - at)
            return false; // malformed: never read past the blob
        if (get16(stream, at + 4) == capability && get16(stream, at + 6) == 0) {
            found = at;
            break;
        }
        at += length;
    }
    if (found == std::string::npos)
        return false;

    CTWAINContainer* container = lookupContainerQuietly(capability);
    if (!container || get16(stream, found + 8) != container->itemType() ||
        get16(stream, found + 10) != TWON_ONEVALUE)
        return false;
    const std::uint32_t value = get32(stream, found + 12);

    if (auto* fr = dynamic_cast<CTWAINContainerFrame*>(container)) {
        if (length < kFrameRecord)
            return false;
        InternalFrame frame(static_cast<std::int32_t>(get32(stream, found + 16)),
                            static_cast<std::int32_t>(get32(stream, found + 24)),
                            static_cast<std::int32_t>(get32(stream, found + 20)),
                            static_cast<std::int32_t>(value));
        bool changed = false;
        if (!clampFrame(frame, changed))
            return keptForThisDevice(capability, 0);
        return fr->setCurrentFrame(frame);
    }

    // The value passes the same checks as an application's one-value set.
    TW_ONEVALUE one;
    one.ItemType = container->itemType();
    one.Item = value;
    const bool isFloat = dynamic_cast<CTWAINContainerFix32*>(container) ||
                         dynamic_cast<CTWAINContainerFix32Range*>(container);
    if (isFloat)
        one.Item = fix32ToItem(doubleToFix32(bitsFloat(value)));
    if (checkValueBeforeSet(capability, TWON_ONEVALUE, &one) == 1)
        return false;

    if (auto* b = dynamic_cast<CTWAINContainerBool*>(container))
        return b->setCurrentValue(value != 0);
    if (auto* i = dynamic_cast<CTWAINContainerInt*>(container))
        return i->setCurrentValue(static_cast<std::int32_t>(value)) || keptForThisDevice(capability, 0);
    if (auto* f = dynamic_cast<CTWAINContainerFix32*>(container))
        return f->setCurrentValue(bitsFloat(value)) || keptForThisDevice(capability, bitsFloat(value));
    if (auto* r = dynamic_cast<CTWAINContainerFix32Range*>(container))
        return r->setCurrentValue(bitsFloat(value));
    return false;
}

// A blob saved with the test chart restored with a sensor, or the other way round: the
// geometry the other device offered (its resolutions, paper sizes and frames) is not this
// device's, and this device's own stays, the rest of the blob is restored. With a sensor that is
// any geometry value it does not offer; with the test chart the sensor's resolution.
bool CTWAINDS_FreeImage::keptForThisDevice(TW_UINT16 capability, float value) const
{
    const bool resolution = capability == ICAP_XRESOLUTION || capability == ICAP_YRESOLUTION;
    if (sensorArea_)
        return resolution || capability == ICAP_SUPPORTEDSIZES || capability == ICAP_FRAMES;
    return resolution && value == kSensorResolutionDpi;
}

// Stops at the first failure with the earlier capabilities already changed; undoing them is up to
// the caller.
bool CTWAINDS_FreeImage::restoreAllRecords(const std::string& stream)
{
    for (TW_UINT16 cap : kRestoreOrder)
        if (!restoreRecord(stream, cap))
            return false;
    return true;
}

// pData is filled in only after everything has succeeded, so a refused save leaves it untouched.
TW_UINT16 CTWAINDS_FreeImage::saveSettingsBlob(pTW_CUSTOMDSDATA pData)
{
    if (!pData)
        return refuse(TWCC_BADVALUE);
    std::string stream;
    if (!storeAllRecords(stream))
        return refuse(TWCC_BUMMER);
    // Twenty plain records and one frame make 16 + 20 * 16 + 28 = 364 bytes.
    const TW_UINT32 total = static_cast<TW_UINT32>(sizeof kBlobHeader + stream.size());
    DsmBlock block(total);
    auto* p = block.data<unsigned char>();
    if (!p)
        return refuse(TWCC_LOWMEMORY);
    std::memcpy(p, kBlobHeader, sizeof kBlobHeader);
    std::memcpy(p + sizeof kBlobHeader, stream.data(), stream.size());
    pData->InfoLength = total;
    // Released so that the memory outlives this call; under TWAIN the application frees it.
    pData->hData = block.release();
    return TWRC_SUCCESS;
}

// Applies a blob as a whole: the current settings are recorded first and written back if any
// record fails.
TW_UINT16 CTWAINDS_FreeImage::loadSettingsBlob(pTW_CUSTOMDSDATA pData)
{
    // A bare header is refused as well, and the length subtraction below cannot wrap.
    if (!pData || !pData->hData || pData->InfoLength <= sizeof kBlobHeader)
        return refuse(TWCC_BADVALUE);
    const auto* p = static_cast<const unsigned char*>(DsmLock(pData->hData));
    if (!p)
        return refuse(TWCC_LOWMEMORY);
    if (std::memcmp(p, kBlobHeader, sizeof kBlobHeader) != 0) {
        DsmUnlock(pData->hData);
        return refuse(TWCC_BADVALUE);
    }
    // Working on a copy lets the handle be unlocked before the restore and its several exits.
    const std::string blob(reinterpret_cast<const char*>(p) + sizeof kBlobHeader,
                           pData->InfoLength - sizeof kBlobHeader);
    DsmUnlock(pData->hData);

    std::string backup;
    // Nothing has changed yet, so a failure here needs no undoing.
    if (!storeAllRecords(backup))
        return refuse(TWCC_BADVALUE);
    if (restoreAllRecords(blob))
        return TWRC_SUCCESS;
    restoreAllRecords(backup);
    return refuse(TWCC_BADVALUE);
}
