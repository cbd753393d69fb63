/*
 * Builds the TIFF header in memory and streams it, then the caller's pixel rows, into a
 * platform::ReplacingFile. The constructor turns the image's size and depth into directory
 * entries; the resolutions stay apart, because the directory holds only their offsets. writeHeader
 * opens the file and copies both into it, so sizes and resolutions must be settled by then.
 * writeData appends to that file until close commits it and lets it go.
 */
#include "device/tiff_writer.h"

#include "platform/platform.h"

#include "twain/layout.h"

namespace {

enum : std::uint16_t { kShort = 3, kLong = 4, kRational = 5 };

// The layout is fixed: 8 bytes of file header, 2 for the entry count, 12 entries of 12 bytes and 4
// for the next-directory offset end at 158. The two rationals of 8 bytes follow, and the pixels
// start at 174. Another entry would shift all these offsets and kHeaderBytes.
constexpr std::uint32_t kDirectoryOffset = 8;
constexpr std::uint32_t kXResolutionOffset = 158;
constexpr std::uint32_t kYResolutionOffset = 166;

using little_endian::put16;
using little_endian::put32;

} // namespace

CTiffWriter::CTiffWriter(const std::string& fileName_, std::uint32_t width_, std::uint32_t length_,
                         std::uint16_t bitsPerPixel_, std::uint32_t bytesPerRow_)
    : fileName(fileName_), width(width_), length(length_), bitsPerPixel(bitsPerPixel_),
      bytesPerRow(bytesPerRow_)
{
    const bool rgb = bitsPerPixel == 24;
    // TIFF wants the entries in ascending tag order. A rational takes 8 bytes and the value field
    // 4, so 282 and 283 carry offsets.
    entries = {{
        {256, kLong, 1, width},                                 // ImageWidth
        {257, kLong, 1, length},                                // ImageLength
        {258, kShort, 1, rgb ? 8u : bitsPerPixel},              // BitsPerSample
        {259, kShort, 1, 1},                                    // Compression: none
        {262, kShort, 1, rgb ? 2u : 1u},                        // Photometric: RGB / black is 0
        {273, kShort, 1, kHeaderBytes},                         // StripOffsets
        {277, kShort, 1, rgb ? 3u : 1u},                        // SamplesPerPixel
        {278, kLong, 1, length},                                // RowsPerStrip
        {279, kLong, 1, length * bytesPerRow},                  // StripByteCounts
        {282, kRational, 1, kXResolutionOffset},                // XResolution
        {283, kRational, 1, kYResolutionOffset},                // YResolution
        {296, kShort, 1, 2},                                    // ResolutionUnit: inch
    }};
}

// Defined here because deleting the ReplacingFile needs its complete type, which the header only
// declares.
CTiffWriter::~CTiffWriter() = default;

bool CTiffWriter::close()
{
    if (!file)
        return false;
    const bool ok = file->commit();
    // Dropped even when the commit fails, so a second close returns false.
    file.reset();
    return ok;
}

void CTiffWriter::setXResolution(std::uint32_t numerator, std::uint32_t denominator)
{
    xResolution[0] = numerator;
    xResolution[1] = denominator;
}

void CTiffWriter::setYResolution(std::uint32_t numerator, std::uint32_t denominator)
{
    yResolution[0] = numerator;
    yResolution[1] = denominator;
}

bool CTiffWriter::writeHeader()
{
    file = std::make_unique<platform::ReplacingFile>(fileName);

    unsigned char header[kHeaderBytes] = {};
    header[0] = 'I';
    header[1] = 'I';
    put16(header + 2, 42);
    put32(header + 4, kDirectoryOffset);
    put16(header + kDirectoryOffset, static_cast<std::uint32_t>(entries.size()));
    unsigned char* at = header + kDirectoryOffset + 2;
    for (const Entry& entry : entries) {
        put16(at, entry.tag);
        put16(at + 2, entry.type);
        put32(at + 4, entry.count);
        // A SHORT value sits in the low half of the value field, which little-endian order gives.
        put32(at + 8, entry.value);
        at += 12;
    }
    put32(at, 0);  // no further directory
    put32(header + kXResolutionOffset, xResolution[0]);
    put32(header + kXResolutionOffset + 4, xResolution[1]);
    put32(header + kYResolutionOffset, yResolution[0]);
    put32(header + kYResolutionOffset + 4, yResolution[1]);

    file->write(header, sizeof header);
    writePosition = kHeaderBytes;
    return true;
}

bool CTiffWriter::writeData(const void* bytes, std::size_t count)
{
    // The rows follow each other: the write position is always the end of the file.
    if (!file || !file->write(bytes, count))
        return false;
    writePosition += static_cast<std::uint32_t>(count);
    return true;
}
