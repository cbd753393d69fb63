// Rotate_Image and Rotate_Image_16U_To_32F: the quarter and half turns.
//
// A quarter turn writes every pixel far from where it read it; it goes tile by tile so that the
// rows it reads and the rows it writes stay in the cache, and 16-bit images (the enhancement's)
// go eight by eight pixels through a transposition in vector registers. Bands of input rows run
// on the band threads: each writes its own columns of the turned image. An input that overlaps
// the output is read from a copy.

#include "mirelo/geometry.h"

#include "mirelo/image_types.h"

#include "imgproc/base/arg_check.h"
#include "imgproc/base/bands.h"
#include "imgproc/base/dispatch.h"
#include "imgproc/base/image_util.h"
#include "imgproc/base/simd.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

#define MIRELO_KERNELS "imgproc/geometry/rotate_kernels.h"
#include "imgproc/base/simd_variants.h"

namespace {

// Rows per band of a quarter turn: whole blocks of eight, a few hundred kilobytes of input.
constexpr int kTurnRows = 64;

template <typename D>
void quarterTurn16(const std::uint16_t* in, D* out, int w, int h, int kind)
{
    mirelo::forEachBand((h + kTurnRows - 1) / kTurnRows, 0.4 * kTurnRows * w, [&](std::ptrdiff_t b, std::ptrdiff_t e) {
        const int rowEnd = e * kTurnRows < h ? int(e * kTurnRows) : h;
        MIRELO_SIMD_CALL(turn16<D>, in, w, h, out, kind, int(b * kTurnRows), rowEnd);
    });
}

template <typename T>
void turn(const T* in, T* out, int w, int h, int kind)
{
    const std::size_t n = mirelo::pixelCount(w, h);
    if (kind == 2 && in == out) { // pair by pair, in place
        mirelo::forEachBand(static_cast<std::ptrdiff_t>(n / 2), 0.3, [&](std::ptrdiff_t b, std::ptrdiff_t e) {
            MIRELO_SIMD_CALL(halfTurn<T>, out, out, n, std::size_t(b), std::size_t(e));
        }, std::ptrdiff_t(1) << 16);
        return;
    }
    const mirelo::StableInput<T> source(in, out, n);
    if (kind == 2) {
        mirelo::forEachBand(static_cast<std::ptrdiff_t>(n), 0.3, [&](std::ptrdiff_t b, std::ptrdiff_t e) {
            MIRELO_SIMD_CALL(halfTurn<T>, source.get(), out, n, std::size_t(b), std::size_t(e));
        }, std::ptrdiff_t(1) << 16);
        return;
    }
    if constexpr (std::is_same<T, std::uint16_t>::value) {
        quarterTurn16(source.get(), out, w, h, kind);
    } else {
        mirelo::forEachBand((h + kTurnRows - 1) / kTurnRows, 0.6 * kTurnRows * w, [&](std::ptrdiff_t b, std::ptrdiff_t e) {
            const int rowEnd = e * kTurnRows < h ? int(e * kTurnRows) : h;
            MIRELO_SIMD_CALL(turnTiles<T>, source.get(), std::size_t(w), h, w, out, std::size_t(h), kind,
                             int(b * kTurnRows), rowEnd, 0, w);
        });
    }
}

} // namespace

MIRELO_FUNC int Rotate_Image(const void* input, void* output, int width, int height, int type, int kind)
{
    if (const int rc = mirelo::checkImages(input, output)
                           .type(type, mirelo::kAcceptGrey4 | mirelo::kAccept32S)
                           .require(kind >= 1 && kind <= 3, MIRELO_ROTATE_BAD_KIND)
                           .result();
        rc != MIRELO_OK)
        return rc;
    if (mirelo::pixelCount(width, height) == 0)
        return MIRELO_OK;
    switch (mirelo::pixelBytes(type)) {
    case 1: turn(static_cast<const std::uint8_t*>(input), static_cast<std::uint8_t*>(output), width, height, kind); break;
    case 2: turn(static_cast<const std::uint16_t*>(input), static_cast<std::uint16_t*>(output), width, height, kind); break;
    default: turn(static_cast<const std::uint32_t*>(input), static_cast<std::uint32_t*>(output), width, height, kind); break;
    }
    return MIRELO_OK;
}

MIRELO_FUNC int Rotate_Image_16U_To_32F(const unsigned short* input, float* output, int width, int height,
                                        int kind)
{
    if (const int rc =
            mirelo::checkImages(input, output).require(kind == 1 || kind == 3, MIRELO_ROTATE_BAD_KIND).result();
        rc != MIRELO_OK)
        return rc;
    if (mirelo::pixelCount(width, height) == 0)
        return MIRELO_OK;
    quarterTurn16(input, output, width, height, kind);
    return MIRELO_OK;
}
