// When several arguments of an image function are wrong at once, the first one in the order the
// function documents gives the code, and nothing is written. The single-fault codes are tested
// with each family; these rows pin the order between the faults.

#include "mirelo/defect.h"
#include "mirelo/denoise.h"
#include "mirelo/filters.h"
#include "mirelo/geometry.h"
#include "mirelo/image_types.h"
#include "mirelo/params.h"
#include "mirelo/tone.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

// Runs a table of calls, each a lambda around one image function with faulty arguments, and
// compares the returned code with the expected one. The loop hands each call two output buffers
// filled with marker values, then checks that both still hold them, so a function that wrote
// before refusing its arguments fails even when its code is right. The lambdas share the constant
// inputs, while the outputs are made anew for each row.
constexpr int W = 4, H = 3;
// Differs from the 100 that fills the 16-bit input, so even a plain copy of input to output would
// show.
constexpr std::uint16_t kUntouched = 0xBEEF;

struct Row {
    const char* faults;                          // what is wrong, in the call's order
    // A call uses at most one of the two buffers and leaves the other parameter unnamed; calls
    // that test a null output use neither.
    std::function<int(std::uint16_t*, float*)> call;  // gets a 16-bit and a float output
    int expected;
};

TEST(ArgumentOrder, FirstRefusedArgumentDecidesAndNothingIsWritten)
{
    // The lambdas below capture these inputs by reference, so they must outlive the table.
    const std::vector<std::uint16_t> in16(W * H, 100);
    const std::vector<float> inF(W * H, 1.0f);
    // Some rows work in pairs. ImgFix with MIRELO_16U gives the null-map code without a map and
    // the bad-type code with one, which shows that the second fault is really refused and was only
    // outranked in the first row.
    const Row rows[] = {
        {"null input and null output",
         [&](std::uint16_t*, float*) { return Inverse(nullptr, nullptr, W, H, MIRELO_16U); }, MIRELO_NULL_FIRST},
        {"null output and bad type",
         [&](std::uint16_t*, float*) { return Inverse(in16.data(), nullptr, W, H, MIRELO_8U); }, MIRELO_NULL_SECOND},
        {"USM_EX: bad type before null record",
         [&](std::uint16_t* o, float*) { return USM_EX(in16.data(), o, W, H, MIRELO_8U, nullptr, ""); },
         MIRELO_BAD_TYPE},
        {"Median_Blur: bad type before negative radius and zero width",
         [&](std::uint16_t* o, float*) { return Median_Blur(in16.data(), o, 0, H, -1, MIRELO_64F); },
         MIRELO_BAD_TYPE},
        {"Box_Filter: bad type before zero height",
         [&](std::uint16_t* o, float*) { return Box_Filter(in16.data(), o, W, 0, 7, 1); }, MIRELO_BAD_TYPE},
        {"ImageConv: null kernel before zero kernel size",
         [&](std::uint16_t*, float* o) { return ImageConv(inF.data(), o, nullptr, W, H, 0, 3, nullptr); },
         MIRELO_NULL_THIRD},
        {"filter2D: null output before null kernel (both give -1 and -3)",
         [&](std::uint16_t*, float*) { return filter2D_32F(inF.data(), nullptr, W, H, nullptr, 3, 3); },
         MIRELO_NULL_FIRST},
        {"WLN: null record before zero width",
         [&](std::uint16_t* o, float*) { return WLN(in16.data(), o, 0, H, nullptr, ""); }, MIRELO_NULL_RECORD},
        {"USM_Gaussian: zero width before zero radius",
         [&](std::uint16_t* o, float*) { return USM_Gaussian(in16.data(), o, 0, H, 0, 1, 0, 1, nullptr); },
         MIRELO_BAD_SIZE},
        {"ImgFix: null map before bad type",
         [&](std::uint16_t*, float* o) { return ImgFix(inF.data(), o, nullptr, W, H, 1, MIRELO_16U, 1); },
         MIRELO_FIX_NULL_MAP},
        {"ImgFix: bad type with a map",
         [&](std::uint16_t*, float* o) { return ImgFix(inF.data(), o, inF.data(), W, H, 1, MIRELO_16U, 1); },
         MIRELO_FIX_BAD_TYPE},
        {"Rotate_Image: bad type before no such turn",
         [&](std::uint16_t* o, float*) { return Rotate_Image(in16.data(), o, W, H, MIRELO_64F, 9); }, MIRELO_BAD_TYPE},
        {"Rotate_Image: no such turn",
         [&](std::uint16_t* o, float*) { return Rotate_Image(in16.data(), o, W, H, MIRELO_16U, 4); },
         MIRELO_ROTATE_BAD_KIND},
        {"getGaussker_32F: null kernel before both sizes 0",
         [&](std::uint16_t*, float*) { return getGaussker_32F(nullptr, 0, 0, 1, 1); }, MIRELO_NULL_FIRST},
        {"getGaussker_32F: both sizes 0",
         [&](std::uint16_t*, float* o) { return getGaussker_32F(o, 0, 0, 1, 1); }, MIRELO_KERNEL_BAD_SIZE},
    };
    for (const Row& row : rows) {
        // Fresh buffers keep a stray write in one row from failing the rows after it.
        std::vector<std::uint16_t> out16(W * H, kUntouched);
        std::vector<float> outF(W * H, -7.0f);
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
        EXPECT_EQ(row.call(out16.data(), outF.data()), row.expected) << row.faults;
        EXPECT_EQ(out16, std::vector<std::uint16_t>(W * H, kUntouched)) << row.faults;
        // Exact comparison is sound here because -7 is stored exactly as a float and no arithmetic
        // touches it.
        EXPECT_EQ(outF, std::vector<float>(W * H, -7.0f)) << row.faults;
    }
}

} // namespace
