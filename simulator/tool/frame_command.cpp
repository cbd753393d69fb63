// kestrix-sensor frame: the frame the virtual detector of a work directory would deliver,
// computed here without a detector instance (same phantom, pattern and noise).

#include "tool/commands.h"

#include "model/dental_phantom.h"
#include "model/device_settings.h"
#include "model/frame_synthesis.h"
#include "model/product.h"
#include "model/radiograph_view.h"
#include "model/random.h"
#include "platform/platform.h"

#include <cstdio>
#include <fstream>

// Runs in a fixed order: stored settings, command-line overrides, then pattern, phantom, noise and
// output. A failure at any stage returns 1.
int runFrame(const std::vector<std::string>& args)
{
    CommandLine cl;
    // When parsing succeeds but the positional arguments do not fit, cl.error may be empty, so the
    // message below has a fallback text.
    if (!cl.parse(args, {"--dose", "--seed", "--frame"}, {}) || cl.positional.empty() ||
        cl.extraPositionals.size() != 1) {
        std::fprintf(stderr, "kestrix-sensor frame: %s\nusage: kestrix-sensor frame DIR OUT [--dose UGY] [--seed N] "
                             "[--frame K]\n",
                     cl.error.empty() ? "a work directory and an output file are needed" : cl.error.c_str());
        return 1;
    }
    const std::string dir = cl.positional, out = cl.extraPositionals[0];
    const sim::Product* product = nullptr;
    const int rc = sim::readProductConfig(dir + platform::pathSeparator() + "config.ini", product);
    if (rc != 0) {
        std::fprintf(stderr, "kestrix-sensor frame: %s/config.ini %s\n", dir.c_str(),
                     rc == 13 ? "does not exist" : "names no known product");
        return 1;
    }
    std::string problems;
    sim::DeviceSettings s = sim::loadDeviceSettings(dir, &problems);
    std::fputs(problems.c_str(), stderr);
    long long seed = (long long)s.seed, frame = 1;
    if (!optionNumber(cl, "--dose", 0.0, 5000.0, s.doseUGy) || !optionInteger(cl, "--seed", 0, (1ll << 62), seed) ||
        !optionInteger(cl, "--frame", 1, 1 << 30, frame))
        return 1;
    s.seed = (unsigned long long)seed;

    // The pattern depends on the serial and the picture size, not on the seed, so another --seed
    // still shows the same detector.
    const std::string serial = s.serial.empty() ? sim::defaultSerial(product->number) : s.serial;
    const auto pattern = sim::detectorPattern(serial, product->cols, product->rows);
    sim::PhantomOptions po;
    po.cols = product->cols;
    po.rows = product->rows;
    po.pitchMm = product->pitchMm;
    // The phantom takes the bare seed, while synthesizeFrame gets the seed mixed with the frame
    // number: --frame 2 keeps the anatomy of frame 1 and changes only what is drawn from the mixed
    // seed.
    po.seed = s.seed;
    po.restoration = s.restoration;
    po.flat = s.phantom == sim::PhantomKind::Flat;
    po.aperture = !s.clean;
    const auto phantom = sim::dentalPhantom(po);
    std::vector<std::uint16_t> pixels;
    sim::synthesizeFrame(*phantom, *pattern, s.doseUGy, sim::mix64(s.seed, std::uint64_t(frame)), pixels,
                         sim::pixelQuanta(s.tubeKV, product->pitchMm, s.clean));

    bool ok = false;
    // The length test keeps size() - 4 from wrapping below zero. The comparison is case-sensitive,
    // so "a.PGM" is written raw.
    if (out.size() > 4 && out.compare(out.size() - 4, 4, ".pgm") == 0) {
        ok = sim::writePgm(out, sim::radiographView(pixels, pattern->meanOffset), product->cols, product->rows);
    } else {
        std::ofstream f(out, std::ios::binary | std::ios::trunc);
        for (std::uint16_t v : pixels) {
            // Low byte first whatever the host's byte order: 0x1234 is stored as 34 12, with no
            // header before the pixels.
            const char b[2] = {char(v & 0xFF), char(v >> 8)};
            f.write(b, 2);
        }
        // Flushing before the test brings out errors still held in the buffer; a failed open or
        // write also leaves the stream false here.
        ok = bool(f.flush());
    }
    if (!ok) {
        std::fprintf(stderr, "kestrix-sensor frame: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s: %d x %d, dose %g uGy, seed %llu, frame %lld\n", out.c_str(), product->cols, product->rows,
                s.doseUGy, s.seed, frame);
    return 0;
}
