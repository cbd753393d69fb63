#pragma once

// The gain file ("*.gn"): a 1040-byte header that is not read, then 1 or 4 flat frames of
// columns x rows unsigned 16-bit little-endian values, row by row. A file larger than two frames
// holds four. The session uses only a file of exactly 1040 + 1 or 4 frames of its size.
//
// The file is read on every acquisition, so it goes straight from the file into the gain maps:
// each frame is streamed through a small buffer into its map as float values, then the map is
// turned into gains in place. No frame-sized temporary is allocated, and maps of the right size
// are reused.

#include "mirelo/imgmat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirelo {

constexpr std::uint64_t kCalibrationHeaderBytes = 1040;

// Length of the file in bytes; 0 when it does not exist, cannot be opened or is no regular file.
std::uint64_t calibrationFileSize(const std::string& path);

// Frames a gain file of `fileSize` bytes holds for frames of `frameBytes` bytes: 4 or 1.
int gainFrameCount(std::uint64_t fileSize, std::uint64_t frameBytes);

// Reads `frames` frames of cols x rows values from the file into maps[0..frames) and their first
// values into levels; each map becomes mean / max(value, 0.001). `maps` and `levels` must hold
// `frames` entries. False when the file cannot be opened, ends before its last frame, or a frame
// is no plausible flat field (flatFieldProblem); `problem` then says why.
bool readGainFrames(const std::string& path, std::uint64_t cols, std::uint64_t rows, int frames,
                    std::vector<imgmat>& maps, std::vector<int>& levels, std::string& problem);

// Why `n` values (row by row, `cols` per row) with mean `mean` cannot be a flat field of the
// detector, or empty when they can. A flat field is an exposure of the bare sensor: every pixel
// holds signal above the dark offset and neighbours differ by the noise and the pixel-to-pixel
// sensitivity of a few percent. Refused are:
// - a mean below kMinFlatMean or above kMaxFlatMean: no exposure (a file of zeros gives a black
//   image) or a saturated one, which both make the gains meaningless;
// - more than kMaxDeadFraction of dead pixels (below kDeadRelative of the mean, or at the top
//   of the 16-bit range): such a detector, or such a file, cannot be corrected;
// - a mean difference between neighbours above kMaxRoughness of the mean: noise, not a flat
//   field (random bytes differ by a third of their range on average).
// The virtual sensor's flat frames (levels 1000 to 8000 over a dark offset of about 60, a
// fall-off of 16 to 22 % towards the corners, 1 % pixel noise, a few hundred defects) and real
// detectors' (offset tens of DN, flat levels in the thousands of the 16-bit range) lie well
// inside every bound.
constexpr float kMinFlatMean = 200.0f;
constexpr float kMaxFlatMean = 60000.0f;
constexpr double kDeadRelative = 0.01;
constexpr double kMaxDeadFraction = 0.02;
constexpr double kMaxRoughness = 0.25;
std::string flatFieldProblem(const float* values, std::uint64_t n, std::uint64_t cols, float mean);

// gain[i] = mean / max(flat[i], 0.001) for n values, where mean is the mean of the flat frame in
// single precision. In place when flat == gain.
void gainFromFlat(const float* flat, float* gain, std::uint64_t n, float mean);

} // namespace mirelo
