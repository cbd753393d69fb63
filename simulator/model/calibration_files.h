#pragma once

// The calibration files of a work directory, in the layout the sensor library reads:
//   gain file (".gn"):    1040-byte header, then 1 or 4 frames of cols x rows unsigned 16-bit
//                         little-endian values, row by row; the first value of a frame is its level.
//   defect file (".dft"): 1040-byte header, then cols x rows bytes, 0 good, non-zero defective.
// The headers are ours (magic, sizes, levels, serial); readers skip them.

#include "model/detector_pattern.h"

#include <string>
#include <vector>

namespace sim {

constexpr std::size_t kCalibrationHeaderSize = 1040;
constexpr const char* kGainFileName = "Gain.gn";
constexpr const char* kDefectFileName = "Defect.dft";

// The levels of the gain frames: {4000} for one frame, {1000, 2000, 4000, 8000} for four.
std::vector<int> gainLevels(int frameCount);

// Writes the gain file made from flat frames of `pattern` at `levels`. False on failure.
bool writeGainFile(const std::string& path, const DetectorPattern& pattern, const std::vector<int>& levels,
                   const std::string& serial);
// Writes the defect file of `pattern`: every defective pixel, and the first pixel, which
// carries the level in the gain frames, marked. False on failure.
bool writeDefectFile(const std::string& path, const DetectorPattern& pattern, const std::string& serial);

} // namespace sim
