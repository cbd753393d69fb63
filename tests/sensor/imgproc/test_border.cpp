// The border rule shared by every neighbourhood function: mirror extension without repeating
// the edge pixel, folded as often as the extension needs.

#include "imgproc/base/border.h"

#include "tests/sensor/imgproc/reference/random_images.h"

#include <gtest/gtest.h>

namespace {

struct Row {
    int i;
    int n;
    int expected;
    const char* why;
};

const Row kRows[] = {
    {0, 1, 0, "a one-pixel line has only its pixel"},
    {-7, 1, 0, "far outside a one-pixel line"},
    {9, 1, 0, "far past a one-pixel line"},
    {0, 5, 0, "inside: unchanged"},
    {4, 5, 4, "inside: the last index"},
    {-1, 5, 1, "left of the edge: the edge is not repeated"},
    {-2, 5, 2, "two to the left"},
    {5, 5, 3, "right of the edge: the edge is not repeated"},
    {6, 5, 2, "two to the right"},
    {-4, 5, 4, "the whole width to the left reaches the far edge"},
    {-5, 5, 3, "past the far edge: folds back"},
    {8, 5, 0, "one period to the right lands on the first pixel"},
    {-8, 5, 0, "one period to the left lands on the first pixel"},
    {-1, 2, 1, "two pixels: left of the first is the second"},
    {2, 2, 0, "two pixels: right of the second is the first"},
    {3, 2, 1, "two pixels: alternates"},
    {-100, 3, 0, "many periods to the left"},
    {101, 3, 1, "many periods to the right"},
};

TEST(ReflectIndex, FollowsTheMirrorRule)
{
    for (const Row& row : kRows)
        EXPECT_EQ(mirelo::reflectIndex(row.i, row.n), row.expected)
            << "i=" << row.i << " n=" << row.n << ": " << row.why;
}

// Every index a window of radius up to three widths can ask for, against the tests' own
// step-by-step folding.
TEST(ReflectIndex, AgreesWithStepwiseFoldingEverywhere)
{
    for (int n = 1; n <= 12; ++n)
        for (int i = -3 * n - 2; i <= 4 * n + 2; ++i)
            ASSERT_EQ(mirelo::reflectIndex(i, n), testimg::mirror(i, n)) << "i=" << i << " n=" << n;
}

} // namespace
