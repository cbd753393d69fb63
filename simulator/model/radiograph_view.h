#pragma once

// An 8-bit picture of a raw frame as a radiologist looks at it: logarithm of the signal,
// inverted (dense tissue bright), windowed between low and high percentiles.

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

std::vector<std::uint8_t> radiographView(const std::vector<std::uint16_t>& frame, double offset);

// Binary PGM ("P5") of 8-bit values. False on failure.
bool writePgm(const std::string& path, const std::vector<std::uint8_t>& pixels, int cols, int rows);

} // namespace sim
