// Box, unsharp-mask, correlation and Gaussian filters against the plain versions in
// reference/filters_ref.h, plus the cases whose results are known by hand.

#include "mirelo/filters.h"
#include "mirelo/image_types.h"
#include "mirelo/params.h"

#include "tests/sensor/imgproc/reference/filters_ref.h"
#include "tests/sensor/imgproc/reference/random_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Runs box, unsharp-mask, correlation and Gaussian filters on seeded random images and compares
// them with the plain versions in ref::. The small sizes below feed most of these comparisons,
// while longer rows and LargeImages reach the block-wise and banded paths. Input and output in one
// buffer must give what two buffers give. Integer results have to be equal; some float results get
// a tolerance, others must match exactly, which ties the reference to the same order of
// arithmetic. Worked examples and return codes complete each group, and the tests share no state.
struct Size {
    int w, h;
};
// 1 x 1, sizes narrower than the windows, odd and not divisible by the vector widths.
const Size kSizes[] = {{1, 1}, {2, 3}, {5, 4}, {17, 9}, {40, 33}, {67, 5}};

// Left without a body on purpose of the specialisations below: a typed test on another type fails
// to link instead of passing a code that does not fit its data.
template <typename T> int typeCode();
template <> int typeCode<std::uint8_t>() { return MIRELO_8U; }
template <> int typeCode<std::uint16_t>() { return MIRELO_16U; }
template <> int typeCode<std::int16_t>() { return MIRELO_16S; }
template <> int typeCode<float>() { return MIRELO_32F; }
template <> int typeCode<double>() { return MIRELO_64F; }

// Returns nothing because gtest's ASSERT macros leave the function with a plain return. A failure
// here ends this helper, not the calling test, which goes on with its next check.
template <typename T> void expectSame(const std::vector<T>& got, const std::vector<T>& want, const std::string& what)
{
    // Must come first: the loop indexes want by the length of got.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Resolved at compile time for each type. Integers must be equal; for floats the allowed
        // gap grows with the expected value, 0.0025 at 250, and the 1e-30 leaves a little room
        // where that value is 0.
        if constexpr (std::is_integral<T>::value) {
            ASSERT_EQ(got[i], want[i]) << what << " at " << i;
        } else {
            // Float sums in another order: agree to a few units in the last place.
            ASSERT_NEAR(got[i], want[i], 1e-5 * std::fabs(static_cast<double>(want[i])) + 1e-30) << what << " at " << i;
        }
    }
}

// ---- Box_Filter ---------------------------------------------------------------------------

template <typename T> class BoxFilter : public ::testing::Test {};
using BoxTypes = ::testing::Types<std::uint8_t, std::uint16_t, std::int16_t, float, double>;
// Each type listed in BoxTypes gets its own run of the typed test, and the matching type code
// comes from typeCode.
TYPED_TEST_SUITE(BoxFilter, BoxTypes);

TYPED_TEST(BoxFilter, MatchesWindowMeanForEverySizeAndRadius)
{
    using T = TypeParam;
    unsigned seed = 1;
    for (const Size s : kSizes)
        for (int r : {0, 1, 2, 3, 7, 8, 9, 95}) {
            const auto in = ref::randomImage<T>(s.w, s.h, seed++, -500.0, 1000.0);
            // The reference gets the radius already limited, first up to 1 and then down to the
            // longer side: 0 becomes 1, and 95 becomes 67 on the 67 x 5 image. Box_Filter receives
            // r unchanged, so agreement shows that it treats such radii the same way.
            const auto want = ref::boxFilter(in, s.w, s.h, std::min(std::max(r, 1), std::max(s.w, s.h)));
            std::vector<T> out(in.size());
            ASSERT_EQ(Box_Filter(in.data(), out.data(), s.w, s.h, typeCode<T>(), r), 1);
            expectSame(out, want, std::to_string(s.w) + "x" + std::to_string(s.h) + " r" + std::to_string(r));
            std::vector<T> inPlace = in;
            // Compared for equality even with floats: both runs do the same arithmetic, so sharing
            // the buffer must not alter a bit. A running sum that subtracts a value already
            // overwritten would fail here.
            ASSERT_EQ(Box_Filter(inPlace.data(), inPlace.data(), s.w, s.h, typeCode<T>(), r), 1);
            EXPECT_EQ(inPlace, out) << "in place";
        }
}

TEST(BoxFilterCases, RadiusZeroIsRadiusOneAndCodes)
{
    const auto in = ref::randomImage<std::uint16_t>(9, 7, 3);
    std::vector<std::uint16_t> r0(in.size()), r1(in.size());
    ASSERT_EQ(Box_Filter(in.data(), r0.data(), 9, 7, MIRELO_16U, 0), 1);
    ASSERT_EQ(Box_Filter(in.data(), r1.data(), 9, 7, MIRELO_16U, 1), 1);
    EXPECT_EQ(r0, r1);
    // Neither 7 nor the 32-bit integer code is a type the box filter handles, and both return the
    // same code. A width of 0 is a different error, -4.
    EXPECT_EQ(Box_Filter(in.data(), r0.data(), 9, 7, 7, 1), MIRELO_BAD_TYPE);
    EXPECT_EQ(Box_Filter(in.data(), r0.data(), 9, 7, MIRELO_32S, 1), MIRELO_BAD_TYPE);
    EXPECT_EQ(Box_Filter(nullptr, r0.data(), 9, 7, MIRELO_16U, 1), -1);
    EXPECT_EQ(Box_Filter(in.data(), nullptr, 9, 7, MIRELO_16U, 1), -2);
    EXPECT_EQ(Box_Filter(in.data(), r0.data(), 0, 7, MIRELO_16U, 1), -4);
}

TEST(BoxFilterCases, FloatMeanBelowZeroBecomesSmallestNormal)
{
    // The mean is -3 everywhere, yet the expected value is numeric_limits<float>::min(), which for
    // a floating type is the smallest positive normal number and not the most negative one.
    std::vector<float> in(12, -3.0f), out(12);
    ASSERT_EQ(Box_Filter(in.data(), out.data(), 4, 3, MIRELO_32F, 1), 1);
    for (float v : out)
        EXPECT_EQ(v, std::numeric_limits<float>::min());
    // Signed integers keep their sign, unlike the floats above. The mean is exactly -32768; adding
    // a half gives -32767.5, and the cast cuts that to -32767.
    std::vector<std::int16_t> s16 = {-32768, -32768, -32768, -32768}, o16(4);
    ASSERT_EQ(Box_Filter(s16.data(), o16.data(), 2, 2, MIRELO_16S, 1), 1);
    EXPECT_EQ(o16[0], -32767) << "-32768 + 0.5 truncated toward zero";
}

// ---- USM_BOX, USM_EX ------------------------------------------------------------------------

TEST(UsmBox, MatchesReference)
{
    unsigned seed = 10;
    for (const Size s : kSizes)
        for (int r : {0, 1, 2, 4})
            for (float amount : {0.5f, 1.5f})
                for (bool norm : {false, true}) {
                    const auto in = ref::randomRange<std::uint16_t>(s.w, s.h, seed++, 0, 4000);
                    // The radius is capped at the longer side but not raised to 1, in contrast to
                    // Box_Filter: r = 0 stays 0 and means the pixel alone. On 1 x 1, r = 4 becomes
                    // 1.
                    const auto want = ref::usmBox(in, s.w, s.h, std::min(r, std::max(s.w, s.h)), amount, norm);
                    std::vector<std::uint16_t> out(in.size());
                    ASSERT_EQ(USM_BOX(in.data(), out.data(), s.w, s.h, r, amount, norm), 1);
                    expectSame(out, want, "r" + std::to_string(r) + (norm ? " norm" : ""));
                    std::vector<std::uint16_t> inPlace = in;
                    ASSERT_EQ(USM_BOX(inPlace.data(), inPlace.data(), s.w, s.h, r, amount, norm), 1);
                    EXPECT_EQ(inPlace, out) << "in place";
                }
}

TEST(UsmBox, KnownResults)
{
    // A single pixel of 1000 on zero: 1000 * (9 * 0.5 + 1) - 0.5 * 1000 = 5000; its neighbours
    // 0 - 0.5 * 1000 clamp to 0.
    std::vector<std::uint16_t> in(25, 0), out(25);
    // Index 12 is the centre of the 5 x 5 image, and index 6, checked below, is its diagonal
    // neighbour, whose 3 x 3 window contains it.
    in[12] = 1000;
    ASSERT_EQ(USM_BOX(in.data(), out.data(), 5, 5, 1, 0.5f, false), 1);
    EXPECT_EQ(out[12], 5000);
    EXPECT_EQ(out[6], 0);
    in[12] = 20000;  // 20000 * 5.5 - 10000 = 100000 clamps
    ASSERT_EQ(USM_BOX(in.data(), out.data(), 5, 5, 1, 0.5f, false), 1);
    EXPECT_EQ(out[12], 65535);
    // A flat image stays flat, with or without normalisation.
    std::vector<std::uint16_t> flat(30, 777), flatOut(30);
    // Without normalisation a radius of 2 has 25 pixels: 777 x (25 x 1 + 1) - 25 x 777 = 777. That
    // the edge pixels stay too shows that positions outside the image do not count as 0, which
    // would make the border brighter.
    for (bool norm : {false, true}) {
        ASSERT_EQ(USM_BOX(flat.data(), flatOut.data(), 6, 5, 2, 1.0f, norm), 1);
        EXPECT_EQ(flatOut, flat);
    }
    // A negative radius is the pixel itself: v (1 + amount) - amount v = v.
    const auto img = ref::randomRange<std::uint16_t>(5, 5, 4, 0, 60000);
    // A difference of 1 is allowed because 0.7 has no exact float value, so the two products may
    // not cancel fully before the result is cut to an integer.
    ASSERT_EQ(USM_BOX(img.data(), out.data(), 5, 5, -3, 0.7f, false), 1);
    for (std::size_t i = 0; i < img.size(); ++i)
        EXPECT_NEAR(out[i], img[i], 1);
}

TEST(UsmEx, RecordCodesAndParameterFile)
{
    const auto in = ref::randomRange<std::uint16_t>(8, 6, 5, 100, 3000);
    std::vector<std::uint16_t> out(in.size(), 42);
    // The values differ from the 1 and 0.5 expected after the call with a path, so a record left
    // untouched there would be noticed.
    struUSMParam p;
    p.r = 2;
    p.lam = 1.25f;
    p.isNeedNorm = 1;
    // Output filled with 42 beforehand shows that the type is checked before anything is written.
    EXPECT_EQ(USM_EX(in.data(), out.data(), 8, 6, MIRELO_8U, &p, ""), MIRELO_BAD_TYPE);
    EXPECT_EQ(out, std::vector<std::uint16_t>(in.size(), 42)) << "output untouched";
    EXPECT_EQ(USM_EX(nullptr, out.data(), 8, 6, MIRELO_16U, &p, ""), -1);
    EXPECT_EQ(USM_EX(in.data(), nullptr, 8, 6, MIRELO_16U, &p, ""), -2);
    EXPECT_EQ(USM_EX(in.data(), out.data(), 8, 6, MIRELO_16U, nullptr, ""), -4);

    ASSERT_EQ(USM_EX(in.data(), out.data(), 8, 6, MIRELO_16U, &p, ""), 1);
    EXPECT_EQ(out, ref::usmBox(in, 8, 6, 2, 1.25f, true));

    // A parameter file replaces the record by a path-built one: r 1 and lam 0.5, isNeedNorm kept.
    const std::string path = ::testing::TempDir() + "usm_ex.ini";
    // The stream is a temporary that is closed at the end of this statement, so the text is on
    // disk before USM_EX gets the path. Its values 3, 2.0 and 0 differ from those expected below,
    // which tells the path-built record apart from one filled from this text.
    std::ofstream(path) << "[struFastNLMParam]\nr=3\nlam=2.0\nisNeedNorm=0\n";
    ASSERT_EQ(USM_EX(in.data(), out.data(), 8, 6, MIRELO_16U, &p, path.c_str()), 1);
    EXPECT_EQ(p.r, 1);
    EXPECT_FLOAT_EQ(p.lam, 0.5f);
    EXPECT_EQ(p.isNeedNorm, 1);
    // The output must already follow the replaced record, radius 1 and amount 0.5, and not the one
    // passed in.
    EXPECT_EQ(out, ref::usmBox(in, 8, 6, 1, 0.5f, true));
    std::remove(path.c_str());
}

// ---- USM_Gaussian ---------------------------------------------------------------------------

std::vector<float> usmGaussKernel(int r, float sigma, float& sum)
{
    // The weights are not divided by their total; the caller gets it in sum instead. For r = 1 and
    // sigma 1.3 the centre is 1, a side neighbour exp(-1 / 3.38) = 0.744 and a corner 0.553, about
    // 6.19 together.
    const int k = 2 * r + 1;
    std::vector<float> g(k * k);
    sum = 0;
    for (int u = 0; u < k; ++u)
        for (int v = 0; v < k; ++v) {
            // Stays in float, summed row by row: the tests compare for equality, and another
            // precision or order could move a last bit of sum. Sigma must not be 0 here, since the
            // centre would become 0 / 0.
            g[u * k + v] = std::exp(-static_cast<float>((u - r) * (u - r) + (v - r) * (v - r)) / (2.0f * sigma * sigma));
            sum += g[u * k + v];
        }
    return g;
}

TEST(UsmGaussian, MatchesReferenceAndFillsMask)
{
    unsigned seed = 30;
    for (const Size s : kSizes)
        for (int r : {1, 2, 3}) {
            const auto in = ref::randomRange<std::uint16_t>(s.w, s.h, seed++, 0, 3000);
            const std::vector<float> f(in.begin(), in.end());
            const float amount = 0.8f, sigma = 1.3f;
            const int threshold = 300;
            // The kernel itself is built for the capped radius, not cut out of a larger one, so on
            // 1 x 1 a radius of 3 gives a 3 x 3 window.
            const int rr = std::min(r, std::max(s.w, s.h));
            float sum = 0;
            std::vector<float> g = usmGaussKernel(rr, sigma, sum);
            const int k = 2 * rr + 1;
            // Has to run before the loop below multiplies g by the amount in place: the mask
            // compares with the blur without the amount, the sharpened image needs the one with
            // it.
            const auto blurred = ref::imageConv(f, s.w, s.h, g, k, k, nullptr);
            for (auto& e : g)
                e *= amount;
            const auto filtered = ref::imageConv(f, s.w, s.h, g, k, k, nullptr);
            std::vector<std::uint16_t> want(in.size());
            std::vector<unsigned char> wantMask(in.size());
            for (std::size_t i = 0; i < in.size(); ++i) {
                // The pixel is weighted with the kernel's total times the amount, plus 1, and the
                // weighted neighbourhood is taken off. On a flat area both parts cancel and the
                // value remains.
                want[i] = ref::clampTrunc16(f[i] * (sum * amount + 1.0f) - filtered[i]);
                // 1 where the difference reaches the threshold, equality included, otherwise 0.
                // The mask is an extra output: it does not enter want, and the call without a mask
                // below must give the same image.
                wantMask[i] = static_cast<float>(threshold) <= std::fabs(f[i] - blurred[i]);
            }
            std::vector<std::uint16_t> out(in.size());
            // Starts at 7, a value the filter does not produce, so an entry left unwritten is
            // found.
            std::vector<unsigned char> mask(in.size(), 7);
            ASSERT_EQ(USM_Gaussian(in.data(), out.data(), s.w, s.h, r, amount, threshold, sigma, mask.data()), 1);
            EXPECT_EQ(out, want);
            EXPECT_EQ(mask, wantMask);
            ASSERT_EQ(USM_Gaussian(in.data(), out.data(), s.w, s.h, r, amount, threshold, sigma, nullptr), 1);
            EXPECT_EQ(out, want) << "without mask";
        }
}

// Rows wider than the vector blocks, a window of 11, and the output written over the input.
TEST(UsmGaussian, InPlaceWideRowsMatchReference)
{
    // Radius 5 gives 11 x 11 = 121 weights, and 203 is odd, so a row cannot end on a full vector
    // block.
    const int w = 203, h = 61, r = 5;
    const auto in = ref::randomRange<std::uint16_t>(w, h, 77, 0, 60000);
    const std::vector<float> f(in.begin(), in.end());
    const float amount = 1.7f, sigma = 2.5f;
    float sum = 0;
    std::vector<float> g = usmGaussKernel(r, sigma, sum);
    // sum was taken before this scaling, so sum * amount below contains the amount once.
    for (auto& e : g)
        e *= amount;
    const auto filtered = ref::imageConv(f, w, h, g, 2 * r + 1, 2 * r + 1, nullptr);
    std::vector<std::uint16_t> want(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        want[i] = ref::clampTrunc16(f[i] * (sum * amount + 1.0f) - filtered[i]);
    std::vector<std::uint16_t> img = in;
    ASSERT_EQ(USM_Gaussian(img.data(), img.data(), w, h, r, amount, 0, sigma, nullptr), 1);
    EXPECT_EQ(img, want);
}

// An amount of 0 sharpens nothing: the image comes back as it was, with a mask as without.
TEST(UsmGaussian, ZeroAmountKeepsImage)
{
    // With amount 0 the centre weight is sum x 0 + 1 = 1 and nothing is taken off. The mask is
    // still filled, but just checked to hold 0 or 1.
    const auto in = ref::randomRange<std::uint16_t>(17, 9, 5, 0, 60000);
    std::vector<std::uint16_t> out(in.size());
    std::vector<unsigned char> mask(in.size(), 7);
    ASSERT_EQ(USM_Gaussian(in.data(), out.data(), 17, 9, 2, 0.0f, 1000, 1.0f, mask.data()), 1);
    EXPECT_EQ(out, in);
    for (unsigned char m : mask)
        EXPECT_LE(m, 1);
    // A window that does not split (sigma NaN) takes the general correlation, also at amount 0.
    EXPECT_EQ(USM_Gaussian(in.data(), out.data(), 17, 9, 2, 0.0f, 1000, std::nanf(""), mask.data()), 1);
}

TEST(UsmGaussian, Codes)
{
    std::vector<std::uint16_t> img(16);
    // A radius of 0 is refused with -4 here, whereas USM_BOX accepts 0 and even negative radii.
    EXPECT_EQ(USM_Gaussian(nullptr, img.data(), 4, 4, 1, 1, 0, 1, nullptr), -1);
    EXPECT_EQ(USM_Gaussian(img.data(), nullptr, 4, 4, 1, 1, 0, 1, nullptr), -2);
    EXPECT_EQ(USM_Gaussian(img.data(), img.data(), 4, 4, 0, 1, 0, 1, nullptr), -4);
    EXPECT_EQ(USM_Gaussian(img.data(), img.data(), 0, 4, 1, 1, 0, 1, nullptr), -4);
    // Sigma 0: the kernel is the centre alone, v (0.5 + 1) - 0.5 v = v.
    const auto in = ref::randomRange<std::uint16_t>(6, 5, 8, 0, 60000);
    std::vector<std::uint16_t> out(in.size());
    ASSERT_EQ(USM_Gaussian(in.data(), out.data(), 6, 5, 2, 0.5f, 0, 0.0f, nullptr), 1);
    EXPECT_EQ(out, in);
}

// ---- ImageConv and filter2D -----------------------------------------------------------------

std::vector<float> randomKernel(int kw, int kh, unsigned seed)
{
    // Reuses the image generator: kw columns by kh rows, stored row by row, with weights of both
    // signs and no fixed sum.
    return ref::randomImage<float>(kw, kh, seed, -1.0, 1.0);
}

TEST(ImageConv, GeneralAndRankOneKernelsMatchReference)
{
    unsigned seed = 50;
    // Here Size means kernel width and height. Even sizes have no middle pixel, so they pin where
    // the window is anchored. With one row or one column, even the general kernel is rank one.
    const Size kernels[] = {{1, 1}, {3, 3}, {5, 5}, {4, 2}, {1, 7}, {6, 1}, {2, 5}};
    for (const Size s : kSizes)
        for (const Size k : kernels) {
            const auto in = ref::randomImage<float>(s.w, s.h, seed++, -100.0, 100.0);
            // A general kernel, and a rank-one kernel made as an outer product.
            const std::vector<float> general = randomKernel(k.w, k.h, seed++);
            // The two declarators are evaluated in order, so col gets the lower seed and row the
            // next. Every row of the product is row times one factor of col, which is what makes
            // it rank one.
            const auto col = randomKernel(1, k.h, seed++), row = randomKernel(k.w, 1, seed++);
            std::vector<float> outerK(k.w * k.h);
            for (int u = 0; u < k.h; ++u)
                for (int v = 0; v < k.w; ++v)
                    outerK[u * k.w + v] = col[u] * row[v];
            const std::vector<float>& outer = outerK;
            for (const std::vector<float>* kernel : {&general, &outer}) {
                std::vector<float> out(in.size());
                ASSERT_EQ(ImageConv(in.data(), out.data(), kernel->data(), s.w, s.h, k.w, k.h, nullptr), 1);
                // Exact equality of floats: the reference has to split the kernel in the same
                // cases and add in the same order as ImageConv, otherwise last bits differ.
                EXPECT_EQ(out, ref::imageConv(in, s.w, s.h, *kernel, k.w, k.h, nullptr))
                    << s.w << "x" << s.h << " kernel " << k.w << "x" << k.h;
                std::vector<float> inPlace = in;
                ImageConv(inPlace.data(), inPlace.data(), kernel->data(), s.w, s.h, k.w, k.h, nullptr);
                EXPECT_EQ(inPlace, out) << "in place";
            }
        }
}

// The 5 x 5 kernel goes through rows in blocks of up to 192 pixels: rows of several blocks and
// a part of one, with and without a mask.
TEST(ImageConv, FiveByFiveOnRowsOfSeveralBlocks)
{
    unsigned seed = 90;
    // With blocks of 192, 203 is one block and 11 pixels, and 421 is two blocks and 37.
    for (const Size s : {Size{203, 6}, Size{421, 5}}) {
        const auto in = ref::randomImage<float>(s.w, s.h, seed++, -100.0, 100.0);
        const std::vector<float> kernel = randomKernel(5, 5, seed++);
        std::vector<std::uint8_t> mask(in.size());
        // Clears indices 0, 3, 6 and so on. Neither width is a multiple of 3, so the gaps shift
        // from row to row and fall on different places within a block.
        for (std::size_t i = 0; i < mask.size(); ++i)
            mask[i] = (i * 7) % 3 != 0;
        const std::uint8_t* masks[] = {nullptr, mask.data()};
        for (const std::uint8_t* m : masks) {
            std::vector<float> out(in.size());
            ASSERT_EQ(ImageConv(in.data(), out.data(), kernel.data(), s.w, s.h, 5, 5, m), 1);
            EXPECT_EQ(out, ref::imageConv(in, s.w, s.h, kernel, 5, 5, m)) << s.w << (m ? " masked" : "");
        }
    }
}

TEST(ImageConv, MaskHoldsPixelsOnlyForKernelsThatAreNotRankOne)
{
    const int w = 7, h = 6;
    const auto in = ref::randomImage<float>(w, h, 77);
    std::vector<unsigned char> mask(w * h, 0);
    // Index 10 is row 1, column 3 of the 7 x 6 image, far enough from the edge for a full 3 x 3
    // window.
    mask[10] = 1;
    std::vector<float> out(in.size());
    // Ones are separable: every pixel filtered, the mask ignored.
    const std::vector<float> ones(9, 1.0f);
    ASSERT_EQ(ImageConv(in.data(), out.data(), ones.data(), w, h, 3, 3, mask.data()), 1);
    EXPECT_EQ(out, ref::imageConv(in, w, h, ones, 3, 3, nullptr));
    // Pixel 0 is not in the mask, so its change proves that the mask was passed over for this
    // kernel.
    EXPECT_NE(out[0], in[0]);
    // A cross is not: only mask[10] is filtered, the rest keeps the input.
    const std::vector<float> cross = {0, 1, 0, 1, 1, 1, 0, 1, 0};
    ASSERT_EQ(ImageConv(in.data(), out.data(), cross.data(), w, h, 3, 3, mask.data()), 1);
    // The reference without a mask; the loop takes one pixel from it and the others from the
    // input.
    const auto full = ref::correlate(in, w, h, cross, 3, 3);
    for (int i = 0; i < w * h; ++i)
        EXPECT_EQ(out[i], i == 10 ? full[i] : in[i]) << i;
    // Rows with mismatched zero patterns, and ratios differing by more than 1e-5, are not rank one.
    const std::vector<float> zeros = {1, 2, 3, 0, 4, 6};
    // The second row over the first gives 2, 2 and 2.00033, apart by more than the 1e-5 allowed.
    // In the kernel above, the second row starts with 0 where the first has 1.
    const std::vector<float> ratios = {1, 2, 3, 2, 4, 6.001f};
    for (const std::vector<float>* k : {&zeros, &ratios}) {
        ASSERT_EQ(ImageConv(in.data(), out.data(), k->data(), w, h, 3, 2, mask.data()), 1);
        // Pixel 0 lies outside the mask. It keeps its input just when the kernel was taken as not
        // rank one, so this shows which path ran.
        EXPECT_EQ(out[0], in[0]);
    }
}

TEST(ImageConv, Codes)
{
    std::vector<float> img(16), k(9, 1.0f);
    // Each null pointer has its own code, the kernel's being -3. An impossible size of either the
    // kernel or the image returns -4.
    EXPECT_EQ(ImageConv(nullptr, img.data(), k.data(), 4, 4, 3, 3, nullptr), -1);
    EXPECT_EQ(ImageConv(img.data(), nullptr, k.data(), 4, 4, 3, 3, nullptr), -2);
    EXPECT_EQ(ImageConv(img.data(), img.data(), nullptr, 4, 4, 3, 3, nullptr), -3);
    EXPECT_EQ(ImageConv(img.data(), img.data(), k.data(), 4, 4, 0, 3, nullptr), -4);
    EXPECT_EQ(ImageConv(img.data(), img.data(), k.data(), 4, -1, 3, 3, nullptr), -4);
}

// An empty fixture; the typed tests below run once for each of the three pixel types that have
// their own filter2D function.
template <typename T> class Filter2D : public ::testing::Test {};
using Filter2DTypes = ::testing::Types<std::uint8_t, std::uint16_t, float>;
TYPED_TEST_SUITE(Filter2D, Filter2DTypes);

template <typename T>
int callFilter2D(const T* in, T* out, int w, int h, const float* k, int kw, int kh)
{
    // The branches not chosen are discarded at compile time, so the pointers need to fit just one
    // of the three functions. Any further type would land in the float branch and fail to compile.
    if constexpr (std::is_same<T, std::uint8_t>::value)
        return filter2D_8U(in, out, w, h, k, kw, kh);
    else if constexpr (std::is_same<T, std::uint16_t>::value)
        return filter2D_16U(in, out, w, h, k, kw, kh);
    else
        return filter2D_32F(in, out, w, h, k, kw, kh);
}

TYPED_TEST(Filter2D, MatchesReferenceWithoutSplitting)
{
    using T = TypeParam;
    unsigned seed = 90;
    const Size kernels[] = {{5, 5}, {3, 3}, {4, 2}, {1, 3}, {9, 1}};
    for (const Size s : kSizes)
        for (const Size k : kernels) {
            const auto in = ref::randomImage<T>(s.w, s.h, seed++, -50.0, 300.0);
            // Weights that push integer results below 0 and above the type's maximum.
            const auto kernel = ref::randomImage<float>(k.w, k.h, seed++, -0.6, 1.0);
            std::vector<T> out(in.size());
            ASSERT_EQ(callFilter2D(in.data(), out.data(), s.w, s.h, kernel.data(), k.w, k.h), 1);
            EXPECT_EQ(out, ref::filter2D(in, s.w, s.h, kernel, k.w, k.h)) << s.w << "x" << s.h;
            std::vector<T> inPlace = in;
            callFilter2D(inPlace.data(), inPlace.data(), s.w, s.h, kernel.data(), k.w, k.h);
            EXPECT_EQ(inPlace, out) << "in place";
        }
    std::vector<T> img(4);
    const float one = 1.0f;
    // T is written out because it cannot be deduced from nullptr. A null output gives -1 like a
    // null input here, while ImageConv returns -2 for it.
    EXPECT_EQ(callFilter2D<T>(nullptr, img.data(), 2, 2, &one, 1, 1), -1);
    EXPECT_EQ(callFilter2D<T>(img.data(), nullptr, 2, 2, &one, 1, 1), -1);
    EXPECT_EQ(callFilter2D<T>(img.data(), img.data(), 2, 2, nullptr, 1, 1), -3);
}

// The 5 x 5 kernel goes through rows in blocks of up to 192 pixels: rows of several blocks and
// a part of one, results clamped at both ends for the integer types.
TYPED_TEST(Filter2D, FiveByFiveOnRowsOfSeveralBlocks)
{
    using T = TypeParam;
    unsigned seed = 120;
    for (const Size s : {Size{203, 6}, Size{421, 5}}) {
        const auto in = ref::randomImage<T>(s.w, s.h, seed++, -50.0, 300.0);
        const auto kernel = ref::randomImage<float>(5, 5, seed++, -0.6, 1.0);
        std::vector<T> out(in.size());
        ASSERT_EQ(callFilter2D(in.data(), out.data(), s.w, s.h, kernel.data(), 5, 5), 1);
        EXPECT_EQ(out, ref::filter2D(in, s.w, s.h, kernel, 5, 5)) << s.w;
    }
}

// ---- sensor-sized images, cut into bands for several threads -------------------------------

TEST(LargeImages, BandsGiveTheSameResultAsOnePass)
{
    // 1.3 million pixels, against 1320 in the largest of the small sizes. The reference knows no
    // bands, so wrong rows at a seam would show up as a difference.
    const int w = 1300, h = 1000;
    const auto in16 = ref::randomImage<std::uint16_t>(w, h, 200);
    std::vector<std::uint16_t> out16(in16.size());
    ASSERT_EQ(Box_Filter(in16.data(), out16.data(), w, h, MIRELO_16U, 2), 1);
    EXPECT_EQ(out16, ref::boxFilter(in16, w, h, 2));
    ASSERT_EQ(USM_BOX(in16.data(), out16.data(), w, h, 1, 0.5f, true), 1);
    EXPECT_EQ(out16, ref::usmBox(in16, w, h, 1, 0.5f, true));

    // The float part uses fewer rows, 780000 pixels.
    const int fh = 600;
    const auto inf = ref::randomImage<float>(w, fh, 201, -100.0, 100.0);
    const auto k = ref::randomImage<float>(5, 5, 202, -1.0, 1.0);
    std::vector<float> outf(inf.size());
    ASSERT_EQ(filter2D_32F(inf.data(), outf.data(), w, fh, k.data(), 5, 5), 1);
    EXPECT_EQ(outf, ref::filter2D(inf, w, fh, k, 5, 5));
    std::vector<float> g(25);
    // A Gaussian is the product of a column and a row, so ImageConv can split it. filter2D_32F
    // above got random weights, so the two calls cover different kinds of kernel on a large image.
    getGaussker_32F(g.data(), 5, 5, 1.2, 1.2);
    ASSERT_EQ(ImageConv(inf.data(), outf.data(), g.data(), w, fh, 5, 5, nullptr), 1);
    EXPECT_EQ(outf, ref::imageConv(inf, w, fh, g, 5, 5, nullptr));
}

// ---- Gaussian kernels and filters -----------------------------------------------------------

TEST(GaussKernel, CentreWeightSumAndEvenSizes)
{
    float k[9];
    ASSERT_EQ(getGaussker_32F(k, 3, 3, 1.0, 1.0), 1);
    // For sigma 1 the four side neighbours weigh exp(-0.5) and the four corners exp(-1) relative
    // to the centre: 1 / (1 + 2.426 + 1.472) = 0.2042.
    EXPECT_NEAR(k[4], 1.0 / (1 + 4 * std::exp(-0.5) + 4 * std::exp(-1.0)), 1e-7);
    EXPECT_NEAR(k[4], 0.2042, 5e-5);
    double d[12];
    // Four columns by three rows, so the weight at row u, column v is d[u * 4 + v] and the peak
    // sits at row 1, column 2.
    ASSERT_EQ(getGaussker_64F(d, 4, 3, 2.0, 0.5), 1);  // s = 1 / (2 * 2 * 0.5) = 0.5
    double sum = 0;
    for (double v : d)
        sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-12);
    // Size 4 covers offsets -2, -1, 0, 1: the peak is at index 2 and index 0 mirrors nothing.
    EXPECT_EQ(*std::max_element(d, d + 12), d[1 * 4 + 2]);
    EXPECT_NEAR(d[1 * 4 + 1] / d[1 * 4 + 2], std::exp(-0.5), 1e-12);
    // Offset -2 has a squared distance of 4: exp(-0.5 x 4) = exp(-2).
    EXPECT_NEAR(d[1 * 4 + 0] / d[1 * 4 + 2], std::exp(-2.0), 1e-12);
    // One row up weighs the same as one column to the left, although the sigmas are 2 and 0.5:
    // their product enters a single factor that serves both directions.
    EXPECT_NEAR(d[0 * 4 + 2] / d[1 * 4 + 2], std::exp(-0.5), 1e-12);
    // A sigma of 0 or less counts as 1.
    float a[9], b[9];
    getGaussker_32F(a, 3, 3, 0.0, -2.0);
    getGaussker_32F(b, 3, 3, 1.0, 1.0);
    EXPECT_EQ(std::vector<float>(a, a + 9), std::vector<float>(b, b + 9));
    EXPECT_EQ(getGaussker_32F(nullptr, 3, 3, 1, 1), -1);
    EXPECT_EQ(getGaussker_32F(a, 0, 0, 1, 1), -2);
    EXPECT_EQ(getGaussker_64F(d, -1, 0, 1, 1), -2);
}

TEST(GaussFilter, UsesKernelOfWidthColumnsAndHeightRows)
{
    const int w = 23, h = 11;
    const auto in = ref::randomImage<std::uint16_t>(w, h, 5);
    std::vector<float> k(15);
    // The kernel is built separately with the same arguments, so the comparisons below check that
    // gaussFilter amounts to this kernel followed by filter2D.
    ASSERT_EQ(getGaussker_32F(k.data(), 5, 3, 1.5, 0.8), 1);
    std::vector<std::uint16_t> out(in.size());
    ASSERT_EQ(gaussFilter_16U(in.data(), out.data(), w, h, 5, 3, 1.5, 0.8), 1);
    EXPECT_EQ(out, ref::filter2D(in, w, h, k, 5, 3));
    // Reads the same 15 weights as 3 columns by 5 rows. The results must differ, otherwise the
    // check above could not notice swapped sides.
    EXPECT_NE(out, ref::filter2D(in, w, h, k, 3, 5));

    const auto in8 = ref::randomImage<std::uint8_t>(w, h, 6);
    std::vector<std::uint8_t> out8(in8.size());
    ASSERT_EQ(gaussFilter_8U(in8.data(), out8.data(), w, h, 5, 3, 1.5, 0.8), 1);
    EXPECT_EQ(out8, ref::filter2D(in8, w, h, k, 5, 3));
    const auto inf = ref::randomImage<float>(w, h, 7);
    std::vector<float> outf(inf.size());
    ASSERT_EQ(gaussFilter_32F(inf.data(), outf.data(), w, h, 5, 3, 1.5, 0.8), 1);
    EXPECT_EQ(outf, ref::filter2D(inf, w, h, k, 5, 3));

    EXPECT_EQ(gaussFilter_32F(nullptr, outf.data(), w, h, 5, 3, 1, 1), -1);
    EXPECT_EQ(gaussFilter_16U(in.data(), out.data(), w, h, 0, 0, 1, 1), -2);
    EXPECT_EQ(gaussFilter_16U(nullptr, out.data(), w, h, 3, 3, 1, 1), -1);
    // 2^20 by 2^20 weights of 4 bytes would take 4 TiB, and the count 2^40 wraps to 0 in 32 bits.
    // The call has to report -4, distinct from the -2 for an empty kernel.
    EXPECT_EQ(gaussFilter_8U(in8.data(), out8.data(), w, h, 1u << 20, 1u << 20, 1, 1), -4);
}

} // namespace
