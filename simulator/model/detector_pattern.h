#pragma once

// The response of one physical detector, fixed by its serial number: the dark offset and the
// relative sensitivity of every pixel, and its defective pixels. The virtual detector applies
// it to every frame; kestrix-sensor writes the calibration files from the same pattern, which
// is why the calibration of a work directory corrects its detector.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

enum DefectKind : std::uint8_t {
    kGoodPixel = 0,
    kDeadPixel = 1,      // (almost) no response
    kHotPixel = 2,       // high dark signal and too much gain
    kClusterPixel = 3,   // part of a cluster of weak pixels
    kColumnSegment = 4,  // part of a column segment stuck near the offset
};

struct DetectorPattern {
    int cols = 0;
    int rows = 0;
    std::vector<float> gain;          // relative sensitivity, mean of the good pixels about 1
    std::vector<float> offset;        // dark value in digital numbers
    std::vector<std::uint8_t> defect; // DefectKind per pixel
    double meanGoodGain = 1.0;
    double meanOffset = 0.0;

    std::size_t index(int x, int y) const { return std::size_t(y) * std::size_t(cols) + std::size_t(x); }
};

// The pattern of the detector with this serial at this size; deterministic, computed once per
// process and shared (the first pixel is never defective).
std::shared_ptr<const DetectorPattern> detectorPattern(const std::string& serial, int cols, int rows);

// Read noise of the electronics, digital numbers (standard deviation).
constexpr double kReadNoise = 2.5;

} // namespace sim
