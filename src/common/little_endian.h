#pragma once

// Little-endian fields of what the source writes byte by byte: bitmap headers, TIFF headers.

#include <cstdint>

namespace little_endian {

inline void put16(unsigned char* at, std::uint32_t value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

inline void put32(unsigned char* at, std::uint32_t value)
{
    put16(at, value & 0xFFFFu);
    put16(at + 2, value >> 16);
}

} // namespace little_endian
