#pragma once

// Value tables for the point operations on 8- and 16-bit pixels: the result for every possible
// input value is computed once with exactly the per-pixel formula, then the image is mapped in
// one pass, in bands on the band threads.

#include "imgproc/base/bands.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace mirelo {

template <typename T>
constexpr std::size_t kLutSize = std::size_t(1) << (8 * sizeof(T));

// Index of a value in its table: signed 16-bit values are offset by 32768.
template <typename T>
inline std::size_t lutIndex(T v)
{
    return static_cast<std::size_t>(static_cast<long>(v) - static_cast<long>(std::numeric_limits<T>::lowest()));
}

template <typename T, typename F>
std::vector<T> buildLut(F&& f)
{
    std::vector<T> lut(kLutSize<T>);
    const long lo = std::numeric_limits<T>::lowest();
    for (std::size_t i = 0; i < lut.size(); ++i)
        lut[i] = f(static_cast<T>(lo + static_cast<long>(i)));
    return lut;
}

// Runs f(begin, end) over [0, count) in runs of 65536 pixels on the band threads: the split
// of every point operation. nsPerPixel is the operation's cost on one core; most of them are
// so cheap that a sensor image is one thread's work.
template <typename F>
void forEachRun(std::size_t count, double nsPerPixel, F&& f)
{
    forEachBand(static_cast<std::ptrdiff_t>(count), nsPerPixel, f, std::ptrdiff_t(1) << 16);
}

template <typename T>
void applyLut(const T* in, T* out, std::size_t count, const T* lut)
{
    // Signed values index from the middle of their table.
    const T* base = std::is_signed<T>::value ? lut + 32768 : lut;
    forEachRun(count, 0.5, [in, out, base](std::ptrdiff_t b0, std::ptrdiff_t b1) {
        // Local pointers: a store through a byte pointer could otherwise change them.
        const T* src = in;
        T* dst = out;
        const T* table = base;
        std::ptrdiff_t i = b0;
        if constexpr (sizeof(T) == 1) {
            // Eight pixels a step: one load and one store for eight lookups (stores, one a
            // cycle, bound the plain loop). A byte's shift is the same in both words, so this
            // holds for either byte order.
            for (; i + 8 <= b1; i += 8) {
                std::uint64_t v, r = 0;
                std::memcpy(&v, src + i, 8);
                for (int k = 0; k < 64; k += 8)
                    r |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(table[(v >> k) & 0xff])) << k;
                std::memcpy(dst + i, &r, 8);
            }
        }
        for (; i < b1; ++i)
            dst[i] = table[src[i]];
    });
}

} // namespace mirelo
