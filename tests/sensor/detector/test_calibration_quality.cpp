// Calibration on real frames of the virtual detector: a flat exposure (no object) is uneven by
// several percent before the correction and even to well below one percent after it, and every
// pixel of the defect map is filled.

#include "tests/sensor/detector/session_test_support.h"

#include <cmath>
#include <cstdio>

namespace {

using namespace detector_test;

struct Spread {
    double mean = 0;
    double relative = 0;  // standard deviation / mean
};

// Over the pixels the defect map calls good.
Spread spreadOfGoodPixels(const imgmat& image, const imgmat& defects)
{
    double sum = 0, sum2 = 0;
    std::uint64_t n = 0;
    for (std::uint64_t i = 0; i < image.cols * image.rows; ++i) {
        if (defects.data[i] != 0.0f)
            continue;
        sum += image.data[i];
        sum2 += double(image.data[i]) * image.data[i];
        ++n;
    }
    Spread s;
    s.mean = sum / double(n);
    s.relative = std::sqrt(std::max(0.0, sum2 / double(n) - s.mean * s.mean)) / s.mean;
    return s;
}

struct QualityCase {
    const char* name;
    int size;
    int gainFrames;
    std::uint64_t cols, rows;
    friend void PrintTo(const QualityCase& c, std::ostream* os) { *os << c.name; }
};

class FlatExposure : public testing::TestWithParam<QualityCase> {};

TEST_P(FlatExposure, BecomesEvenAndLosesItsDefects)
{
    const QualityCase& c = GetParam();
    VirtualSensor sensor(c.size, c.gainFrames);
    ASSERT_TRUE(sensor.ready());
    sensor.set("Exposure", "Phantom", "flat");
    // The clean frames: at real photon counts the quantum noise (about 1 % here) would hide the
    // fixed pattern that the correction removes.
    sensor.set("Exposure", "Clean", "1");
    Probe s(sensor.path().c_str());
    captured([&] { ASSERT_EQ(s.Initialize(), 0); });
    captured([&] { ASSERT_EQ(s.Connect(), 0); });
    s.ResetUserStop();
    s.SetEndSign(0);
    s.SetProgressBar(0);
    imgmat corrected;
    int r = 99;
    captured([&] { r = s.AcqImageEx(corrected, 1000, 6, 2); });
    ASSERT_EQ(r, 0);
    ASSERT_EQ(corrected.cols, c.cols);
    ASSERT_EQ(corrected.rows, c.rows);
    const imgmat& raw = s.image;
    const imgmat& defects = s.defectMap;
    ASSERT_EQ(defects.cols * defects.rows, c.cols * c.rows);

    const Spread before = spreadOfGoodPixels(raw, defects);
    const Spread after = spreadOfGoodPixels(corrected, defects);
    std::printf("%s: flat exposure non-uniformity (std / mean, defects excluded): "
                "before %.2f %%, after %.3f %%\n", c.name, 100 * before.relative, 100 * after.relative);
    EXPECT_GT(before.relative, 0.02);
    EXPECT_LT(after.relative, 0.005);

    // Defective pixels stand out in the raw frame and not in the corrected one.
    std::uint64_t defectCount = 0, outliersBefore = 0, survivors = 0;
    for (std::uint64_t i = 0; i < c.cols * c.rows; ++i) {
        if (defects.data[i] == 0.0f)
            continue;
        ++defectCount;
        if (std::fabs(raw.data[i] / before.mean - 1) > 0.1)
            ++outliersBefore;
        if (std::fabs(corrected.data[i] / after.mean - 1) > 5 * after.relative + 0.005)
            ++survivors;
    }
    std::printf("%s: %llu defect pixels, %llu of them outliers before, %llu after\n", c.name,
                (unsigned long long)defectCount, (unsigned long long)outliersBefore,
                (unsigned long long)survivors);
    EXPECT_GT(defectCount, 100u);
    EXPECT_GT(outliersBefore, defectCount / 2);
    EXPECT_EQ(survivors, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sensors, FlatExposure, testing::Values(
    QualityCase{"Size2FourFrames", 2, 4, 1300, 1800},
    QualityCase{"Size1OneFrame", 1, 1, 1000, 1500}),
    [](const testing::TestParamInfo<QualityCase>& row) { return std::string(row.param.name); });

} // namespace
