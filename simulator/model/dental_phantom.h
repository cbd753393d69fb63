#pragma once

// The object in front of the virtual detector: a periapical view of the left lower jaw
// (canine, two premolars, the first molar) in soft tissue. For every pixel it gives the
// fraction of the X-rays that reach the sensor (Beer-Lambert over the path lengths through
// enamel, dentin, pulp, periodontal ligament, lamina dura, cortical and trabecular bone, the
// mandibular canal, soft tissue and an optional metal filling).
//
// Like the embossed dot in one corner of a real sensor's active face, the phantom carries an
// orientation mark: a small dense disc in the corner of the first column and the last row read
// out (the top left corner of the picture a TWAIN application receives, where the last row read
// out is the top line). The flat phantom has none.

#include <cstdint>
#include <memory>
#include <vector>

namespace sim {

// The orientation mark: diameter, distance of its centre from the two edges, and the thickness
// of metal it stands for (transmission about 0.09).
constexpr double kOrientationMarkDiameterMm = 2.0;
constexpr double kOrientationMarkInsetMm = 3.0;
constexpr double kOrientationMarkThicknessMm = 0.8;

struct PhantomOptions {
    int cols = 0;
    int rows = 0;
    double pitchMm = 0.02;
    std::uint64_t seed = 1;   // varies the bone texture and the soft tissue
    bool restoration = true;  // a metal filling in the first molar
    bool flat = false;        // no object: every pixel 1
    // The pixel's aperture: each pixel's transmission is the mean over its area (Simpson's rule
    // on a half-pixel lattice: the centre 2/3, each corner 1/12); false: sampled at the pixel's
    // centre, with the orientation mark's edge one pixel soft (the clean setting).
    bool aperture = true;
};

struct Phantom {
    int cols = 0;
    int rows = 0;
    std::vector<float> transmission; // 0 to 1 per pixel, row by row
};

// The path lengths (mm) of the ray through pixel (x, y) (pixel coordinates, may be fractional)
// in each material: the phantom's own truth, from which image-quality figures take their
// regions. The orientation mark is not included.
struct MaterialPaths {
    double enamel = 0, dentin = 0, pulp = 0, bone = 0, soft = 0, metal = 0;
};
MaterialPaths phantomMaterials(const PhantomOptions& options, double x, double y);
// The transmission of such a ray (Beer-Lambert with the phantom's attenuation coefficients).
double transmissionOf(const MaterialPaths& paths);

// The floor of the filling, a sharp edge between metal (above, lower rows) and dentin: at pixel
// column x in the middle half of the filling, its row y (fractional) and its slope dy/dx. False
// for other columns and for phantoms without a filling.
bool fillingFloor(const PhantomOptions& options, double x, double& y, double& slope);

// Builds the phantom (a few hundred milliseconds at 1300 x 1800, on up to four threads);
// shared and cached per options while in use.
std::shared_ptr<const Phantom> dentalPhantom(const PhantomOptions& options);

} // namespace sim
