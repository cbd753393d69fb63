// DAT_IMAGELAYOUT through DS_Entry: the frame in the current units, clamping, the counters.

#include "tests/src/core/capability_client.h"

using namespace testds;

namespace {

// The record holds no unit of its own, so the source takes the four edges in whatever ICAP_UNITS
// says at the time of the call; on a fresh connection that is inches.
TW_IMAGELAYOUT layout(double l, double t, double r, double b, TW_UINT32 document, TW_UINT32 page)
{
    TW_IMAGELAYOUT lay{};
    lay.Frame.Left = doubleToFix32(l);
    lay.Frame.Top = doubleToFix32(t);
    lay.Frame.Right = doubleToFix32(r);
    lay.Frame.Bottom = doubleToFix32(b);
    lay.DocumentNumber = document;
    lay.PageNumber = page;
    lay.FrameNumber = 0;
    return lay;
}

// Answers left, top, right, bottom, the same order layout() takes, so expectEdges can compare two
// lists by index.
std::vector<double> edges(const TW_IMAGELAYOUT& lay)
{
    auto v = [](TW_FIX32 f) { return fix32ToDouble(f); };
    return {v(lay.Frame.Left), v(lay.Frame.Top), v(lay.Frame.Right), v(lay.Frame.Bottom)};
}

// The size check must come first, because the loop uses the indices of got to read want. A failed
// ASSERT leaves this helper only; the calling test goes on.
void expectEdges(const std::vector<double>& got, const std::vector<double>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 2e-3) << i;
}

TEST(ImageLayout, GetAnswersTheFrameInTheCurrentUnits)
{
    Application app;
    ASSERT_EQ(app.open(), TWRC_SUCCESS);
    TW_IMAGELAYOUT lay{};
    ASSERT_EQ(app.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &lay), TWRC_SUCCESS);
    expectEdges(edges(lay), {0, 0, 8.5, 11});
    EXPECT_EQ(+lay.DocumentNumber, 0u);
    EXPECT_EQ(+lay.PageNumber, 0u);
    EXPECT_EQ(+lay.FrameNumber, 0u);

    // The frame itself stays the same, only the units change: 8.5 x 200 = 1700 and 11 x 200 =
    // 2200.
    ASSERT_EQ(setOne(app, ICAP_UNITS, TWTY_UINT16, TWUN_PIXELS), TWRC_SUCCESS);
    ASSERT_EQ(app.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GETDEFAULT, &lay), TWRC_SUCCESS);
    expectEdges(edges(lay), {0, 0, 1700, 2200}); // 200 dots per inch
}

TEST(ImageLayout, SetClampsStoresCountersAndMovesThePaperSize)
{
    Application app;
    ASSERT_EQ(app.open(), TWRC_SUCCESS);
    // A 3 x 3 inch frame matches no named paper size, so the paper size must move to TWSS_NONE.
    TW_IMAGELAYOUT lay = layout(1, 1, 4, 4, 7, 3);
    ASSERT_EQ(app.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &lay), TWRC_SUCCESS);
    expectEdges(currentFrame(app), {1, 1, 4, 4});
    EXPECT_EQ(current(app, ICAP_SUPPORTEDSIZES), TWSS_NONE);
    TW_IMAGELAYOUT got{};
    ASSERT_EQ(app.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GETCURRENT, &got), TWRC_SUCCESS);
    EXPECT_EQ(+got.DocumentNumber, 7u);
    EXPECT_EQ(+got.PageNumber, 3u);

    // Left beyond right: the full width, with TWRC_CHECKSTATUS.
    lay = layout(6, 0, 2, 14, 0xFFFFFFFF, 0xFFFFFFFF);
    // Left 6 and right 2 are replaced by 0 and 8.5 while the bottom stays at 14. The resulting 8.5
    // x 14 inches is a named size again, hence TWSS_USLEGAL.
    EXPECT_EQ(app.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &lay), TWRC_CHECKSTATUS);
    expectEdges(currentFrame(app), {0, 0, 8.5, 14});
    EXPECT_EQ(current(app, ICAP_SUPPORTEDSIZES), TWSS_USLEGAL);
    ASSERT_EQ(app.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &got), TWRC_SUCCESS);
    EXPECT_EQ(+got.DocumentNumber, 7u); // 0xFFFFFFFF leaves the counters alone
    EXPECT_EQ(+got.PageNumber, 3u);

    // Too wide: refused, frames untouched, counters still taken over.
    lay = layout(0, 0, 9, 11, 1, 1);
    // Right edge 9 exceeds the 8.5 inch width. The frame stays as the previous set left it, yet
    // the document number goes from 7 to 1, so a refusal here is not free of effects.
    EXPECT_EQ(app.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &lay), TWRC_FAILURE);
    EXPECT_EQ(app.condition(), TWCC_BADVALUE);
    expectEdges(currentFrame(app), {0, 0, 8.5, 14});
    ASSERT_EQ(app.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &got), TWRC_SUCCESS);
    EXPECT_EQ(+got.DocumentNumber, 1u);

    // Reset: the default paper size and its frame.
    ASSERT_EQ(app.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_RESET, &got), TWRC_SUCCESS);
    // These edges come from the record that MSG_RESET filled in, without another MSG_GET.
    expectEdges(edges(got), {0, 0, 8.5, 11});
    EXPECT_EQ(current(app, ICAP_SUPPORTEDSIZES), TWSS_USLETTER);
}

TEST(ImageLayout, StatesAndBadInput)
{
    Application app;
    TW_IMAGELAYOUT lay = layout(0, 0, 1, 1, 0, 0);
    EXPECT_EQ(app.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &lay), TWRC_FAILURE); // state 3
    EXPECT_EQ(app.condition(), TWCC_SEQERROR);
    ASSERT_EQ(app.open(), TWRC_SUCCESS);
    EXPECT_EQ(app.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(app.condition(), TWCC_BADVALUE);
    // State and record are both acceptable here, so the refusal is about the message alone.
    EXPECT_EQ(app.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_QUERYSUPPORT, &lay), TWRC_FAILURE);
    EXPECT_EQ(app.condition(), TWCC_BADPROTOCOL);
    ASSERT_EQ(app.enableSettingsOnly(), TWRC_SUCCESS); // state 5
    // Reading still works while enabled, and it fills lay with the current frame. The set and the
    // reset below are therefore refused for the state, not for a bad frame.
    EXPECT_EQ(app.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &lay), TWRC_SUCCESS);
    EXPECT_EQ(app.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &lay), TWRC_FAILURE);
    EXPECT_EQ(app.condition(), TWCC_SEQERROR);
    EXPECT_EQ(app.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_RESET, &lay), TWRC_FAILURE);
    EXPECT_EQ(app.condition(), TWCC_SEQERROR);
}

} // namespace
