#pragma once

// One exposure of the virtual detector: the phantom at a dose, X-ray quantum noise, the light
// spread of the scintillator, the detector's offset, gain and defects, read noise, 16-bit
// digitisation.

#include "model/dental_phantom.h"
#include "model/detector_pattern.h"
#include "model/quanta.h"

#include <cstdint>
#include <vector>

namespace sim {

// Fills `frame` (pattern.cols x pattern.rows values) with one exposure of `doseUGy` through
// `phantom` (same size), `beam` giving the quanta per pixel and µGy. Deterministic for `noiseSeed`.
void synthesizeFrame(const Phantom& phantom, const DetectorPattern& pattern, double doseUGy,
                     std::uint64_t noiseSeed, std::vector<std::uint16_t>& frame, const Quanta& beam);

// The scintillator's light spread: the taps of its kernel (centre, ±1, ±2 pixels), applied
// along rows and columns.
extern const float kLightSpreadTaps[3];

// The mean of many flat exposures, without noise, scaled so that the frame's mean is `level`:
// what a calibration at that level records. Its first value is set to `level` exactly.
void flatFieldFrame(const DetectorPattern& pattern, double level, std::vector<std::uint16_t>& frame);

// The dose (µGy, no object) that gives a flat frame of mean `level`.
double doseForLevel(const DetectorPattern& pattern, double level);

} // namespace sim
