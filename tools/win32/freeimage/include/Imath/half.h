// The 16-bit float that FreeImage's TIFF codec reads (RGB half-float images), in place of the
// OpenEXR library that this build leaves out: bits in, IEEE single precision out.
#pragma once
#include <cstdint>
#include <cstring>

class half {
public:
    void setBits(unsigned short bits) { bits_ = bits; }
    unsigned short bits() const { return bits_; }
    operator float() const
    {
        const std::uint32_t sign = std::uint32_t(bits_ & 0x8000u) << 16;
        std::uint32_t exponent = (bits_ >> 10) & 0x1fu;
        std::uint32_t mantissa = bits_ & 0x3ffu;
        std::uint32_t out;
        if (exponent == 0x1fu) {
            out = sign | 0x7f800000u | (mantissa << 13);          // infinity, NaN
        } else if (exponent != 0) {
            out = sign | ((exponent + 112u) << 23) | (mantissa << 13);
        } else if (mantissa == 0) {
            out = sign;                                           // zero
        } else {                                                  // subnormal: normalise
            exponent = 113u;
            while (!(mantissa & 0x400u)) {
                mantissa <<= 1;
                --exponent;
            }
            out = sign | (exponent << 23) | ((mantissa & 0x3ffu) << 13);
        }
        float f;
        std::memcpy(&f, &out, sizeof f);
        return f;
    }

private:
    unsigned short bits_ = 0;
};
