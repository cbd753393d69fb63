// The work directory that `kestrix-sensor init` writes: every file present and readable in its
// format, and calibration files that really correct the detector of that directory.

#include "tests/simulator/fpdsys_fixture.h"

#include "model/detector_pattern.h"
#include "model/frame_synthesis.h"
#include "model/product.h"

#include <cmath>

using namespace fpdtest;

namespace {

// Checks what the kestrix-sensor program leaves in a new work directory, and the detector model
// behind it. The first two tests run the tool and compare its files, exit codes and messages; the
// third takes an image through the library and corrects it with the directory's own calibration
// files; the last two call the simulator's quanta and frame functions directly. Both calibration
// files have kHeader bytes before the pixel data, which is 16-bit little-endian gain frames one
// after another, or one defect byte per pixel.
constexpr std::size_t kHeader = 1040;

std::vector<std::string> lines(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// Binary mode keeps the bytes as stored; text mode could translate line ends on Windows and shift
// the offsets used to find the pixels.
std::vector<char> bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// char may be signed, so each byte is made unsigned before the two are combined; otherwise the low
// byte of 1000, 0xE8, could turn negative. Here 0xE8 + 0x03 * 256 = 1000.
std::uint16_t le16(const std::vector<char>& b, std::size_t at)
{
    return std::uint16_t(std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8));
}

struct Uniformity {
    double mean = 0, deviation = 0;
    double ratio() const { return deviation / mean; }
};

// Standard deviation / mean over the pixels that `defects` marks good.
Uniformity uniformity(const std::vector<double>& v, const std::vector<std::uint8_t>& defects)
{
    // One pass is enough because the variance is the mean of the squares minus the square of the
    // mean: for 1 and 3 that is 5 - 4 = 1. At least one pixel must be good, or n stays 0 and the
    // mean has no meaning.
    double sum = 0, sum2 = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < v.size(); ++i)
        if (!defects[i]) {
            sum += v[i];
            sum2 += v[i] * v[i];
            ++n;
        }
    Uniformity u;
    u.mean = sum / double(n);
    // Rounding can push the difference slightly below zero for nearly equal values, and the root
    // of that would be NaN.
    u.deviation = std::sqrt(std::max(0.0, sum2 / double(n) - u.mean * u.mean));
    return u;
}

} // namespace

TEST(KestrixSensorInit, WritesEveryFileInItsFormat)
{
    struct Case {
        int size;
        int frames;
        const char* serial;
    } cases[] = {{1, 1, "KX111-000777"}, {2, 4, "KX146-000778"}, {2, 1, "KX146-000779"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size * 10 + c.frames);
        TempFolder t("fpdsys");
        const fs::path dir = t.path() / "wd";
        std::string out;
        ASSERT_EQ(runTool("init " + dir.string() + " --size " + std::to_string(c.size) + " --gain-frames " +
                              std::to_string(c.frames) + " --serial " + c.serial,
                          &out),
                  0)
            << out;
        const sim::Product& product = *sim::productBySize(c.size);
        EXPECT_EQ(lines(dir / "config.ini"), sim::configTemplate(product));
        EXPECT_EQ(lines(dir / "config.ini")[5], c.size == 1 ? "Cfg_ProductNo=111" : "Cfg_ProductNo = 146");
        EXPECT_EQ(lines(dir / "Twain.ini"),
                  (std::vector<std::string>{"[Acquisition]", "Trigger_Threshold=2", "Trigger_Mode=6", "Delay_Time=500",
                                            "Sensor_Type=" + std::to_string(c.size), "Post_Process=3", "Save_Raw=0"}));
        EXPECT_EQ(sim::loadDeviceSettings(dir.string()).serial, c.serial);

        const std::size_t pixels = std::size_t(product.cols) * std::size_t(product.rows);
        const auto gain = bytes(dir / "Correct" / "Default" / "Gain.gn");
        // The indexing below does no range check, so a file of the wrong length has to end the
        // test here.
        ASSERT_EQ(gain.size(), kHeader + std::size_t(c.frames) * pixels * 2);
        EXPECT_EQ(std::string(gain.data(), 12), "KESTRIX-GAIN");
        const std::vector<int> levels = c.frames == 4 ? std::vector<int>{1000, 2000, 4000, 8000} : std::vector<int>{4000};
        // Built from the serial and size that the tool was given, so it can be compared pixel by
        // pixel with the defect file.
        const auto pattern = sim::detectorPattern(c.serial, product.cols, product.rows);
        for (int f = 0; f < c.frames; ++f) {
            const std::size_t at = kHeader + std::size_t(f) * pixels * 2;
            EXPECT_EQ(le16(gain, at), levels[std::size_t(f)]) << "the first value is the frame's level";
            double sum = 0;
            for (std::size_t i = 0; i < pixels; ++i)
                sum += le16(gain, at + 2 * i);
            EXPECT_NEAR(sum / double(pixels), levels[std::size_t(f)], 0.5) << "frame mean";
        }
        const auto defect = bytes(dir / "Correct" / "Default" / "Defect.dft");
        ASSERT_EQ(defect.size(), kHeader + pixels);
        EXPECT_EQ(std::string(defect.data(), 14), "KESTRIX-DEFECT");
        std::size_t marked = 0, mismatched = 0;
        // Pixel 0 is left out because its place in the gain frames holds the level, and the file
        // marks it whatever the pattern says.
        for (std::size_t i = 1; i < pixels; ++i) {
            const bool bad = defect[kHeader + i] != 0;
            marked += bad;
            mismatched += bad != (pattern->defect[i] != sim::kGoodPixel);
        }
        EXPECT_EQ(defect[kHeader], 1) << "the level-carrying first pixel is filled like a defect";
        EXPECT_EQ(mismatched, 0u) << "the defect file is the detector's own defect map";
        EXPECT_GT(marked, pixels / 20000) << "isolated defects, clusters and a column segment";
    }
}

TEST(KestrixSensorInit, RefusesBadArgumentsAndKeepsAnExistingWorkDirectory)
{
    TempFolder t("fpdsys");
    const std::string dir = (t.path() / "wd").string();
    struct Case {
        std::string args;
        const char* why;
    } bad[] = {
        {"init", "no directory"},
        {"init " + dir, "no size"},
        {"init " + dir + " --size 3", "unknown size"},
        {"init " + dir + " --size x", "size not a number"},
        {"init " + dir + " --size 1 --gain-frames 2", "gain frames neither 1 nor 4"},
        {"init " + dir + " --size 1 --serial 'a b'", "blank in the serial"},
        {"init " + dir + " --size 1 --bogus", "unknown option"},
        {"frobnicate " + dir, "unknown command"},
        {"expose " + dir + " --dose -3", "negative dose"},
    };
    for (const Case& c : bad) {
        std::string out;
        EXPECT_EQ(runTool(c.args, &out), 1) << c.why;
        EXPECT_FALSE(out.empty()) << c.why << ": says why";
    }
    // Checked once after the loop, because none of the refused calls may leave a configuration
    // behind.
    EXPECT_FALSE(fs::exists(dir + "/config.ini"));

    ASSERT_EQ(runTool("init " + dir + " --size 1 --serial KX111-1"), 0);
    // The added line is a marker: if it is still last after the refused init, the file was not
    // rewritten. The temporary stream closes at the end of the statement, so the text is in the
    // file before the tool runs again.
    std::ofstream(dir + "/Twain.ini", std::ios::app) << "; operator's settings\n";
    std::string out;
    EXPECT_EQ(runTool("init " + dir + " --size 2", &out), 1) << "an existing work directory is kept";
    EXPECT_NE(out.find("--force"), std::string::npos) << out;
    EXPECT_EQ(lines(fs::path(dir) / "Twain.ini").back(), "; operator's settings");
    EXPECT_EQ(runTool("init " + dir + " --size 2 --force"), 0);
    EXPECT_EQ(lines(fs::path(dir) / "config.ini")[5], "Cfg_ProductNo = 146");
}

// A flat exposure of the virtual detector, corrected the way the sensor library does with the
// work directory's files (gain map of the nearest level, chosen by the brightest 5000 pixels;
// defects filled): the non-uniformity falls from several percent to well below 0.5 %.
TEST(KestrixSensorCalibration, CorrectsAFlatExposureOfItsDetector)
{
    WorkDir wd(2);
    const sim::Product& product = *sim::productBySize(2);
    const auto pattern = sim::detectorPattern(wd.settings.serial, product.cols, product.rows);
    wd.settings.phantom = sim::PhantomKind::Flat;
    // 2600 lies 600 from the level 2000 and 1400 from 4000, so the choice of the gain map further
    // down has a clear answer.
    wd.settings.doseUGy = sim::doseForLevel(*pattern, 2600.0);
    wd.settings.autoShotMs = 10;
    wd.settings.clean = true; // the fixed pattern alone: real quantum noise would hide it
    wd.write();
    // Declared after wd and therefore destroyed first, while wd still exists.
    Instance d(wd.dir);
    ASSERT_TRUE(d.connect());
    ASSERT_EQ(d.invoke(FPD_CMD_START_ACQUISITION), FPD_TASK_PENDING);
    // Points into the recorder's deque. Appending at the end leaves references to existing
    // elements valid, so the frame can be used while further events arrive.
    const Received* frame = Recorder::instance().waitEvent(d.handle, FPD_EVT_IMAGE, FPD_CMD_START_ACQUISITION, 60000);
    ASSERT_TRUE(frame);

    const std::size_t n = frame->pixels.size();
    const auto gainFile = bytes(wd.dir + "/Correct/Default/Gain.gn");
    const auto defectFile = bytes(wd.dir + "/Correct/Default/Defect.dft");
    std::vector<std::uint8_t> defects(n);
    for (std::size_t i = 0; i < n; ++i)
        defects[i] = std::uint8_t(defectFile[kHeader + i]);

    // Level of the image: mean of its brightest 5000 pixels.
    std::vector<std::uint16_t> sorted(frame->pixels);
    // Moves the 5000 largest values to the end without sorting the rest, on a copy because the
    // pixel order is needed later. The frame must have at least 5000 pixels.
    std::nth_element(sorted.begin(), sorted.end() - 5000, sorted.end());
    double bright = 0;
    for (auto it = sorted.end() - 5000; it != sorted.end(); ++it)
        bright += *it;
    bright /= 5000.0;
    // The first value of each gain frame is its level. A later frame wins only if it is strictly
    // nearer, so a tie goes to the earlier one.
    int best = 0;
    for (int k = 1; k < 4; ++k)
        if (std::fabs(bright - le16(gainFile, kHeader + std::size_t(k) * n * 2)) <
            std::fabs(bright - le16(gainFile, kHeader + std::size_t(best) * n * 2)))
            best = k;
    EXPECT_EQ(best, 1) << "brightest pixels near " << bright << ": the map of level 2000";

    std::vector<double> flat(n), raw(n), corrected(n);
    double flatMean = 0;
    for (std::size_t i = 0; i < n; ++i) {
        flat[i] = le16(gainFile, kHeader + std::size_t(best) * n * 2 + 2 * i);
        flatMean += flat[i];
    }
    flatMean /= double(n);
    for (std::size_t i = 0; i < n; ++i) {
        raw[i] = frame->pixels[i];
        // A pixel that is 5 % more sensitive has 2100 in a map of mean 2000; its raw 2730 becomes
        // 2730 * 2000 / 2100 = 2600. The bound of 0.001 prevents a division by zero where the map
        // holds 0.
        corrected[i] = raw[i] * flatMean / std::max(flat[i], 0.001);
    }
    const Uniformity before = uniformity(raw, defects), after = uniformity(corrected, defects);
    std::printf("flat exposure at %.0f: non-uniformity %.2f %% raw, %.3f %% after gain correction\n", before.mean,
                100.0 * before.ratio(), 100.0 * after.ratio());
    // The raw image has to be clearly uneven, or a small ratio after the correction would prove
    // nothing.
    EXPECT_GT(before.ratio(), 0.02);
    EXPECT_LT(after.ratio(), 0.005);

    // Every pixel that still stands out after the gain correction is in the defect map.
    std::size_t outliers = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (!defects[i] && std::fabs(corrected[i] - after.mean) > 8.0 * after.deviation)
            ++outliers;
    EXPECT_EQ(outliers, 0u);
}

namespace {

// The quanta follow the beam table (linear in kV between RQA3 and RQA5, the nearest outside),
// the signal per µGy does not; the clean setting keeps the idealised detector.
TEST(VirtualDetectorQuanta, FollowTheBeamAndKeepTheSignalPerDose)
{
    // 60 kV is halfway, so (5.222 + 7.117) / 2 = 6.1695 agrees with the expected 6.169 within
    // 0.001. 40 and 90 kV repeat the end values because nothing is extrapolated.
    const struct {
        double kV, photons;
    } cases[] = {{40.0, 5.222}, {50.0, 5.222}, {60.0, 6.169}, {70.0, 7.117}, {90.0, 7.117}};
    for (const auto& c : cases) {
        const sim::Quanta q = sim::pixelQuanta(c.kV, 0.02, false);
        EXPECT_NEAR(q.photonsPerUGy, c.photons, 0.001) << c.kV << " kV";
        EXPECT_NEAR(q.photonsPerUGy * q.digitsPerPhoton, sim::kDigitsPerUGy, 1e-9) << c.kV << " kV";
    }
    const sim::Quanta clean = sim::pixelQuanta(60.0, 0.02, true);
    EXPECT_EQ(clean.photonsPerUGy, 725.0);
    EXPECT_EQ(clean.digitsPerPhoton, 0.1);
}

// A flat exposure at real photon counts: the signal per dose of the calibration, and the
// quantum noise of ~1230 quanta through the light spread (variance × the taps' energy squared).
TEST(VirtualDetectorQuanta, FlatExposureHasTheQuantumNoiseOfTheBeam)
{
    const int cols = 512, rows = 512;
    sim::PhantomOptions o;
    o.cols = cols;
    o.rows = rows;
    o.flat = true;
    const auto phantom = sim::dentalPhantom(o);
    const auto pattern = sim::detectorPattern("KX-QUANTA", cols, rows);
    const sim::Quanta q = sim::pixelQuanta(60.0, 0.02, false);
    std::vector<std::uint16_t> frame;
    sim::synthesizeFrame(*phantom, *pattern, 200.0, 7, frame, q);
    const float* t = sim::kLightSpreadTaps;
    // Of the five symmetric taps the centre counts once and each side tap twice. Squares are
    // summed because independent noise adds up in variance.
    const double energy1d = t[0] * t[0] + 2.0 * (t[1] * t[1] + t[2] * t[2]);
    double sum = 0.0, sum2 = 0.0;
    std::size_t n = 0;
    for (int y = 8; y < rows - 8; ++y)
        for (int x = 8; x < cols - 8; ++x) {
            const std::size_t i = pattern->index(x, y);
            if (pattern->defect[i] != sim::kGoodPixel)
                continue;
            // Undoes the detector for this pixel: the offset is removed, then gain and digits per
            // photon are divided out, which leaves counts that can be compared across pixels.
            const double photons = (frame[i] - pattern->offset[i]) / (pattern->gain[i] * q.digitsPerPhoton);
            sum += photons;
            sum2 += photons * photons;
            ++n;
        }
    const double mean = sum / double(n), variance = sum2 / double(n) - mean * mean;
    const double expected = 200.0 * q.photonsPerUGy;
    EXPECT_NEAR(mean, expected, 0.01 * expected);
    const double readInPhotons = sim::kReadNoise / q.digitsPerPhoton; // at gain about 1
    // Photon counts follow a Poisson distribution, so their variance equals the mean, 200 * 6.169
    // or about 1234. The spread acts along rows and columns, which brings energy1d in twice; read
    // noise is taken as independent and adds its own variance.
    const double model = expected * energy1d * energy1d + readInPhotons * readInPhotons;
    EXPECT_NEAR(variance, model, 0.05 * model) << "mean " << mean;
}

} // namespace
