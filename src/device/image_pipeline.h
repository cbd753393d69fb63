#pragma once

// The data source's enhancement pipeline and its operations on ImageAccessor images. The
// operations are the sensor library's image functions (tone, geometry, contrast, denoise,
// regions) applied to the pipeline's images; postProcessImage holds the recipe.
//
// Each operation with an input and an output writes its result into the output; when the output
// has no pixels or another size or type, it first becomes a copy of the input. Input and output
// may be the same object.

#include "device/image_accessor.h"

#include <optional>

class imgmat;
class struClaheParam;
class struAceGammaParam;

struct StretchParams {
    std::int32_t steps;
    double inLow;
    double inHigh;
    double outLow;
    double outHigh;
};

// Replaces the top-left and top-right n × n corner triangles by the mirror images of the inner
// triangles across each square's diagonal. Any type. Returns 1 (the copies' result should one
// fail).
int fillTopCorners(ImageAccessor& image, int n);
// v → ln(max(v, 20)), negated when `negate`. Float only: 1; -1 empty; -2 other type.
int logTransform(const ImageAccessor& in, ImageAccessor& out, bool negate);
// Linear stretch of [min, max] to low … high (defaults 0 … 255 for 8-bit, 0 … 65535 for 16-bit
// and float), clamped, truncated for integers; a flat image becomes high. Types 3, 4, 6: 1;
// -1 empty; -3 other type.
int normalizeRange(const ImageAccessor& in, ImageAccessor& out,
                   std::optional<double> low = std::nullopt, std::optional<double> high = std::nullopt);
// In place: 1 = 90° clockwise, 2 = 180°, 3 = 90° counter-clockwise; other kinds do nothing.
// A quarter turn that finds no memory leaves the image as it was (its size tells).
void rotateImage(ImageAccessor& image, int kind);
// Lookup table averaging `steps` linear ramps whose window moves from the image's own range
// to inLow … inHigh. Types 3 and 4: 1; -1 empty; -3 other type.
int windowStretch(const ImageAccessor& in, ImageAccessor& out, const StretchParams& p);
// The CLAHE of the sensor library with the record's tiles, bins and peak (types 3, 4, 6);
// `betweenBins`: a 16-bit image reads its curves between bin centres (clahe_16U_BetweenBins).
int claheStep(const ImageAccessor& in, ImageAccessor& out, const struClaheParam& record, bool betweenBins = false);
// Ace_Gamma of the sensor library (types 3, 4, 5, 6).
int aceGammaStep(const ImageAccessor& in, ImageAccessor& out, const struAceGammaParam& record);
// Exact (2r + 1) × (2r + 1) median, mirror borders without repeating the edge. Types 3 to 6:
// Median_Blur's result (1 when done); -1 empty; other types 1, untouched.
int medianFilter(const ImageAccessor& in, ImageAccessor& out, int radius);
// MakeMaskByLine of the sensor library (16-bit only; 1 untouched for other types).
int maskByLine(const ImageAccessor& in, ImageAccessor& out, float x1, float y1, float x2, float y2,
               bool side, std::uint16_t fill);

// The pipeline's last two steps in one pass: a 16-bit image back to float and a quarter turn
// clockwise, written straight into `out` (width × height floats, rows of b.height). The same
// values as convertTo(…, 6) followed by rotateImage(…, 1). 1; -1 when `b` is empty or not
// 16-bit.
int rotateClockwiseToFloat(const ImageAccessor& b, float* out);
// The whole pipeline for the sensor sizes 1000 × 1500 and 1300 × 1800; `out` stays empty for any
// other size (the caller then keeps its image). `level` is the enhancement's gain factor.
// False when a step failed (found no memory: on the sensor sizes no step fails otherwise): `out`
// is then empty and the image must not be delivered as if it had been enhanced. `fineTone`: for
// a transfer of more than 8 bits, CLAHE's tone curve keeps the precision of the 16-bit values
// between its 256 bins instead of one step per bin (the image for an 8-bit transfer is the one
// without).
bool postProcessImage(const imgmat& image, imgmat& out, int level, bool fineTone = false);

// Makes `out` a copy of `in` unless it already has its size and type (or is the same image).
bool preparePipelineOutput(const ImageAccessor& in, ImageAccessor& out);
// Gives `out` the size and type of `in` (a fresh buffer, its pixels not yet set) unless it has
// them already or is the same image: for a step that then writes every pixel of `out`.
bool prepareFreshOutput(const ImageAccessor& in, ImageAccessor& out);
// What a step returns when it has no memory for its output (out is then left as it was).
constexpr int kPipelineNoMemory = -4;
