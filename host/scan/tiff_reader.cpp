/*
 * Turns a simple TIFF file into a FreeImage bitmap, working on a copy of the whole file in memory.
 * readPlainTiff checks the header, collects the directory entries it needs, refuses layouts it
 * does not handle, joins the strips into one pixel buffer and copies that row by row into the
 * bitmap. TiffBytes hides the byte order, and item and rationalDpi read field values through it.
 * Offsets taken from the file are checked with has() before the bytes behind them are read.
 */
#include "scan/tiff_reader.h"

#include "scan/image.h"
#include "twain/layout.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace scan {

namespace {

// The file's bytes with their byte order. u16, u32 and at do no bounds check of their own, so
// has() must have succeeded for the range first.
class TiffBytes {
public:
    explicit TiffBytes(std::vector<unsigned char> bytes) : bytes_(std::move(bytes))
    {
        bigEndian_ = bytes_.size() >= 2 && bytes_[0] == 'M' && bytes_[1] == 'M';
    }
    // The 64-bit sum cannot wrap for the 32-bit offsets and counts a TIFF holds.
    bool has(std::uint64_t at, std::uint64_t n) const { return at + n <= bytes_.size(); }
    std::uint32_t u16(std::uint64_t at) const
    {
        const unsigned char* b = &bytes_[at];
        return bigEndian_ ? (b[0] << 8 | b[1]) : little_endian::get16(b);
    }
    std::uint32_t u32(std::uint64_t at) const
    {
        const unsigned char* b = &bytes_[at];
        return bigEndian_ ? (std::uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]) : little_endian::get32(b);
    }
    const unsigned char* at(std::uint64_t offset) const { return &bytes_[offset]; }
    bool bigEndian() const { return bigEndian_; }
    std::uint64_t size() const { return bytes_.size(); }

private:
    std::vector<unsigned char> bytes_;
    bool bigEndian_ = false;
};

// One directory entry. The zero defaults stand for an absent field: item and rationalDpi both
// refuse it.
struct Entry {
    std::uint32_t type = 0, count = 0, valueOffset = 0;  // where the value (or its first item) is
};

enum : std::uint32_t { kShort = 3, kLong = 4, kRational = 5 };

// Item i of a SHORT or LONG field.
bool item(const TiffBytes& t, const Entry& e, std::uint32_t i, std::uint32_t& value)
{
    // Other types get size 0 and are refused. On refusal `value` stays untouched, which the caller
    // relies on for its defaults. Item 2 of a LONG field at 200 is read at 200 + 2 * 4 = 208.
    const std::uint32_t size = e.type == kShort ? 2 : e.type == kLong ? 4 : 0;
    if (size == 0 || i >= e.count || !t.has(std::uint64_t(e.valueOffset) + std::uint64_t(i) * size, size))
        return false;
    const std::uint64_t at = std::uint64_t(e.valueOffset) + std::uint64_t(i) * size;
    value = size == 2 ? t.u16(at) : t.u32(at);
    return true;
}

// A rational is two 32-bit numbers, numerator first: 3000 and 10 give 300. A missing field or a
// zero denominator gives 0, meaning no resolution.
double rationalDpi(const TiffBytes& t, const Entry& e)
{
    if (e.type != kRational || e.count < 1 || !t.has(e.valueOffset, 8))
        return 0;
    const std::uint32_t den = t.u32(e.valueOffset + 4);
    return den ? double(t.u32(e.valueOffset)) / den : 0;
}

} // namespace

FIBITMAP* readPlainTiff(const std::string& path, std::string& why)
{
    std::ifstream in(path, std::ios::binary);
    const TiffBytes t{std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
    // The size check comes first because the other tests read the header. A file that cannot be
    // opened yields no bytes and ends here too.
    if (!t.has(0, 8) || !((t.at(0)[0] == 'I' && t.at(0)[1] == 'I') || t.bigEndian()) || t.u16(2) != 42) {
        why = "not a TIFF file";
        return nullptr;
    }
    const std::uint32_t directory = t.u32(4);
    // The entry count must itself lie inside the file before it is used to check the 12-byte
    // entries after it.
    if (!t.has(directory, 2) || !t.has(directory + 2, 12ull * t.u16(directory))) {
        why = "its directory lies outside the file";
        return nullptr;
    }
    Entry width, length, bits, compression, photometric, offsets, samples, counts, xres, yres, planar, unit;
    for (std::uint32_t i = 0, n = t.u16(directory); i < n; ++i) {
        // An entry holds tag, type, count and value at bytes 0, 2, 4 and 8. With the directory at
        // 8, the entries start at 10, 22, 34 and so on.
        const std::uint64_t at = directory + 2 + 12ull * i;
        Entry e;
        e.type = t.u16(at + 2);
        e.count = t.u32(at + 4);
        const std::uint32_t itemSize = e.type == kShort ? 2 : e.type == kLong ? 4 : e.type == kRational ? 8 : 1;
        // Values of up to 4 bytes lie in the entry itself, longer ones at the offset stored there:
        // one SHORT is inline, three SHORTs (6 bytes) are not.
        e.valueOffset = std::uint64_t(itemSize) * e.count <= 4 ? std::uint32_t(at + 8) : t.u32(at + 8);
        switch (t.u16(at)) {
        case 256: width = e; break;
        case 257: length = e; break;
        case 258: bits = e; break;
        case 259: compression = e; break;
        case 262: photometric = e; break;
        case 273: offsets = e; break;
        case 277: samples = e; break;
        case 279: counts = e; break;
        case 282: xres = e; break;
        case 283: yres = e; break;
        case 284: planar = e; break;
        case 296: unit = e; break;
        default: break;
        }
    }
    std::uint32_t w = 0, h = 0, bps = 1, comp = 1, photo = 1, spp = 1, config = 1, resUnit = 2;
    // Width and height have no default. The upper limit also keeps both well within the int that
    // FreeImage takes.
    if (!item(t, width, 0, w) || !item(t, length, 0, h) || w == 0 || h == 0 || w > 65535 || h > 65535) {
        why = "no image size";
        return nullptr;
    }
    // Results are ignored on purpose: a field that is absent or unreadable leaves the default set
    // above.
    item(t, bits, 0, bps);
    item(t, compression, 0, comp);
    item(t, photometric, 0, photo);
    item(t, samples, 0, spp);
    item(t, planar, 0, config);
    item(t, unit, 0, resUnit);
    const bool grey = spp == 1 && (photo == 0 || photo == 1) && (bps == 1 || bps == 8 || bps == 16);
    const bool rgb = spp == 3 && photo == 2 && bps == 8 && config == 1;
    // The strip loop uses one index for both lists, so they must be equally long.
    if (comp != 1 || !(grey || rgb) || offsets.count == 0 || offsets.count != counts.count) {
        why = "compressed, planar or of another pixel kind";
        return nullptr;
    }
    // Rows are padded to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
    const std::uint64_t rowBytes = (std::uint64_t(w) * spp * bps + 7) / 8;
    std::vector<unsigned char> pixels;
    pixels.reserve(rowBytes * h);
    // Stops once the image is full, so later strips are neither checked nor read.
    for (std::uint32_t s = 0; s < offsets.count && pixels.size() < rowBytes * h; ++s) {
        std::uint32_t offset = 0, count = 0;
        if (!item(t, offsets, s, offset) || !item(t, counts, s, count) || !t.has(offset, count)) {
            why = "a strip lies outside the file";
            return nullptr;
        }
        pixels.insert(pixels.end(), t.at(offset), t.at(offset) + count);
    }
    if (pixels.size() < rowBytes * h) {
        why = "fewer pixels than its size says";
        return nullptr;
    }

    FIBITMAP* bitmap = bps == 16 ? FreeImage_AllocateT(FIT_UINT16, int(w), int(h), 16)
                                 : FreeImage_Allocate(int(w), int(h), int(spp * bps));
    // No step after this returns an error, so the bitmap always reaches the caller, who must
    // unload it.
    if (!bitmap) {
        why = "no memory for the image";
        return nullptr;
    }
    // The palette carries the polarity, so the pixel bytes are copied unchanged below. Photometric
    // 0 means that zero is white.
    if (grey && bps <= 8)
        setGrayPalette(bitmap, photo == 0);
    for (std::uint32_t y = 0; y < h; ++y) {
        const unsigned char* src = pixels.data() + rowBytes * y;
        BYTE* line = FreeImage_GetScanLine(bitmap, int(h - 1 - y));
        if (rgb) {
            for (std::uint32_t x = 0; x < w; ++x) {
                // The FI_RGBA constants give each colour's place in FreeImage's own byte order.
                line[3 * x + FI_RGBA_RED] = src[3 * x];
                line[3 * x + FI_RGBA_GREEN] = src[3 * x + 1];
                line[3 * x + FI_RGBA_BLUE] = src[3 * x + 2];
            }
        } else if (bps == 16) {
            auto* words = reinterpret_cast<std::uint16_t*>(line);
            // Builds each value from the file's byte order, so the stored word is in the machine's
            // order.
            for (std::uint32_t x = 0; x < w; ++x)
                words[x] = std::uint16_t(t.bigEndian() ? (src[2 * x] << 8 | src[2 * x + 1])
                                                       : (src[2 * x + 1] << 8 | src[2 * x]));
        } else {
            // Copies only the bytes the file has for the row; FreeImage's lines may be longer, as
            // they are padded to 4 bytes.
            std::memcpy(line, src, std::size_t(rowBytes));
        }
    }
    // Per inch (2) or per centimetre (3); none given: inches, as TIFF readers assume.
    const double perMetre = resUnit == 3 ? 100.0 : 39.37;
    const double xdpi = rationalDpi(t, xres), ydpi = rationalDpi(t, yres);
    // The added 0.5 rounds to the nearest whole number: 300 per inch gives 300 * 39.37 = 11811 per
    // metre. A resolution of 0 leaves the bitmap's own value in place.
    if (xdpi > 0)
        FreeImage_SetDotsPerMeterX(bitmap, unsigned(xdpi * perMetre + 0.5));
    if (ydpi > 0)
        FreeImage_SetDotsPerMeterY(bitmap, unsigned(ydpi * perMetre + 0.5));
    return bitmap;
}

} // namespace scan
