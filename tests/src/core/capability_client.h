/*
 * Turns capability negotiation into calls on plain numbers, so that a test need not handle
 * container memory. For a get, capability sends the message, decode walks the returned container
 * by fixed byte offsets, and appendItem converts its items to double or text. For a set, setOne
 * lays out a one-value container by hand and returns the source's code. Both paths free the
 * container here, after its last use.
 */
#pragma once

// DAT_CAPABILITY as an application speaks it: builds the containers of MSG_SET and decodes
// the source's answers into plain values.

#include "tests/support/direct_application.h"
#include "twain/fix32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace testds {

using Application = testsupport::DirectApplication;

// Copied rather than cast, because items start 2 bytes into a container and so may not be aligned
// for a TW_FIX32.
inline double fix32Value(const TW_UINT8* p)
{
    TW_FIX32 f;
    std::memcpy(&f, p, sizeof f);
    return fix32ToDouble(f);
}

// Signed types keep their sign: the bytes FF FF give -1 as INT16 and 65535 as UINT16. A type not
// listed reads as 0.
inline double itemValue(const TW_UINT8* p, TW_UINT16 itemType)
{
    switch (itemType) {
    case TWTY_INT8: return static_cast<signed char>(p[0]);
    case TWTY_UINT8: return p[0];
    case TWTY_INT16: { std::int16_t v; std::memcpy(&v, p, 2); return v; }
    case TWTY_UINT16:
    case TWTY_BOOL: { std::uint16_t v; std::memcpy(&v, p, 2); return v; }
    case TWTY_INT32: { std::int32_t v; std::memcpy(&v, p, 4); return v; }
    case TWTY_UINT32: { std::uint32_t v; std::memcpy(&v, p, 4); return v; }
    case TWTY_FIX32: return fix32Value(p);
    default: return 0;
    }
}

inline std::size_t itemBytes(TW_UINT16 itemType)
{
    switch (itemType) {
    case TWTY_INT8: case TWTY_UINT8: return 1;
    case TWTY_INT16: case TWTY_UINT16: case TWTY_BOOL: return 2;
    case TWTY_FRAME: return 16;
    case TWTY_STR255: return 256;
    default: return 4;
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

inline void appendItem(Answer& a, const TW_UINT8* p)
{
    if (a.itemType == TWTY_FRAME) {
        for (int i = 0; i < 4; ++i)
            a.values.push_back(fix32Value(p + 4 * i));
    } else if (a.itemType == TWTY_STR255) {
        a.text.assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), 256));
    } else {
        a.values.push_back(itemValue(p, a.itemType));
    }
}

inline Answer decode(TW_UINT16 conType, TW_HANDLE h)
{
    Answer a;
    a.conType = conType;
    const auto* p = static_cast<const TW_UINT8*>(h);
    if (!p)
        return a;
    std::memcpy(&a.itemType, p, 2);
    switch (conType) {
    case TWON_ONEVALUE: appendItem(a, p + 2); break;
    case TWON_ARRAY: {
        TW_UINT32 n;
        std::memcpy(&n, p + 2, 4);
        for (TW_UINT32 i = 0; i < n; ++i)
            appendItem(a, p + 6 + i * itemBytes(a.itemType));
        break;
    }
    // Count at offset 2, current index at 6, default index at 10, items from 14 on: the third
    // UINT16 item sits at 14 + 2 * 2 = 18.
    case TWON_ENUMERATION: {
        TW_UINT32 n;
        std::memcpy(&n, p + 2, 4);
        std::memcpy(&a.current, p + 6, 4);
        std::memcpy(&a.defaultIndex, p + 10, 4);
        for (TW_UINT32 i = 0; i < n; ++i)
            appendItem(a, p + 14 + i * itemBytes(a.itemType));
        break;
    }
    // Each range field takes a 4-byte slot whatever the item type, so the current value sits at 2
    // + 4 * 4 = 18.
    case TWON_RANGE:
        for (int i = 0; i < 5; ++i) // min, max, step, default, current
            a.values.push_back(itemValue(p + 2 + 4 * i, a.itemType));
        break;
    }
    return a;
}

// Sends `msg` for `cap` and decodes the answer (the application frees the container).
inline Answer capability(Application& app, TW_UINT16 cap, TW_UINT16 msg)
{
    TW_CAPABILITY c{cap, TWON_DONTCARE16, nullptr};
    Answer a;
    const TW_UINT16 rc = app.control(DAT_CAPABILITY, msg, &c);
    // The handle is tested apart from rc, so a container that comes with a failure is freed as
    // well.
    if (c.hContainer) {
        a = decode(c.ConType, c.hContainer);
        platform::globalFree(c.hContainer);
    }
    // Set last, because decode returns a whole new Answer whose rc is 0.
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
    TW_HANDLE h = platform::globalAlloc(sizeof(TW_ONEVALUE_FRAME));
    auto* p = static_cast<TW_UINT8*>(h);
    std::memcpy(p, &itemType, 2);
    if (itemType == TWTY_FRAME) {
        for (int i = 0; i < 4; ++i) {
            const TW_FIX32 f = doubleToFix32(v[i]);
            std::memcpy(p + 2 + 4 * i, &f, 4);
        }
    } else if (itemType == TWTY_FIX32) {
        const TW_FIX32 f = doubleToFix32(v[0]);
        std::memcpy(p + 2, &f, 4);
    } else {
        // The step through a signed 64-bit integer keeps negative values defined: -1 becomes
        // 0xFFFFFFFF, whose low half is again -1 as INT16. Fractions are cut off.
        const auto raw = static_cast<std::uint32_t>(static_cast<std::int64_t>(v[0]));
        std::memcpy(p + 2, &raw, 4);
    }
    TW_CAPABILITY c{cap, TWON_ONEVALUE, h};
    const TW_UINT16 rc = app.control(DAT_CAPABILITY, MSG_SET, &c);
    platform::globalFree(h);
    return rc;
}

inline TW_UINT16 setOne(Application& app, TW_UINT16 cap, TW_UINT16 itemType, double v)
{
    return setOne(app, cap, itemType, std::vector<double>{v});
}

} // namespace testds
