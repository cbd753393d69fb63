/*
 * Turns a raw detector frame into an 8-bit picture and stores such pictures as PGM. Density is the
 * negative logarithm of the signal above the offset, and two percentiles set black and white.
 */
#include "model/radiograph_view.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace sim {

std::vector<std::uint8_t> radiographView(const std::vector<std::uint16_t>& frame, double offset)
{
    std::vector<float> density(frame.size());
    for (std::size_t i = 0; i < frame.size(); ++i)
        density[i] = -std::log(float(std::max(1.0, double(frame[i]) - offset)));
    std::vector<float> sorted(density);
    // For 1000 pixels lo is 10 and hi is 984. An empty frame makes hi wrap round, so the early
    // return must stay ahead of the first use.
    const std::size_t lo = sorted.size() / 100, hi = sorted.size() - 1 - sorted.size() * 3 / 200;
    std::vector<std::uint8_t> out(frame.size(), 0);
    if (sorted.empty())
        return out;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(lo), sorted.end());
    const float dLo = sorted[lo];
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(hi), sorted.end());
    const float dHi = sorted[hi];
    // A uniform frame has no spread; scale 0 then gives an all-black picture instead of a division
    // by zero.
    const float scale = dHi > dLo ? 1.0f / (dHi - dLo) : 0.0f;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const float t = std::clamp((density[i] - dLo) * scale, 0.0f, 1.0f);
        out[i] = std::uint8_t(255.0f * std::pow(t, 0.85f) + 0.5f);
    }
    return out;
}

bool writePgm(const std::string& path, const std::vector<std::uint8_t>& pixels, int cols, int rows)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out << "P5\n" << cols << " " << rows << "\n255\n";
    out.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
    // Flushing first lets a late write error show in the result.
    return bool(out.flush());
}

} // namespace sim
