// The selection networks behind Median_Blur, proven on every 0/1 input: a network of min/max
// exchanges that sorts (or selects) correctly for all 0/1 inputs does so for all inputs.

#include "imgproc/base/border.h"
#include "imgproc/base/simd.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#define MIRELO_KERNELS "imgproc/denoise/median_kernels.h"
#include "imgproc/base/simd_variants.h"

#include <gtest/gtest.h>

namespace {

template <int Side>
void sortColumns(const std::uint8_t* const* rows, std::uint8_t* const* s, int n)
{
    if constexpr (Side == 3)
        mirelo::generic::medianSortColumns3(rows, s, n);
    else
        mirelo::generic::medianSortColumns5(rows, s, n);
}

template <int Side> void select(const std::uint8_t* const* s, std::uint8_t* out, int n)
{
    if constexpr (Side == 3)
        mirelo::generic::medianSelect3(s, out, n);
    else
        mirelo::generic::medianSelect5(s, out, n);
}

template <int Side> void checkNetworks()
{
    // Column sort: every 0/1 column.
    for (int bits = 0; bits < (1 << Side); ++bits) {
        std::uint8_t col[Side], sorted[Side];
        const std::uint8_t* rows[Side];
        std::uint8_t* s[Side];
        for (int u = 0; u < Side; ++u) {
            col[u] = (bits >> u) & 1;
            rows[u] = &col[u];
            s[u] = &sorted[u];
        }
        sortColumns<Side>(rows, s, 1);
        std::sort(col, col + Side);
        for (int u = 0; u < Side; ++u)
            ASSERT_EQ(sorted[u], col[u]) << "column " << bits;
    }
    // Selection: every window whose columns are sorted 0/1 columns (column v holds k_v ones at
    // the bottom); the median is 1 exactly when more than half of the values are 1.
    int ones[Side] = {};
    for (;;) {
        std::vector<std::vector<std::uint8_t>> s(Side, std::vector<std::uint8_t>(Side));
        int total = 0;
        for (int v = 0; v < Side; ++v) {
            total += ones[v];
            for (int u = 0; u < Side; ++u)
                s[u][v] = u >= Side - ones[v] ? 1 : 0;
        }
        const std::uint8_t* sp[Side];
        for (int u = 0; u < Side; ++u)
            sp[u] = s[u].data();
        std::uint8_t median = 9;
        select<Side>(sp, &median, 1);
        ASSERT_EQ(median, total > Side * Side / 2 ? 1 : 0);
        int v = 0;
        while (v < Side && ++ones[v] > Side)
            ones[v++] = 0;
        if (v == Side)
            break;
    }
}

TEST(MedianNetwork, ThreeByThreeIsExact) { checkNetworks<3>(); }
TEST(MedianNetwork, FiveByFiveIsExact) { checkNetworks<5>(); }

} // namespace
