#pragma once

// The object in front of the virtual detector: a periapical view of the left lower jaw
// (canine, two premolars, the first molar) in soft tissue. For every pixel it gives the
// fraction of the X-rays that reach the sensor (Beer-Lambert over the path lengths through
// enamel, dentin, pulp, periodontal ligament, lamina dura, cortical and trabecular bone, the
// mandibular canal, soft tissue and an optional metal filling).

#include <cstdint>
#include <memory>
#include <vector>

namespace sim {

struct PhantomOptions {
    int cols = 0;
    int rows = 0;
    double pitchMm = 0.02;
    std::uint64_t seed = 1;   // varies the bone texture and the soft tissue
    bool restoration = true;  // a metal filling in the first molar
    bool flat = false;        // no object: every pixel 1
};

struct Phantom {
    int cols = 0;
    int rows = 0;
    std::vector<float> transmission; // 0 to 1 per pixel, row by row
};

// Builds the phantom (a few hundred milliseconds at 1300 x 1800, on up to four threads);
// shared and cached per options while in use.
std::shared_ptr<const Phantom> dentalPhantom(const PhantomOptions& options);

} // namespace sim
