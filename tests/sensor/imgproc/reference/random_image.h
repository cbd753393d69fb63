#pragma once

// Deterministic random test images.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace ref {

// Values over the whole range of integer types; floats in [lo, hi).
template <typename T>
std::vector<T> randomImage(int w, int h, unsigned seed, double lo = 0.0, double hi = 1000.0)
{
    std::mt19937 gen(seed);
    std::vector<T> img(static_cast<std::size_t>(w) * h);
    if constexpr (std::is_integral<T>::value) {
        std::uniform_int_distribution<long long> d(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
        for (auto& v : img)
            v = static_cast<T>(d(gen));
    } else {
        std::uniform_real_distribution<double> d(lo, hi);
        for (auto& v : img)
            v = static_cast<T>(d(gen));
    }
    return img;
}

// Integer values in [lo, hi] (smooth-ish test data with small differences).
template <typename T> std::vector<T> randomRange(int w, int h, unsigned seed, int lo, int hi)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<T> img(static_cast<std::size_t>(w) * h);
    for (auto& v : img)
        v = static_cast<T>(d(gen));
    return img;
}

} // namespace ref
