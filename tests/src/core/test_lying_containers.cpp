// Containers an application builds wrongly or on purpose: a list that claims more items than
// its block holds is refused before an item is read (a handle carries no size on Linux), and a
// set never writes into the application's container, also when the source converts or adjusts
// the value.

#include "tests/src/core/capability_client.h"

#include "platform/platform.h"

#include <cstring>
#include <vector>

namespace {

using namespace testds;

// An application's list container: a header claiming `claimed` items over a block that holds
// `held` items of `itemBytes` each (all set to `fill`).
std::vector<TW_UINT8> listBlock(TW_UINT16 conType, TW_UINT16 itemType, TW_UINT32 claimed, TW_UINT32 held,
                                std::size_t itemBytes, const TW_UINT8* fill)
{
    const std::size_t header = conType == TWON_ENUMERATION ? 14 : 6;
    std::vector<TW_UINT8> bytes(header + held * itemBytes, 0);
    std::memcpy(bytes.data(), &itemType, 2);
    std::memcpy(bytes.data() + 2, &claimed, 4);
    for (TW_UINT32 i = 0; i < held; ++i)
        std::memcpy(bytes.data() + header + i * itemBytes, fill, itemBytes);
    return bytes;
}

TEST(LyingContainers, AListClaimingMoreThanTheCapabilityHoldsIsRefusedUnread)
{
    const TW_UINT16 native = TWSX_NATIVE;
    const TW_FIX32 dpi200{200, 0};
    const TW_UINT8 frame[16] = {};
    struct Case {
        const char* name;
        TW_UINT16 cap, conType, itemType;
        TW_UINT32 claimed;
        std::size_t itemBytes;
        const void* item;
    };
    const Case cases[] = {
        {"transfer mechanisms, 2^32 - 1 items", ICAP_XFERMECH, TWON_ENUMERATION, TWTY_UINT16, 0xFFFFFFFFu, 2, &native},
        {"transfer mechanisms, one more than it has", ICAP_XFERMECH, TWON_ENUMERATION, TWTY_UINT16, 4, 2, &native},
        {"resolutions, a million fixed-point items", ICAP_XRESOLUTION, TWON_ENUMERATION, TWTY_FIX32, 1000000, 4, &dpi200},
        {"frames, 2^31 items", ICAP_FRAMES, TWON_ENUMERATION, TWTY_FRAME, 0x80000000u, 16, frame},
        {"pixel types as an array", ICAP_PIXELTYPE, TWON_ARRAY, TWTY_UINT16, 0x10000, 2, &native},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Application app;
        ASSERT_EQ(app.open(), TWRC_SUCCESS);
        const Answer before = capability(app, c.cap, MSG_GETCURRENT);
        // The block holds one item: a read of the claimed ones would leave it (ASan reports it).
        std::vector<TW_UINT8> block =
            listBlock(c.conType, c.itemType, c.claimed, 1, c.itemBytes, static_cast<const TW_UINT8*>(c.item));
        TW_HANDLE h = platform::globalAlloc(block.size());
        std::memcpy(h, block.data(), block.size());
        TW_CAPABILITY cap{c.cap, c.conType, h};
        EXPECT_EQ(app.control(DAT_CAPABILITY, MSG_SET, &cap), TWRC_FAILURE);
        EXPECT_EQ(app.condition(), TWCC_BADVALUE);
        EXPECT_EQ(std::memcmp(h, block.data(), block.size()), 0);
        platform::globalFree(h);
        EXPECT_EQ(capability(app, c.cap, MSG_GETCURRENT).values, before.values) << "unchanged";
    }
}

// The source converts a resolution from the current unit and clamps a frame: both on its own
// copy. The application's container keeps every byte it had.
TEST(LyingContainers, ASetNeverWritesIntoTheApplicationsContainer)
{
    Application app;
    ASSERT_EQ(app.open(), TWRC_SUCCESS);
    ASSERT_EQ(setOne(app, ICAP_UNITS, TWTY_UINT16, TWUN_CENTIMETERS), TWRC_SUCCESS);

    struct Case {
        const char* name;
        TW_UINT16 cap, conType;
        std::vector<TW_UINT8> bytes;
        TW_UINT16 rc;
    };
    const TW_FIX32 perCm = doubleToFix32(300 / 2.54);
    const TW_FIX32 enumeration[2] = {doubleToFix32(200 / 2.54), perCm};
    std::vector<TW_UINT8> one(6), list(14 + 8), wide(2 + 16);
    const TW_UINT16 fix32 = TWTY_FIX32, frameType = TWTY_FRAME;
    std::memcpy(one.data(), &fix32, 2);
    std::memcpy(one.data() + 2, &perCm, 4);
    const TW_UINT32 n = 2, cur = 1, def = 0;
    std::memcpy(list.data(), &fix32, 2);
    std::memcpy(list.data() + 2, &n, 4);
    std::memcpy(list.data() + 6, &cur, 4);
    std::memcpy(list.data() + 10, &def, 4);
    std::memcpy(list.data() + 14, enumeration, 8);
    // left 5 cm > right 2 cm: the source widens it to the full width (TWRC_CHECKSTATUS).
    const TW_FIX32 frame[4] = {doubleToFix32(5), doubleToFix32(1), doubleToFix32(2), doubleToFix32(4)};
    std::memcpy(wide.data(), &frameType, 2);
    std::memcpy(wide.data() + 2, frame, 16);
    const Case cases[] = {
        {"resolution one-value in dots per centimetre", ICAP_XRESOLUTION, TWON_ONEVALUE, one, TWRC_SUCCESS},
        // (the converted items need not hit the allowed values exactly: narrowed with a check)
        {"resolution enumeration in dots per centimetre", ICAP_YRESOLUTION, TWON_ENUMERATION, list, TWRC_CHECKSTATUS},
        {"frame the source adjusts", ICAP_FRAMES, TWON_ONEVALUE, wide, TWRC_CHECKSTATUS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TW_HANDLE h = platform::globalAlloc(c.bytes.size());
        std::memcpy(h, c.bytes.data(), c.bytes.size());
        TW_CAPABILITY cap{c.cap, c.conType, h};
        EXPECT_EQ(app.control(DAT_CAPABILITY, MSG_SET, &cap), c.rc);
        EXPECT_EQ(std::memcmp(h, c.bytes.data(), c.bytes.size()), 0) << "the application's bytes changed";
        platform::globalFree(h);
    }
    // What was set took effect all the same.
    ASSERT_EQ(setOne(app, ICAP_UNITS, TWTY_UINT16, TWUN_INCHES), TWRC_SUCCESS);
    EXPECT_NEAR(current(app, ICAP_XRESOLUTION), 300, 1e-2);
}

} // namespace
