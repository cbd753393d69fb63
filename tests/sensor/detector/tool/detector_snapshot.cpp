// detector-snapshot: takes one X-ray from a detector through the sensor library's session
// (CQuorvane), with its gain and defect correction, and saves it as an 8-bit PNG in the way a
// radiograph is looked at: attenuation bright, on a logarithmic scale, windowed between the
// 0.5th and 99.5th percentile.
//
//   detector-snapshot WORKDIR OUT.png [--scale N] [--raw] [--delay MS] [--mode 6|7] [--threshold I]
//
// WORKDIR is a detector work directory (for the virtual detector: made by "kestrix-sensor
// init"). --scale N shrinks the picture N times; --raw saves the frame before correction.
// The exposure arrives by itself (the virtual detector's automatic shot) or through
// "kestrix-sensor expose WORKDIR" from another shell.

#include "mirelo/imgmat.h"
#include "mirelo/quorvane.h"

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Exposes the raw frame the session received, for --raw.
class Session : public CQuorvane {
public:
    using CQuorvane::CQuorvane;
    const imgmat& received() const { return image; }
};

int usage()
{
    std::fprintf(stderr, "usage: detector-snapshot WORKDIR OUT.png [--scale N] [--raw] [--delay MS] "
                         "[--mode 6|7] [--threshold I]\n");
    return 2;
}

FIBITMAP* radiograph(const imgmat& image)
{
    const std::uint64_t n = image.cols * image.rows;
    std::vector<float> attenuation(n);
    for (std::uint64_t i = 0; i < n; ++i)
        attenuation[i] = -std::log(std::max(image.data[i], 1.0f));
    std::vector<float> sorted(attenuation);
    const auto at = [&](double q) {
        auto it = sorted.begin() + std::ptrdiff_t(q * double(n - 1));
        std::nth_element(sorted.begin(), it, sorted.end());
        return *it;
    };
    const float lo = at(0.005), hi = at(0.995);
    const float scale = hi > lo ? 255.0f / (hi - lo) : 0.0f;
    FIBITMAP* bitmap = FreeImage_Allocate(int(image.cols), int(image.rows), 8);
    if (!bitmap)
        return nullptr;
    RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    for (int g = 0; g < 256; ++g)
        palette[g].rgbRed = palette[g].rgbGreen = palette[g].rgbBlue = BYTE(g);
    for (std::uint64_t y = 0; y < image.rows; ++y) {
        // FreeImage counts scan lines from the bottom; the first row goes on top.
        BYTE* line = FreeImage_GetScanLine(bitmap, int(image.rows - 1 - y));
        for (std::uint64_t x = 0; x < image.cols; ++x) {
            const float v = (attenuation[y * image.cols + x] - lo) * scale;
            line[x] = BYTE(std::clamp(v, 0.0f, 255.0f));
        }
    }
    return bitmap;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string workDir = argv[1], outFile = argv[2];
    int scale = 1, delay = 1000, mode = 6, threshold = 2;
    bool raw = false;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() { return i + 1 < argc ? std::atoi(argv[++i]) : -1; };
        if (a == "--scale")
            scale = value();
        else if (a == "--raw")
            raw = true;
        else if (a == "--delay")
            delay = value();
        else if (a == "--mode")
            mode = value();
        else if (a == "--threshold")
            threshold = value();
        else
            return usage();
    }
    if (scale < 1)
        return usage();

    Session session(workDir.c_str());
    int r = session.Initialize();
    if (r == 0)
        r = session.Connect();
    if (r != 0) {
        std::fprintf(stderr, "detector-snapshot: the detector of %s did not connect (code %d)\n",
                     workDir.c_str(), r);
        session.Deinit();
        return 1;
    }
    session.ResetUserStop();
    session.SetEndSign(0);
    session.SetProgressBar(0);
    imgmat image;
    r = session.AcqImageEx(image, delay, mode, threshold);
    if (!image.data) {
        std::fprintf(stderr, "detector-snapshot: no image (code %d)\n", r);
        session.Deinit();
        return 1;
    }
    if (r != 0)
        std::fprintf(stderr, "detector-snapshot: acquisition reported code %d; saving the image\n", r);
    if (raw)
        image = session.received();
    session.Deinit();

    FreeImage_Initialise(FALSE);
    FIBITMAP* bitmap = radiograph(image);
    if (bitmap && scale > 1) {
        FIBITMAP* small = FreeImage_Rescale(bitmap, int(image.cols) / scale, int(image.rows) / scale, FILTER_BOX);
        FreeImage_Unload(bitmap);
        bitmap = small;
    }
    const bool saved = bitmap && FreeImage_Save(FIF_PNG, bitmap, outFile.c_str(), PNG_Z_BEST_COMPRESSION);
    if (bitmap)
        FreeImage_Unload(bitmap);
    FreeImage_DeInitialise();
    if (!saved) {
        std::fprintf(stderr, "detector-snapshot: cannot write %s\n", outFile.c_str());
        return 1;
    }
    std::fprintf(stderr, "detector-snapshot: %llu x %llu frame saved as %s\n",
                 (unsigned long long)image.cols, (unsigned long long)image.rows, outFile.c_str());
    return 0;
}
