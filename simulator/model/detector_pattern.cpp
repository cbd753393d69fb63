/*
 * Builds the fixed response of a detector from its serial number: a gain and an offset for each
 * pixel, then defects laid over them, then the means. The serial is hashed into the seed of the
 * random numbers, so the same serial and size give the same pattern again. detectorPattern is the
 * entry point; it shares finished patterns through a cache guarded by a mutex, and makePattern
 * does the work on a miss.
 */
#include "model/detector_pattern.h"

#include "model/random.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <mutex>
#include <tuple>

namespace sim {

namespace {

// The draws from rng form one sequence, so adding, removing or reordering one changes what follows
// it, and with it the pattern of existing serials. Calibration files written earlier would then no
// longer match their detector.
std::shared_ptr<DetectorPattern> makePattern(const std::string& serial, int cols, int rows)
{
    auto p = std::make_shared<DetectorPattern>();
    p->cols = cols;
    p->rows = rows;
    const std::size_t n = std::size_t(cols) * std::size_t(rows);
    p->gain.resize(n);
    p->offset.resize(n);
    p->defect.assign(n, kGoodPixel);

    const std::uint64_t seed = hashText(serial);
    Rng rng(seed);

    // Smooth fall-off towards the edges (optics of the scintillator and the fibre plate), with
    // its centre a little off the middle, and a gentle tilt across the panel.
    const double cx = cols * (0.5 + 0.12 * (rng.uniform() - 0.5));
    const double cy = rows * (0.5 + 0.12 * (rng.uniform() - 0.5));
    const double fall = 0.16 + 0.06 * rng.uniform();
    const double tiltX = 0.04 * (rng.uniform() - 0.5);
    const double tiltY = 0.04 * (rng.uniform() - 0.5);

    // Column pattern: one amplifier per 128 columns, plus each column's own deviation.
    std::vector<float> columnGain(static_cast<std::size_t>(cols)), columnOffset(static_cast<std::size_t>(cols));
    // The extra block takes the columns left over after the last full 128: 1300 / 128 + 1 is 11
    // blocks, and column 1299 falls in block 10.
    std::vector<float> blockGain(static_cast<std::size_t>(cols / 128 + 1));
    for (auto& b : blockGain)
        b = 0.010f * rng.normal();
    for (int x = 0; x < cols; ++x) {
        columnGain[std::size_t(x)] = blockGain[std::size_t(x / 128)] + 0.005f * rng.normal();
        columnOffset[std::size_t(x)] = 2.0f * rng.normal();
    }

    // The pixel noise has its own generator, so the number of pixels drawn here does not shift the
    // sequence that places the defects.
    Rng pixelRng(mix64(seed, 0x5049584Cull));
    const double hw = cols / 2.0, hh = rows / 2.0;
    for (int y = 0; y < rows; ++y) {
        const double dy = (y - cy) / hh;
        const double ty = tiltY * (double(y) / rows - 0.5);
        for (int x = 0; x < cols; ++x) {
            const double dx = (x - cx) / hw;
            // With dx and dy both 1 and a fall of 0.16, the first factor is 1 - 0.16 * 0.5 * 2 =
            // 0.84.
            const double smooth = (1.0 - fall * 0.5 * (dx * dx + dy * dy)) * (1.0 + tiltX * (double(x) / cols - 0.5) + ty);
            const std::size_t i = p->index(x, y);
            p->gain[i] = float(smooth * (1.0 + columnGain[std::size_t(x)]) * (1.0 + 0.010 * pixelRng.normal()));
            p->offset[i] = 60.0f + columnOffset[std::size_t(x)] + 1.5f * pixelRng.normal();
        }
    }

    // Changes the gain and offset already stored, so it must run after the loop above. The first
    // defect to claim a pixel keeps it; a second call returns before drawing a number or scaling
    // the gain again. Positions outside the panel are ignored, which lets clusters overlap the
    // edge.
    auto mark = [&](int x, int y, DefectKind kind) {
        if (x < 0 || y < 0 || x >= cols || y >= rows || (x == 0 && y == 0))
            return;
        const std::size_t i = p->index(x, y);
        if (p->defect[i] != kGoodPixel)
            return;
        p->defect[i] = kind;
        switch (kind) {
        case kDeadPixel: p->gain[i] *= float(0.08 * rng.uniform()); break;
        case kHotPixel:
            p->gain[i] *= float(1.4 + 0.8 * rng.uniform());
            p->offset[i] += float(300.0 + 900.0 * rng.uniform());
            break;
        case kClusterPixel: p->gain[i] *= float(0.10 + 0.25 * rng.uniform()); break;
        case kColumnSegment: p->gain[i] = 0.0f; p->offset[i] += 30.0f; break;
        default: break;
        }
    };

    // Isolated defects, about 1.2 per 10000 pixels; a quarter of them hot.
    const int singles = int(double(n) * 1.2e-4);
    // At 1300 x 1800 this is 280 tries; a pixel hit twice counts once, so fewer defects may
    // result.
    for (int k = 0; k < singles; ++k) {
        const int x = int(rng.below(std::uint32_t(cols)));
        const int y = int(rng.below(std::uint32_t(rows)));
        mark(x, y, rng.uniform() < 0.25 ? kHotPixel : kDeadPixel);
    }
    // Three to six clusters of weak pixels with ragged edges, 3 to 8 pixels across.
    const int clusters = 3 + int(rng.below(4));
    for (int k = 0; k < clusters; ++k) {
        const int x0 = 8 + int(rng.below(std::uint32_t(cols - 16)));
        const int y0 = 8 + int(rng.below(std::uint32_t(rows - 16)));
        const double r = 1.5 + 2.5 * rng.uniform();
        // The radius is at most 4 and its ragged factor at most 1.25, so a reach of 5 pixels holds
        // the whole cluster.
        for (int dy = -5; dy <= 5; ++dy)
            for (int dx = -5; dx <= 5; ++dx) {
                const double d = std::sqrt(double(dx * dx + dy * dy));
                // The edge noise is hashed from the cluster number and the position instead of
                // drawn from rng. Both shifted coordinates lie between 3 and 13, below 32, so no
                // two positions share a hash input.
                if (d <= r * (0.75 + 0.5 * unitFromBits(mix64(seed, std::uint64_t(k), std::uint64_t((dy + 8) * 32 + dx + 8)))))
                    mark(x0 + dx, y0 + dy, kClusterPixel);
            }
    }
    // One column segment stuck near the offset, 150 to 450 rows long.
    {
        const int x = cols / 10 + int(rng.below(std::uint32_t(cols * 8 / 10)));
        const int length = 150 + int(rng.below(301));
        // On a panel shorter than the segment the bound becomes 1, the segment starts at row 0 and
        // the loop stops at the last row.
        const int y0 = int(rng.below(std::uint32_t(std::max(1, rows - length))));
        for (int y = y0; y < y0 + length && y < rows; ++y)
            mark(x, y, kColumnSegment);
    }

    // The mean gain leaves out the defects, while the mean offset covers the full panel, hot
    // pixels included.
    double sumGain = 0.0, sumOffset = 0.0;
    std::size_t good = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sumOffset += p->offset[i];
        if (p->defect[i] == kGoodPixel) {
            sumGain += p->gain[i];
            ++good;
        }
    }
    p->meanGoodGain = good ? sumGain / double(good) : 1.0;
    p->meanOffset = sumOffset / double(n);
    return p;
}

} // namespace

std::shared_ptr<const DetectorPattern> detectorPattern(const std::string& serial, int cols, int rows)
{
    static std::mutex mutex;
    static std::map<std::tuple<std::string, int, int>, std::shared_ptr<const DetectorPattern>> cache;
    // Held during the build too, so a second thread asking for the same pattern waits for it and
    // does not compute it again.
    std::lock_guard<std::mutex> lock(mutex);
    // A pattern is 9 bytes per pixel: keep only those still in use, plus the newest.
    for (auto it = cache.begin(); it != cache.end();)
        it = it->second.use_count() == 1 ? cache.erase(it) : std::next(it);
    // The sweep comes before this lookup, so a pattern that only the cache holds is dropped and
    // rebuilt even when it is the one asked for. Callers that need it repeatedly should keep the
    // pointer.
    auto& slot = cache[std::make_tuple(serial, cols, rows)];
    if (!slot)
        slot = makePattern(serial, cols, rows);
    return slot;
}

} // namespace sim
