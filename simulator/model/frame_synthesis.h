#pragma once

// One exposure of the virtual detector: the phantom at a dose, X-ray quantum noise, the light
// spread of the scintillator, the detector's offset, gain and defects, read noise, 16-bit
// digitisation.

#include "model/dental_phantom.h"
#include "model/detector_pattern.h"

#include <cstdint>
#include <vector>

namespace sim {

// Absorbed X-ray photons per pixel per µGy at the sensor, without object.
constexpr double kPhotonsPerUGy = 725.0;

// Fills `frame` (pattern.cols x pattern.rows values) with one exposure of `doseUGy` through
// `phantom` (same size). Deterministic for `noiseSeed`.
void synthesizeFrame(const Phantom& phantom, const DetectorPattern& pattern, double doseUGy,
                     std::uint64_t noiseSeed, std::vector<std::uint16_t>& frame);

// The mean of many flat exposures, without noise, scaled so that the frame's mean is `level`:
// what a calibration at that level records. Its first value is set to `level` exactly.
void flatFieldFrame(const DetectorPattern& pattern, double level, std::vector<std::uint16_t>& frame);

// The dose (µGy, no object) that gives a flat frame of mean `level`.
double doseForLevel(const DetectorPattern& pattern, double level);

} // namespace sim
