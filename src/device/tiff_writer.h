#pragma once

// Writes an uncompressed little-endian TIFF file of one strip: a fixed 174-byte header (the
// file header, one directory of 12 entries, the two resolution rationals) followed by the pixel
// rows, top row first, without filler bytes. 24 bits per pixel are written as 8-bit RGB, 1 and
// 8 bits as black-is-zero grey.
//
// Usage: construct, set the resolutions, writeHeader, writeData the rows in order, then close.
// The file is written under a temporary name beside its own and takes its name only at close,
// complete: nobody ever finds half an image under the name, and an old file of that name (or a
// symbolic link there, which is replaced, never written through) stays until then. A writer
// destroyed without close leaves nothing behind.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class ReplacingFile;
}

class CTiffWriter {
public:
    static constexpr std::uint32_t kHeaderBytes = 174;

    CTiffWriter(const std::string& fileName, std::uint32_t width, std::uint32_t length,
                std::uint16_t bitsPerPixel, std::uint32_t bytesPerRow);
    ~CTiffWriter();
    CTiffWriter(const CTiffWriter&) = delete;
    CTiffWriter& operator=(const CTiffWriter&) = delete;

    // Resolutions in dots per inch as numerator / denominator; 100/1 until set.
    void setXResolution(std::uint32_t numerator, std::uint32_t denominator);
    void setYResolution(std::uint32_t numerator, std::uint32_t denominator);

    // Creates (or truncates) the file and writes the header. Always true: a file that cannot be
    // opened is reported by the first writeData.
    bool writeHeader();
    // Appends `count` bytes of pixel rows. False when the file is not open or a write failed.
    bool writeData(const void* bytes, std::size_t count);
    // Completes the file and gives it its name. False when it could not be written whole (disk
    // full, folder missing or read-only): no file of that name is then made or changed.
    bool close();

private:
    struct Entry {
        std::uint16_t tag;
        std::uint16_t type;
        std::uint32_t count;
        std::uint32_t value;
    };

    std::string fileName;
    std::uint32_t width;
    std::uint32_t length;
    std::uint16_t bitsPerPixel;
    std::uint32_t bytesPerRow;
    std::uint32_t xResolution[2] = {100, 1};
    std::uint32_t yResolution[2] = {100, 1};
    std::array<Entry, 12> entries{};
    std::uint32_t writePosition = 0;
    std::unique_ptr<platform::ReplacingFile> file;
};
