#pragma once

// imgmat: the float image of Mirelo. It carries the acquired frame from the detector session to
// the data source and holds the calibration maps.
//
// Pixels are 32-bit floats, row by row, first row first, `cols` values per row, no padding.
// The buffer is allocated and released only inside Mirelo, through these members.
//
// An empty image has no `data`, `cols` = `rows` = 0 and `channels` = 1. Every image of this
// system has one channel; the element-wise operations touch `cols` x `rows` values.
//
// Allocation: the size constructor, `callMemory` and copying throw std::bad_alloc when the
// buffer cannot be had, including for 2^30 values or more. `readRawFile` never throws: it
// returns 0 and leaves the image as it was.

#include "mirelo/export.h"
#include "mirelo/results.h"

#include <cstddef>
#include <cstdint>

class MIRELO_API imgmat {
public:
    float* data;             // the pixels, owned, or null
    std::uint64_t cols;      // pixels per row (the width)
    std::uint64_t rows;      // number of rows (the height)
    std::uint64_t channels;  // values per pixel

    // Largest number of floats one image may hold (exclusive).
    static constexpr std::uint64_t kMaxValues = std::uint64_t(1) << 30;

    imgmat();
    // Allocates channels x cols x rows floats; the contents are undefined.
    imgmat(std::uint64_t cols, std::uint64_t rows, std::uint64_t channels);
    // Sets the sizes, then readRawFile(path, cols, rows, offset, type). When the file cannot be
    // read the image keeps the sizes but has no data.
    imgmat(const char* path, std::uint64_t cols, std::uint64_t rows, std::uint64_t channels,
           std::uint64_t offset, int type);
    imgmat(const imgmat& other);
    imgmat(imgmat&& other) noexcept;
    ~imgmat();

    // Deep copy; assignment to itself does nothing.
    imgmat& operator=(const imgmat& other);
    imgmat& operator=(imgmat&& other) noexcept;

    // Releases the buffer and returns to the empty state. An image without data is left
    // unchanged (its sizes stay).
    void clearData();

    // In place, value by value; nothing happens on an image without data.
    imgmat& operator=(float v);
    imgmat& operator*(float v);
    imgmat& operator+(float v);
    // Value-wise sum in place when both have data and equal cols and rows; otherwise unchanged.
    imgmat& operator+(const imgmat& other);

    // Value-wise product in place. Result: MIRELO_OK (1) done, MIRELO_EMPTY_FIRST (-1) other has
    // no data, MIRELO_EMPTY_SECOND (-2) this has no data, MIRELO_SIZE_MISMATCH (-3) cols or rows
    // differ (this image unchanged).
    int doMul(const imgmat& other);

    // Releases the buffer and allocates n floats (contents undefined); the sizes are unchanged.
    void callMemory(std::uint64_t n);

    // channels x rows x cols.
    std::uint64_t getDataSize() const;

    // Reads cols x rows elements of a raw little-endian file after skipping `offset` bytes.
    // Element types: 0 int8, 1 uint8, 2 int16, 3 uint16, 4 int32, 5 uint32, 6 int64, 7 uint64,
    // 8 float32 (bit pattern copied), 9 float64. Any other type reads 8-byte elements and
    // gives 0 for each. Bytes past the end of the file count as 0; a short file is no error.
    // Result: 1 read; 0 when the file cannot be opened or the size cannot be held (2^30
    // values or more, or memory refused), the image then unchanged. `channels` is not changed.
    int readRawFile(const char* path, std::uint64_t cols, std::uint64_t rows,
                    std::uint64_t offset, int type);

    // Writes `count` floats (native little-endian, no header) to a new or truncated file. A
    // null `values` gives an empty file. Does not use the image it is called on.
    // Result: 1 written, 0 file not opened or write failed.
    static int writeRawFile(const char* path, const float* values, std::uint64_t count);

private:
    void defaultData();
    void adopt(float* buffer, std::size_t count);

    std::size_t capacity_;   // floats held by `data`; bounds every access to it
};
