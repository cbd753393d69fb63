#include "scan/containers.h"

#include "scan/names.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace scan {
namespace {

std::string number(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4f", value);
    std::string text = buffer;
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    // A tiny negative such as -0.00001 rounds to "-0.0000" and trims to "-0".
    return text == "-0" ? "0" : text;
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Accepts the text only when strtod consumes all of it, so "300dpi" fails. The isfinite test turns
// away "inf" and "nan", which strtod itself would take. `value` is written even when the result is
// false.
bool parseDouble(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == 0 && std::isfinite(value);
}

} // namespace

// The narrowing casts bring back the sign that readItem left out: bits 0xffff print as -1 for
// INT16 but as 65535 for UINT16. Only types that get past this switch are looked up by constant
// name, so signed integers always print as numbers.
std::string formatItem(TW_UINT16 capability, const Item& item)
{
    switch (item.type) {
    case TWTY_INT8: return std::to_string(static_cast<signed char>(item.bits & 0xff));
    case TWTY_INT16: return std::to_string(static_cast<TW_INT16>(item.bits & 0xffff));
    case TWTY_INT32: return std::to_string(static_cast<TW_INT32>(item.bits));
    case TWTY_BOOL: return (item.bits & 0xffff) ? "TRUE" : "FALSE";
    case TWTY_FIX32: return number(fix32ToDouble(fix32FromItem(item.bits)));
    case TWTY_FRAME: {
        auto f = [](const TW_FIX32& v) { return number(fix32ToDouble(v)); };
        return "(" + f(item.frame.Left) + ", " + f(item.frame.Top) + ", " + f(item.frame.Right) + ", " +
               f(item.frame.Bottom) + ")";
    }
    case TWTY_STR32:
    case TWTY_STR64:
    case TWTY_STR128:
    case TWTY_STR255:
    case TWTY_STR1024: return "\"" + item.text + "\"";
    case TWTY_UNI512: return item.text;
    default: break;
    }
    const TW_UINT32 value = item.type == TWTY_UINT8 ? item.bits & 0xff
                            : item.type == TWTY_UINT16 ? item.bits & 0xffff
                                                       : item.bits;
    if (capability == CAP_SUPPORTEDCAPS || capability == CAP_EXTENDEDCAPS)
        return nameOr(capabilityNames(), value);
    // The data group is in the high word and the data type in the low one: 0x00010001 splits into
    // group 1 and type 1. Unless both have names, the value goes on to the general lookup and may
    // end as a plain number.
    if (capability == CAP_SUPPORTEDDATS) {
        const char* dg = dataGroupNames().nameOf(value >> 16);
        const char* dat = dataTypeNames().nameOf(value & 0xffff);
        if (dg && dat)
            return std::string(dg) + "/" + dat;
    }
    if (const char* name = valueNames(capability).nameOf(value))
        return name;
    return std::to_string(value);
}

std::string formatValues(TW_UINT16 capability, const Container& container)
{
    if (container.conType == TWON_RANGE)
        return formatItem(capability, container.minimum) + " .. " + formatItem(capability, container.maximum) +
               " step " + formatItem(capability, container.step);
    std::string text;
    for (const Item& item : container.items)
        text += (text.empty() ? "" : ", ") + formatItem(capability, item);
    return text;
}

std::string formatSingle(TW_UINT16 capability, const Container& container)
{
    if (container.conType == TWON_RANGE)
        return formatItem(capability, container.currentValue);
    // The current index comes from the source unchecked, so it is compared with the item count
    // here; an empty enumeration also ends in the "out of range" text.
    if (container.conType == TWON_ENUMERATION)
        return container.currentIndex < container.items.size()
                   ? formatItem(capability, container.items[container.currentIndex])
                   : "(index " + std::to_string(container.currentIndex) + " out of range)";
    return formatValues(capability, container);
}

// Works the other way from formatItem. Booleans, fixed-point values, frames and strings are
// finished inside the switch; the integer types leave it and are tried first as a constant name,
// then as a number. On failure `error` says what was expected, and `item` has its type set but is
// not to be used.
bool parseItem(TW_UINT16 capability, TW_UINT16 type, const std::string& text, Item& item, std::string& error)
{
    item = Item{};
    item.type = type;
    switch (type) {
    case TWTY_BOOL: {
        const std::string u = upper(text);
        if (u == "TRUE" || u == "1" || u == "YES" || u == "ON")
            item.bits = 1;
        else if (u == "FALSE" || u == "0" || u == "NO" || u == "OFF")
            item.bits = 0;
        else {
            error = "expected TRUE or FALSE, not \"" + text + "\"";
            return false;
        }
        return true;
    }
    case TWTY_FIX32: {
        double value;
        // A TW_FIX32 has a signed 16-bit whole part, so 32767.5 is accepted and 32768 is not.
        if (!parseDouble(text, value) || value < -32768.0 || value >= 32768.0) {
            error = "expected a number between -32768 and 32767, not \"" + text + "\"";
            return false;
        }
        item.bits = fix32ToItem(doubleToFix32(value));
        return true;
    }
    case TWTY_FRAME: {
        double v[4];
        std::size_t start = 0;
        for (int i = 0; i < 4; ++i) {
            const std::size_t comma = text.find(',', start);
            const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            // The second test demands a comma after each of the first three parts and none after
            // the fourth: "0,0,8.5" fails at the third part, "0,0,8.5,11,2" at the fourth.
            if (!parseDouble(part, v[i]) || (i < 3) == (comma == std::string::npos)) {
                error = "expected a frame as LEFT,TOP,RIGHT,BOTTOM, not \"" + text + "\"";
                return false;
            }
            // After the fourth part `comma` is npos and this wraps to 0, but the loop ends before
            // `start` is used again.
            start = comma + 1;
        }
        TW_FIX32* f[4] = {&item.frame.Left, &item.frame.Top, &item.frame.Right, &item.frame.Bottom};
        for (int i = 0; i < 4; ++i)
            *f[i] = doubleToFix32(v[i]);
        return true;
    }
    case TWTY_STR32:
    case TWTY_STR64:
    case TWTY_STR128:
    case TWTY_STR255:
    case TWTY_STR1024:
        // The size counts the terminator, so text of exactly that length is already too long.
        if (text.size() >= itemSize(type)) {
            error = "text longer than " + std::to_string(itemSize(type) - 1) + " characters";
            return false;
        }
        item.text = text;
        return true;
    case TWTY_INT8:
    case TWTY_INT16:
    case TWTY_INT32:
    case TWTY_UINT8:
    case TWTY_UINT16:
    case TWTY_UINT32:
        break;
    default:
        error = "values of item type " + nameOr(itemTypeNames(), type) + " cannot be set from the command line";
        return false;
    }

    unsigned named = 0;
    // Names go before numbers and in any letter case, since the text is put in upper case for the
    // lookup.
    if (valueNames(capability).valueOf(upper(text), named) ||
        ((capability == CAP_SUPPORTEDCAPS) && capabilityNames().valueOf(upper(text), named))) {
        item.bits = named;
        return true;
    }
    const bool isSigned = type == TWTY_INT8 || type == TWTY_INT16 || type == TWTY_INT32;
    const int bits = static_cast<int>(itemSize(type)) * 8;
    char* end = nullptr;
    // Base 0 takes "0x10" as 16 and also "010" as 8. Text too large for long long is clamped to
    // its limits, which lie outside the widest range allowed here, so it is refused as well.
    const long long value = std::strtoll(text.c_str(), &end, 0);
    // The limits follow from the item's width: INT16 gives -32768 to 32767, UINT16 0 to 65535. The
    // 64-bit shift leaves room for 1 << 32 with UINT32.
    const long long low = isSigned ? -(1LL << (bits - 1)) : 0;
    const long long high = isSigned ? (1LL << (bits - 1)) - 1 : (1LL << bits) - 1;
    if (text.empty() || !end || *end != 0 || value < low || value > high) {
        error = "\"" + text + "\" is not ";
        const NameTable names = valueNames(capability);
        if (names.count) {
            error += "one of";
            for (std::size_t i = 0; i < names.count; ++i)
                error += std::string(" ") + names.values[i].name;
            error += " or ";
        }
        error += "a number from " + std::to_string(low) + " to " + std::to_string(high);
        return false;
    }
    item.bits = static_cast<TW_UINT32>(value);
    return true;
}

} // namespace scan
