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

// Length of the file in bytes; 0 when it does not exist or cannot be opened.
std::uint64_t calibrationFileSize(const std::string& path);

// Frames a gain file of `fileSize` bytes holds for frames of `frameBytes` bytes: 4 or 1.
int gainFrameCount(std::uint64_t fileSize, std::uint64_t frameBytes);

// Reads `frames` frames of cols x rows values from the file into maps[0..frames) and their first
// values into levels; each map becomes mean / max(value, 0.001). `maps` and `levels` must hold
// `frames` entries. False when the file cannot be opened or ends before its last frame.
bool readGainFrames(const std::string& path, std::uint64_t cols, std::uint64_t rows, int frames,
                    std::vector<imgmat>& maps, std::vector<int>& levels);

// gain[i] = mean / max(flat[i], 0.001) for n values, where mean is the mean of the flat frame in
// single precision. In place when flat == gain.
void gainFromFlat(const float* flat, float* gain, std::uint64_t n, float mean);

} // namespace mirelo
