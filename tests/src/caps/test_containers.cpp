// The capability containers and their conversions, on the classes directly: applying an
// application's containers and building the answers.

#include "tests/src/caps/app_container.h"
#include "caps/container_bool.h"
#include "caps/container_fix32.h"
#include "caps/container_fix32_range.h"
#include "caps/container_frame.h"
#include "caps/container_int.h"
#include "caps/container_string.h"
#include "caps/units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace testds;

namespace {

// Runs one MSG_SET against the container and returns its code. It takes ownership of `h`, so a
// handle may be passed in only once and must not be touched after the call. `condition` is the
// caller's variable, filled in by applySet.
TW_UINT16 setWith(CTWAINContainer& c, TW_UINT16 conType, TW_HANDLE h, TW_INT16& condition)
{
    // Frees the handle when the function returns, after applySet has read it. A null handle is
    // skipped by the destructor, which lets the null-handle refusal use the same path.
    Handle owner(h);
    TW_CAPABILITY cap{c.capabilityId(), conType, h};
    return static_cast<TW_UINT16>(c.applySet(&cap, condition));
}

// ---- Fixed point and units ----------------------------------------------------------------

TEST(Conversions, Fix32RoundsHalfAwayFromZero)
{
    // A TW_FIX32 is worth Whole + Frac / 65536, and Frac is unsigned. A negative fraction
    // therefore borrows from Whole: -0.25 is -1 + 49152 / 65536.
    struct Row { float value; TW_INT16 whole; TW_UINT16 frac; };
    const Row rows[] = {
        {-1.5f, -2, 32768},             // the negative case: Whole -2 plus one half
        {1.5f, 1, 32768},
        {0.0f, 0, 0},
        {-0.25f, -1, 49152},
        {1.0f / 131072, 0, 1},          // exactly half a step rounds up
        {-1.0f / 131072, -1, 65535},    // and down for negatives
        {40000.0f, 32767, 65535},       // beyond the range: saturates
        {-40000.0f, -32768, 0},         // on both sides
        {NAN, 0, 0},
    };
    for (const Row& r : rows) {
        // One step is 1/65536, so 1/131072 is exactly half a step. Rounding away from zero gives
        // one step up, or one step down to -1 + 65535 / 65536.
        const TW_FIX32 f = doubleToFix32(r.value);
        // The unary plus makes a promoted copy. gtest takes its arguments by reference, and a
        // reference should not bind to a field of a packed TWAIN record.
        EXPECT_EQ(+f.Whole, r.whole) << r.value;
        EXPECT_EQ(+f.Frac, r.frac) << r.value;
    }
    EXPECT_FLOAT_EQ(fix32ToDouble(doubleToFix32(-1.5f)), -1.5f);
    // 78.740158 is not a whole number of 1/65536 steps, so the round trip is compared with float
    // tolerance rather than bit by bit.
    EXPECT_FLOAT_EQ(fix32ToDouble(doubleToFix32(78.740158f)), 78.740158f);
    // As a container's 32-bit item: the record's bytes, Whole first.
    const TW_FIX32 f{-2, 32768};
    // Whole -2 is 0xfffe and lands in the low half of the item, Frac 32768 is 0x8000 and lands in
    // the high half. Swapping the halves would give 0xfffe8000.
    EXPECT_EQ(fix32ToItem(f), 0x8000fffeu);
    EXPECT_EQ(+fix32FromItem(0x8000fffeu).Whole, -2);
    EXPECT_EQ(+fix32FromItem(0x8000fffeu).Frac, 32768);
}

TEST(Conversions, UnitsGoThroughInches)
{
    // `res` is in dots per inch and matters just for rows with pixels on one side. For example
    // 8500 mils are 8.5 inches, times 2.54 gives 21.59 cm with or without a resolution.
    struct Row { float value; int from; int to; float res; float expected; };
    const Row rows[] = {
        {1, TWUN_INCHES, TWUN_PIXELS, 300, 300},
        {8500, MILS, TWUN_CENTIMETERS, 0, 21.59f},
        {8500, MILS, TWUN_CENTIMETERS, 600, 21.59f},
        {2.54f, TWUN_CENTIMETERS, MILS, 0, 1000},
        {72, TWUN_POINTS, TWUN_PICAS, 0, 6},
        {1440, TWUN_TWIPS, TWUN_INCHES, 0, 1},
        {600, TWUN_PIXELS, TWUN_INCHES, 200, 3},
        {600, TWUN_PIXELS, TWUN_INCHES, 0, 600}, // no resolution: left unconverted
        {5, TWUN_MILLIMETERS, TWUN_INCHES, 0, 5}, // unknown unit counts as inches
        {7.25f, TWUN_PIXELS, TWUN_PIXELS, 0, 7.25f},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(convertUnits(r.value, r.from, r.to, r.res), r.expected, 1e-4) << r.value << " " << r.from << "->" << r.to;
    // 3 + 1/65536 has to come back unchanged when both units are equal. A detour through inches
    // and back could lose that last step.
    const TW_FIX32 odd{3, 1};
    const TW_FIX32 same = convertUnitsFix32(odd, TWUN_CENTIMETERS, TWUN_CENTIMETERS, 0);
    EXPECT_EQ(+same.Whole, 3);
    EXPECT_EQ(+same.Frac, 1);
}

TEST(Conversions, InternalFrameUsesEachAxisResolution)
{
    // InternalFrame counts in thousandths of an inch. With 100 dots per inch across and 200 down,
    // Left 100 becomes 1000 while Top 100 becomes 500, so swapped axes would show at once.
    TW_FRAME f{};
    f.Left = doubleToFix32(100);
    f.Top = doubleToFix32(100);
    f.Right = doubleToFix32(200);
    f.Bottom = doubleToFix32(300);
    const InternalFrame in = InternalFrame::fromTwainFrame(f, TWUN_PIXELS, 100, 200);
    EXPECT_EQ(in, InternalFrame(1000, 500, 2000, 1500));
    // Inches need no resolution, so zeros are fine here. Right is 2000 thousandths, which is 2
    // inches.
    const TW_FRAME back = in.toTwainFrame(TWUN_INCHES, 0, 0);
    EXPECT_FLOAT_EQ(fix32ToDouble(back.Right), 2.0f);
    // The conversion cuts off rather than rounds: 21 / 2.54 is 8.2677 inches and gives 8267, and
    // 29.7 / 2.54 is 11.6929 inches and gives 11692.
    EXPECT_EQ(InternalFrame::fromFloats(0, 0, 21.0f, 29.7f, TWUN_CENTIMETERS), InternalFrame(0, 0, 8267, 11692));
    // Frames count as alike when their edges differ by 1 thousandth in either direction. A
    // difference of 2 on a single edge is already too much.
    EXPECT_TRUE(InternalFrame(0, 0, 8500, 11000).isAlike(InternalFrame(1, -1, 8501, 10999)));
    EXPECT_FALSE(InternalFrame(0, 0, 8500, 11000).isAlike(InternalFrame(0, 0, 8502, 11000)));
}

// ---- Integer -----------------------------------------------------------------------------

struct NarrowCase {
    const char* why;
    // Sent as they stand, so the element type must match the TWTY_UINT16 named in the container.
    std::vector<TW_UINT16> items;
    // Position in the list as sent, not in the list that is left after unknown items and
    // duplicates are dropped.
    TW_UINT32 currentIndex;
    TW_UINT16 rc;
    TW_INT16 condition;
    std::vector<std::int32_t> list; // current list afterwards
    std::int32_t current;           // current value afterwards
};

// Applies an enumeration to a fresh container for each row and checks return code, condition,
// remaining list and current value together. The dropped items shift the later ones, so the
// current value has to be followed by value and not by index.
TEST(IntContainer, EnumerationNarrowsTheCurrentList)
{
    // Allowed values 10, 20, 30, 40; default 20.
    const NarrowCase cases[] = {
        {"all known", {30, 40}, 1, TWRC_SUCCESS, TWCC_SUCCESS, {30, 40}, 40},
        {"unknown item before current", {10, 99, 30}, 2, TWRC_CHECKSTATUS, TWCC_BADVALUE, {10, 30}, 30},
        {"duplicate item before current", {10, 10, 30}, 2, TWRC_CHECKSTATUS, TWCC_BADVALUE, {10, 30}, 30},
        {"unknown item after current", {10, 30, 99}, 1, TWRC_CHECKSTATUS, TWCC_BADVALUE, {10, 30}, 30},
        {"current index past the end", {10, 30}, 5, TWRC_CHECKSTATUS, TWCC_BADVALUE, {10, 30}, 10},
        {"nothing known", {98, 99}, 0, TWRC_FAILURE, TWCC_BADVALUE, {10, 20, 30, 40}, 20},
        {"empty", {}, 0, TWRC_FAILURE, TWCC_BADVALUE, {10, 20, 30, 40}, 20},
    };
    for (const NarrowCase& c : cases) {
        // Built anew for each row, because a successful set narrows the list and would change the
        // starting point of the next row.
        CTWAINContainerInt pixel(ICAP_PIXELTYPE, TWTY_UINT16, TWON_ENUMERATION, TWQC_GET | TWQC_GETCURRENT | TWQC_SET);
        for (int v : {10, 20, 30, 40})
            pixel.addValue(v, v == 20);
        // No row expects -1, so a success that forgets to write the condition is noticed too.
        TW_INT16 condition = -1;
        // In {10, 99, 30} with index 2 the wanted value is 30, which ends up at index 1 of {10,
        // 30}. Index 5 points at nothing, so the first kept item, 10, becomes current. If no item
        // is kept, the old list and the current value 20 stay.
        EXPECT_EQ(setWith(pixel, TWON_ENUMERATION, enumeration(TWTY_UINT16, c.items, c.currentIndex), condition), c.rc) << c.why;
        EXPECT_EQ(condition, c.condition) << c.why;
        EXPECT_EQ(pixel.currentList(), c.list) << c.why;
        std::int32_t current = 0;
        EXPECT_TRUE(pixel.currentValue(current));
        EXPECT_EQ(current, c.current) << c.why;
    }
}

TEST(IntContainer, GetAfterNarrowingAndReset)
{
    // No value is marked as default here. The first one added, inches, takes that role, as the
    // index 0 after the reset shows.
    CTWAINContainerInt units(ICAP_UNITS, TWTY_UINT16, TWON_ENUMERATION, TWQC_GET | TWQC_SET);
    for (int v : {TWUN_INCHES, TWUN_PIXELS, TWUN_CENTIMETERS})
        units.addValue(v);
    TW_INT16 condition;
    // Index 1 of the sent list makes centimeters current and leaves inches out. The rest of the
    // test depends on this set, hence ASSERT.
    ASSERT_EQ(setWith(units, TWON_ENUMERATION, enumeration<TW_UINT16>(TWTY_UINT16, {TWUN_PIXELS, TWUN_CENTIMETERS}, 1), condition), TWRC_SUCCESS);

    // The built container belongs to the caller, and Handle frees it at the end of the test.
    Handle answer(units.buildContainer(MSG_GET));
    auto* e = answer.as<TW_ENUMERATION>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(+e->ItemType, TWTY_UINT16);
    EXPECT_EQ(+e->NumItems, 2u);
    EXPECT_EQ(+e->CurrentIndex, 1u);
    EXPECT_EQ(+e->DefaultIndex, 0u); // the default (inches) was dropped
    EXPECT_EQ(itemsOf<TW_UINT16>(e->ItemList, 2), (std::vector<TW_UINT16>{TWUN_PIXELS, TWUN_CENTIMETERS}));

    // The reset brings back all three values and makes the default current again, so narrowing is
    // never permanent.
    EXPECT_TRUE(units.reset());
    Handle full(units.buildContainer(MSG_GET));
    auto* f = full.as<TW_ENUMERATION>();
    EXPECT_EQ(+f->NumItems, 3u);
    EXPECT_EQ(+f->CurrentIndex, 0u);
    // Not a get message: nothing is built.
    EXPECT_EQ(units.buildContainer(MSG_SET), nullptr);
}

TEST(IntContainer, OneValueSets)
{
    // A one-value capability takes any value as its only one, read by the item's own type.
    CTWAINContainerInt count(CAP_XFERCOUNT, TWTY_INT16, TWON_ONEVALUE, TWQC_GET | TWQC_GETCURRENT | TWQC_SET);
    count.addValue(-1);
    TW_INT16 condition;
    // 0xFFFE read as a signed 16-bit item is -2. Read as unsigned it would be 65534.
    EXPECT_EQ(setWith(count, TWON_ONEVALUE, oneValue(TWTY_INT16, 0xFFFE), condition), TWRC_SUCCESS);
    std::int32_t v = 0;
    ASSERT_TRUE(count.currentValue(v));
    EXPECT_EQ(v, -2);
    // The new value replaces the -1 added above instead of joining it in the list.
    EXPECT_EQ(count.currentList().size(), 1u);
    // The item type may differ from the declared TWTY_INT16 as long as it is an integer type. A
    // TWTY_UINT8 item uses just the low byte, so 0x1FF gives 0xFF.
    EXPECT_EQ(setWith(count, TWON_ONEVALUE, oneValue(TWTY_UINT8, 0x1FF), condition), TWRC_SUCCESS);
    count.currentValue(v);
    EXPECT_EQ(v, 0xFF);

    // An enumerated capability needs a value from its current list.
    CTWAINContainerInt mech(ICAP_XFERMECH, TWTY_UINT16, TWON_ENUMERATION, TWQC_GET | TWQC_GETCURRENT | TWQC_SET);
    // Native is the default although it is added last, so a change to file in the next step cannot
    // be mistaken for the starting value.
    for (int m : {TWSX_MEMORY, TWSX_FILE, TWSX_NATIVE})
        mech.addValue(m, m == TWSX_NATIVE);
    EXPECT_EQ(setWith(mech, TWON_ONEVALUE, oneValue(TWTY_UINT16, TWSX_FILE), condition), TWRC_SUCCESS);
    mech.currentValue(v);
    EXPECT_EQ(v, TWSX_FILE);
    // 7 is not in the list, and unlike the one-value capability above an enumerated one does not
    // take in new values.
    EXPECT_EQ(setWith(mech, TWON_ONEVALUE, oneValue(TWTY_UINT16, 7), condition), TWRC_FAILURE);
    EXPECT_EQ(condition, TWCC_BADVALUE);

    // Refusals: wrong item type, wrong container type, a null handle.
    struct Bad { TW_UINT16 conType; TW_HANDLE h; TW_INT16 condition; };
    // The handles are allocated when the table is built, and each is freed by the single setWith
    // call of its row. A wrong item type reports TWCC_CAPBADOPERATION, while an unsuitable
    // container type or a null handle reports TWCC_BADVALUE. The TWTY_STR32 row carries four bytes
    // of item data, so reading it as 34-byte strings would run past the block.
    const Bad bad[] = {
        {TWON_ONEVALUE, oneValue(TWTY_FIX32, 0), TWCC_CAPBADOPERATION},
        {TWON_RANGE, oneValue(TWTY_UINT16, 0), TWCC_BADVALUE},
        {TWON_ARRAY, oneValue(TWTY_UINT16, 0), TWCC_BADVALUE},
        {TWON_ONEVALUE, nullptr, TWCC_BADVALUE},
        {TWON_ENUMERATION, enumeration<TW_UINT32>(TWTY_STR32, {0}, 0), TWCC_CAPBADOPERATION},
    };
    for (const Bad& b : bad) {
        EXPECT_EQ(setWith(mech, b.conType, b.h, condition), TWRC_FAILURE);
        EXPECT_EQ(condition, b.condition);
    }
    // The file mode set before the refusals must still be current, which shows that a refused set
    // leaves the value alone.
    mech.currentValue(v);
    EXPECT_EQ(v, TWSX_FILE);
}

TEST(IntContainer, ArrayAndOneValueAnswers)
{
    // With the two trailing TWON_ARRAY arguments even MSG_GETDEFAULT answers the whole list as an
    // array, not a single value.
    CTWAINContainerInt dats(CAP_SUPPORTEDDATS, TWTY_UINT32, TWON_ARRAY, TWQC_GET | TWQC_GETCURRENT | TWQC_GETDEFAULT, TWON_ARRAY, TWON_ARRAY);
    // Both values need more than 16 bits, so an answer written with narrower items would not
    // compare equal.
    dats.addValue(0x10001);
    dats.addValue(0x20101);
    Handle a(dats.buildContainer(MSG_GETDEFAULT));
    auto* array = a.as<TW_ARRAY>();
    EXPECT_EQ(+array->ItemType, TWTY_UINT32);
    EXPECT_EQ(itemsOf<TW_UINT32>(array->ItemList, array->NumItems), (std::vector<TW_UINT32>{0x10001, 0x20101}));

    CTWAINContainerInt frames(ICAP_MAXFRAMES, TWTY_UINT16, TWON_ONEVALUE, TWQC_GET | TWQC_GETCURRENT);
    frames.addValue(1);
    Handle one(frames.buildContainer(MSG_GETCURRENT));
    EXPECT_EQ(+one.as<TW_ONEVALUE>()->ItemType, TWTY_UINT16);
    EXPECT_EQ(+one.as<TW_ONEVALUE>()->Item, 1u);
    // Without TWQC_GETDEFAULT the default is not asked for and stays untouched.
    std::int32_t untouched = 77;
    // The true result does not promise that the argument was written. Callers have to initialise
    // it themselves, as done here with 77.
    EXPECT_TRUE(frames.defaultValue(untouched));
    EXPECT_EQ(untouched, 77);
}

// ---- Boolean -----------------------------------------------------------------------------

TEST(BoolContainer, GetAnswersEnumerationOnlyToTwain2Applications)
{
    // The second constructor argument says whether the application supports TWAIN 2. The answer to
    // MSG_GET depends on it, although the two stored values are the same in both rounds.
    for (bool twain2 : {true, false}) {
        CTWAINContainerBool indicators(CAP_INDICATORS, twain2, TWQC_GET | TWQC_GETCURRENT | TWQC_SET);
        indicators.addValue(true);
        indicators.addValue(false);
        EXPECT_EQ(indicators.containerTypeFor(MSG_GET), twain2 ? TWON_ENUMERATION : TWON_ONEVALUE);
        Handle h(indicators.buildContainer(MSG_GET));
        // The memory has to be read as the container type that was built, since the two records
        // have different layouts.
        if (twain2) {
            auto* e = h.as<TW_ENUMERATION>();
            EXPECT_EQ(+e->ItemType, TWTY_BOOL);
            EXPECT_EQ(itemsOf<TW_BOOL>(e->ItemList, e->NumItems), (std::vector<TW_BOOL>{1, 0}));
        } else {
            auto* one = h.as<TW_ONEVALUE>();
            EXPECT_EQ(+one->ItemType, TWTY_BOOL);
            // The one value is the current one, which is the first value added, true.
            EXPECT_EQ(+one->Item, 1u);
        }
    }
}

TEST(BoolContainer, SetsCompareTruthValues)
{
    CTWAINContainerBool feeder(CAP_FEEDERENABLED, true, TWQC_GET | TWQC_GETCURRENT | TWQC_SET);
    feeder.addValue(false);
    // The second argument makes TRUE the default, so the first set below has to change the current
    // value to FALSE.
    feeder.addValue(true, true);
    TW_INT16 condition;
    bool value = true;
    // Any non-zero low word is TRUE; the high word does not count.
    EXPECT_EQ(setWith(feeder, TWON_ONEVALUE, oneValue(TWTY_BOOL, 0x10000), condition), TWRC_SUCCESS);
    feeder.currentValue(value);
    EXPECT_FALSE(value);
    EXPECT_EQ(setWith(feeder, TWON_ONEVALUE, oneValue(TWTY_BOOL, 2), condition), TWRC_SUCCESS);
    feeder.currentValue(value);
    EXPECT_TRUE(value);
    // A wrong item type is accepted without change (unlike an integer container).
    EXPECT_EQ(setWith(feeder, TWON_ONEVALUE, oneValue(TWTY_UINT16, 0), condition), TWRC_SUCCESS);
    feeder.currentValue(value);
    EXPECT_TRUE(value);
    // An enumeration narrows by truth value; a wrong item type there is a bad value.
    EXPECT_EQ(setWith(feeder, TWON_ENUMERATION, enumeration<TW_BOOL>(TWTY_BOOL, {5, 1}, 0), condition), TWRC_CHECKSTATUS);
    EXPECT_EQ(feeder.currentList(), (std::vector<std::int32_t>{1}));
    // FALSE was narrowed away by the enumeration, so the setter refuses it until a reset.
    EXPECT_FALSE(feeder.setCurrentValue(false));
    EXPECT_EQ(setWith(feeder, TWON_ENUMERATION, enumeration<TW_UINT16>(TWTY_UINT16, {0}, 0), condition), TWRC_FAILURE);
    EXPECT_EQ(condition, TWCC_BADVALUE);
}

// ---- String ------------------------------------------------------------------------------

TEST(StringContainer, OneValueIsZeroFilledToTheItemSize)
{
    CTWAINContainerString guid(CAP_CUSTOMINTERFACEGUID, TWTY_STR32, TWON_ONEVALUE, TWQC_GET | TWQC_GETCURRENT | TWQC_SET);
    guid.addValue(std::string(40, 'g')); // longer than 34: cut, no terminator
    Handle h(guid.buildContainer(MSG_GET));
    // The record is packed: the item type takes 2 bytes and the text starts right after it. The
    // length 34 is passed explicitly below because the cut text has no terminator to stop at.
    auto* bytes = h.as<TW_UINT8>();
    EXPECT_EQ(reinterpret_cast<pTW_ONEVALUE>(bytes)->ItemType, TWTY_STR32);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 2), 34), std::string(34, 'g'));

    // A text read from the application stops at the item size even without terminator.
    TW_HANDLE in = DsmAlloc(2 + 34);
    auto* p = static_cast<TW_UINT8*>(DsmLock(in));
    reinterpret_cast<pTW_ONEVALUE>(p)->ItemType = TWTY_STR32;
    std::memset(p + 2, 'x', 34);
    DsmUnlock(in);
    TW_INT16 condition;
    EXPECT_EQ(setWith(guid, TWON_ONEVALUE, in, condition), TWRC_SUCCESS);
    std::string value;
    guid.currentValue(value);
    EXPECT_EQ(value, std::string(34, 'x'));
    // The item type must be the container's own string type. This block has just a 4-byte item,
    // far less than a TWTY_STR255 text, so the type has to be refused before any text is read.
    EXPECT_EQ(setWith(guid, TWON_ONEVALUE, oneValue(TWTY_STR255, 0), condition), TWRC_FAILURE);
    EXPECT_EQ(condition, TWCC_CAPBADOPERATION);
}

// ---- Fixed point, range, frame -----------------------------------------------------------

TEST(Fix32Container, EnumerationKeepsOnlyExactDefaults)
{
    CTWAINContainerFix32 res(ICAP_XRESOLUTION, TWON_ENUMERATION, TWQC_GET | TWQC_GETCURRENT | TWQC_SET);
    for (float r : {50.0f, 100.0f, 300.0f})
        res.addValue(r, r == 100.0f);
    TW_INT16 condition;
    // The items travel as raw 32-bit words. 100 is in the list, while 300.5 is half a unit away
    // from 300 and is dropped, which turns the answer into TWRC_CHECKSTATUS.
    const std::vector<TW_UINT32> items = {fix32ToItem(doubleToFix32(100)), fix32ToItem(doubleToFix32(300.5f))};
    EXPECT_EQ(setWith(res, TWON_ENUMERATION, enumeration(TWTY_FIX32, items, 0), condition), TWRC_CHECKSTATUS);
    EXPECT_EQ(condition, TWCC_BADVALUE);
    EXPECT_EQ(res.currentList(), (std::vector<float>{100.0f}));
    // A one-value matches within the fixed-point resolution; other item types change nothing.
    res.reset();
    // 300 + 1/65536 is one step away from the listed 300. The set succeeds, and the current value
    // becomes the list's own 300 rather than the sent number. The reset before it is needed
    // because 300 had been narrowed away.
    TW_FIX32 near = doubleToFix32(300);
    near.Frac = 1;
    EXPECT_EQ(setWith(res, TWON_ONEVALUE, oneValue(TWTY_FIX32, fix32ToItem(near)), condition), TWRC_SUCCESS);
    float v = 0;
    res.currentValue(v);
    EXPECT_EQ(v, 300.0f);
    // 50 is an allowed resolution, so the unchanged 300 shows that the item was ignored for its
    // type and not for its value.
    EXPECT_EQ(setWith(res, TWON_ONEVALUE, oneValue(TWTY_UINT16, 50), condition), TWRC_SUCCESS);
    res.currentValue(v);
    EXPECT_EQ(v, 300.0f);
    EXPECT_EQ(setWith(res, TWON_ONEVALUE, oneValue(TWTY_FIX32, fix32ToItem(doubleToFix32(301))), condition), TWRC_FAILURE);
    EXPECT_EQ(condition, TWCC_BADVALUE);
}

TEST(RangeContainer, OneValuesSnapToTheGrid)
{
    struct Row { float set; TW_UINT16 rc; TW_INT16 condition; float current; };
    // The grid starts at the minimum. -3.5 lies 996.5 steps above -1000, and 996 whole steps give
    // -4, where cutting off towards zero would give -3. TWRC_CHECKSTATUS covers two outcomes that
    // the condition tells apart: TWCC_SUCCESS for a value that was moved, TWCC_BADVALUE for one
    // that was not taken.
    const Row rows[] = {
        {10.7f, TWRC_CHECKSTATUS, TWCC_SUCCESS, 10},   // moved down to the grid
        {2000, TWRC_CHECKSTATUS, TWCC_BADVALUE, 0},    // outside: unchanged
        {5, TWRC_SUCCESS, TWCC_SUCCESS, 5},
        {-1000, TWRC_SUCCESS, TWCC_SUCCESS, -1000},
        {-3.5f, TWRC_CHECKSTATUS, TWCC_SUCCESS, -4},   // down, also below zero
    };
    for (const Row& r : rows) {
        // The range lists minimum, maximum, step and value. A new container per row keeps 0 as the
        // starting value, which the row with 2000 relies on.
        CTWAINContainerFix32Range brightness(ICAP_BRIGHTNESS, Fix32Range{-1000, 1000, 1, 0}, TWQC_GET | TWQC_SET);
        TW_INT16 condition;
        EXPECT_EQ(setWith(brightness, TWON_ONEVALUE, oneValue(TWTY_FIX32, fix32ToItem(doubleToFix32(r.set))), condition), r.rc) << r.set;
        EXPECT_EQ(condition, r.condition) << r.set;
        // 99 is no row's result, so the check fails if currentValue does not write.
        float v = 99;
        brightness.currentValue(v);
        EXPECT_EQ(v, r.current) << r.set;
    }
}

TEST(RangeContainer, RangeSetsNarrowAndRoundTheStep)
{
    CTWAINContainerFix32Range r(ICAP_THRESHOLD, Fix32Range{0, 99, 3, 30}, TWQC_GET | TWQC_SET);
    // Builds an application's range. DefaultValue is not filled in, and the handle goes to
    // setWith, which frees it.
    auto rangeHandle = [](float min, float max, float step, float current) {
        TW_HANDLE h = DsmAlloc(sizeof(TW_RANGE));
        auto* p = static_cast<pTW_RANGE>(DsmLock(h));
        p->ItemType = TWTY_FIX32;
        p->MinValue = fix32ToItem(doubleToFix32(min));
        p->MaxValue = fix32ToItem(doubleToFix32(max));
        p->StepSize = fix32ToItem(doubleToFix32(step));
        p->CurrentValue = fix32ToItem(doubleToFix32(current));
        DsmUnlock(h);
        return h;
    };
    TW_INT16 condition;
    // Step 5 is no multiple of 3: the nearer multiple 6 is taken, current follows its grid.
    EXPECT_EQ(setWith(r, TWON_RANGE, rangeHandle(0, 60, 5, 15), condition), TWRC_CHECKSTATUS);
    EXPECT_EQ(r.currentRange().step, 6);
    EXPECT_EQ(r.currentRange().max, 60);
    EXPECT_EQ(r.currentRange().value, 12);

    struct Bad { float min, max, step, current; };
    // Each row breaks one rule. 61 is 20 steps of 3 plus 1. Step 2 is not rounded up to 3 but
    // refused. 150 would be on the grid, yet it exceeds the device's maximum of 99.
    const Bad bad[] = {
        {10, 5, 3, 6},   // min above max
        {0, 60, 3, 70},  // current above max
        {0, 60, 0, 0},   // no step
        {0, 61, 3, 3},   // max off the grid
        {0, 60, 2, 6},   // finer than the device
        {0, 150, 3, 30}, // beyond the device's range
    };
    for (const Bad& b : bad) {
        EXPECT_EQ(setWith(r, TWON_RANGE, rangeHandle(b.min, b.max, b.step, b.current), condition), TWRC_FAILURE) << b.min << " " << b.max;
        EXPECT_EQ(condition, TWCC_BADVALUE);
    }
    EXPECT_EQ(r.currentRange().step, 6); // refusals change nothing
    // The reset returns to the device's own range, including its step 3 and its value 30.
    r.reset();
    EXPECT_EQ(r.currentRange().value, 30);
    EXPECT_EQ(r.currentRange().step, 3);

    Handle answer(r.buildContainer(MSG_GET));
    auto* range = answer.as<TW_RANGE>();
    EXPECT_EQ(+range->ItemType, TWTY_FIX32);
    // The range fields are raw 32-bit items and must be turned back into fixed point before they
    // can be compared as numbers.
    EXPECT_FLOAT_EQ(fix32ToDouble(fix32FromItem(range->MaxValue)), 99);
    EXPECT_FLOAT_EQ(fix32ToDouble(fix32FromItem(range->DefaultValue)), 30);
    EXPECT_EQ(r.buildContainer(MSG_SET), nullptr);
}

TEST(FrameContainer, OneValueReplacesTheListAndResetRestoresIt)
{
    CTWAINContainerFrame frames(ICAP_FRAMES, TWON_ENUMERATION, TWQC_GET | TWQC_GETCURRENT | TWQC_GETDEFAULT | TWQC_SET);
    frames.addFrame(0, 0, 8500, 11000);
    // The unit and resolutions apply to frames read from the application as well as to frames
    // answered, so they have to be set before the container is applied.
    frames.setFrameUnits(TWUN_INCHES, 200, 200);
    TW_FRAME f{};
    f.Left = doubleToFix32(1);
    f.Top = doubleToFix32(1);
    f.Right = doubleToFix32(4);
    f.Bottom = doubleToFix32(4.5f);
    TW_INT16 condition;
    // The frame need not be in the list. Where integer enumerations look for a match, a frame
    // simply becomes the only entry.
    ASSERT_EQ(setWith(frames, TWON_ONEVALUE, oneFrame(f), condition), TWRC_SUCCESS);
    ASSERT_EQ(frames.currentList().size(), 1u);
    EXPECT_EQ(frames.currentList()[0], InternalFrame(1000, 1000, 4000, 4500));

    // Answered in the container's unit: pixels at 200 dots per inch.
    frames.setFrameUnits(TWUN_PIXELS, 200, 200);
    Handle h(frames.buildContainer(MSG_GETCURRENT));
    auto* one = h.as<TW_ONEVALUE_FRAME>();
    EXPECT_EQ(+one->ItemType, TWTY_FRAME);
    EXPECT_FLOAT_EQ(fix32ToDouble(one->Item.Bottom), 900);

    frames.reset();
    InternalFrame current;
    ASSERT_TRUE(frames.currentFrame(current));
    EXPECT_EQ(current, InternalFrame(0, 0, 8500, 11000));
}

TEST(FrameContainer, EmptyEnumerationIsRefusedAndNothingReadsOutside)
{
    CTWAINContainerFrame frames(ICAP_FRAMES, TWON_ENUMERATION, TWQC_GET | TWQC_GETCURRENT | TWQC_SET);
    frames.addFrame(0, 0, 8500, 11000);
    TW_INT16 condition;
    // Index 3 points into a list with no items. The set must fail without using the index, and the
    // frame added above stays current.
    EXPECT_EQ(setWith(frames, TWON_ENUMERATION, enumeration<TW_FRAME>(TWTY_FRAME, {}, 3), condition), TWRC_FAILURE);
    EXPECT_EQ(condition, TWCC_BADVALUE);
    InternalFrame current;
    EXPECT_TRUE(frames.currentFrame(current));
    EXPECT_EQ(frames.currentList().size(), 1u);

    // A full enumeration replaces the list; its first frame becomes current.
    TW_FRAME a{}, b{};
    a.Right = b.Right = doubleToFix32(100);
    a.Bottom = b.Bottom = doubleToFix32(100);
    b.Left = doubleToFix32(50);
    // The sent index 1 is not followed for frames: `currentIndex` is 0 afterwards. `a` and `b`
    // differ in their left edge, so they count as two entries.
    EXPECT_EQ(setWith(frames, TWON_ENUMERATION, enumeration<TW_FRAME>(TWTY_FRAME, {a, b}, 1), condition), TWRC_SUCCESS);
    EXPECT_EQ(frames.currentList().size(), 2u);
    EXPECT_EQ(frames.currentIndex(), 0);
    // The block really holds a frame, but it is labelled TWTY_FIX32, and the label decides.
    EXPECT_EQ(setWith(frames, TWON_ENUMERATION, enumeration<TW_FRAME>(TWTY_FIX32, {a}, 0), condition), TWRC_FAILURE);
    EXPECT_EQ(condition, TWCC_CAPBADOPERATION);
    // No frame yet: a current-frame answer is refused, never read from outside the list.
    CTWAINContainerFrame none(ICAP_FRAMES, TWON_ENUMERATION, TWQC_GET | TWQC_GETCURRENT);
    EXPECT_FALSE(none.currentFrame(current));
    EXPECT_EQ(none.buildContainer(MSG_GETCURRENT), nullptr);
    // With no frame in the list there is nothing to make current, so the setter reports false
    // instead of adding the frame.
    EXPECT_FALSE(none.setCurrentFrame(InternalFrame(0, 0, 1, 1)));
}

} // namespace
