#pragma once

// Writes an uncompressed little-endian TIFF file of one strip: a fixed 174-byte header (the
// file header, one directory of 12 entries, the two resolution rationals) followed by the pixel
// rows, top row first, without filler bytes. 24 bits per pixel are written as 8-bit RGB, 1 and
// 8 bits as black-is-zero grey.
//
// Usage: construct, set the resolutions, writeHeader, then writeData the rows in order.
// The file is closed when the writer is destroyed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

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
    std::ofstream file;
};
