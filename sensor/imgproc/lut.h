#pragma once

// Value tables for the point operations on 8- and 16-bit pixels: the result for every possible
// input value is computed once with exactly the per-pixel formula, then the image is mapped in
// one pass, in bands on the OpenMP threads.

#include "imgproc/parallel.h"

#include <cstddef>
#include <cstdint>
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

// Pixels per band below which threads do not pay.
constexpr std::size_t kMinPixelsPerBand = std::size_t(1) << 16;

template <typename T>
void applyLut(const T* in, T* out, std::size_t count, const T* lut)
{
    const int bands = static_cast<int>(std::min<std::size_t>(
        static_cast<std::size_t>(std::max(1, omp_get_max_threads())),
        std::max<std::size_t>(1, count / kMinPixelsPerBand)));
    auto band = [&](std::size_t b0, std::size_t b1) {
        if constexpr (std::is_signed<T>::value) {
            const T* shifted = lut + 32768;
            for (std::size_t i = b0; i < b1; ++i)
                out[i] = shifted[in[i]];
        } else {
            for (std::size_t i = b0; i < b1; ++i)
                out[i] = lut[in[i]];
        }
    };
    if (bands <= 1) {
        band(0, count);
        return;
    }
#pragma omp parallel for schedule(static) num_threads(bands)
    for (int b = 0; b < bands; ++b)
        band(count * b / bands, count * (b + 1) / bands);
}

} // namespace mirelo
