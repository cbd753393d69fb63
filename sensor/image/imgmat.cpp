// imgmat: construction, copy, release and the element-wise operations.

#include "mirelo/imgmat.h"

#include "image/imgmat_alloc.h"
#include "imgproc/base/arg_check.h"
#include "imgproc/base/simd.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

// Owns the float buffer behind an image and applies arithmetic to it in place. The buffer changes
// hands through adopt or the move operations, and capacity_ records how many values it holds,
// separately from cols, rows and channels, which may describe more. The element-wise operators
// therefore take their loop length from touched, which bounds it by that capacity, and pass it to
// the kernels named here.
#define MIRELO_KERNELS "image/imgmat_kernels.h"
#include "imgproc/base/simd_variants.h"

imgmat::imgmat()
{
    defaultData();
}

imgmat::imgmat(std::uint64_t c, std::uint64_t r, std::uint64_t ch)
{
    defaultData();
    const std::size_t n = mirelo::imageValueCount(ch, c, r);
    float* buffer = mirelo::allocateValues(n);
    if (buffer == nullptr)
        throw std::bad_alloc();
    adopt(buffer, n);
    cols = c;
    rows = r;
    channels = ch;
}

// The reader's return value is dropped, so a failed read shows only as null data beside the
// requested sizes.
imgmat::imgmat(const char* path, std::uint64_t c, std::uint64_t r, std::uint64_t ch,
               std::uint64_t offset, int type)
{
    defaultData();
    cols = c;
    rows = r;
    channels = ch;
    readRawFile(path, c, r, offset, type);
}

imgmat::imgmat(const imgmat& other)
{
    // The assignment below frees the current buffer through adopt, so data must be null rather
    // than indeterminate by then.
    defaultData();
    *this = other;
}

imgmat::imgmat(imgmat&& other) noexcept
    : data(other.data), cols(other.cols), rows(other.rows), channels(other.channels),
      capacity_(other.capacity_)
{
    // Leaves the source without a buffer, so that its destructor does not free the one taken over.
    other.defaultData();
}

imgmat::~imgmat()
{
    delete[] data;
}

imgmat& imgmat::operator=(const imgmat& other)
{
    if (this == &other)
        return *this;
    if (other.cols * other.rows != 0) {
        // The new buffer holds channels x cols x rows values. The source may hold fewer
        // (a buffer sized by readRawFile or callMemory); what it lacks is zero.
        const std::size_t n = mirelo::imageValueCount(other.channels, other.cols, other.rows);
        // Allocated before the old buffer is released, so a throw leaves this image unchanged.
        float* buffer = mirelo::allocateValues(n);
        if (buffer == nullptr)
            throw std::bad_alloc();
        // For example, a 4 x 3 file read with channels 3 fills a buffer of 12 values; the copy
        // allocates 36, copies 12 and zeroes 24.
        const std::size_t copied = other.data != nullptr ? std::min(n, other.capacity_) : 0;
        if (copied != 0)
            std::memcpy(buffer, other.data, copied * sizeof(float));
        std::fill(buffer + copied, buffer + n, 0.0f);
        adopt(buffer, n);
    } else {
        adopt(nullptr, 0);
    }
    cols = other.cols;
    rows = other.rows;
    channels = other.channels;
    return *this;
}

imgmat& imgmat::operator=(imgmat&& other) noexcept
{
    if (this != &other) {
        delete[] data;
        data = other.data;
        cols = other.cols;
        rows = other.rows;
        channels = other.channels;
        capacity_ = other.capacity_;
        other.defaultData();
    }
    return *this;
}

void imgmat::clearData()
{
    if (data == nullptr)
        return;
    delete[] data;
    defaultData();
}

// Frees nothing: the buffer must already be released or handed over, or it leaks.
void imgmat::defaultData()
{
    data = nullptr;
    cols = 0;
    rows = 0;
    channels = 1;
    capacity_ = 0;
}

// Takes ownership of a new[] buffer, which must not be the one already held. Sizes are left to the
// caller.
void imgmat::adopt(float* buffer, std::size_t count)
{
    delete[] data;
    data = buffer;
    capacity_ = buffer != nullptr ? count : 0;
}

namespace {

// The values the element-wise operations touch: cols x rows, never more than the buffer holds.
std::size_t touched(const imgmat& m, std::size_t capacity)
{
    if (m.data == nullptr || m.cols == 0 || m.rows == 0)
        return 0;
    // Dividing avoids an overflowing product: 4 x 3 with capacity 10 gives 3 > 10 / 4 = 2, so 10
    // is returned.
    if (m.cols > capacity || m.rows > capacity / m.cols)
        return capacity;
    return static_cast<std::size_t>(m.cols * m.rows);
}

} // namespace

// The element-wise operators run vector kernels (image/imgmat_kernels.h).
imgmat& imgmat::operator=(float v)
{
    MIRELO_SIMD_CALL(fillValues, data, touched(*this, capacity_), v);
    return *this;
}

// Changes this image itself, so `a * 2` doubles a.
imgmat& imgmat::operator*(float v)
{
    const std::size_t n = touched(*this, capacity_);
    MIRELO_SIMD_CALL(scaleValues, data, n, v);
    return *this;
}

imgmat& imgmat::operator+(float v)
{
    const std::size_t n = touched(*this, capacity_);
    MIRELO_SIMD_CALL(offsetValues, data, n, v);
    return *this;
}

imgmat& imgmat::operator+(const imgmat& other)
{
    // A mismatch is skipped silently, whereas doMul reports it by its return code.
    if (data == nullptr || other.data == nullptr || cols != other.cols || rows != other.rows)
        return *this;
    const std::size_t n = std::min(touched(*this, capacity_), touched(other, other.capacity_));
    MIRELO_SIMD_CALL(addValues, data, other.data, n);
    return *this;
}

int imgmat::doMul(const imgmat& other)
{
    if (const int rc = mirelo::ArgCheck()
                           .image(other, MIRELO_EMPTY_FIRST)
                           .image(*this, MIRELO_EMPTY_SECOND)
                           .sameSize(*this, other)
                           .result();
        rc != MIRELO_OK)
        return rc;
    const std::size_t n = std::min(touched(*this, capacity_), touched(other, other.capacity_));
    MIRELO_SIMD_CALL(multiplyValues, data, other.data, n);
    return MIRELO_OK;
}

// The new values are uninitialised and the sizes stay as they were.
void imgmat::callMemory(std::uint64_t n)
{
    const std::size_t count = mirelo::imageValueCount(1, n, 1);
    float* buffer = mirelo::allocateValues(count);
    if (buffer == nullptr) {
        // Release first, as the operation promises, so that a failure leaves no stale buffer
        // that the sizes no longer describe.
        adopt(nullptr, 0);
        throw std::bad_alloc();
    }
    adopt(buffer, count);
}

// Computed from the sizes alone, so it can exceed what the buffer holds.
std::uint64_t imgmat::getDataSize() const
{
    return channels * rows * cols;
}
