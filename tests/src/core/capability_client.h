#pragma once

// DAT_CAPABILITY as the capability tests speak it, on host/app's containers: the source's
// answers as plain numbers, and one-values for MSG_SET.

#include "app/capability.h"
#include "tests/support/direct_application.h"
#include "twain/fix32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace testds {

using Application = testsupport::DirectApplication;

// An item as one number (fixed point as its value); texts and unknown types give 0.
inline double itemValue(const twainapp::Item& item)
{
    switch (item.type) {
    case TWTY_INT8: return static_cast<signed char>(item.bits & 0xff);
    case TWTY_UINT8: return item.bits & 0xff;
    case TWTY_INT16: return static_cast<std::int16_t>(item.bits & 0xffff);
    case TWTY_UINT16:
    case TWTY_BOOL: return item.bits & 0xffff;
    case TWTY_INT32: return static_cast<std::int32_t>(item.bits);
    case TWTY_UINT32: return item.bits;
    case TWTY_FIX32: return fix32ToDouble(fix32FromItem(item.bits));
    default: return 0;
    }
}

// One answer of the source, decoded. Frames give four values each (left, top, right, bottom);
// ranges give {min, max, step, default, current}.
struct Answer {
    TW_UINT16 rc = 0;
    TW_UINT16 conType = 0;
    TW_UINT16 itemType = 0;
    std::vector<double> values;
    TW_UINT32 current = 0;
    TW_UINT32 defaultIndex = 0;
    std::string text;
};

inline void appendItem(Answer& a, const twainapp::Item& item)
{
    if (a.itemType == TWTY_FRAME) {
        for (const TW_FIX32& f : {item.frame.Left, item.frame.Top, item.frame.Right, item.frame.Bottom})
            a.values.push_back(fix32ToDouble(f));
    } else if (a.itemType == TWTY_STR255) {
        a.text = item.text;
    } else {
        a.values.push_back(itemValue(item));
    }
}

inline Answer answerOf(const twainapp::Container& c)
{
    Answer a;
    a.conType = c.conType;
    a.itemType = c.itemType;
    a.current = c.currentIndex;
    a.defaultIndex = c.defaultIndex;
    if (c.conType == TWON_RANGE) {
        for (const twainapp::Item* item : {&c.minimum, &c.maximum, &c.step, &c.defaultValue, &c.currentValue})
            a.values.push_back(itemValue(*item));
        return a;
    }
    for (const twainapp::Item& item : c.items)
        appendItem(a, item);
    return a;
}

// Sends `msg` for `cap` and decodes the answer, whatever the return code (the application
// frees the container).
inline Answer capability(Application& app, TW_UINT16 cap, TW_UINT16 msg)
{
    TW_CAPABILITY c{cap, TWON_DONTCARE16, nullptr};
    Answer a;
    const TW_UINT16 rc = app.control(DAT_CAPABILITY, msg, &c);
    if (c.hContainer) {
        twainapp::Container container;
        std::string error;
        twainapp::readContainer(app, c, container, error);
        a = answerOf(container);
    }
    a.rc = rc;
    return a;
}

inline double current(Application& app, TW_UINT16 cap)
{
    const Answer a = capability(app, cap, MSG_GETCURRENT);
    EXPECT_EQ(a.rc, TWRC_SUCCESS) << "cap " << cap;
    // Without a value the result is -12345, which no test expects, instead of a read past an empty
    // vector.
    return a.values.empty() ? -12345 : a.values[0];
}

inline std::vector<double> currentFrame(Application& app)
{
    return capability(app, ICAP_FRAMES, MSG_GETCURRENT).values;
}

// MSG_SET with a one-value; fixed point for TWTY_FIX32, a frame for TWTY_FRAME (4 values).
inline TW_UINT16 setOne(Application& app, TW_UINT16 cap, TW_UINT16 itemType, std::vector<double> v)
{
    twainapp::Item item;
    item.type = itemType;
    if (itemType == TWTY_FRAME) {
        TW_FIX32* sides[4] = {&item.frame.Left, &item.frame.Top, &item.frame.Right, &item.frame.Bottom};
        for (int i = 0; i < 4; ++i)
            *sides[i] = doubleToFix32(v[i]);
    } else if (itemType == TWTY_FIX32) {
        item.bits = fix32ToItem(doubleToFix32(v[0]));
    } else {
        item.bits = static_cast<std::uint32_t>(static_cast<std::int64_t>(v[0]));
    }
    return twainapp::setOneValue(app, cap, item);
}

inline TW_UINT16 setOne(Application& app, TW_UINT16 cap, TW_UINT16 itemType, double v)
{
    return setOne(app, cap, itemType, std::vector<double>{v});
}

} // namespace testds
