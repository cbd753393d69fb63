// A small but complete TWAIN 2 data source for testing the DSM and kestrix-scan: a handful of
// capabilities of every container type, enable with a transfer-ready notification sent from a
// worker thread, and the native, memory and file transfers of the image in fake_image.h.
//
// What it does depends on its file name, so that a test can install copies that differ:
//   legacy*.ds      a TWAIN 1 source (no DF_DS2): gets no entry points, sends nothing
//   widelayout*.ds  answers its identity in a layout with 8-byte integers (must be rejected)
// and on the environment, read at enable time:
//   KESTRIX_FAKE_NO_IMAGE=1      never announces an image
//   KESTRIX_FAKE_CLOSE_REQUEST=1 asks to be closed instead of announcing an image
// (enabled for settings only, it sends MSG_CLOSEDSOK after the delay, as if OK was pressed)
//   KESTRIX_FAKE_DELAY_MS=n      waits n ms before it announces (default 20)
//   KESTRIX_FAKE_FAULT=...       delivers wrong data while reporting success: "dib-width" (the
//                                bitmap header is one pixel wider), "strip-rows" (strips claim
//                                100 rows more), "empty-strips" (strips without rows, for ever),
//                                "no-file" (a file transfer that writes nothing)
//
// It keeps a journal of the triplets it received (FakeSource_Journal) for the tests.

#include "tests/host/fake_image.h"
#include "platform/platform.h"
#include "twain/fix32.h"
#include "twain/twain.h"

#include <FreeImage.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Width in bytes of one item as it lies in a container. The default covers the 32-bit types,
// TWTY_FIX32 among them; TWTY_BOOL takes 2 bytes, not 1. buildContainer places items by this width
// and setCap copies this many bytes in, so a new type of another width needs its own case.
std::size_t itemSize(TW_UINT16 type)
{
    switch (type) {
    case TWTY_INT8: case TWTY_UINT8: return 1;
    case TWTY_INT16: case TWTY_UINT16: case TWTY_BOOL: return 2;
    case TWTY_FRAME: return sizeof(TW_FRAME);
    case TWTY_STR255: return sizeof(TW_STR255);
    default: return 4;
    }
}

// One capability: items are kept as 32-bit patterns (a TW_FIX32 by its bits).
struct Cap {
    TW_UINT16 id;
    TW_UINT16 conType; // of MSG_GET
    TW_UINT16 itemType;
    std::vector<TW_UINT32> values;
    // Both are indexes into `values`. Range, frame and string capabilities leave `values` empty
    // and keep their data in the fields below.
    std::size_t current = 0, defaultIndex = 0;
    bool writable = true;
    double minimum = 0, maximum = 0, step = 0, rangeDefault = 0, rangeCurrent = 0; // TWON_RANGE
    TW_FRAME frame{};                                                             // TWTY_FRAME
    std::string text;                                                             // TWTY_STR255

    // The test for an empty list keeps a range, frame or string capability from being indexed; the
    // 0 is not a setting of theirs.
    TW_UINT32 currentItem() const { return values.empty() ? 0 : values[current]; }
};

// `current` also becomes the default, so it is the entry MSG_RESET returns to. ICAP_PIXELTYPE is
// made with 1, the second of its three values, and therefore starts as gray.
Cap makeCap(TW_UINT16 id, TW_UINT16 conType, TW_UINT16 itemType, std::vector<TW_UINT32> values,
            std::size_t current = 0, bool writable = true)
{
    Cap c;
    c.id = id;
    c.conType = conType;
    c.itemType = itemType;
    c.values = std::move(values);
    c.current = c.defaultIndex = current;
    c.writable = writable;
    return c;
}

// The whole state of the source, for one connection at a time. The mutex keeps the application's
// calls and the worker apart: DS_Entry holds it during a whole dispatch, and announce takes it
// before it looks at the state. `state` uses the TWAIN numbers: 3 closed, 4 open, 5 enabled, 6
// image ready, 7 transferring.
struct Source {
    std::mutex mutex;
    int state = 3;
    TW_UINT16 condition = TWCC_SUCCESS;
    TW_IDENTITY identity{};
    TW_IDENTITY application{};
    TW_ENTRYPOINT entry{};
    // Set when an entry point record of the expected size arrives and cleared by closing, so each
    // open of a TWAIN 2 source needs a new record. While it is false, enabling starts no worker
    // and nothing is sent.
    bool haveEntry = false;
    std::vector<Cap> caps;
    // Images still to be fetched, the current one included: announce sets the number and
    // MSG_ENDXFER counts it down.
    int pending = 0;
    // Rows of the current image that memoryStrip has already delivered; the next strip starts at
    // this row.
    int rowsDone = 0;
    std::string fileName = "fake.bmp";
    std::thread worker;
    // An application sent DAT_EVENT; with KESTRIX_FAKE_EVENTS_CLOSE set the source then asks
    // to be closed instead of announcing its image (a test of an application without events).
    bool eventsSeen = false;
    std::vector<std::string> journal;
    // Backs the pointer that FakeSource_Journal returns, which has to outlive that call.
    std::string journalText;
};

// Destroyed when the library is unloaded; the worker thread is joined by MSG_CLOSEDS before.
Source& source()
{
    static Source s;
    return s;
}

std::string stem()
{
    // The address of a function in this library leads to the library's own file, not to the host
    // program. A copy installed as "legacy2.ds" gives "legacy2".
    return std::filesystem::path(platform::modulePath(reinterpret_cast<const void*>(&source))).stem().string();
}

bool fault(const char* name)
{
    return platform::environment("KESTRIX_FAKE_FAULT") == name;
}

bool startsWith(const std::string& s, const char* prefix)
{
    // Searching backwards from position 0 can match at the start and nowhere else: "legacy2"
    // starts with "legacy", "my-legacy" does not.
    return s.rfind(prefix, 0) == 0;
}

void fillIdentity(TW_IDENTITY& id)
{
    const std::string name = stem();
    // The Id is the caller's, so it is carried over the clearing. The clearing also terminates
    // ProductName: strncpy below leaves its last byte alone, so a long file name is cut but still
    // ends in zero.
    const TW_UINT32 keep = id.Id;
    std::memset(&id, 0, sizeof id);
    id.Id = keep;
    id.Version.MajorNum = 1;
    id.Version.Language = TWLG_ENGLISH;
    id.Version.Country = TWCY_USA;
    std::strcpy(id.Version.Info, "fake 1.0");
    id.ProtocolMajor = 2;
    id.ProtocolMinor = 4;
    id.SupportedGroups = DG_CONTROL | DG_IMAGE | (startsWith(name, "legacy") ? 0 : DF_DS2);
    std::strcpy(id.Manufacturer, "Kestrix tests");
    std::strcpy(id.ProductFamily, "Fake sources");
    std::strncpy(id.ProductName, name.c_str(), sizeof id.ProductName - 1);
}

// Builds the capability table afresh at each MSG_OPENDS, so nothing an application set in an
// earlier connection carries over. Pointers from findCap into the old table are invalid
// afterwards.
void makeCaps(std::vector<Cap>& caps)
{
    caps.clear();
    auto add = [&](Cap c) { caps.push_back(c); };
    // Must stay the first entry: the loop at the end writes the list of ids into caps[0]. It
    // starts empty because the ids are known only once the table is complete.
    add(makeCap(CAP_SUPPORTEDCAPS, TWON_ARRAY, TWTY_UINT16, {}, 0, false));
    add(makeCap(ICAP_XFERMECH, TWON_ENUMERATION, TWTY_UINT16, {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY}));
    add(makeCap(ICAP_PIXELTYPE, TWON_ENUMERATION, TWTY_UINT16, {TWPT_BW, TWPT_GRAY, TWPT_RGB}, 1));
    add(makeCap(ICAP_XRESOLUTION, TWON_ENUMERATION, TWTY_FIX32,
                {fix32ToItem(doubleToFix32(100)), fix32ToItem(doubleToFix32(200)), fix32ToItem(doubleToFix32(300))}, 1));
    add(makeCap(ICAP_IMAGEFILEFORMAT, TWON_ENUMERATION, TWTY_UINT16, {TWFF_BMP, TWFF_TIFF}));
    add(makeCap(CAP_XFERCOUNT, TWON_ONEVALUE, TWTY_INT16, {1}));
    add(makeCap(CAP_INDICATORS, TWON_ENUMERATION, TWTY_BOOL, {1, 0}));
    Cap brightness = makeCap(ICAP_BRIGHTNESS, TWON_RANGE, TWTY_FIX32, {});
    brightness.minimum = -1000;
    brightness.maximum = 1000;
    brightness.step = 1;
    add(brightness);
    Cap frames = makeCap(ICAP_FRAMES, TWON_ONEVALUE, TWTY_FRAME, {});
    // The frame is the image size at the default 200 dots per inch: 37 / 200 = 0.185 wide and 23 /
    // 200 = 0.115 long. It is not recomputed when the resolution changes.
    frames.frame = {doubleToFix32(0), doubleToFix32(0), doubleToFix32(fake::kWidth / 200.0), doubleToFix32(fake::kLength / 200.0)};
    add(frames);
    Cap guid = makeCap(CAP_CUSTOMINTERFACEGUID, TWON_ONEVALUE, TWTY_STR255, {}, 0, false);
    guid.text = "{fake-source}";
    add(guid);
    // The list names CAP_SUPPORTEDCAPS itself too. Appending to the values of one entry does not
    // move the table being iterated.
    for (const Cap& c : caps)
        caps[0].values.push_back(c.id);
}

// Returns null for an id that is not in the table. pixelType, resolution, writeFile and announce
// use the result without a test, so the capabilities they ask for must stay in makeCaps, and they
// must not run before the first MSG_OPENDS.
Cap* findCap(TW_UINT16 id)
{
    for (Cap& c : source().caps)
        if (c.id == id)
            return &c;
    return nullptr;
}

// Lets a handler refuse in one statement: the code is kept for the next DAT_STATUS and the return
// value is the failure itself. A later success leaves the code in place; reading it clears it.
TW_UINT16 fail(TW_UINT16 code)
{
    source().condition = code;
    return TWRC_FAILURE;
}

// The caller must hold the source's mutex, as DS_Entry and announce do, because both threads
// append to the journal.
void note(const std::string& what)
{
    source().journal.push_back(what);
}

// Memory that crosses to the application comes from the DSM's allocator, so that the application
// can free it with the DSM's matching function. buildContainer and buildDib write through the
// handle directly and so rely on it being a plain address.
TW_HANDLE alloc(std::size_t size)
{
    return source().entry.DSM_MemAllocate(static_cast<TW_UINT32>(size));
}

// For types of at most 4 bytes, since it copies out of one 32-bit value; frames and strings are
// written by buildContainer itself. A TWTY_UINT16 of 2 becomes the bytes 02 00.
void writeItem(TW_UINT8* at, TW_UINT16 type, TW_UINT32 value)
{
    std::memcpy(at, &value, itemSize(type)); // little-endian: the low bytes
}

// Writes the capability in the container asked for, which may differ from its own: MSG_GETCURRENT
// shows an enumeration as a single value. Apart from the range, containers are laid out by hand at
// packed offsets, with no gap after the 2-byte item type.
TW_HANDLE buildContainer(const Cap& c, TW_UINT16 conType)
{
    const std::size_t item = itemSize(c.itemType);
    if (conType == TWON_RANGE) {
        auto* r = static_cast<TW_RANGE*>(alloc(sizeof(TW_RANGE)));
        r->ItemType = c.itemType;
        r->MinValue = fix32ToItem(doubleToFix32(c.minimum));
        r->MaxValue = fix32ToItem(doubleToFix32(c.maximum));
        r->StepSize = fix32ToItem(doubleToFix32(c.step));
        r->DefaultValue = fix32ToItem(doubleToFix32(c.rangeDefault));
        r->CurrentValue = fix32ToItem(doubleToFix32(c.rangeCurrent));
        return r;
    }
    if (conType == TWON_ONEVALUE) {
        // A one-value container has at least 4 bytes for its item, even for a 2-byte type, so the
        // block is 6 bytes or more. A frame or a string makes it longer.
        auto* p = static_cast<TW_UINT8*>(alloc(2 + std::max<std::size_t>(item, 4)));
        std::memcpy(p, &c.itemType, 2);
        // A range needs its own branch because its `values` list is empty and currentItem would
        // give 0 whatever the setting.
        if (c.itemType == TWTY_FRAME)
            std::memcpy(p + 2, &c.frame, sizeof c.frame);
        else if (c.itemType == TWTY_STR255)
            std::strncpy(reinterpret_cast<char*>(p + 2), c.text.c_str(), 255);
        else if (c.conType == TWON_RANGE)
            writeItem(p + 2, c.itemType, fix32ToItem(doubleToFix32(c.rangeCurrent)));
        else
            writeItem(p + 2, c.itemType, c.currentItem());
        return p;
    }
    // An array has the type (2 bytes) and the count (4) before its items; an enumeration adds the
    // current and default indexes, 4 bytes each. ICAP_PIXELTYPE thus takes 14 + 3 * 2 = 20 bytes,
    // with items at 14, 16 and 18.
    const std::size_t header = conType == TWON_ARRAY ? 6 : 14;
    auto* p = static_cast<TW_UINT8*>(alloc(header + item * c.values.size()));
    std::memcpy(p, &c.itemType, 2);
    const auto n = static_cast<TW_UINT32>(c.values.size());
    std::memcpy(p + 2, &n, 4);
    if (conType == TWON_ENUMERATION) {
        const auto cur = static_cast<TW_UINT32>(c.current), def = static_cast<TW_UINT32>(c.defaultIndex);
        std::memcpy(p + 6, &cur, 4);
        std::memcpy(p + 10, &def, 4);
    }
    for (std::size_t i = 0; i < c.values.size(); ++i)
        writeItem(p + header + i * item, c.itemType, c.values[i]);
    return p;
}

// Stores a value sent by the application, which must come in a one-value container of exactly the
// capability's item type: a TWTY_UINT16 for ICAP_XRESOLUTION is refused, not converted.
// onCapability has already checked that the capability is writable and the state allows it.
TW_UINT16 setCap(Cap& c, const TW_CAPABILITY& cap)
{
    if (cap.ConType != TWON_ONEVALUE || !cap.hContainer)
        return fail(TWCC_BADVALUE);
    const auto* p = static_cast<const TW_UINT8*>(source().entry.DSM_MemLock(cap.hContainer));
    TW_UINT16 type;
    std::memcpy(&type, p, 2);
    if (type != c.itemType)
        return fail(TWCC_BADVALUE);
    // Handled before the general path because a frame does not fit into the 32-bit `value` below.
    if (c.itemType == TWTY_FRAME) {
        std::memcpy(&c.frame, p + 2, sizeof c.frame);
        return TWRC_SUCCESS;
    }
    // The upper bytes must be zero for a 2-byte item, since the search below compares all 32 bits
    // with the stored patterns.
    TW_UINT32 value = 0;
    std::memcpy(&value, p + 2, itemSize(type));
    if (c.conType == TWON_RANGE) {
        const double v = fix32ToDouble(fix32FromItem(value));
        // Both limits are allowed: a brightness of 1000 is stored, 1001 is refused and the old
        // value stays.
        if (v < c.minimum || v > c.maximum)
            return fail(TWCC_BADVALUE);
        c.rangeCurrent = v;
        return TWRC_SUCCESS;
    }
    // The count is free rather than chosen from a list, so it replaces the single entry. -1 (as
    // many as there are) is kept as 0xFFFF, and announce turns it back by casting to TW_INT16; 0
    // and anything below -1 are refused.
    if (c.id == CAP_XFERCOUNT) {
        const auto count = static_cast<TW_INT16>(value);
        if (count == 0 || count < -1)
            return fail(TWCC_BADVALUE);
        c.values[0] = value & 0xffff;
        return TWRC_SUCCESS;
    }
    // A resolution is compared by its bits, so it has to be one of the three listed: 200 is found,
    // 200.5 is not.
    const auto it = std::find(c.values.begin(), c.values.end(), value);
    if (it == c.values.end())
        return fail(TWCC_BADVALUE);
    c.current = static_cast<std::size_t>(it - c.values.begin());
    return TWRC_SUCCESS;
}

// Answers the capability triplets. The order of the tests decides which condition the application
// sees: an unknown capability is reported first, then a read-only one, and the wrong state last.
TW_UINT16 onCapability(TW_UINT16 MSG, pTW_CAPABILITY cap)
{
    Source& s = source();
    if (!cap)
        return fail(TWCC_BADVALUE);
    Cap* c = findCap(cap->Cap);
    if (!c)
        return fail(TWCC_CAPUNSUPPORTED);
    const bool readOnly = !c->writable;
    switch (MSG) {
    case MSG_QUERYSUPPORT: {
        cap->ConType = TWON_ONEVALUE;
        // A throwaway capability that carries the operation flags into buildContainer; its id 0 is
        // never looked up. Read-only capabilities offer the three reading operations alone.
        Cap q = makeCap(0, TWON_ONEVALUE, TWTY_INT32,
                        {static_cast<TW_UINT32>(TWQC_GET | TWQC_GETCURRENT | TWQC_GETDEFAULT |
                                                (readOnly ? 0 : TWQC_SET | TWQC_RESET))});
        cap->hContainer = buildContainer(q, TWON_ONEVALUE);
        return TWRC_SUCCESS;
    }
    case MSG_GET:
        cap->ConType = c->conType;
        cap->hContainer = buildContainer(*c, c->conType);
        return TWRC_SUCCESS;
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT: {
        // Works on a copy, so that showing the default does not change the setting. With
        // ICAP_XRESOLUTION set to 300, MSG_GETDEFAULT answers 200 and the next MSG_GETCURRENT
        // still answers 300.
        Cap shown = *c;
        if (MSG == MSG_GETDEFAULT) {
            shown.current = shown.defaultIndex;
            shown.rangeCurrent = shown.rangeDefault;
        }
        // An array has no single current item, so the whole list is returned for it.
        cap->ConType = c->conType == TWON_ARRAY ? TWON_ARRAY : TWON_ONEVALUE;
        cap->hContainer = buildContainer(shown, cap->ConType);
        return TWRC_SUCCESS;
    }
    case MSG_SET:
    case MSG_RESET:
        if (readOnly)
            return fail(TWCC_CAPBADOPERATION);
        // dispatch has already refused states below 4, so changes are accepted in state 4 alone.
        // An image being announced or transferred therefore keeps the settings it was enabled
        // with.
        if (s.state > 4)
            return fail(TWCC_SEQERROR);
        if (MSG == MSG_SET)
            return setCap(*c, *cap);
        c->current = c->defaultIndex;
        c->rangeCurrent = c->rangeDefault;
        return TWRC_SUCCESS;
    default:
        return fail(TWCC_CAPBADOPERATION);
    }
}

TW_UINT16 pixelType()
{
    return static_cast<TW_UINT16>(findCap(ICAP_PIXELTYPE)->currentItem());
}

int bitsPerPixel()
{
    switch (pixelType()) {
    case TWPT_BW: return 1;
    case TWPT_RGB: return 24;
    default: return 8;
    }
}

// The packed and the padded length of a row, the latter a multiple of 4 bytes as bitmaps need. For
// the 37 pixels these are 5 and 8 bytes in black and white, 37 and 40 in gray, 111 and 112 in
// colour.
std::size_t rowBytes() { return (static_cast<std::size_t>(bitsPerPixel()) * fake::kWidth + 7) / 8; }
std::size_t paddedRowBytes() { return ((static_cast<std::size_t>(bitsPerPixel()) * fake::kWidth + 31) / 32) * 4; }

// One row, top row first, packed: 1-bit pixels most significant bit first, colour as R, G, B.
void imageRow(int y, TW_UINT8* out, bool bgr)
{
    // Needed for black and white, where the loop sets the bits of white pixels and leaves the
    // others. The padding after the packed bytes is not touched.
    std::memset(out, 0, rowBytes());
    for (int x = 0; x < fake::kWidth; ++x) {
        switch (pixelType()) {
        case TWPT_BW:
            // Pixel 0 is bit 0x80 of the first byte and pixel 9 is bit 0x40 of the second. Row 0
            // has black pixels at 0, 3 and 6, so its first byte is 0x6D.
            if (fake::white(x, y))
                out[x / 8] |= static_cast<TW_UINT8>(0x80 >> (x % 8));
            break;
        case TWPT_RGB: {
            TW_UINT8 c[3];
            fake::rgb(x, y, c);
            // Bitmaps and FreeImage's rows want blue first; the strips of a memory transfer carry
            // red first. Green is in the middle either way.
            out[3 * x] = bgr ? c[2] : c[0];
            out[3 * x + 1] = c[1];
            out[3 * x + 2] = bgr ? c[0] : c[2];
            break;
        }
        default:
            out[x] = fake::gray(x, y);
        }
    }
}

double resolution()
{
    return fix32ToDouble(fix32FromItem(findCap(ICAP_XRESOLUTION)->currentItem()));
}

void fillImageInfo(TW_IMAGEINFO& info)
{
    std::memset(&info, 0, sizeof info);
    info.XResolution = info.YResolution = doubleToFix32(resolution());
    info.ImageWidth = fake::kWidth;
    info.ImageLength = fake::kLength;
    const int b = bitsPerPixel();
    // Colour is described as three samples of 8 bits, the other types as one sample of the full
    // depth.
    info.SamplesPerPixel = b == 24 ? 3 : 1;
    for (int i = 0; i < info.SamplesPerPixel; ++i)
        info.BitsPerSample[i] = static_cast<TW_INT16>(b == 24 ? 8 : b);
    info.BitsPerPixel = static_cast<TW_INT16>(b);
    info.PixelType = static_cast<TW_INT16>(pixelType());
    info.Compression = TWCP_NONE;
}

// Builds the native transfer's bitmap in one block: a 40-byte header, the colour table, then the
// rows. In gray that is 40 + 256 * 4 + 40 * 23 = 1984 bytes. The block passes to the application.
TW_HANDLE buildDib()
{
    const int b = bitsPerPixel();
    const int colours = b == 1 ? 2 : b == 8 ? 256 : 0;
    const std::size_t image = paddedRowBytes() * fake::kLength;
    auto* p = static_cast<TW_UINT8*>(alloc(40 + 4 * colours + image));
    auto put32 = [&](int at, TW_UINT32 v) { std::memcpy(p + at, &v, 4); };
    auto put16 = [&](int at, TW_UINT16 v) { std::memcpy(p + at, &v, 2); };
    // Bitmap headers count pixels per metre: 200 dots per inch give 200 * 39.37 = 7874.
    const auto perMeter = static_cast<TW_UINT32>(resolution() * 39.37 + 0.5);
    put32(0, 40);
    // With "dib-width" the header alone says 38; the rows and the size field still describe 37
    // pixels.
    put32(4, fake::kWidth + (fault("dib-width") ? 1 : 0));
    put32(8, fake::kLength);
    put16(12, 1);
    put16(14, static_cast<TW_UINT16>(b));
    put32(16, 0);
    put32(20, static_cast<TW_UINT32>(image));
    put32(24, perMeter);
    put32(28, perMeter);
    put32(32, static_cast<TW_UINT32>(colours));
    put32(36, static_cast<TW_UINT32>(colours));
    for (int i = 0; i < colours; ++i) {
        // The two-colour table is black, then white, which is what makes a set bit from imageRow
        // white. With 256 entries the index is the gray level.
        const auto level = static_cast<TW_UINT8>(colours == 2 ? i * 255 : i);
        TW_UINT8* entry = p + 40 + 4 * i;
        entry[0] = entry[1] = entry[2] = level;
    }
    TW_UINT8* rows = p + 40 + 4 * colours;
    // A positive height means the bottom row is stored first, so image row 0 goes to the last
    // place, 22 rows into the data.
    for (int y = 0; y < fake::kLength; ++y)
        imageRow(y, rows + (fake::kLength - 1 - y) * paddedRowBytes(), true);
    return p;
}

TW_UINT16 writeFile()
{
    // Reports success without creating a file, to show whether the application checks for it.
    if (fault("no-file"))
        return TWRC_XFERDONE;
    Source& s = source();
    const bool tiff = findCap(ICAP_IMAGEFILEFORMAT)->currentItem() == TWFF_TIFF;
    const int b = bitsPerPixel();
    FIBITMAP* dib = FreeImage_Allocate(fake::kWidth, fake::kLength, b);
    if (!dib)
        return fail(TWCC_LOWMEMORY);
    // The same tables as in buildDib, so that a file and a native transfer show identical pixels.
    if (b <= 8) {
        RGBQUAD* pal = FreeImage_GetPalette(dib);
        const int colours = b == 1 ? 2 : 256;
        for (int i = 0; i < colours; ++i)
            pal[i].rgbRed = pal[i].rgbGreen = pal[i].rgbBlue = static_cast<BYTE>(colours == 2 ? i * 255 : i);
    }
    // FreeImage counts scan lines from the bottom, hence the reversed index.
    for (int y = 0; y < fake::kLength; ++y)
        imageRow(y, FreeImage_GetScanLine(dib, fake::kLength - 1 - y), true);
    const auto perMeter = static_cast<unsigned>(resolution() * 39.37 + 0.5);
    FreeImage_SetDotsPerMeterX(dib, perMeter);
    FreeImage_SetDotsPerMeterY(dib, perMeter);
    const bool ok = FreeImage_Save(tiff ? FIF_TIFF : FIF_BMP, dib, s.fileName.c_str(),
                                   tiff ? TIFF_NONE : BMP_DEFAULT);
    // Released before the result is examined, so a failed save frees the bitmap too.
    FreeImage_Unload(dib);
    return ok ? TWRC_XFERDONE : fail(TWCC_FILEWRITEERROR);
}

// Delivers the next strip of whole rows into the application's buffer and remembers the position
// in `rowsDone`. A gray image fetched with 200-byte buffers comes as strips of 5, 5, 5, 5 and 3
// rows; the first four return TWRC_SUCCESS, the last TWRC_XFERDONE.
TW_UINT16 memoryStrip(TW_IMAGEMEMXFER& xfer)
{
    Source& s = source();
    const std::size_t padded = paddedRowBytes();
    // At least one padded row must fit, or a strip could make no progress.
    if (xfer.Memory.Length < padded)
        return fail(TWCC_BADVALUE);
    TW_UINT8* out = nullptr;
    if (xfer.Memory.Flags & TWMF_POINTER)
        out = static_cast<TW_UINT8*>(xfer.Memory.TheMem);
    else if (xfer.Memory.Flags & TWMF_HANDLE)
        out = static_cast<TW_UINT8*>(s.entry.DSM_MemLock(xfer.Memory.TheMem));
    if (!out)
        return fail(TWCC_BADVALUE);
    const int rows = fault("empty-strips")
                         ? 0
                         : std::min<int>(static_cast<int>(xfer.Memory.Length / padded), fake::kLength - s.rowsDone);
    for (int r = 0; r < rows; ++r)
        imageRow(s.rowsDone + r, out + r * padded, false);
    xfer.Compression = TWCP_NONE;
    xfer.BytesPerRow = static_cast<TW_UINT32>(padded);
    xfer.Columns = fake::kWidth;
    // "strip-rows" falsifies this field alone: BytesWritten and `rowsDone` keep the true figures,
    // so the two no longer agree for the application.
    xfer.Rows = static_cast<TW_UINT32>(rows + (fault("strip-rows") ? 100 : 0));
    xfer.XOffset = 0;
    xfer.YOffset = static_cast<TW_UINT32>(s.rowsDone);
    xfer.BytesWritten = static_cast<TW_UINT32>(rows * padded);
    s.state = 7;
    s.rowsDone += rows;
    // With "empty-strips" `rowsDone` stays where it is, so this branch is taken on each call and
    // the transfer does not end.
    if (s.rowsDone < fake::kLength)
        return TWRC_SUCCESS;
    // Back to the top for the next image of the same enable.
    s.rowsDone = 0;
    return TWRC_XFERDONE;
}

bool envSet(const char* name)
{
    // Any non-empty text counts as set, so a value of "0" switches the option on as well.
    return !platform::environment(name).empty();
}

// Runs on the worker thread: acquires (waits) and announces the image, or asks to be closed.
void announce(int delayMs, TW_UINT16 message)
{
    // Waits before taking the lock, so that the application can go on calling the source during
    // the delay.
    platform::sleepMs(delayMs);
    Source& s = source();
    TW_IDENTITY self, app;
    DSMENTRYPROC dsm;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // The application disabled or closed the source during the delay: nothing may be announced
        // any more.
        if (s.state != 5)
            return;
        if (message == MSG_XFERREADY && s.eventsSeen && envSet("KESTRIX_FAKE_EVENTS_CLOSE"))
            message = MSG_CLOSEDSREQ;
        if (message == MSG_XFERREADY) {
            // State 6 comes before the notification, because the application may ask for the image
            // from inside its callback.
            s.state = 6;
            const TW_INT16 count = static_cast<TW_INT16>(findCap(CAP_XFERCOUNT)->currentItem());
            // An unlimited count is played as a feeder with two sheets; other counts are taken as
            // they are.
            s.pending = count == -1 ? 2 : count;
        }
        note(message == MSG_XFERREADY    ? "send XFERREADY"
             : message == MSG_CLOSEDSOK ? "send CLOSEDSOK"
                                        : "send CLOSEDSREQ");
        // Copied under the lock, because the call below runs without it and the application may
        // close or reopen the source meanwhile.
        self = s.identity;
        app = s.application;
        dsm = s.entry.DSM_Entry;
    }
    // No lock while notifying: the application may call us from inside its callback.
    dsm(&self, &app, DG_CONTROL, DAT_NULL, message, nullptr);
}

// Ends the use of the previous worker. When the application closes from inside its callback, this
// runs on the worker itself, which cannot join itself; it is detached and ends once the callback
// returns.
void stopWorker()
{
    Source& s = source();
    if (s.worker.joinable()) {
        if (s.worker.get_id() == std::this_thread::get_id())
            s.worker.detach();
        else
            s.worker.join();
    }
}

// Journal name of a triplet's data type. Anything outside DG_IMAGE is looked up among the control
// types, and an unlisted type gets a name with a question mark instead of null.
const char* datName(TW_UINT32 DG, TW_UINT16 DAT)
{
    if (DG == DG_IMAGE) {
        switch (DAT) {
        case DAT_IMAGEINFO: return "IMAGEINFO";
        case DAT_IMAGENATIVEXFER: return "IMAGENATIVEXFER";
        case DAT_IMAGEMEMXFER: return "IMAGEMEMXFER";
        case DAT_IMAGEFILEXFER: return "IMAGEFILEXFER";
        case DAT_IMAGELAYOUT: return "IMAGELAYOUT";
        default: return "IMAGE?";
        }
    }
    switch (DAT) {
    case DAT_IDENTITY: return "IDENTITY";
    case DAT_ENTRYPOINT: return "ENTRYPOINT";
    case DAT_CAPABILITY: return "CAPABILITY";
    case DAT_EVENT: return "EVENT";
    case DAT_PENDINGXFERS: return "PENDINGXFERS";
    case DAT_USERINTERFACE: return "USERINTERFACE";
    case DAT_SETUPMEMXFER: return "SETUPMEMXFER";
    case DAT_SETUPFILEXFER: return "SETUPFILEXFER";
    case DAT_STATUS: return "STATUS";
    default: return "CONTROL?";
    }
}

// Null means the call is left out of the journal, as with MSG_QUERYSUPPORT or MSG_GETCURRENT.
const char* msgName(TW_UINT16 MSG)
{
    switch (MSG) {
    case MSG_GET: return "GET";
    case MSG_SET: return "SET";
    case MSG_OPENDS: return "OPENDS";
    case MSG_CLOSEDS: return "CLOSEDS";
    case MSG_ENABLEDS: return "ENABLEDS";
    case MSG_ENABLEDSUIONLY: return "ENABLEDSUIONLY";
    case MSG_DISABLEDS: return "DISABLEDS";
    case MSG_ENDXFER: return "ENDXFER";
    case MSG_RESET: return "RESET";
    case MSG_PROCESSEVENT: return "PROCESSEVENT";
    default: return nullptr;
    }
}

// Carries out one triplet, with the mutex held by DS_Entry. Identity, status, entry point, open
// and close come first because they have state rules of their own; what follows needs an open
// source. It must not call DS_Entry, which would lock the same mutex again.
TW_UINT16 dispatch(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData)
{
    Source& s = source();
    if (DG == DG_CONTROL && DAT == DAT_IDENTITY && MSG == MSG_GET) {
        if (startsWith(stem(), "widelayout")) {
            // The record as a library built with 8-byte integers would write it.
            unsigned char wide[172] = {};
            // An 8-byte Id moves the 42-byte version to offset 8 and so the protocol numbers to
            // 50. The groups at 54 take 8 bytes as well, which puts the strings at 62, where the
            // 4-byte layout has them at 54.
            TW_IDENTITY id{};
            fillIdentity(id);
            std::memcpy(wide + 8, &id.Version, sizeof id.Version);
            std::memcpy(wide + 50, &id.ProtocolMajor, 4);
            std::memcpy(wide + 54, &id.SupportedGroups, 4);
            std::memcpy(wide + 62, id.Manufacturer, 3 * sizeof(TW_STR32));
            std::memcpy(pData, wide, sizeof wide);
            return TWRC_SUCCESS;
        }
        fillIdentity(*static_cast<pTW_IDENTITY>(pData));
        return TWRC_SUCCESS;
    }
    if (DG == DG_CONTROL && DAT == DAT_STATUS) {
        // Allowed in any state, so a refused open can be explained too. Reading resets the
        // condition, and a second read gives TWCC_SUCCESS.
        static_cast<pTW_STATUS>(pData)->ConditionCode = s.condition;
        s.condition = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    if (DG == DG_CONTROL && DAT == DAT_ENTRYPOINT && MSG == MSG_SET) {
        // Coming at the wrong time is written to the journal for the tests, but the record is
        // still accepted.
        if (s.state != 3)
            note("ENTRYPOINT in state " + std::to_string(s.state));
        s.entry = *static_cast<pTW_ENTRYPOINT>(pData);
        // A different size means the DSM lays the record out differently, and its function
        // pointers could not be relied on.
        s.haveEntry = s.entry.Size == sizeof(TW_ENTRYPOINT);
        return s.haveEntry ? TWRC_SUCCESS : fail(TWCC_BADVALUE);
    }
    if (DG == DG_CONTROL && DAT == DAT_IDENTITY && MSG == MSG_OPENDS) {
        if (s.state != 3)
            return fail(TWCC_SEQERROR);
        if (!s.haveEntry && !startsWith(stem(), "legacy"))
            return fail(TWCC_BUMMER); // a TWAIN 2 source needs the DSM's memory functions first
        // Kept for the notifications: announce sends this identity, with the Id it came with, as
        // the origin and the application's as the destination.
        s.identity = *static_cast<pTW_IDENTITY>(pData);
        s.application = *pOrigin;
        makeCaps(s.caps);
        s.state = 4;
        return TWRC_SUCCESS;
    }
    if (DG == DG_CONTROL && DAT == DAT_IDENTITY && MSG == MSG_CLOSEDS) {
        if (s.state != 4)
            return fail(TWCC_SEQERROR);
        // A worker still in its delay finds state 3 and sends nothing. DS_Entry joins it after the
        // lock is released.
        s.state = 3;
        s.haveEntry = false;
        return TWRC_SUCCESS;
    }
    if (s.state < 4)
        return fail(TWCC_SEQERROR);
    if (DG == DG_CONTROL && DAT == DAT_CAPABILITY)
        return onCapability(MSG, static_cast<pTW_CAPABILITY>(pData));
    if (DG == DG_CONTROL && DAT == DAT_USERINTERFACE) {
        if (MSG == MSG_ENABLEDS || MSG == MSG_ENABLEDSUIONLY) {
            if (s.state != 4 || !pData)
                return fail(s.state != 4 ? TWCC_SEQERROR : TWCC_BADVALUE);
            // The worker reads the state under the mutex, which this call holds until it returns,
            // so it cannot look before the enable is complete.
            s.state = 5;
            s.rowsDone = 0;
            // Settings only: the user presses OK in the settings window after a while.
            if (s.haveEntry && (MSG == MSG_ENABLEDSUIONLY || !envSet("KESTRIX_FAKE_NO_IMAGE"))) {
                // Text that is not a number gives 0, an announcement without delay.
                const int delay = std::atoi(platform::environment("KESTRIX_FAKE_DELAY_MS", "20").c_str());
                // Settings-only wins over the environment: it ends in MSG_CLOSEDSOK whether or not
                // a close request is asked for, and does not announce an image.
                const TW_UINT16 message = MSG == MSG_ENABLEDSUIONLY                 ? MSG_CLOSEDSOK
                                          : envSet("KESTRIX_FAKE_CLOSE_REQUEST") ? MSG_CLOSEDSREQ
                                                                                 : MSG_XFERREADY;
                stopWorker();
                s.worker = std::thread(announce, delay, message);
            }
            return TWRC_SUCCESS;
        }
        if (MSG == MSG_DISABLEDS) {
            // State 7 is refused: the application has to end the transfer first. From state 6 the
            // announced image is simply dropped.
            if (s.state != 5 && s.state != 6)
                return fail(TWCC_SEQERROR);
            s.state = 4;
            return TWRC_SUCCESS;
        }
        return fail(TWCC_BADPROTOCOL);
    }
    if (DG == DG_CONTROL && DAT == DAT_EVENT && MSG == MSG_PROCESSEVENT) {
        if (s.state < 5 || !pData)
            return fail(s.state < 5 ? TWCC_SEQERROR : TWCC_BADVALUE);
        // Remembered for announce, which may then ask to be closed instead of announcing. No event
        // is claimed and no message is handed back here; notifications go through the DSM's entry.
        s.eventsSeen = true;
        static_cast<pTW_EVENT>(pData)->TWMessage = MSG_NULL;
        return TWRC_NOTDSEVENT;
    }
    if (DG == DG_CONTROL && DAT == DAT_PENDINGXFERS) {
        auto* p = static_cast<pTW_PENDINGXFERS>(pData);
        if (MSG == MSG_ENDXFER) {
            if (s.state != 6 && s.state != 7)
                return fail(TWCC_SEQERROR);
            // With two images the first MSG_ENDXFER leaves 1 and state 6, the second leaves 0 and
            // state 5. The floor keeps the number from going negative.
            s.pending = std::max(0, s.pending - 1);
            s.state = s.pending ? 6 : 5;
        } else if (MSG == MSG_RESET) {
            if (s.state < 5)
                return fail(TWCC_SEQERROR);
            // Drops the remaining images at once; the source stays enabled until it is disabled.
            s.pending = 0;
            s.state = 5;
        } else if (MSG != MSG_GET) {
            return fail(TWCC_BADPROTOCOL);
        }
        // The record may be null, since the change of state above does not depend on it. MSG_GET
        // comes straight here and reports without changing anything.
        if (p) {
            p->Count = static_cast<TW_UINT16>(s.pending);
            p->EOJ = 0;
        }
        return TWRC_SUCCESS;
    }
    if (DG == DG_CONTROL && DAT == DAT_SETUPMEMXFER && MSG == MSG_GET) {
        auto* p = static_cast<pTW_SETUPMEMXFER>(pData);
        // One padded row is the least memoryStrip accepts, and five rows are preferred: 40 and 200
        // bytes in gray. With 23 rows an image then takes several strips, the last one shorter.
        p->MinBufSize = static_cast<TW_UINT32>(paddedRowBytes());
        p->MaxBufSize = p->Preferred = static_cast<TW_UINT32>(paddedRowBytes() * 5);
        return TWRC_SUCCESS;
    }
    if (DG == DG_CONTROL && DAT == DAT_SETUPFILEXFER) {
        auto* p = static_cast<pTW_SETUPFILEXFER>(pData);
        // The format is shared with ICAP_IMAGEFILEFORMAT: setting it here changes the capability,
        // and setting the capability changes what is reported here.
        Cap* format = findCap(ICAP_IMAGEFILEFORMAT);
        if (MSG == MSG_GET) {
            std::strncpy(p->FileName, s.fileName.c_str(), 255);
            p->Format = static_cast<TW_UINT16>(format->currentItem());
            return TWRC_SUCCESS;
        }
        if (MSG == MSG_SET) {
            // Checked before anything is stored, so a refused format leaves the old file name in
            // force as well.
            const auto it = std::find(format->values.begin(), format->values.end(), p->Format);
            if (it == format->values.end())
                return fail(TWCC_BADVALUE);
            format->current = static_cast<std::size_t>(it - format->values.begin());
            // The length is bounded, so a name that fills the field without a terminating zero is
            // still read within it.
            s.fileName.assign(p->FileName, strnlen(p->FileName, 255));
            return TWRC_SUCCESS;
        }
        return fail(TWCC_BADPROTOCOL);
    }
    if (DG == DG_IMAGE) {
        if (DAT == DAT_IMAGEINFO) {
            if (s.state != 6 && s.state != 7)
                return fail(TWCC_SEQERROR);
            fillImageInfo(*static_cast<pTW_IMAGEINFO>(pData));
            return TWRC_SUCCESS;
        }
        if (DAT == DAT_IMAGENATIVEXFER) {
            // State 6 alone: once delivered, the same image cannot be fetched again before
            // MSG_ENDXFER.
            if (s.state != 6)
                return fail(TWCC_SEQERROR);
            *static_cast<TW_HANDLE*>(pData) = buildDib();
            s.state = 7;
            return TWRC_XFERDONE;
        }
        if (DAT == DAT_IMAGEMEMXFER) {
            // State 6 starts the transfer with the first strip, state 7 continues it with the
            // following ones.
            if (s.state != 6 && s.state != 7)
                return fail(TWCC_SEQERROR);
            return memoryStrip(*static_cast<pTW_IMAGEMEMXFER>(pData));
        }
        if (DAT == DAT_IMAGEFILEXFER) {
            if (s.state != 6)
                return fail(TWCC_SEQERROR);
            const TW_UINT16 rc = writeFile();
            // After a failed write the image stays ready, so the application can choose another
            // file name and try again.
            if (rc == TWRC_XFERDONE)
                s.state = 7;
            return rc;
        }
        return fail(TWCC_CAPUNSUPPORTED);
    }
    return fail(TWCC_BADPROTOCOL);
}

} // namespace

// The entry the DSM calls. It journals and carries out the triplet under one lock, so that the
// journal shows the application's calls and the worker's notifications in the order they took
// effect.
extern "C" TW_EXPORT TW_UINT16 TW_CALLINGSTYLE DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT,
                                                        TW_UINT16 MSG, TW_MEMREF pData)
{
    Source& s = source();
    TW_UINT16 rc;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Noted before the call is carried out, so refused triplets appear in the journal as well.
        if (const char* m = msgName(MSG))
            note(std::string(datName(DG, DAT)) + "/" + m);
        rc = dispatch(pOrigin, DG, DAT, MSG, pData);
    }
    // Outside the lock on purpose: the worker may be waiting for the mutex in announce, and
    // joining it while holding the mutex would never end. A refused close leaves the worker
    // running.
    if (DG == DG_CONTROL && DAT == DAT_IDENTITY && MSG == MSG_CLOSEDS && rc == TWRC_SUCCESS)
        stopWorker();
    return rc;
}

// The triplets received so far, comma-separated ("IDENTITY/OPENDS,CAPABILITY/GET,...").
extern "C" TW_EXPORT const char* FakeSource_Journal()
{
    Source& s = source();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Rebuilt on each call, so the pointer returned earlier must not be used after the next one.
    s.journalText.clear();
    for (const std::string& entry : s.journal)
        s.journalText += (s.journalText.empty() ? "" : ",") + entry;
    return s.journalText.c_str();
}

extern "C" TW_EXPORT void FakeSource_ClearJournal()
{
    Source& s = source();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Leaves `journalText` alone, so text fetched before the clearing can still be read.
    s.journal.clear();
}
