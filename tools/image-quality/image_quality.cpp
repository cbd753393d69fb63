/*
 * Takes two dental and two flat exposures from the virtual sensor, replays each at the requested
 * levels, and turns the pairs into figures of contrast, noise, clipping and sharpness; a second
 * path computes sharpness and noise from the sensor's physics for comparison. The first picture
 * delivered fixes the size, from which the phantom's known geometry gives the region map and the
 * samples across the filling's floor that every later step reads. The two exposures of a pair are
 * averaged for signal and subtracted for noise, which cancels whatever structure they share. The
 * model takes its mean gain from that same preparation, so a measurement should come before it;
 * until then it works with a gain of 1.
 */
#include "image_quality.h"

#include "device/scanner_kestrix.h"
#include "device/work_directory_files.h"
#include "mirelo/imgmat.h"
#include "model/dental_phantom.h"
#include "model/detector_pattern.h"
#include "model/device_settings.h"
#include "model/frame_synthesis.h"
#include "model/parallel_rows.h"
#include "model/product.h"
#include "model/quanta.h"
#include "platform/platform.h"
#include "twain/twain.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <map>
#include <unordered_set>

namespace iq {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The scanner with its 16-bit grey transfer in the float image's row order (the transfer's top
// line is the image's last row).
class TransferScanner : public CScanner_Kestrix {
public:
    // Reads the whole prepared picture in one call and turns it upside down; false on an empty
    // picture or a short read, so the callers never see a partly filled image.
    bool words(std::vector<float>& image, int& cols, int& rows)
    {
        const std::uint32_t bytesPerLine = transferLineBytes();
        rows = preparedHeight();
        // Two bytes to a pixel: this holds only while the scanner is set to 16-bit grey, as
        // measure() does before the first exposure.
        cols = int(bytesPerLine / 2);
        std::vector<unsigned char> bytes(std::size_t(bytesPerLine) * std::size_t(rows));
        std::uint32_t written = 0;
        if (bytes.empty() || !readLines(bytes.data(), std::uint32_t(bytes.size()), written) || written != bytes.size())
            return false;
        image.resize(std::size_t(cols) * std::size_t(rows));
        for (int line = 0; line < rows; ++line) {
            const unsigned char* in = bytes.data() + std::size_t(line) * bytesPerLine;
            float* out = image.data() + std::size_t(rows - 1 - line) * std::size_t(cols);
            // The low byte comes first: 0x34 followed by 0x12 gives 0x1234, or 4660. A float holds
            // every 16-bit value exactly.
            for (int x = 0; x < cols; ++x)
                out[x] = float(in[2 * x] | in[2 * x + 1] << 8);
        }
        return true;
    }
};

// The values index the stats array in figures(), which has six places; a further region needs a
// larger array there.
enum Region : std::uint8_t { kNone, kEnamel, kDentin, kPulp, kBone, kSoft };

// The light spread's response at f cycles per pixel.
double lightSpread(double f)
{
    // The taps are symmetric, so the transform is real: the centre tap once, and the taps one and
    // two pixels away as cosines, each counted for both sides.
    const float* t = sim::kLightSpreadTaps;
    return t[0] + 2.0 * t[1] * std::cos(2.0 * kPi * f) + 2.0 * t[2] * std::cos(4.0 * kPi * f);
}

double sinc(double f) { return f == 0.0 ? 1.0 : std::sin(kPi * f) / (kPi * f); }

// Finds the first fall through 0.5 by linear interpolation: 0.6 at x = 5 and 0.4 at x = 6 give
// 5.5. A curve that never falls through it gives 0.
double crossingAtHalf(const Curve& c)
{
    for (std::size_t k = 1; k < c.y.size(); ++k)
        if (c.y[k - 1] >= 0.5 && c.y[k] < 0.5)
            return c.x[k - 1] + (c.x[k] - c.x[k - 1]) * (c.y[k - 1] - 0.5) / (c.y[k - 1] - c.y[k]);
    return 0.0;
}

// In-place radix-2 FFT (n a power of two).
void fft(std::vector<std::complex<double>>& a)
{
    const std::size_t n = a.size();
    // Bit-reversal order: j counts along with i but carries from the top bit down, so for n = 8
    // the indices 1, 2, 3 pair with 4, 2, 6.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Swapping only when i < j exchanges each pair once; a second swap would undo the first.
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Butterflies join neighbouring transforms of half the length, doubling until one spans the
    // whole array. Nothing is scaled, so the power spectrum divides by the length itself.
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w(std::cos(-2.0 * kPi / double(len)), std::sin(-2.0 * kPi / double(len)));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk(1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

struct Frames {
    std::vector<float> a, b; // two exposures, delivered at one level
};

} // namespace

// The settings are read once by the constructor; the phantom, pattern means, regions and edge
// samples follow from them and from the picture's size, and are filled by prepareTruth().
struct Measurement::Impl {
    std::string workDirectory;
    sim::DeviceSettings settings;
    sim::PhantomOptions phantom;
    // These starting values stand until the first picture arrives; model() divides by the gain, so
    // it must not start at 0.
    double meanOffset = 0.0, meanGain = 1.0;
    int cols = 0, rows = 0;
    std::vector<std::uint8_t> regions;   // Region per pixel, eroded
    std::vector<std::uint8_t> toothBone; // 1: tooth or bone (not metal, not the mark)
    struct EdgeSample {
        std::size_t index;
        double distance;   // pixels across the floor, metal < 0
        int column;
        double background; // the dentin side's transmission (beyond the floor: the floor's)
    };
    // Samples of one column lie next to each other, since edgeSpread() finds a column's end by the
    // change of column number.
    std::vector<EdgeSample> edge;

    void prepareTruth(int c, int r);
    bool acquire(TransferScanner& scanner, const std::vector<int>& levels, std::map<int, std::vector<float>>& out,
                 std::string& error);
    void figures(int level, const Frames& dental, const Frames& flat, const Frames& level0, LevelFigures& f) const;
    std::vector<double> edgeSpread(const Frames& frames, bool background) const;
};

Measurement::Measurement(const std::string& workDirectory) : impl_(std::make_unique<Impl>())
{
    impl_->workDirectory = workDirectory;
    impl_->settings = sim::loadDeviceSettings(workDirectory);
}

// Defined here, where Impl is a complete type, because the unique_ptr has to delete it.
Measurement::~Measurement() = default;

void Measurement::Impl::prepareTruth(int c, int r)
{
    // The settings do not change after construction, so an unchanged size means an unchanged truth
    // and the later exposures skip this work.
    if (c == cols && r == rows)
        return;
    cols = c;
    rows = r;
    phantom = sim::PhantomOptions{};
    phantom.cols = cols;
    phantom.rows = rows;
    phantom.seed = settings.seed;
    phantom.restoration = settings.restoration;
    // Without a serial in the settings, the default is chosen by width: 1000 columns take 111, any
    // other width 146. The serial decides the pattern, and with it the offset that figures()
    // subtracts.
    const std::string serial =
        settings.serial.empty() ? sim::defaultSerial(cols == 1000 ? 111 : 146) : settings.serial;
    const auto pattern = sim::detectorPattern(serial, cols, rows);
    meanOffset = pattern->meanOffset;
    meanGain = pattern->meanGoodGain;

    const std::size_t n = std::size_t(cols) * std::size_t(rows);
    std::vector<std::uint8_t> label(n, kNone);
    toothBone.assign(n, 0);
    const double pitch = phantom.pitchMm;
    // The mark is measured from the last row because that row is the top of the delivered picture.
    const double markX = sim::kOrientationMarkInsetMm / pitch, markY = (rows - 1) - sim::kOrientationMarkInsetMm / pitch;
    // Four pixels more than the mark's radius keep its blurred rim out too: a 2 mm disc at 0.02 mm
    // a pixel is left out to 54 pixels.
    const double markR = sim::kOrientationMarkDiameterMm / 2.0 / pitch + 4.0;
    // The row ranges are worked on in parallel, so each one may write only to its own pixels.
    // Bytes allow that; a vector<bool> would not, as neighbours share storage there.
    sim::parallelRows(rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < cols; ++x) {
                const std::size_t i = std::size_t(y) * std::size_t(cols) + std::size_t(x);
                // Skipped pixels, here and under metal, keep kNone and 0, and so count neither for
                // contrast nor for clipping.
                if (std::hypot(x - markX, y - markY) < markR)
                    continue;
                const sim::MaterialPaths m = sim::phantomMaterials(phantom, x, y);
                if (m.metal > 0.0)
                    continue;
                const double tooth = m.enamel + m.dentin + m.pulp;
                // Wider than the labels below: a pixel with 0.7 of enamel over 4 of dentin fits no
                // region, but still counts for clipping.
                toothBone[i] = tooth >= 0.5 || m.bone >= 0.5;
                const bool noBone = m.bone < 0.01;
                // Each label asks for a long path through its own material and next to nothing of
                // the others that would shift its grey level; mixed pixels stay kNone.
                if (m.enamel >= 1.0 && m.dentin < 0.01 && m.pulp < 0.01 && noBone)
                    label[i] = kEnamel;
                else if (m.dentin >= 3.0 && m.enamel < 0.5 && m.pulp < 0.01 && noBone)
                    label[i] = kDentin;
                else if (m.pulp >= 1.0 && m.enamel < 0.01 && noBone)
                    label[i] = kPulp;
                else if (m.bone >= 2.0 && tooth < 0.01)
                    label[i] = kBone;
                else if (noBone && tooth < 0.01)
                    label[i] = kSoft;
            }
    });
    // Away from every border of a region by three pixels: the light spread and the aperture
    // reach two.
    regions.assign(n, kNone);
    const int d = 3;
    // The outermost three pixels stay kNone, which also keeps the neighbours tested below inside
    // the picture.
    for (int y = d; y < rows - d; ++y)
        for (int x = d; x < cols - d; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(cols) + std::size_t(x);
            const std::uint8_t l = label[i];
            if (l == kNone)
                continue;
            bool same = true;
            // Compares nine points, the centre, corners and side middles of a 7 by 7 square,
            // rather than all 49 pixels.
            for (int dy = -d; dy <= d && same; dy += d)
                for (int dx = -d; dx <= d && same; dx += d)
                    same = label[i + std::size_t(dy * cols + dx)] == l;
            if (same)
                regions[i] = l;
        }

    edge.clear();
    for (int x = 0; x < cols; ++x) {
        double yf = 0.0, slope = 0.0;
        if (!sim::fillingFloor(phantom, x, yf, slope))
            continue;
        // Turns a distance along the column into one at right angles to the floor: at a slope of
        // 1, ten rows are 7.07 pixels.
        const double across = 1.0 / std::sqrt(1.0 + slope * slope);
        // The first row below the floor: yf = 100.3 gives 101, and so does 100.0 + 0.5.
        const int first = int(std::floor(yf)) + 1;
        // The 24 rows on each side must reach the plateaus 12 to 20 pixels away even where the
        // floor slopes; a column whose window would leave the picture is dropped whole.
        if (first - 24 < 0 || first + 24 >= rows)
            continue;
        // Metal rows have no dentin transmission of their own, so they take that of the first row
        // below the floor.
        const double floorBackground = sim::transmissionOf(sim::phantomMaterials(phantom, x, first));
        for (int y = first - 24; y <= first + 24; ++y)
            edge.push_back({std::size_t(y) * std::size_t(cols) + std::size_t(x), (y - yf) * across, x,
                            y < first ? floorBackground : sim::transmissionOf(sim::phantomMaterials(phantom, x, y))});
    }
}

// Acquires one exposure at level 0 with "Save Raw?" on, then replays it offline at each level.
bool Measurement::Impl::acquire(TransferScanner& scanner, const std::vector<int>& levels,
                                std::map<int, std::vector<float>>& out, std::string& error)
{
    int c = 0, r = 0;
    scanner.setOfflineTest(false);
    scanner.setSaveRaw(true);
    scanner.setPostProcessLevel(0);
    if (!scanner.acquireFrame()) {
        error = "acquisition failed: " + std::to_string(scanner.lastError());
        return false;
    }
    std::vector<float> image;
    if (!scanner.words(image, c, r)) {
        error = "the transfer failed";
        return false;
    }
    // The size is known only from a delivered picture, so the truth is prepared here and not
    // before the exposure.
    prepareTruth(c, r);
    // Level 0 is kept even when the caller did not ask for it, because the halo of every other
    // level is measured against it.
    out[0] = image;
    scanner.setOfflineTest(true);
    // All levels of one call come from the same exposure, so differences between them are the
    // processing's and not fresh noise.
    for (const int level : levels) {
        if (level == 0)
            continue;
        scanner.setPostProcessLevel(level);
        if (!scanner.acquireFrame() || !scanner.words(out[level], c, r)) {
            error = "offline replay at level " + std::to_string(level) + " failed: " + std::to_string(scanner.lastError());
            return false;
        }
    }
    scanner.setOfflineTest(false);
    return true;
}

// Fills `figures` in the order of `levels`. On failure it returns false with `error` set and
// leaves `figures` as it was.
bool Measurement::measure(double doseUGy, const std::vector<int>& levels, std::vector<LevelFigures>& figures,
                          std::string& error)
{
    Impl& m = *impl_;
    char dose[32];
    std::snprintf(dose, sizeof dose, "%g", doseUGy);
    // These settings belong to the whole process and outlast the call, so two measurements must
    // not run side by side in it.
    platform::setEnvironment("KESTRIX_SIM_DOSE_UGY", dose);
    platform::setEnvironment("KESTRIX_SIM_AUTO_SHOT_MS", "1");
    platform::setEnvironment("KESTRIX_SIM_READOUT_MS", "0");
    platform::setEnvironment("KESTRIX_SIM_CONNECT_MS", "0");
    platform::setEnvironment("KESTRIX_SIM_COMMAND_MS", "0");
    TransferScanner scanner;
    if (scanner.openWorkDirectory(m.workDirectory) != 0) {
        error = "cannot open the work directory " + m.workDirectory;
        return false;
    }
    ScanSettings s = scanner.currentSettings();
    // Starts from the current settings and changes just the two that words() depends on.
    s.pixelType = TWPT_GRAY;
    s.bitDepth = 16;
    scanner.applySettings(s);

    std::map<int, std::vector<float>> dentalA, dentalB, flatA, flatB;
    platform::setEnvironment("KESTRIX_SIM_PHANTOM", "dental");
    // The chain stops at the first failure, so `error` keeps the message of the step that failed.
    bool ok = m.acquire(scanner, levels, dentalA, error) && m.acquire(scanner, levels, dentalB, error);
    platform::setEnvironment("KESTRIX_SIM_PHANTOM", "flat");
    ok = ok && m.acquire(scanner, levels, flatA, error) && m.acquire(scanner, levels, flatB, error);
    // Put back before the result is tested, so that a failed flat exposure does not leave the flat
    // phantom selected.
    platform::setEnvironment("KESTRIX_SIM_PHANTOM", "dental");
    if (!ok)
        return false;
    figures.clear();
    const Frames level0{dentalA[0], dentalB[0]};
    for (const int level : levels) {
        const Frames dental{dentalA[level], dentalB[level]};
        const Frames flat{flatA[level], flatB[level]};
        LevelFigures f;
        m.figures(level, dental, flat, level0, f);
        figures.push_back(std::move(f));
    }
    return true;
}

std::vector<double> Measurement::Impl::edgeSpread(const Frames& dental, bool background) const
{
    // Each column normalised by its own plateaus (metal 12 to 20 pixels above the floor, dentin
    // 12 to 20 below; with `background` the dentin side follows the dentin's transmission),
    // binned at 0.1 pixels across the floor: 0 dentin, 1 metal.
    constexpr double kBin = 0.1, kReach = 20.0;
    // 400 bins; the floor itself is the lower border of bin 200.
    const int bins = int(2.0 * kReach / kBin);
    std::vector<double> esfSum(static_cast<std::size_t>(bins), 0.0), esfCount(static_cast<std::size_t>(bins), 0.0);
    for (std::size_t k = 0; k < edge.size();) {
        std::size_t end = k;
        double metal = 0, dentin = 0, truth = 0;
        int nm = 0, nd = 0;
        for (; end < edge.size() && edge[end].column == edge[k].column; ++end) {
            const double d = edge[end].distance;
            const double v = 0.5 * (double(dental.a[edge[end].index]) + double(dental.b[edge[end].index]));
            if (d <= -12.0 && d >= -kReach) {
                metal += v;
                ++nm;
            } else if (d >= 12.0 && d <= kReach) {
                dentin += v;
                truth += edge[end].background;
                ++nd;
            }
        }
        // A column without both plateaus, or with no step between them, has nothing to normalise
        // by and is left out.
        if (nm && nd && std::fabs(metal / nm - dentin / nd) > 1e-6) {
            metal /= nm;
            // Has to come before `dentin` is divided: both are still sums over the same samples,
            // so their quotient is grey per transmission. A plateau of 3000 at 0.30 gives 10000,
            // and a pixel at 0.32 then expects 3200.
            const double scale = background && truth > 0.0 ? dentin / truth : 0.0;
            dentin /= nd;
            for (std::size_t j = k; j < end; ++j) {
                const int b = int(std::floor((edge[j].distance + kReach) / kBin));
                // The window's outer rows can lie beyond 20 pixels and belong to no bin.
                if (b < 0 || b >= bins)
                    continue;
                const double local = background ? scale * edge[j].background : dentin;
                if (std::fabs(metal - local) < 1e-6)
                    continue;
                for (const float* frame : {dental.a.data(), dental.b.data()}) {
                    // With metal at 1000 and dentin at 3000, a pixel of 2000 counts as 0.5; the
                    // sign cancels, so it does not matter which side is brighter.
                    esfSum[std::size_t(b)] += (double(frame[edge[j].index]) - local) / (metal - local);
                    esfCount[std::size_t(b)] += 1.0;
                }
            }
        }
        k = end;
    }
    std::vector<double> esf(static_cast<std::size_t>(bins), 0.0);
    for (int b = 0; b < bins; ++b) {
        if (esfCount[std::size_t(b)] > 0) {
            esf[std::size_t(b)] = esfSum[std::size_t(b)] / esfCount[std::size_t(b)];
            continue;
        }
        // An empty bin: the nearest filled ones, interpolated.
        int lo = b - 1, hi = b + 1;
        while (lo >= 0 && esfCount[std::size_t(lo)] == 0)
            --lo;
        while (hi < bins && esfCount[std::size_t(hi)] == 0)
            ++hi;
        const double vl = lo >= 0 ? esfSum[std::size_t(lo)] / esfCount[std::size_t(lo)] : 1.0;
        const double vh = hi < bins ? esfSum[std::size_t(hi)] / esfCount[std::size_t(hi)] : 0.0;
        // Between filled bins 10 (0.2) and 13 (0.5), bin 11 becomes 0.3. Past the last filled bin
        // its value is repeated, and with no filled bin at all the profile is 0 throughout.
        esf[std::size_t(b)] = lo >= 0 && hi < bins ? vl + (vh - vl) * double(b - lo) / double(hi - lo) : (lo >= 0 ? vl : vh);
    }
    return esf;
}

// Appends to the curves of `f`, so it needs a fresh LevelFigures for each level.
void Measurement::Impl::figures(int level, const Frames& dental, const Frames& flat, const Frames& level0,
                                LevelFigures& f) const
{
    f.level = level;
    const std::size_t n = std::size_t(cols) * std::size_t(rows);
    const double pitch = phantom.pitchMm;

    // Contrast-to-noise in the phantom's regions.
    struct Stats {
        double sum = 0, diff = 0, diff2 = 0;
        std::size_t count = 0;
        double mean() const { return count ? sum / double(count) : 0.0; }
        double noise() const
        {
            if (count < 2)
                return 0.0;
            const double md = diff / double(count);
            // The difference of two exposures carries the variance of both, hence the half: a
            // variance of 800 means a noise of 20 in one. Taking off the mean difference removes a
            // common shift, and the max() keeps rounding from giving the root a negative number.
            return std::sqrt(std::max(0.0, (diff2 / double(count) - md * md) / 2.0));
        }
    } stats[6];
    for (std::size_t i = 0; i < n; ++i) {
        Stats& s = stats[regions[i]];
        const double a = dental.a[i], b = dental.b[i];
        s.sum += 0.5 * (a + b);
        s.diff += a - b;
        s.diff2 += (a - b) * (a - b);
        ++s.count;
    }
    // The noise is the root mean square of both regions: means of 1200 and 1000 with noises of 30
    // and 40 give 200 / 35.4 = 5.7.
    const auto cnr = [&](int p, int q) {
        const double noise = std::sqrt(0.5 * (stats[p].noise() * stats[p].noise() + stats[q].noise() * stats[q].noise()));
        return noise > 0.0 ? std::fabs(stats[p].mean() - stats[q].mean()) / noise : 0.0;
    };
    f.cnrEnamelDentin = cnr(kEnamel, kDentin);
    f.cnrDentinPulp = cnr(kDentin, kPulp);
    f.cnrBoneSoft = cnr(kBone, kSoft);

    // Clipped tooth and bone pixels.
    std::size_t tb = 0, black = 0, white = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (toothBone[i]) {
            ++tb;
            // Clipping is counted in the first exposure alone, as averaging two could hide a pixel
            // that is clipped in one.
            black += dental.a[i] <= 0.0f;
            white += dental.a[i] >= 65535.0f;
        }
    f.clippedBlack = tb ? double(black) / double(tb) : 0.0;
    f.clippedWhite = tb ? double(white) / double(tb) : 0.0;

    // Flat field: noise, its power spectrum along rows, distinct grey levels.
    const int seg = 256, roiRows = std::min(512, rows - 16), segments = std::min(4, (cols - 16) / seg);
    // Centres the area: 1300 by 1800 pixels take four segments from column 138 and 512 rows from
    // row 644; 1000 columns have room for three segments, from column 116.
    const int y0 = rows / 2 - roiRows / 2, x0 = cols / 2 - segments * seg / 2;
    double sum = 0, d2 = 0;
    std::size_t count = 0;
    std::vector<double> power(std::size_t(seg / 2 + 1), 0.0);
    std::vector<std::complex<double>> line(static_cast<std::size_t>(seg));
    for (int y = y0; y < y0 + roiRows; ++y)
        for (int k = 0; k < segments; ++k) {
            const std::size_t base = std::size_t(y) * std::size_t(cols) + std::size_t(x0 + k * seg);
            double mean = 0;
            for (int x = 0; x < seg; ++x) {
                // The subtraction cancels the fixed pattern of the sensor, and the root of 2
                // brings the noise back to that of one exposure.
                const double d = (double(flat.a[base + std::size_t(x)]) - double(flat.b[base + std::size_t(x)])) / std::sqrt(2.0);
                line[std::size_t(x)] = d;
                mean += d;
                sum += flat.a[base + std::size_t(x)];
                d2 += d * d;
                ++count;
            }
            // Removes the segment's own level, which would otherwise dominate the lowest
            // frequency. The sum d2 is taken before this, so flatNoise still contains such shifts.
            mean /= seg;
            for (auto& v : line)
                v -= mean;
            fft(line);
            // Scaled so that white noise of variance 400 gives 400 in every bin, whatever the
            // segment length.
            for (std::size_t j = 0; j < power.size(); ++j)
                power[j] += std::norm(line[j]) / double(seg);
        }
    const double segmentsTaken = double(roiRows) * double(segments);
    f.flatMean = count ? sum / double(count) : 0.0;
    f.flatNoise = count ? std::sqrt(d2 / double(count)) : 0.0;
    // Level 0 still carries the sensor's offset, which is no signal and would make the normalised
    // noise power too small.
    const double signal = level == 0 ? f.flatMean - meanOffset : f.flatMean;
    // Bin 0 was emptied with the mean and is left out. At 0.02 mm a pixel, j = 64 is 12.5 line
    // pairs per mm and j = 128 is 25, the highest the pixels can carry.
    for (std::size_t j = 1; j < power.size(); ++j) {
        const double lpmm = double(j) / double(seg) / pitch;
        const double nps = power[j] / segmentsTaken * pitch; // grey levels² · mm
        f.nps.x.push_back(lpmm);
        f.nps.y.push_back(nps);
        f.nnps.x.push_back(lpmm);
        f.nnps.y.push_back(signal != 0.0 ? nps / (signal * signal) : 0.0);
    }
    {
        std::unordered_set<int> distinct;
        for (int y = rows / 2 - 128; y < rows / 2 + 128; ++y)
            for (int x = cols / 2 - 128; x < cols / 2 + 128; ++x)
                distinct.insert(int(flat.a[std::size_t(y) * std::size_t(cols) + std::size_t(x)]));
        f.distinctLevels = int(distinct.size());
    }

    // The oversampled edge at the filling's floor: level 0 (linear in the dose) against the
    // dentin's own fall-off beside the floor, the phantom's truth; the enhanced levels as they
    // are. The halo is measured against level 0's profile.
    const std::vector<double> esf = edgeSpread(dental, level == 0);
    // Normalised by the flat plateau, as the enhanced levels are, so that the halo compares like
    // with like; the background-corrected profile serves level 0's MTF.
    const std::vector<double> esf0 = edgeSpread(level0, false);
    constexpr double kBin = 0.1, kReach = 20.0;
    const int bins = int(esf.size());
    // The profile in half pixels, and the halo: how much darker than at level 0 the delivered
    // image is 3 to 12 pixels into the dentin beside the floor, in shares of the edge step.
    double stepSign = 0.0;
    {
        double metal = 0, dentin = 0;
        int nm = 0, nd = 0;
        for (const EdgeSample& e : edge) {
            if (e.distance <= -12.0) {
                metal += dental.a[e.index];
                ++nm;
            } else if (e.distance >= 12.0) {
                dentin += dental.a[e.index];
                ++nd;
            }
        }
        // The profile is 1 at the metal whichever side is brighter. Where metal is the darker
        // side, a darker dentin pixel raises the profile, and the sign turns that into a positive
        // halo.
        stepSign = nm && nd && metal / nm > dentin / nd ? 1.0 : -1.0;
    }
    // At level 0 the profile is compared with itself, so its halo is exactly 0.
    const std::vector<double> plain = level == 0 ? esf0 : esf;
    // Five bins make one point half a pixel wide, the first at -19.75.
    for (int b = 0; b + 4 < bins; b += 5) {
        double v = 0;
        for (int j = 0; j < 5; ++j)
            v += plain[std::size_t(b + j)] / 5.0;
        f.edge.x.push_back(-kReach + (b + 2.5) * kBin);
        f.edge.y.push_back(v);
    }
    f.halo = 0.0;
    for (int b = 0; b < bins; ++b) {
        const double d = -kReach + (b + 0.5) * kBin;
        if (d >= 3.0 && d <= 12.0)
            f.halo = std::max(f.halo, (esf0[std::size_t(b)] - plain[std::size_t(b)]) * stepSign);
    }
    // Line spread (the derivative towards the metal), whole within ±6 pixels and tapered to
    // nothing at ±10 (a window reaching into the spread itself would sharpen it), and its
    // Fourier transform.
    std::vector<double> lsf(static_cast<std::size_t>(bins), 0.0);
    for (int b = 1; b + 1 < bins; ++b) {
        const double d = -kReach + (b + 0.5) * kBin;
        const double a = std::fabs(d);
        // A raised cosine between 6 and 10 pixels: the weight is 0.5 at 8. It keeps the noise of
        // the far plateaus out of the transform.
        const double w = a < 6.0 ? 1.0 : a < 10.0 ? 0.5 + 0.5 * std::cos(kPi * (a - 6.0) / 4.0) : 0.0;
        // The minus makes the spread positive, as the profile falls from metal to dentin. The
        // difference across two bins lowers the response at 0.5 cycles per pixel by less than 2
        // percent.
        lsf[std::size_t(b)] = -(esf[std::size_t(b + 1)] - esf[std::size_t(b - 1)]) / (2.0 * kBin) * w;
    }
    double dc = 0;
    for (const double v : lsf)
        dc += v;
    for (int k = 0; k <= 50; ++k) {
        const double fc = 0.01 * k; // cycles per pixel
        std::complex<double> s(0.0, 0.0);
        for (int b = 0; b < bins; ++b) {
            const double d = -kReach + (b + 0.5) * kBin;
            s += lsf[std::size_t(b)] * std::polar(1.0, -2.0 * kPi * fc * d);
        }
        f.mtf.x.push_back(fc / pitch);
        // Dividing by the sum sets the curve to 1 at frequency 0, and the magnitude ignores a
        // small shift of the edge. An empty profile gives 0 everywhere.
        f.mtf.y.push_back(dc != 0.0 ? std::abs(s) / std::fabs(dc) : 0.0);
    }
    f.mtf50 = crossingAtHalf(f.mtf);
}

// Works from the settings without an exposure, on the same frequency steps as the measured curves,
// so the two can be compared point by point.
Model Measurement::model(double doseUGy) const
{
    const Impl& m = *impl_;
    const double pitch = m.phantom.pitchMm > 0.0 ? m.phantom.pitchMm : 0.02;
    const sim::Quanta q = sim::pixelQuanta(m.settings.tubeKV, pitch, m.settings.clean);
    Model model;
    model.photonsPerPixel = doseUGy * q.photonsPerUGy;
    const float* t = sim::kLightSpreadTaps;
    // The spectrum is taken along rows, but the light also spreads across them; that averaging
    // lowers the noise by the sum of the squared taps.
    const double energy = t[0] * t[0] + 2.0 * (t[1] * t[1] + t[2] * t[2]); // the column taps'
    // Read noise expressed in photons, so that it can be added to the quantum noise: 6 digits at 3
    // digits per photon would count as 2.
    const double readPhotons = sim::kReadNoise / (q.digitsPerPhoton * m.meanGain);
    for (int k = 0; k <= 50; ++k) {
        const double fc = 0.01 * k;
        // Without the aperture (the clean setting) the phantom is sampled at pixel centres.
        model.mtf.x.push_back(fc / pitch);
        model.mtf.y.push_back((m.settings.clean ? 1.0 : sinc(fc)) * lightSpread(fc));
    }
    model.mtf50 = crossingAtHalf(model.mtf);
    const double np = model.photonsPerPixel;
    for (int j = 1; j <= 128; ++j) {
        const double fc = j / 256.0, h = lightSpread(fc);
        model.nnps.x.push_back(fc / pitch);
        // Photon counts vary by their own mean, so the quantum part falls as 1 / np: four times
        // the dose, a quarter of the noise power. Read noise is added without the light spread's
        // filter, and falls with the square of the dose.
        model.nnps.y.push_back(np > 0.0 ? (np * energy * h * h + readPhotons * readPhotons) / (np * np) * pitch : 0.0);
    }
    return model;
}

} // namespace iq
