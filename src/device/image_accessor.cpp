#include "device/image_accessor.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

template <typename D, typename S>
D clampTruncate(S v)
{
    if constexpr (std::is_floating_point_v<D>) {
        return static_cast<D>(v);
    } else {
        using L = std::numeric_limits<D>;
        if constexpr (std::is_floating_point_v<S>) {
            if (!(v == v))
                return 0;
            if (v <= static_cast<S>(L::min()))
                return L::min();
            if (v >= static_cast<S>(L::max()))
                return L::max();
            return static_cast<D>(v); // truncates toward zero
        } else {
            const long long w = static_cast<long long>(v);
            if (w < static_cast<long long>(L::min()))
                return L::min();
            if (w > static_cast<long long>(L::max()))
                return L::max();
            return static_cast<D>(w);
        }
    }
}

template <typename D, typename S>
void convertPixels(const S* src, D* dst, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = clampTruncate<D>(src[i]);
}

template <typename S>
bool convertFrom(const S* src, std::uint8_t* dst, int code, std::size_t n)
{
    switch (code) {
    case 3: convertPixels(src, reinterpret_cast<std::uint8_t*>(dst), n); return true;
    case 4: convertPixels(src, reinterpret_cast<std::uint16_t*>(dst), n); return true;
    case 5: convertPixels(src, reinterpret_cast<std::int16_t*>(dst), n); return true;
    case 6: convertPixels(src, reinterpret_cast<float*>(dst), n); return true;
    default: return false;
    }
}

} // namespace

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
    if (empty() || bytes == 0)
        return -1;
    const std::size_t n = std::size_t(width) * std::size_t(height);
    auto* fresh = new (std::nothrow) std::uint8_t[n * std::size_t(bytes)];
    if (!fresh)
        return -1;
    bool ok = false;
    switch (type) {
    case 3: ok = convertFrom(as<std::uint8_t>(), fresh, code, n); break;
    case 4: ok = convertFrom(as<std::uint16_t>(), fresh, code, n); break;
    case 5: ok = convertFrom(as<std::int16_t>(), fresh, code, n); break;
    case 6: ok = convertFrom(as<float>(), fresh, code, n); break;
    default: break;
    }
    if (!ok) {
        delete[] fresh;
        return -1;
    }
    const int w = width, h = height;
    destination.release();
    destination.buffer = destination.pixels = fresh;
    destination.type = code;
    destination.width = w;
    destination.height = h;
    destination.stride = w * bytes;
    return 1;
}
