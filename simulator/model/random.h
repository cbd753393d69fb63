#pragma once

// Deterministic pseudo-random numbers for the virtual detector. Everything random in a frame
// (phantom texture, detector pattern, noise) is derived from a 64-bit seed through these, so the
// same seed gives the same bits on every platform and with any number of threads.

#include <cmath>
#include <cstdint>
#include <string>

namespace sim {

// One round of the SplitMix64 finaliser: a good 64-bit mixing function.
inline std::uint64_t mix64(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

inline std::uint64_t mix64(std::uint64_t a, std::uint64_t b) { return mix64(a ^ mix64(b)); }
inline std::uint64_t mix64(std::uint64_t a, std::uint64_t b, std::uint64_t c)
{
    return mix64(mix64(a, b), c);
}

// FNV-1a of a text, mixed: turns a serial number into a seed.
inline std::uint64_t hashText(const std::string& text)
{
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return mix64(h);
}

// Uniform in [0, 1) from 64 random bits.
inline double unitFromBits(std::uint64_t bits) { return double(bits >> 11) * (1.0 / 9007199254740992.0); }

// A fixed value in [-1, 1) for grid point (x, y) of a seeded lattice.
inline float latticeValue(std::uint64_t seed, std::int64_t x, std::int64_t y)
{
    const std::uint64_t h = mix64(seed, std::uint64_t(x) * 0x8CB92BA72F3D8DD7ull, std::uint64_t(y));
    return float(unitFromBits(h) * 2.0 - 1.0);
}

// xoshiro256** generator with normal deviates (Marsaglia's polar method).
class Rng {
public:
    explicit Rng(std::uint64_t seed)
    {
        for (auto& s : s_) {
            seed = mix64(seed);
            s = seed;
        }
    }

    std::uint64_t next()
    {
        const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }

    double uniform() { return unitFromBits(next()); }
    // Uniform integer in [0, n).
    std::uint32_t below(std::uint32_t n) { return std::uint32_t((next() >> 32) * n >> 32); }

    float normal()
    {
        if (hasSpare_) {
            hasSpare_ = false;
            return spare_;
        }
        float u, v, s;
        do {
            u = float(std::int64_t(next() >> 40) - (1 << 23)) * (1.0f / (1 << 23));
            v = float(std::int64_t(next() >> 40) - (1 << 23)) * (1.0f / (1 << 23));
            s = u * u + v * v;
        } while (s >= 1.0f || s == 0.0f);
        const float f = std::sqrt(-2.0f * std::log(s) / s);
        spare_ = v * f;
        hasSpare_ = true;
        return u * f;
    }

    // Poisson deviate; exact (multiplication method) for small means, normal beyond.
    float poisson(float mean)
    {
        if (mean <= 0.0f)
            return 0.0f;
        if (mean >= 24.0f) {
            const float x = mean + std::sqrt(mean) * normal();
            return x < 0.0f ? 0.0f : x;
        }
        const double limit = std::exp(-double(mean));
        double p = uniform();
        int k = 0;
        while (p > limit) {
            p *= uniform();
            ++k;
        }
        return float(k);
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t s_[4];
    float spare_ = 0.0f;
    bool hasSpare_ = false;
};

} // namespace sim
