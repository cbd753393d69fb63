#pragma once

// The one pixel-type dispatch of the image functions: maps a pixel type code to the element
// type and calls `f(T{})` with it, or returns MIRELO_BAD_TYPE when the code is not among the
// grey types the caller accepts.
//
//   return mirelo::dispatchGrey(type, kAccept8U | kAccept16U, [&](auto tag) {
//       using T = decltype(tag);
//       return kernel<T>(...);
//   });

#include "mirelo/image_types.h"

#include <cstdint>

namespace mirelo {

enum AcceptMask : unsigned {
    kAccept8U = 1u << 0,
    kAccept16U = 1u << 1,
    kAccept16S = 1u << 2,
    kAccept32F = 1u << 3,
    kAccept32S = 1u << 4,
    kAccept64F = 1u << 5,
    kAcceptGrey4 = kAccept8U | kAccept16U | kAccept16S | kAccept32F,
};

// Bytes per pixel of a pixel type code, 0 for an unknown code.
inline int pixelBytes(int type)
{
    switch (type) {
    case MIRELO_8UC3: return 3;
    case MIRELO_8UC4: case MIRELO_8UC4B: return 4;
    case MIRELO_8U: return 1;
    case MIRELO_16U: case MIRELO_16S: return 2;
    case MIRELO_32F: case MIRELO_32S: return 4;
    case MIRELO_16UC3: return 6;
    case MIRELO_64F: return 8;
    default: return 0;
    }
}

// Bytes per pixel for the functions that move pixels without looking at them (regions,
// overlays, square mirrors): codes 12 and 13 are one- and four-byte codes there, and every code
// not listed counts as 8 bytes.
inline int pixelBytesOr8(int type)
{
    switch (type) {
    case 12: return 1;
    case 13: return 4;
    default: break;
    }
    const int bytes = pixelBytes(type);
    return bytes != 0 ? bytes : 8;
}

template <typename F>
int dispatchGrey(int type, unsigned accept, F&& f)
{
    switch (type) {
    case MIRELO_8U:  if (accept & kAccept8U)  return f(std::uint8_t{});  break;
    case MIRELO_16U: if (accept & kAccept16U) return f(std::uint16_t{}); break;
    case MIRELO_16S: if (accept & kAccept16S) return f(std::int16_t{});  break;
    case MIRELO_32F: if (accept & kAccept32F) return f(float{});         break;
    case MIRELO_32S: if (accept & kAccept32S) return f(std::int32_t{});  break;
    case MIRELO_64F: if (accept & kAccept64F) return f(double{});        break;
    default: break;
    }
    return MIRELO_BAD_TYPE;
}

} // namespace mirelo

namespace mirelo {

// The same with the accepted types fixed at compile time: `f` is instantiated only for them,
// so a kernel need not compile for element types it never receives.
//
//   return mirelo::dispatchGreyOnly<kAccept8U | kAccept16U>(type, [&](auto tag) { ... });
template <unsigned Accept, typename F>
int dispatchGreyOnly(int type, F&& f)
{
    switch (type) {
    case MIRELO_8U:  if constexpr ((Accept & kAccept8U) != 0)  return f(std::uint8_t{});  break;
    case MIRELO_16U: if constexpr ((Accept & kAccept16U) != 0) return f(std::uint16_t{}); break;
    case MIRELO_16S: if constexpr ((Accept & kAccept16S) != 0) return f(std::int16_t{});  break;
    case MIRELO_32F: if constexpr ((Accept & kAccept32F) != 0) return f(float{});         break;
    case MIRELO_32S: if constexpr ((Accept & kAccept32S) != 0) return f(std::int32_t{});  break;
    case MIRELO_64F: if constexpr ((Accept & kAccept64F) != 0) return f(double{});        break;
    default: break;
    }
    return MIRELO_BAD_TYPE;
}

} // namespace mirelo
