// The library's thread setting: its bounds, and that no image function's result depends on it.

#include "mirelo/clahe.h"
#include "mirelo/denoise.h"
#include "mirelo/filters.h"
#include "mirelo/image_types.h"
#include "mirelo/params.h"
#include "mirelo/settings.h"
#include "mirelo/tone.h"

#include "tests/sensor/imgproc/reference/random_image.h"

#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Restores the default thread count when a test ends.
struct DefaultConcurrency {
    // Runs however the test is left, also when an ASSERT returns early, so later tests in the
    // process don't inherit its thread count.
    ~DefaultConcurrency() { Mirelo_SetConcurrency(0); }
};

TEST(Concurrency, SetKeepsItWithinOneTo256AndZeroRestoresTheDefault)
{
    DefaultConcurrency restore;
    // Read before this test's first set call, so it is the default only as long as no earlier test
    // leaves a count behind.
    const int fallback = Mirelo_GetConcurrency();
    ASSERT_GE(fallback, 1);
    const struct {
        // 0 and -5 both mean the default. The order matters: 0 follows a row that left 256 in
        // force, so keeping the old value would show wherever the default isn't 256 itself.
        int set, expected;
    } cases[] = {
        {1, 1}, {3, 3}, {256, 256}, {257, 256}, {100000, 256}, {0, fallback}, {-5, fallback},
    };
    for (const auto c : cases) {
        // Out-of-range counts are clamped, not refused: 257 and 100000 also return MIRELO_OK.
        EXPECT_EQ(Mirelo_SetConcurrency(c.set), MIRELO_OK);
        EXPECT_EQ(Mirelo_GetConcurrency(), c.expected) << "set " << c.set;
    }
}

// Set in the copy of this program that the next test starts on two processors.
constexpr const char* kOnTwoProcessors = "KESTRIX_TEST_ON_TWO_PROCESSORS";

// The default is the number of processors the process may run on, not the machine's: this
// program starts itself limited to two, and that copy checks the count it sees, before and
// after the default is restored.
TEST(Concurrency, TheDefaultIsTheProcessorsTheProcessMayRunOn)
{
    if (platform::hasEnvironment(kOnTwoProcessors)) {
        EXPECT_EQ(platform::usableProcessors(), 2);
        EXPECT_EQ(Mirelo_GetConcurrency(), 2);
        Mirelo_SetConcurrency(5);
        EXPECT_EQ(Mirelo_GetConcurrency(), 5);
        Mirelo_SetConcurrency(0);
        EXPECT_EQ(Mirelo_GetConcurrency(), 2);
        return;
    }
    if (platform::usableProcessors() < 3)
        GTEST_SKIP() << "needs a machine of at least three processors";
    platform::ProgramOptions options;
    options.processors = 2;
    // An empty MIRELO_CONCURRENCY counts as unset.
    options.environment = {{kOnTwoProcessors, "1"}, {"MIRELO_CONCURRENCY", ""}};
    // This program's file: the one that holds this test's code.
    const std::string program = platform::modulePath(reinterpret_cast<const void*>(&kOnTwoProcessors));
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(platform::runProgram(program, {"--gtest_filter=Concurrency.TheDefaultIsTheProcessorsTheProcessMayRunOn"}, options), 0);
}

// Each function on one sensor-sized image, on one thread, on three and on sixteen: the bands
// differ each time, the bits must not.
TEST(Concurrency, ResultsAreTheSameBitsForAnyThreadCount)
{
    DefaultConcurrency restore;
    const int w = 1000, h = 1500;
    const auto in16 = ref::randomRange<std::uint16_t>(w, h, 400, 1000, 40000);
    const auto in8 = ref::randomRange<std::uint8_t>(w, h, 401, 20, 230);
    const auto inF = ref::randomImage<float>(w, h, 402, 1.0, 4000.0);
    const auto k = ref::randomImage<float>(5, 5, 403, -1.0, 1.0);
    struct Case {
        std::string name;
        std::function<std::vector<std::uint8_t>()> run;  // the output's bytes
    };
    // Copies the raw memory, so float images compare by bits: 0 and -0 count as different, and a
    // NaN equals one with the same bits.
    const auto bytes = [](const auto& v) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(v.data());
        return std::vector<std::uint8_t>(p, p + v.size() * sizeof(v[0]));
    };
    // fn is captured by value because it is a parameter, gone by the time the case runs; the
    // images and bytes are captured by reference and live until the test ends.
    const auto on16 = [&](auto fn) {
        return [&, fn] {
            std::vector<std::uint16_t> out(in16.size());
            EXPECT_EQ(fn(out.data()), 1);
            return bytes(out);
        };
    };
    const auto onF = [&](auto fn) {
        return [&, fn] {
            std::vector<float> out(inF.size());
            EXPECT_EQ(fn(out.data()), 1);
            return bytes(out);
        };
    };
    struBilatralParam bilateral;
    bilateral.sigColor_x = bilateral.sigColor_y = 1.5f;
    bilateral.sigSpace_x = bilateral.sigSpace_y = 300.0f;
    const Case cases[] = {
        {"Box_Filter", on16([&](std::uint16_t* o) {
             return Box_Filter(in16.data(), o, w, h, MIRELO_16U, 2);
         })},
        {"USM_BOX", on16([&](std::uint16_t* o) {
             return USM_BOX(in16.data(), o, w, h, 1, 0.5f, false);
         })},
        {"USM_Gaussian", on16([&](std::uint16_t* o) {
             return USM_Gaussian(in16.data(), o, w, h, 2, 0.7f, 10, 1.0f, nullptr);
         })},
        {"ImageConv rank one", onF([&](float* o) {
             // The outer product of 1, 2, 1 with itself, hence rank one: such a kernel can be
             // split into a row and a column pass, which a random 5 x 5 kernel in general can't.
             const float g[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
             return ImageConv(inF.data(), o, g, w, h, 3, 3, nullptr);
         })},
        {"gaussFilter_16U", on16([&](std::uint16_t* o) {
             return gaussFilter_16U(in16.data(), o, w, h, 5, 5, 1.0, 1.0);
         })},
        {"filter2D_32F", onF([&](float* o) {
             return filter2D_32F(inF.data(), o, w, h, k.data(), 5, 5);
         })},
        {"Median_Blur", on16([&](std::uint16_t* o) {
             return Median_Blur(in16.data(), o, w, h, 2, MIRELO_16U);
         })},
        {"bilateralFilter_32F", onF([&](float* o) {
             return bilateralFilter_32F(inF.data(), o, w, h, &bilateral);
         })},
        {"FastNLM", [&] {
             // The output is 8-bit already, so it is returned as it is, without on16 or the byte
             // copy.
             std::vector<std::uint8_t> out(in8.size());
             EXPECT_EQ(FastNLM(in8.data(), out.data(), w, h, 3.0f, 1, 2), 1);
             return out;
         }},
        {"clahe_16U_Manual", on16([&](std::uint16_t* o) {
             return clahe_16U_Manual(in16.data(), o, w, h, 3, 2, 256, 754, nullptr);
         })},
        {"AdaptiveContrastEnhancement", on16([&](std::uint16_t* o) {
             return AdaptiveContrastEnhancement(in16.data(), o, w, h, MIRELO_16U, 20, 0.8f, 3.0f);
         })},
        {"AdaptiveContrastEnhancementQuick", on16([&](std::uint16_t* o) {
             return AdaptiveContrastEnhancementQuick(in16.data(), o, w, h, MIRELO_16U, 20, 0.8f,
                                                     3.0f);
         })},
        {"GammaCorrect", on16([&](std::uint16_t* o) {
             return GammaCorrect(in16.data(), o, w, h, 0.7f, MIRELO_16U);
         })},
        {"Image_Log", onF([&](float* o) { return Image_Log(inF.data(), o, w, h, 1); })},
        {"normalize_32F", onF([&](float* o) {
             return normalize_32F(inF.data(), o, w, h, 0.0f, 65535.0f);
         })},
    };
    for (const Case& c : cases) {
        // The one-thread run is the baseline, so the test shows agreement between thread counts
        // and not that the values themselves are right.
        Mirelo_SetConcurrency(1);
        const auto one = c.run();
        // 1500 rows split evenly over three threads but not over sixteen, where 93 rows each leave
        // 12 over.
        for (int threads : {3, 16}) {
            Mirelo_SetConcurrency(threads);
            // Compared with == so that a failure names the function and thread count, not the
            // contents of the pixel vectors.
            EXPECT_TRUE(c.run() == one) << c.name << " on " << threads << " threads";
        }
    }
}

} // namespace
