/*
 * Manages the memory behind a typed grey image and converts it between pixel types. `buffer` is
 * the allocation to delete and `pixels` the address that is read and written; the two are equal
 * when the image owns its pixels. Where new memory is needed, it is filled before the old is
 * released, so a failed allocation leaves the image as it was.
 */
#include "device/image_accessor.h"

// The pixels themselves are converted by the sensor library's conversion; this class decides
// where they go.

#include "mirelo/tone.h"

#include <cstdint>
#include <cstring>
#include <new>

int accessorPixelBytes(int code)
{
    switch (code) {
    case 3: return 1;
    case 4: case 5: return 2;
    case 6: return 4;
    default: return 0;
    }
}

ImageAccessor::~ImageAccessor()
{
    release();
}

void ImageAccessor::release()
{
    // Compared before both pointers are cleared. Pixels outside the own buffer are merely
    // forgotten, and the size fields then stay.
    const bool owned = pixels != nullptr && pixels == buffer;
    delete[] buffer;
    buffer = nullptr;
    pixels = nullptr;
    if (owned) {
        width = 0;
        height = 0;
        stride = 0;
    }
}

void ImageAccessor::setType(int code)
{
    release();
    type = code;
    width = height = stride = 0;
}

int ImageAccessor::assignFloat(int w, int h, const float* values)
{
    return assignData(6, w, h, values);
}

int ImageAccessor::assignData(int code, int w, int h, const void* values)
{
    const int bytes = accessorPixelBytes(code);
    if (!values || bytes == 0 || w <= 0 || h <= 0)
        return 0;
    const std::size_t size = std::size_t(w) * std::size_t(h) * std::size_t(bytes);
    auto* fresh = new (std::nothrow) std::uint8_t[size];
    if (!fresh)
        return 0;
    std::memcpy(fresh, values, size);
    // Must follow the copy, because `values` may point into the very buffer freed here.
    release();
    buffer = pixels = fresh;
    type = code;
    width = w;
    height = h;
    stride = w * bytes;
    return 1;
}

int ImageAccessor::copyFrom(const ImageAccessor& other)
{
    if (&other == this || other.empty())
        return 0;
    return assignData(other.type, other.width, other.height, other.pixels);
}

int ImageAccessor::convertTo(ImageAccessor& destination, int code) const
{
    const int bytes = accessorPixelBytes(code);
    const int ownBytes = accessorPixelBytes(type);
    if (empty() || bytes == 0 || ownBytes == 0)
        return -1;
    const std::size_t n = std::size_t(width) * std::size_t(height);
    const std::size_t size = n * std::size_t(bytes);
    // Written in place when the destination is this image and the new type is not wider, or
    // into the destination's own buffer when it already has exactly that many bytes; otherwise
    // into a new buffer.
    std::uint8_t* target = nullptr;
    bool fresh = false;
    if (&destination == this) {
        // A wider type does not fit: 16-bit to float needs 4 bytes per pixel where 2 are held.
        if (bytes <= ownBytes)
            target = pixels;
    } else if (destination.buffer != nullptr && destination.pixels == destination.buffer &&
               std::size_t(destination.width) * std::size_t(destination.height) *
                       std::size_t(accessorPixelBytes(destination.type)) == size) {
        // The byte count decides, not the shape: a 100 × 50 16-bit buffer (10000 bytes) can take a
        // 50 × 50 float image.
        target = destination.pixels;
    }
    if (!target) {
        target = new (std::nothrow) std::uint8_t[size];
        if (!target)
            return -1;
        fresh = true;
    }
    if (Convert_Grey(pixels, type, target, code, width, height) != 1) {
        // A reused target still belongs to the destination or to this image, so it is not deleted.
        if (fresh)
            delete[] target;
        return -1;
    }
    // Saved first, since release() zeroes this image's own size when it is also the destination.
    const int w = width, h = height;
    if (fresh) {
        destination.release();
        destination.buffer = destination.pixels = target;
    }
    destination.type = code;
    destination.width = w;
    destination.height = h;
    destination.stride = w * bytes;
    return 1;
}
