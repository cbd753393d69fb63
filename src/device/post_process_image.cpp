// The data source's enhancement of every sensor image: log scale, stretch, CLAHE, gamma,
// median, and the blanked corners, as one fixed sequence whose only setting is the level.

#include "device/image_pipeline.h"

#include "fpdsys/sensor_products.h"
#include "mirelo/imgmat.h"
#include "mirelo/params.h"

#include <algorithm>
#include <new>

namespace {

struct SensorGeometry {
    int corner;            // side of the corner squares filled before and masked after
    float maskFar;         // the second mask line ends on this row of the rotated image
};

bool geometryFor(std::uint64_t cols, std::uint64_t rows, SensorGeometry& g)
{
    if (cols == std::uint64_t(kSmallSensor.cols) && rows == std::uint64_t(kSmallSensor.rows)) {
        g = {211, 788};
        return true;
    }
    if (cols == std::uint64_t(kLargeSensor.cols) && rows == std::uint64_t(kLargeSensor.rows)) {
        g = {281, 1018};
        return true;
    }
    return false;
}

} // namespace

bool postProcessImage(const imgmat& image, imgmat& out, int level, bool fineTone)
{
    SensorGeometry g{};
    if (!image.data || !geometryFor(image.cols, image.rows, g))
        return true;
    const int cols = int(image.cols), rows = int(image.rows);

    // Every step's result is checked: the first one that fails (on these sizes only for want
    // of memory) ends the pipeline, as the later ones would run on nothing, and the caller
    // learns of it.
    //
    // The logarithm reads the caller's image (a view of it, never written) into the pipeline's
    // first image, so the input is not copied first; the corners are filled after it, which
    // gives the pixels of filling them before, as the logarithm takes each pixel on its own and
    // the fill only copies pixels.
    ImageAccessor input, a, b;
    input.type = 6;
    input.width = cols;
    input.height = rows;
    input.stride = cols * int(sizeof(float));
    input.pixels = reinterpret_cast<std::uint8_t*>(const_cast<float*>(image.data));
    if (logTransform(input, a, true) != 1 || fillTopCorners(a, g.corner) != 1 ||
        normalizeRange(a, a, 0.0, 65535.0) != 1 || a.convertTo(a, 4) != 1)
        return false;
    rotateImage(a, 3); // now rows wide, cols high
    if (a.width != rows || a.height != cols)
        return false;
    if (windowStretch(a, b, {10, 10000, 65535, 0, 65535}) != 1 || b.empty())
        return false;

    struClaheParam clahe;
    clahe.widthBlockNum = 3;
    clahe.heightBlockNum = 2;
    clahe.histBin = 256;
    clahe.peak = 754;
    if (claheStep(b, b, clahe, fineTone) != 1)
        return false;

    struAceGammaParam ace;
    ace.param1 = 10;
    ace.param2 = float(level);
    ace.param3 = 1.5f;
    ace.param4 = 0.8f;
    // The enhancement and the median each read rows around the ones they write, so in place
    // each would first copy its input: they go from one image to the other instead (the
    // turned image in `a` is no longer needed and has b's size and type).
    if (aceGammaStep(b, a, ace) != 1 || medianFilter(a, b, 2) != 1)
        return false;

    // The corners filled above now lie on the left edge of the rotated image.
    const float n = float(g.corner);
    if (maskByLine(b, b, 0, n, n, 0, true, 0) != 1 ||
        maskByLine(b, b, 0, g.maskFar, n, float(cols - 1), false, 0) != 1)
        return false;

    try {
        imgmat result(std::uint64_t(cols), std::uint64_t(rows), 1);
        if (rotateClockwiseToFloat(b, result.data) != 1)
            return false;
        out = std::move(result);
    } catch (const std::bad_alloc&) {
        return false; // out stays empty
    }
    return true;
}
