#pragma once

// Allocation of imgmat buffers: one place that decides how many values an image may hold.

#include "mirelo/imgmat.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace mirelo {

// Sentinel for a count that cannot be held.
constexpr std::size_t kTooManyValues = ~std::size_t(0);

// a x b x c, or kTooManyValues when the product reaches imgmat::kMaxValues (checked without
// overflow, so absurd sizes cannot wrap round to a small buffer).
inline std::size_t imageValueCount(std::uint64_t a, std::uint64_t b, std::uint64_t c)
{
    const std::uint64_t limit = imgmat::kMaxValues;
    if (a == 0 || b == 0 || c == 0)
        return 0;
    if (a >= limit || b >= limit || c >= limit)
        return kTooManyValues;
    const std::uint64_t n = a * b * c;  // each factor below 2^30: no overflow in 64 bits
    return n < limit ? static_cast<std::size_t>(n) : kTooManyValues;
}

// A buffer of n floats, or null when n cannot be held or the memory is refused. A zero count
// still gives a buffer, as the image then has data.
inline float* allocateValues(std::size_t n)
{
    if (n == kTooManyValues)
        return nullptr;
    return new (std::nothrow) float[n == 0 ? 1 : n];
}

} // namespace mirelo
