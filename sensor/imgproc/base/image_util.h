#pragma once

// Small helpers shared by the filters: buffer overlap (in-place calls) and pixel counts.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirelo {

// Pixels of a width x height image; 0 when either size is 0 or less.
inline std::size_t pixelCount(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

inline bool buffersOverlap(const void* a, const void* b, std::size_t bytes)
{
    const auto pa = reinterpret_cast<std::uintptr_t>(a);
    const auto pb = reinterpret_cast<std::uintptr_t>(b);
    return pa < pb + bytes && pb < pa + bytes;
}

// The input of a filter that must not change while the output is written: the caller's buffer
// itself, or a private copy when input and output overlap.
template <typename T> class StableInput {
public:
    StableInput(const T* in, const void* out, std::size_t count) : ptr_(in)
    {
        if (buffersOverlap(in, out, count * sizeof(T))) {
            copy_.assign(in, in + count);
            ptr_ = copy_.data();
        }
    }
    const T* get() const { return ptr_; }

private:
    const T* ptr_;
    std::vector<T> copy_;
};

} // namespace mirelo
