#pragma once

// Deterministic random test images.

#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

namespace testimg {

template <typename T>
std::vector<T> random(std::size_t count, std::uint32_t seed, double lo, double hi)
{
    std::mt19937 gen(seed);
    std::vector<T> v(count);
    if constexpr (std::is_integral<T>::value) {
        std::uniform_int_distribution<long long> d(static_cast<long long>(lo), static_cast<long long>(hi));
        for (auto& x : v)
            x = static_cast<T>(d(gen));
    } else {
        std::uniform_real_distribution<double> d(lo, hi);
        for (auto& x : v)
            x = static_cast<T>(d(gen));
    }
    return v;
}

// Full range of the type for integers, [0, 1000) for floating types.
template <typename T>
std::vector<T> random(std::size_t count, std::uint32_t seed)
{
    if constexpr (std::is_integral<T>::value)
        return random<T>(count, seed, static_cast<double>(std::numeric_limits<T>::lowest()),
                         static_cast<double>(std::numeric_limits<T>::max()));
    else
        return random<T>(count, seed, 0.0, 1000.0);
}

// Smooth image with noise, closer to an X-ray than white noise: local statistics vary.
template <typename T>
std::vector<T> textured(int width, int height, std::uint32_t seed, double lo, double hi)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, (hi - lo) * 0.03);
    std::vector<T> v(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double t = 0.5 + 0.35 * std::sin(x * 0.13) * std::cos(y * 0.07 + 0.5);
            double s = lo + (hi - lo) * t + noise(gen);
            s = s < lo ? lo : (s > hi ? hi : s);
            v[static_cast<std::size_t>(y) * width + x] = static_cast<T>(s);
        }
    return v;
}

// Index folding of the mirror border (… c b | a b c …), written independently of the library.
inline int mirror(int i, int n)
{
    if (n == 1)
        return 0;
    while (i < 0 || i >= n) {
        if (i < 0)
            i = -i;
        if (i >= n)
            i = 2 * (n - 1) - i;
    }
    return i;
}

} // namespace testimg
