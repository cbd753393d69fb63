// Per-pixel tone operations: gamma, brightness/contrast, equalisation, logarithm, square,
// inversion, min–max normalisation, truncating normalisation and thresholding. Table-driven
// integer paths are checked over every possible input value against the formula.

#include "mirelo/tone.h"

#include "mirelo/image_types.h"
#include "tests/sensor/imgproc/reference/random_images.h"
#include "tests/sensor/imgproc/reference/tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <numeric>
#include <vector>

namespace {

// Fills a vector with all 2^bits values of T in ascending order: for uint8_t, 256 entries from 0
// to 255. For unsigned types the index equals the value; for int16_t entry i holds i - 32768.
// Meant for 8- and 16-bit types, since the size doubles with every bit.
template <typename T>
std::vector<T> everyValue()
{
    std::vector<T> v(std::size_t(1) << (8 * sizeof(T)));
    // The counter is wider than T because the last x++ steps past T's maximum, to 65536 for
    // uint16_t.
    long x = std::numeric_limits<T>::lowest();
    for (auto& e : v)
        e = static_cast<T>(x++);
    return v;
}

TEST(GammaCorrect, DocumentedValues)
{
    // The end points 0 and 65535 are fixed points of any positive gamma, so these rows show that
    // scaling to 0..1 and back loses nothing there.
    struct Row { std::uint16_t in; float gamma; std::uint16_t out; } const rows[] = {
        {100, 0.5f, 2560},   // sqrt(100 / 65535) * 65535 = 2559.98, + 0.5, truncated
        {0, 0.5f, 0}, {65535, 0.5f, 65535}, {0, 2.2f, 0}, {65535, 2.2f, 65535},
        {0, -1.0f, 65535},   // 0^-1 is infinite: clamped to the maximum
    };
    for (const Row& r : rows) {
        // One variable is both source and destination, so each row also checks the in-place call.
        std::uint16_t v = r.in;
        ASSERT_EQ(GammaCorrect(&v, &v, 1, 1, r.gamma, MIRELO_16U), 1);
        EXPECT_EQ(v, r.out) << r.in << "^" << r.gamma;
    }
}

// Passes the whole range of T through GammaCorrect as a single row and compares it with the
// reference. T and Type are given separately, so a caller must keep them in step. A failing ASSERT
// leaves only this helper; the calling loop goes on with the next type.
template <typename T, int Type>
void expectEveryValueMatches(float gamma)
{
    const std::vector<T> in = everyValue<T>();
    std::vector<T> out(in.size());
    ASSERT_EQ(GammaCorrect(in.data(), out.data(), static_cast<int>(in.size()), 1, gamma, Type), 1);
    // The unary plus promotes an 8-bit value to int, so the message shows a number and not a
    // character.
    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(out[i], ref::gammaInt(in[i], gamma)) << "value " << +in[i] << " gamma " << gamma;
}

TEST(GammaCorrect, EveryIntegerValueMatchesTheFormula)
{
    // Alternating gammas also check that cached tables are told apart.
    for (float g : {0.8f, 0.5f, 2.2f, 0.8f, 1.0f, 3.0f, 0.37f}) {
        // The three types run one after another on the same gamma, so a table chosen by gamma
        // alone would give the next type wrong values.
        expectEveryValueMatches<std::uint8_t, MIRELO_8U>(g);
        expectEveryValueMatches<std::uint16_t, MIRELO_16U>(g);
        expectEveryValueMatches<std::int16_t, MIRELO_16S>(g);
    }
}

TEST(GammaCorrect, NegativeSignedValuesArePointSymmetricForFractionalGamma)
{
    std::int16_t v[4] = {-100, 100, -32767, -32768};
    ASSERT_EQ(GammaCorrect(v, v, 4, 1, 0.5f, MIRELO_16S), 1);
    // The power is taken of the magnitude and the sign put back, because a negative base has no
    // real square root.
    EXPECT_EQ(v[0], -v[1]);
    EXPECT_EQ(v[0], -1810); // sqrt(100 / 32767) * 32767 = 1810.2
    EXPECT_EQ(v[2], -32767);
    EXPECT_EQ(v[3], -32767); // 32767 · sqrt(32768 / 32767) = 32767.4999
    std::int16_t w[2] = {-100, -3}; // integer gamma: the power is defined, (-100)^2 > 0
    ASSERT_EQ(GammaCorrect(w, w, 2, 1, 2.0f, MIRELO_16S), 1);
    // (100 / 32767)^2 * 32767 = 0.305, which rounds to 0.
    EXPECT_EQ(w[0], 0);
}

TEST(GammaCorrect, FloatMapsTheDataRangeOntoItself)
{
    const int w = 41, h = 13;
    std::vector<float> in = testimg::random<float>(w * h, 5, -300.0, 800.0), out(in.size()), expected(in.size());
    for (float g : {0.8f, 2.0f}) {
        // The reference takes only a pixel count: the mapping depends on the data's minimum and
        // maximum, not on the image's shape.
        ref::gammaFloat(in.data(), expected.data(), in.size(), g);
        ASSERT_EQ(GammaCorrect(in.data(), out.data(), w, h, g, MIRELO_32F), 1);
        EXPECT_EQ(out, expected);
    }
    // Many values, several pixels at the minimum and maximum and one just above the minimum
    // (the power of a tiny base), bit for bit against pow in double for
    // gammas below, at and above 1, 0, negative and extreme ones; in place too.
    std::vector<float> many = testimg::random<float>(200000, 6, 1000.0, 40000.0);
    // The ends of the requested range are planted far apart, so the extremes occur more than once
    // and in distant parts of the image.
    many[3] = many[90000] = 1000.0f;
    many[7] = many[150000] = 40000.0f;
    // The next float above 1000 is 2^-14 = 0.000061 higher; over a range of 39000 that is a base
    // of about 1.6e-9.
    many[12] = std::nextafter(1000.0f, 2000.0f);
    for (float g : {0.8f, 0.45f, 1.0f, 2.2f, 0.0f, -0.5f, 1e-3f, 40.0f, 300.0f}) {
        // The in-place buffer is copied afresh for each gamma, as the call overwrites it.
        std::vector<float> want(many.size()), got(many.size()), inPlace = many;
        ref::gammaFloat(many.data(), want.data(), many.size(), g);
        ASSERT_EQ(GammaCorrect(many.data(), got.data(), 1000, 200, g, MIRELO_32F), 1);
        ASSERT_EQ(GammaCorrect(inPlace.data(), inPlace.data(), 1000, 200, g, MIRELO_32F), 1);
        // Bytes are compared because == would accept -0 for +0 and would reject a NaN even where
        // both sides hold the same one.
        EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0) << "gamma " << g;
        EXPECT_EQ(std::memcmp(inPlace.data(), want.data(), got.size() * sizeof(float)), 0) << "gamma " << g;
    }
    // The output starts at 0, so it can equal the input only if the call really writes the 42s.
    std::vector<float> flat(10, 42.0f), fo(10, 0.0f);
    ASSERT_EQ(GammaCorrect(flat.data(), fo.data(), 10, 1, 0.5f, MIRELO_32F), 1);
    EXPECT_EQ(fo, flat) << "a constant image is copied, not divided by its zero range";
}

TEST(GammaCorrect, ErrorsAndInPlace)
{
    // 999 pixels are 37 * 27. The copy is taken from img before any call, so both calls below
    // start from the same data.
    std::vector<std::uint16_t> img = testimg::random<std::uint16_t>(999, 1), copy = img, out(999);
    ASSERT_EQ(GammaCorrect(img.data(), out.data(), 37, 27, 0.8f, MIRELO_16U), 1);
    ASSERT_EQ(GammaCorrect(copy.data(), copy.data(), 37, 27, 0.8f, MIRELO_16U), 1);
    EXPECT_EQ(copy, out);
    EXPECT_EQ(GammaCorrect(nullptr, out.data(), 1, 1, 0.8f, MIRELO_16U), -1);
    EXPECT_EQ(GammaCorrect(img.data(), nullptr, 1, 1, 0.8f, MIRELO_16U), -2);
    // Zero must be refused too, so a type left at 0 is not taken for a valid one. The casts give
    // the list a single element type.
    for (int type : {int(MIRELO_32S), int(MIRELO_64F), int(MIRELO_8UC3), 0})
        EXPECT_EQ(GammaCorrect(img.data(), out.data(), 1, 1, 0.8f, type), MIRELO_BAD_TYPE) << type;
}

TEST(BrightAndContrast, EveryValueMatchesTheFormula)
{
    const auto in = everyValue<std::uint16_t>();
    std::vector<std::uint16_t> out(in.size());
    // The rows cover the identity, a gain that saturates (43023 gives 65534.5, stored as 65534;
    // 43024 gives 65536, clamped to 65535), an offset that pushes small values below 0, a negative
    // contrast that sends everything to 0, and an offset that sends everything to 65535.
    struct Row { float brightness, contrast; } const rows[] = {{0, 1}, {1000, 1.5f}, {-500, 0.75f}, {0, -1}, {70000, 1}};
    for (const Row& r : rows) {
        // 256 * 256 = 65536 pixels, exactly one for each 16-bit value.
        ASSERT_EQ(BrigntAndContrast(in.data(), out.data(), 256, 256, MIRELO_16U, r.brightness, r.contrast), 1);
        for (std::size_t i = 0; i < in.size(); ++i) {
            // The clamp comes before the cast because converting an out-of-range float to uint16_t
            // is undefined. The cast truncates; unlike in gamma, no 0.5 is added.
            const float o = std::min(std::max(in[i] * r.contrast + r.brightness, 0.0f), 65535.0f);
            ASSERT_EQ(out[i], static_cast<std::uint16_t>(o)) << i;
        }
    }
    EXPECT_EQ(BrigntAndContrast(in.data(), out.data(), 1, 1, MIRELO_8U, 0, 1), MIRELO_BAD_TYPE);
    EXPECT_EQ(BrigntAndContrast(nullptr, out.data(), 1, 1, MIRELO_16U, 0, 1), -1);
    EXPECT_EQ(BrigntAndContrast(in.data(), nullptr, 1, 1, MIRELO_16U, 0, 1), -2);
}

// The vector loop starts at an aligned pixel after single ones: every starting offset within a
// cache line, separate and in place.
TEST(BrightAndContrast, SameAtEveryStartingOffset)
{
    // The 32 extra pixels leave a full 333 behind even the last offset, 31. As 32 pixels of two
    // bytes fill 64 bytes, the offsets reach each pixel position in a cache line wherever the
    // allocation starts.
    const std::vector<std::uint16_t> storage = testimg::random<std::uint16_t>(333 + 32, 8);
    for (int offset = 0; offset < 32; ++offset) {
        const std::uint16_t* in = storage.data() + offset;
        // The whole storage is copied, so the in-place run has the same offset into its buffer; it
        // must be fresh each time because the previous run changed it.
        std::vector<std::uint16_t> out(333), copy = storage;
        ASSERT_EQ(BrigntAndContrast(in, out.data(), 333, 1, MIRELO_16U, -300.0f, 1.25f), 1);
        ASSERT_EQ(BrigntAndContrast(copy.data() + offset, copy.data() + offset, 333, 1, MIRELO_16U, -300.0f, 1.25f), 1);
        for (int i = 0; i < 333; ++i) {
            const float o = std::min(std::max(in[i] * 1.25f + -300.0f, 0.0f), 65535.0f);
            ASSERT_EQ(out[std::size_t(i)], static_cast<std::uint16_t>(o)) << offset << " " << i;
            ASSERT_EQ(copy[std::size_t(offset + i)], out[std::size_t(i)]) << offset << " in place";
        }
    }
}

TEST(EquHist, MatchesReferenceAndDarkensRatherThanSpreads)
{
    const auto a = testimg::textured<std::uint8_t>(53, 31, 3, 20.0, 230.0);
    const auto b = testimg::random<std::uint16_t>(53 * 31, 4);
    // ea and eb receive the reference result from the untouched inputs, while oa and ob are
    // equalised in place.
    std::vector<std::uint8_t> ea(a.size()), oa = a;
    std::vector<std::uint16_t> eb(b.size()), ob = b;
    ref::equHist(a.data(), ea.data(), a.size());
    ref::equHist(b.data(), eb.data(), b.size());
    ASSERT_EQ(EquHist(oa.data(), oa.data(), static_cast<int>(a.size()), MIRELO_8U), 1);
    ASSERT_EQ(EquHist(ob.data(), ob.data(), static_cast<int>(b.size()), MIRELO_16U), 1);
    EXPECT_EQ(oa, ea);
    EXPECT_EQ(ob, eb);

    // Each value is multiplied by C, the share of pixels at or below it. C is at most 1, so no
    // pixel gets brighter, and the largest value present keeps its level.
    std::vector<std::uint8_t> same(100, 200);
    ASSERT_EQ(EquHist(same.data(), same.data(), 100, MIRELO_8U), 1);
    EXPECT_EQ(same, std::vector<std::uint8_t>(100, 200)) << "C(200) = 1";
    std::uint8_t two[2] = {100, 200}; // C(100) = 0.5: 100 becomes 50, 200 stays
    ASSERT_EQ(EquHist(two, two, 2, MIRELO_8U), 1);
    EXPECT_EQ(two[0], 50);
    EXPECT_EQ(two[1], 200);

    // The buffer holds just two bytes, so a refused type has to be rejected before any pixel is
    // read.
    EXPECT_EQ(EquHist(two, two, 2, MIRELO_16S), MIRELO_BAD_TYPE);
    EXPECT_EQ(EquHist(two, two, 2, MIRELO_32F), MIRELO_BAD_TYPE);
    // An empty image is a success with nothing to do, not an error.
    EXPECT_EQ(EquHist(two, two, 0, MIRELO_8U), 1);
    EXPECT_EQ(EquHist(nullptr, two, 2, MIRELO_8U), -1);
    EXPECT_EQ(EquHist(two, nullptr, 2, MIRELO_8U), -2);
}

// Distance in units in the last place between two floats of the same sign.
std::int64_t ulpDistance(float a, float b)
{
    // For floats of one sign the bit patterns, read as integers, are ordered like the values, and
    // neighbours differ by 1 even across a power of two: 0x3fffffff is followed by 0x40000000,
    // which is 2.0.
    std::int32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    // The subtraction is done in 64 bits because two 32-bit patterns with different sign bits can
    // differ by more than an int32_t holds.
    return std::llabs(std::int64_t(x) - std::int64_t(y));
}

// Every value below the floor gives the result for 20 itself; the sign follows flag 1 only.
TEST(ImageLog, FloorAtTwentyAndNegation)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 19.999998f is the float directly below 20. NaN belongs here because comparisons with it are
    // false, so the floor must be written so that a failed comparison selects 20.
    const float floored[] = {-inf, -5.0f, -0.0f, 0.0f, 1e-40f /* subnormal */, 19.999998f, nan, -nan};
    float twenty = 0.0f;
    ASSERT_EQ(Image_Log(std::vector<float>{20.0f}.data(), &twenty, 1, 1, 0), 1);
    EXPECT_LE(ulpDistance(twenty, float(std::log(20.0))), 1);
    // Flag 2 stands for any other non-zero value: it must behave like 0, not like 1.
    for (int flag : {0, 1, 2}) {
        float out[std::size(floored)];
        ASSERT_EQ(Image_Log(floored, out, int(std::size(floored)), 1, flag), 1);
        for (std::size_t i = 0; i < std::size(floored); ++i)
            EXPECT_EQ(out[i], flag == 1 ? -twenty : twenty) << floored[i] << " flag " << flag;
        // Infinity must pass through as infinity, and the largest finite float, with a logarithm
        // of about 88.72, must not be mistaken for it.
        const float top[] = {std::numeric_limits<float>::max(), inf};
        float got[2];
        ASSERT_EQ(Image_Log(top, got, 2, 1, flag), 1);
        // The magnitude is compared because ulpDistance needs equal signs and flag 1 negates the
        // result.
        EXPECT_LE(ulpDistance(std::fabs(got[0]), float(std::log(double(top[0])))), 1);
        EXPECT_EQ(got[1], flag == 1 ? -inf : inf);
    }
    float out[1];
    EXPECT_EQ(Image_Log(nullptr, out, 1, 1, 0), -1);
    EXPECT_EQ(Image_Log(floored, nullptr, 1, 1, 0), -2);
}

// Within one unit in the last place of the correctly rounded logarithm: every float in [20, 40)
// (a binade boundary and the point where the mantissa is halved), then every 251st float up to
// the largest. Run over the whole range once, the bound is the same.
TEST(ImageLog, WithinOneUlpOfTheLogarithm)
{
    std::vector<float> in;
    // Stepping by nextafter visits 2^23 floats: 12 * 2^19 in [20, 32) and 8 * 2^18 in [32, 40).
    // The value 40 ends the loop unstored and is where the next one starts.
    for (float v = 20.0f; v < 40.0f; v = std::nextafter(v, 40.0f))
        in.push_back(v);
    std::uint32_t bits;
    const float first = 40.0f;
    std::memcpy(&bits, &first, sizeof bits);
    // 0x7f7fffff is the largest finite float; the patterns above it are infinity and NaN. Stepping
    // the bits rather than the value gives each power of two the same share, about 33400 samples.
    // The addition cannot wrap, as the limit is far below 2^32.
    for (; bits <= 0x7f7fffffu; bits += 251) {
        float v;
        std::memcpy(&v, &bits, sizeof v);
        in.push_back(v);
    }
    std::vector<float> out(in.size());
    ASSERT_EQ(Image_Log(in.data(), out.data(), int(in.size()), 1, 0), 1);
    // The loop keeps the worst distance and its input instead of asserting per pixel, so a failure
    // reports the largest error of the whole sweep.
    std::int64_t worst = 0;
    float at = 0.0f;
    for (std::size_t i = 0; i < in.size(); ++i) {
        // The logarithm is taken in double and rounded once to float, which makes the reference
        // far finer than the tolerance.
        const std::int64_t d = ulpDistance(out[i], float(std::log(double(in[i]))));
        if (d > worst) {
            worst = d;
            at = in[i];
        }
    }
    EXPECT_LE(worst, 1) << "at " << at;
}

// Squares a random 11 x 7 image of T into doubles; type must be the code that matches T.
template <typename T>
void expectSquares(int type)
{
    const auto in = testimg::random<T>(77, 6);
    std::vector<double> out(in.size());
    ASSERT_EQ(Image_Square_NoTrunc(in.data(), out.data(), 11, 7, type), 1);
    // Both factors are widened first, since 50000 * 50000 would already overflow an int. A 32-bit
    // square can need more than the 53 bits of a double, but one rounded product has one correct
    // result, so exact equality still holds.
    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(out[i], static_cast<double>(in[i]) * static_cast<double>(in[i])) << type;
}

TEST(ImageSquare, EveryAcceptedTypeWithoutTruncation)
{
    expectSquares<std::uint8_t>(MIRELO_8U);
    expectSquares<std::uint16_t>(MIRELO_16U);
    expectSquares<std::int16_t>(MIRELO_16S);
    expectSquares<float>(MIRELO_32F);
    expectSquares<std::int32_t>(MIRELO_32S);
    double d[1];
    std::uint8_t px = 3;
    EXPECT_EQ(Image_Square_NoTrunc(&px, d, 1, 1, MIRELO_64F), MIRELO_BAD_TYPE);
    EXPECT_EQ(Image_Square_NoTrunc(nullptr, d, 1, 1, MIRELO_8U), -1);
    EXPECT_EQ(Image_Square_NoTrunc(&px, nullptr, 1, 1, MIRELO_8U), -2);
}

TEST(Inverse, ComplementOf16Bit)
{
    std::uint16_t v[3] = {0, 65535, 1234};
    ASSERT_EQ(Inverse(v, v, 3, 1, MIRELO_16U), 1);
    EXPECT_EQ(v[0], 65535);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 65535 - 1234);
    // The index equals the pixel value here, so the expected complement is simply 65535 - i.
    const auto all = everyValue<std::uint16_t>();
    std::vector<std::uint16_t> out(all.size());
    ASSERT_EQ(Inverse(all.data(), out.data(), 256, 256, MIRELO_16U), 1);
    for (std::size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(out[i], 65535 - all[i]) << i;
    EXPECT_EQ(Inverse(v, v, 3, 1, MIRELO_8U), MIRELO_BAD_TYPE);
    EXPECT_EQ(Inverse(nullptr, v, 3, 1, MIRELO_16U), -1);
    EXPECT_EQ(Inverse(v, nullptr, 3, 1, MIRELO_16U), -2);
}

TEST(Normalize, AllMembersMatchReference)
{
    const int w = 29, h = 17;
    const std::size_t n = w * h;
    // The second pair is reversed, and the last exceeds both integer types, which brings the
    // narrowing of the bounds into play.
    struct Bounds { int lo, hi; } const bounds[] = {{0, 1000}, {1000, 0}, {10, 200}, {300, 70000}};
    for (const Bounds& b : bounds) {
        const auto a = testimg::random<std::uint8_t>(n, 1, 30, 220);
        std::vector<std::uint8_t> ea(n), oa(n);
        // Bounds are narrowed modulo the type before use: on 8 bits 1000 becomes 232, and
        // 300..70000 becomes 44..112.
        ref::normalize(a.data(), ea.data(), n, static_cast<std::uint8_t>(b.lo), static_cast<std::uint8_t>(b.hi));
        ASSERT_EQ(normalize_8U(a.data(), oa.data(), w, h, b.lo, b.hi), 1);
        EXPECT_EQ(oa, ea) << b.lo << ".." << b.hi;

        const auto c = testimg::random<std::uint16_t>(n, 2, 100, 40000);
        std::vector<std::uint16_t> ec(n), oc(n);
        // On 16 bits only 70000 changes, to 4464, so the last pair stretches to 300..4464.
        ref::normalize(c.data(), ec.data(), n, static_cast<std::uint16_t>(b.lo), static_cast<std::uint16_t>(b.hi));
        ASSERT_EQ(normalize_16U(c.data(), oc.data(), w, h, b.lo, b.hi), 1);
        EXPECT_EQ(oc, ec) << b.lo << ".." << b.hi;

        const auto f = testimg::random<float>(n, 3, -5.0, 5.0);
        std::vector<float> ef(n), of(n);
        ref::normalize(f.data(), ef.data(), n, float(b.lo), float(b.hi));
        ASSERT_EQ(normalize_32F(f.data(), of.data(), w, h, float(b.lo), float(b.hi)), 1);
        EXPECT_EQ(of, ef);

        const auto d = testimg::random<double>(n, 4, -5.0, 5.0);
        std::vector<double> ed(n), od(n);
        ref::normalize(d.data(), ed.data(), n, double(b.lo), double(b.hi));
        ASSERT_EQ(normalize_64F(d.data(), od.data(), w, h, double(b.lo), double(b.hi)), 1);
        EXPECT_EQ(od, ed);
    }
}

TEST(Normalize, FloatRangeKeepsTheFirstZeroItMeets)
{
    // The minimum is a zero met first as -0 and later as +0: the stretch with lower bound -0
    // shows which one was taken (-0 - -0 is +0, -0 - +0 is -0).
    auto f = testimg::random<float>(100, 5, 1.0, 5.0);
    // The other pixels are at least 1, so these two zeros are the minimum. They compare equal, so
    // a strict comparison keeps the first. Only pixel 7 reveals the choice; pixel 40 comes out as
    // +0 either way.
    f[7] = -0.0f;
    f[40] = 0.0f;
    std::vector<float> expected(f.size()), out(f.size());
    ref::normalize(f.data(), expected.data(), f.size(), -0.0f, 1.0f);
    ASSERT_EQ(normalize_32F(f.data(), out.data(), 10, 10, -0.0f, 1.0f), 1);
    // A comparison with == would treat -0 and +0 as equal and hide the difference.
    EXPECT_EQ(std::memcmp(out.data(), expected.data(), f.size() * sizeof(float)), 0);
}

TEST(Normalize, DocumentedCases)
{
    const auto c = testimg::random<std::uint16_t>(200, 9, 5, 900);
    std::vector<std::uint16_t> a(200), b(200);
    normalize_16U(c.data(), a.data(), 20, 10, 1000, 0);
    normalize_16U(c.data(), b.data(), 20, 10, 0, 1000);
    EXPECT_EQ(a, b) << "bounds in the wrong order are exchanged";

    std::vector<std::uint8_t> flat(50, 77), out(50, 0);
    ASSERT_EQ(normalize_8U(flat.data(), out.data(), 10, 5, 0, 255), 1);
    EXPECT_EQ(out, flat) << "a constant image is copied";

    // The minimum 0 and maximum 255 already equal the bounds, so the stretch must come out as the
    // identity, with no rounding drift.
    std::vector<std::uint8_t> ramp(256), r2(256);
    std::iota(ramp.begin(), ramp.end(), 0);
    ASSERT_EQ(normalize_8U(ramp.data(), r2.data(), 16, 16, 0, 255), 1);
    EXPECT_EQ(r2, ramp) << "range already equal to the bounds";

    std::uint8_t two[2] = {10, 20};
    ASSERT_EQ(normalize_8U(two, two, 2, 1, 0, 255), 1);
    EXPECT_EQ(two[0], 0);
    EXPECT_EQ(two[1], 255);
    EXPECT_EQ(normalize_8U(nullptr, two, 2, 1, 0, 255), -1);
    // The normalize functions return -1 for a missing destination as well, where the other tone
    // functions return -2.
    EXPECT_EQ(normalize_16U(c.data(), nullptr, 2, 1, 0, 255), -1);
}

// Every value of the integer types against the formula in double precision, over bands with
// exact half-way results (50..150 on 8 bits), fractional and reversed bounds, bands wider than
// the type and narrow ones; in place too.
template <typename T>
void checkEveryTruncValue(int type)
{
    const auto in = everyValue<T>();
    const double tmin = std::numeric_limits<T>::lowest(), tmax = std::numeric_limits<T>::max();
    // On 8 bits, -1e6..1e6 squeezes every value to 128, while 1000..1000.5 lies above all of them
    // and gives 0.
    struct Band { double low, high; } const bands[] = {
        {50, 150}, {5000, 35000}, {-100.25, 300.75}, {300.75, -100.25}, {-1e6, 1e6}, {1000, 1000.5}, {7, 8},
    };
    for (const Band& b : bands) {
        // The formula needs ordered bounds, but the calls below receive them as listed, so the
        // function has to do the exchange itself.
        const double low = std::min(b.low, b.high), high = std::max(b.low, b.high);
        std::vector<T> out(in.size()), inPlace = in;
        ASSERT_EQ(Normalize_TruncMinMax(in.data(), out.data(), static_cast<int>(in.size()), b.low, b.high, type), 1);
        ASSERT_EQ(Normalize_TruncMinMax(inPlace.data(), inPlace.data(), static_cast<int>(in.size()), b.low, b.high, type), 1);
        for (std::size_t i = 0; i < in.size(); ++i) {
            const double c = std::min(std::max(static_cast<double>(in[i]), low), high);
            // With band 50..150 on 8 bits, 100 gives 0.5 * 255 + 0.5 = 128. On signed types the
            // sum can be negative, where floor keeps rounding half up while a plain cast would
            // round towards zero.
            const double o = std::floor(tmin + (c - low) / (high - low) * (tmax - tmin) + 0.5);
            const T expected = static_cast<T>(std::min(std::max(o, tmin), tmax));
            ASSERT_EQ(out[i], expected) << b.low << ".." << b.high << " value " << +in[i];
            ASSERT_EQ(inPlace[i], expected) << "in place";
        }
    }
}

TEST(NormalizeTruncMinMax, EveryIntegerValueMatchesTheFormula)
{
    checkEveryTruncValue<std::uint8_t>(MIRELO_8U);
    checkEveryTruncValue<std::uint16_t>(MIRELO_16U);
    checkEveryTruncValue<std::int16_t>(MIRELO_16S);
}

TEST(NormalizeTruncMinMax, ClampsTheBandAndStretchesItOntoTheType)
{
    std::uint8_t a[5] = {0, 50, 100, 150, 255};
    ASSERT_EQ(Normalize_TruncMinMax(a, a, 5, 150, 50, MIRELO_8U), 1); // band given reversed
    const std::uint8_t ea[5] = {0, 0, 128, 255, 255};                  // 127.5 rounds up
    EXPECT_EQ(std::memcmp(a, ea, 5), 0);

    // A band of zero width has no slope to divide by and becomes a step: values up to the bound go
    // to the minimum, those above it to the maximum.
    std::uint16_t b[3] = {999, 1000, 1001};
    ASSERT_EQ(Normalize_TruncMinMax(b, b, 3, 1000, 1000, MIRELO_16U), 1);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[2], 65535);

    // The middle of the band lands on 0: -32768 + 0.5 * 65535 + 0.5 = 0.
    std::int16_t s[3] = {-200, 0, 200};
    ASSERT_EQ(Normalize_TruncMinMax(s, s, 3, -100, 100, MIRELO_16S), 1);
    EXPECT_EQ(s[0], -32768);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[2], 32767);

    // Float pixels are stretched onto 0..1 instead of the type's limits: 2.5 in 0..5 becomes 0.5.
    float f[3] = {-1.0f, 2.5f, 9.0f};
    ASSERT_EQ(Normalize_TruncMinMax(f, f, 3, 0, 5, MIRELO_32F), 1);
    EXPECT_FLOAT_EQ(f[0], 0.0f);
    EXPECT_FLOAT_EQ(f[1], 0.5f);
    EXPECT_FLOAT_EQ(f[2], 1.0f);

    EXPECT_EQ(Normalize_TruncMinMax(a, a, 5, 0, 1, MIRELO_64F), MIRELO_BAD_TYPE);
    EXPECT_EQ(Normalize_TruncMinMax(nullptr, a, 5, 0, 1, MIRELO_8U), -1);
    EXPECT_EQ(Normalize_TruncMinMax(a, nullptr, 5, 0, 1, MIRELO_8U), -2);
}

// Every value of both types against v > t, for thresholds inside, between and beyond the values.
template <typename T>
void checkEveryThreshold()
{
    const auto in = everyValue<T>();
    const double top = std::numeric_limits<T>::max();
    // At -1 every value is above; at top - 0.5 only the maximum is; at top and beyond none is. NaN
    // compares false, so all pixels take the otherwise side. -0 must act like 0.
    const double thresholds[] = {-1.0, -0.0, 0.0, 0.5, 127.5, 200.0, top - 0.5, top, top + 1, std::nan("")};
    std::vector<T> out(in.size());
    for (const double t : thresholds)
        for (int mode = 0; mode < 4; ++mode)
            for (const bool inPlace : {false, true}) {
                // A new copy per pass, since the in-place call overwrites it; expectations are
                // computed from the untouched input.
                std::vector<T> buffer = in;
                T* dst = inPlace ? buffer.data() : out.data();
                // The type code is derived from the size of T, which is enough only because the
                // callers use just the two unsigned types.
                ASSERT_EQ(ThresholdBinary(buffer.data(), dst, sizeof(T) == 1 ? MIRELO_8U : MIRELO_16U,
                                          static_cast<int>(in.size()), 1, t, mode), 1);
                for (std::size_t i = 0; i < in.size(); ++i) {
                    const bool above = static_cast<double>(in[i]) > t;
                    const T v = in[i], max = static_cast<T>(top);
                    // Modes 0 and 1 write the maximum or 0, the second with the sides swapped;
                    // modes 2 and 3 keep the pixel above the threshold or at and below it, and
                    // clear the rest.
                    const T expected = mode == 0 ? (above ? max : 0) : mode == 1 ? (above ? 0 : max)
                                     : mode == 2 ? (above ? v : 0) : (above ? 0 : v);
                    ASSERT_EQ(dst[i], expected) << "t " << t << " mode " << mode << " value " << i;
                }
            }
}

TEST(ThresholdBinary, EveryValueAndThreshold)
{
    checkEveryThreshold<std::uint8_t>();
    checkEveryThreshold<std::uint16_t>();
}

TEST(ThresholdBinary, ModesAndStrictComparison)
{
    // 127 and 128 lie on either side of 127.5, so a threshold rounded up to 128 would lose the
    // middle pixel.
    const std::uint8_t in[3] = {127, 128, 200};
    struct Row { int mode; std::uint8_t out[3]; } const rows[] = {
        {0, {0, 255, 255}}, {1, {255, 0, 0}}, {2, {0, 128, 200}}, {3, {127, 0, 0}},
    };
    for (const Row& r : rows) {
        // The value 9 occurs in no expected row, so a pixel left unwritten makes the comparison
        // fail.
        std::uint8_t out[3] = {9, 9, 9};
        ASSERT_EQ(ThresholdBinary(in, out, MIRELO_8U, 3, 1, 127.5, r.mode), 1);
        EXPECT_EQ(std::memcmp(out, r.out, 3), 0) << "mode " << r.mode;
    }
    const std::uint16_t w[2] = {1000, 1001};
    std::uint16_t wo[2];
    ASSERT_EQ(ThresholdBinary(w, wo, MIRELO_16U, 2, 1, 1000.0, 0), 1);
    EXPECT_EQ(wo[0], 0) << "v = t takes the otherwise side";
    EXPECT_EQ(wo[1], 65535);

    // An unknown mode or an unsupported type returns 1 here, not MIRELO_BAD_TYPE, and writes
    // nothing: the sum stays 3 * 9 = 27. A caller cannot detect this from the return value.
    std::uint8_t untouched[3] = {9, 9, 9};
    EXPECT_EQ(ThresholdBinary(in, untouched, MIRELO_8U, 3, 1, 127.5, 4), 1);
    EXPECT_EQ(ThresholdBinary(in, untouched, MIRELO_32F, 3, 1, 127.5, 0), 1);
    EXPECT_EQ(untouched[0] + untouched[1] + untouched[2], 27);
    EXPECT_EQ(ThresholdBinary(nullptr, untouched, MIRELO_8U, 3, 1, 1, 0), -1);
    EXPECT_EQ(ThresholdBinary(in, nullptr, MIRELO_8U, 3, 1, 1, 0), -2);
}

} // namespace
