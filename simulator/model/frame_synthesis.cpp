/*
 * Builds detector frames pixel by pixel from a phantom and a detector pattern. synthesizeFrame
 * runs three passes over the rows: it draws the absorbed quanta, spreads them horizontally, then
 * spreads them vertically while adding offset, gain and read noise. Each pass ends before the next
 * begins, because the spread reads neighbouring pixels, also across band borders. flatFieldFrame
 * and doseForLevel use the same offset-plus-gain model without noise.
 */
#include "model/frame_synthesis.h"

#include "model/parallel_rows.h"
#include "model/random.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

// Scintillator light spread: a Gaussian of 0.75 pixels, five taps.
constexpr float kBlur0 = 0.5322f, kBlur1 = 0.2187f, kBlur2 = 0.0152f;

// Rounds to the nearest integer, so 1234.6 becomes 1235. The limits are tested first because
// converting a double outside the 16-bit range is undefined.
std::uint16_t digitise(double v)
{
    if (v <= 0.0)
        return 0;
    if (v >= 65535.0)
        return 65535;
    return std::uint16_t(v + 0.5);
}

// Reflects an index about the frame's edge, repeating the edge pixel: -1 gives 0, -2 gives 1, and
// n gives n - 1. It reflects once, so reaching two pixels out needs n of at least 2.
int mirror(int i, int n)
{
    if (i < 0)
        return -i - 1;
    if (i >= n)
        return 2 * n - 1 - i;
    return i;
}

} // namespace

// Centre plus twice each side tap is 0.5322 + 0.4374 + 0.0304 = 1, so the spread leaves the mean
// signal unchanged.
const float kLightSpreadTaps[3] = {kBlur0, kBlur1, kBlur2};

void synthesizeFrame(const Phantom& phantom, const DetectorPattern& pattern, double doseUGy,
                     std::uint64_t noiseSeed, std::vector<std::uint16_t>& frame, const Quanta& beam)
{
    const int cols = pattern.cols, rows = pattern.rows;
    const std::size_t n = std::size_t(cols) * std::size_t(rows);
    frame.assign(n, 0);
    std::vector<float> quanta(n), spread(n);
    // Mean quanta of a pixel with no object in the beam. With the clean setting's 725 per µGy, 200
    // µGy gives 145000 quanta, which at 0.1 digits each is a signal of 14500 at gain 1.
    const float photons = float(std::max(0.0, doseUGy) * beam.photonsPerUGy);
    const double digitsPerPhoton = beam.digitsPerPhoton;

    // Absorbed quanta: Poisson around the transmitted mean.
    parallelRows(rows, [&](int y0, int y1) {
        for (int band = y0 / kBandRows; band * kBandRows < y1; ++band) {
            // The seed depends on the band number, not the thread, so a frame is the same on any
            // number of cores. This relies on parallelRows starting each share at a multiple of
            // kBandRows.
            Rng rng(mix64(noiseSeed, 0x51554Eull, std::uint64_t(band)));
            const int b1 = std::min(y1, (band + 1) * kBandRows);
            for (int y = band * kBandRows; y < b1; ++y)
                for (int x = 0; x < cols; ++x) {
                    const std::size_t i = std::size_t(y) * std::size_t(cols) + std::size_t(x);
                    quanta[i] = rng.poisson(photons * phantom.transmission[i]);
                }
        }
    });

    // Light spread, horizontally then vertically (mirror at the borders).
    parallelRows(rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const float* in = quanta.data() + std::size_t(y) * std::size_t(cols);
            float* out = spread.data() + std::size_t(y) * std::size_t(cols);
            for (int x = 0; x < cols; ++x) {
                // Away from the borders the neighbours are read directly, which spares the mirror
                // calls for nearly all pixels.
                if (x >= 2 && x < cols - 2)
                    out[x] = kBlur0 * in[x] + kBlur1 * (in[x - 1] + in[x + 1]) + kBlur2 * (in[x - 2] + in[x + 2]);
                else
                    out[x] = kBlur0 * in[x] + kBlur1 * (in[mirror(x - 1, cols)] + in[mirror(x + 1, cols)]) +
                             kBlur2 * (in[mirror(x - 2, cols)] + in[mirror(x + 2, cols)]);
            }
        }
    });
    parallelRows(rows, [&](int y0, int y1) {
        for (int band = y0 / kBandRows; band * kBandRows < y1; ++band) {
            // A different constant from the one in the quanta pass keeps read noise independent of
            // quantum noise for the same seed and band.
            Rng rng(mix64(noiseSeed, 0x524541ull, std::uint64_t(band)));
            const int b1 = std::min(y1, (band + 1) * kBandRows);
            for (int y = band * kBandRows; y < b1; ++y) {
                const float* r0 = spread.data() + std::size_t(mirror(y - 2, rows)) * std::size_t(cols);
                const float* r1 = spread.data() + std::size_t(mirror(y - 1, rows)) * std::size_t(cols);
                const float* r2 = spread.data() + std::size_t(y) * std::size_t(cols);
                const float* r3 = spread.data() + std::size_t(mirror(y + 1, rows)) * std::size_t(cols);
                const float* r4 = spread.data() + std::size_t(mirror(y + 2, rows)) * std::size_t(cols);
                const std::size_t base = std::size_t(y) * std::size_t(cols);
                for (int x = 0; x < cols; ++x) {
                    const float q = kBlur0 * r2[x] + kBlur1 * (r1[x] + r3[x]) + kBlur2 * (r0[x] + r4[x]);
                    const std::size_t i = base + std::size_t(x);
                    // Read noise is added after the spread, so unlike quantum noise it is not
                    // blurred between neighbours.
                    const double v = pattern.offset[i] + pattern.gain[i] * digitsPerPhoton * q + kReadNoise * rng.normal();
                    frame[i] = digitise(v);
                }
            }
        }
    });
}

// Inverts the flat signal, level = offset + gain * kDigitsPerUGy * dose. With a mean offset of 100
// and a mean gain of 1, level 7350 needs 7250 / 72.5 = 100 µGy; a level below the offset gives 0.
double doseForLevel(const DetectorPattern& pattern, double level)
{
    return std::max(0.0, level - pattern.meanOffset) / (pattern.meanGoodGain * kDigitsPerUGy);
}

void flatFieldFrame(const DetectorPattern& pattern, double level, std::vector<std::uint16_t>& frame)
{
    const std::size_t n = pattern.gain.size();
    frame.resize(n);
    // Scale the signal so that the frame's mean, defects included, is the level.
    double sumGain = 0.0, sumOffset = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sumGain += pattern.gain[i];
        sumOffset += pattern.offset[i];
    }
    // Solves sumOffset + signal * sumGain = level * n. For two pixels with offsets of 100, gains 1
    // and 0.5 and level 850, the signal is (1700 - 200) / 1.5 = 1000, giving 1100 and 600, whose
    // mean is 850.
    const double signal = n && sumGain > 0.0 ? std::max(0.0, level * double(n) - sumOffset) / sumGain : 0.0;
    for (std::size_t i = 0; i < n; ++i)
        frame[i] = digitise(pattern.offset[i] + pattern.gain[i] * signal);
    if (n)
        frame[0] = digitise(level);
}

} // namespace sim
