#include "device/image_accessor.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Clamped to D's range and truncated toward zero; not-a-number becomes 0. Written as selects
// so that the loops over it vectorise.
template <typename D, typename S>
D clampTruncate(S v)
{
    if constexpr (std::is_floating_point_v<D>) {
        return static_cast<D>(v);
    } else {
        using L = std::numeric_limits<D>;
        if constexpr (std::is_floating_point_v<S>) {
            constexpr S low = static_cast<S>(L::min()), high = static_cast<S>(L::max());
            S c = v < high ? v : high;  // not-a-number: high, replaced below
            c = c > low ? c : low;
            c = v == v ? c : S(0);
            return static_cast<D>(static_cast<std::int32_t>(c)); // truncates toward zero
        } else {
            const long long w = static_cast<long long>(v);
            const long long c = w < static_cast<long long>(L::min()) ? static_cast<long long>(L::min()) : w;
            return static_cast<D>(c > static_cast<long long>(L::max()) ? static_cast<long long>(L::max()) : c);
        }
    }
}

// Pixels per block: the blocks' loops have a fixed length (which the compiler vectorises
// without run-time checks) and a block fits the first-level cache.
constexpr std::size_t kBlock = 2048;

// Converted block by block through a buffer of the destination type: the source is read
// completely before the block is written, so the destination may be the source's own storage
// when D is not wider than S (block k is written at or before where it was read, and never
// over a later block).
template <typename D, typename S>
void convertPixels(const S* src, std::uint8_t* dst, std::size_t n)
{
    static_assert(sizeof(D) <= 4, "the block buffer holds at most 4-byte pixels");
    D block[kBlock];
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        for (std::size_t k = 0; k < kBlock; ++k)
            block[k] = clampTruncate<D>(src[i + k]);
        std::memcpy(dst + i * sizeof(D), block, sizeof block);
    }
    const std::size_t rest = n - i;
    for (std::size_t k = 0; k < rest; ++k)
        block[k] = clampTruncate<D>(src[i + k]);
    std::memcpy(dst + i * sizeof(D), block, rest * sizeof(D));
}

// Float to 16-bit, the pipeline's conversion, eight pixels at a time: maxps(v, 0) is
// v > 0 ? v : 0 (not-a-number becomes 0) and minps(c, 65535) is c < 65535 ? c : 65535, the
// values of clampTruncate. The result is packed with signed saturation after moving it down by
// 32768.
// Each group is read before it is written, and written no later than where it was read, so
// `dst` may be `src`'s own storage. Returns the pixels done.
std::size_t floatTo16Fast(const float* src, std::uint8_t* dst, std::size_t n)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 high = _mm_set1_ps(65535.0f), zero = _mm_setzero_ps();
    const __m128i shift = _mm_set1_epi32(32768), back = _mm_set1_epi16(std::int16_t(-32768));
    const auto eight = [&](std::size_t at) {
        const __m128 a = _mm_loadu_ps(src + at), b = _mm_loadu_ps(src + at + 4);
        const __m128 ca = _mm_min_ps(_mm_max_ps(a, zero), high);
        const __m128 cb = _mm_min_ps(_mm_max_ps(b, zero), high);
        const __m128i ia = _mm_sub_epi32(_mm_cvttps_epi32(ca), shift);
        const __m128i ib = _mm_sub_epi32(_mm_cvttps_epi32(cb), shift);
        return _mm_xor_si128(_mm_packs_epi32(ia, ib), back);
    };
    // Sixteen at a time: both groups are read before either is written.
    for (; i + 16 <= n; i += 16) {
        const __m128i first = eight(i), second = eight(i + 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i + 16), second);
    }
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), eight(i));
#else
    (void)src;
    (void)dst;
    (void)n;
#endif
    return i;
}

template <typename S>
bool convertFrom(const S* src, std::uint8_t* dst, int code, std::size_t n)
{
    if constexpr (std::is_same_v<S, float>) {
        if (code == 4) {
            const std::size_t done = floatTo16Fast(src, dst, n);
            convertPixels<std::uint16_t>(src + done, dst + 2 * done, n - done);
            return true;
        }
    }
    switch (code) {
    case 3: convertPixels<std::uint8_t>(src, dst, n); return true;
    case 4: convertPixels<std::uint16_t>(src, dst, n); return true;
    case 5: convertPixels<std::int16_t>(src, dst, n); return true;
    case 6: convertPixels<float>(src, dst, n); return true;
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
        if (bytes <= ownBytes)
            target = pixels;
    } else if (destination.buffer != nullptr && destination.pixels == destination.buffer &&
               std::size_t(destination.width) * std::size_t(destination.height) *
                       std::size_t(accessorPixelBytes(destination.type)) == size) {
        target = destination.pixels;
    }
    if (!target) {
        target = new (std::nothrow) std::uint8_t[size];
        if (!target)
            return -1;
        fresh = true;
    }
    switch (type) {
    case 3: convertFrom(as<std::uint8_t>(), target, code, n); break;
    case 4: convertFrom(as<std::uint16_t>(), target, code, n); break;
    case 5: convertFrom(as<std::int16_t>(), target, code, n); break;
    default: convertFrom(as<float>(), target, code, n); break;
    }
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
