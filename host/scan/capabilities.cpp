#include "scan/capabilities.h"

#include "scan/containers.h"
#include "scan/names.h"

#include <cctype>
#include <cstdlib>
#include <iomanip>
#include <vector>

namespace scan {
namespace {

struct Row {
    std::string name, container, type, operations, current, defaults, values;
};

// Turns the support bits into a list: TWQC_GET and TWQC_SET together give "get,set". "none" means
// the source answered without any of these bits, unlike the "?" that describe() shows when there
// was no usable answer.
std::string operations(TW_UINT32 supported)
{
    static const struct {
        TW_UINT32 flag;
        const char* name;
    } kinds[] = {{TWQC_GET, "get"}, {TWQC_SET, "set"}, {TWQC_RESET, "reset"}};
    std::string text;
    for (const auto& k : kinds)
        if (supported & k.flag)
            text += (text.empty() ? "" : ",") + std::string(k.name);
    return text.empty() ? "none" : text;
}

std::string capabilityName(TW_UINT16 id)
{
    if (const char* name = capabilityNames().nameOf(id))
        return name;
    char buffer[16];
    // An id without a known name, such as 32769, is shown as "0x8001".
    std::snprintf(buffer, sizeof buffer, "0x%04X", id);
    return buffer;
}

// One message on one capability; the container is read into `container`.
bool ask(Session& session, TW_UINT16 id, TW_UINT16 MSG, Container& container, std::string& error)
{
    std::string unreadable;
    const TW_UINT16 rc = twainapp::getCapability(session, id, MSG, container, unreadable);
    if (rc != TWRC_SUCCESS)
        error = unreadable.empty() ? session.sourceFailure(rc) : unreadable;
    return rc == TWRC_SUCCESS;
}

// Collects one table row with four queries that share `c` and `error`, so each answer is turned
// into text before the next query overwrites it. Only a failed MSG_GET sets `failed`; the other
// three just leave "?" in their column.
Row describe(Session& session, TW_UINT16 id, bool& failed)
{
    Row row;
    row.name = capabilityName(id);
    Container c;
    std::string error;
    if (ask(session, id, MSG_QUERYSUPPORT, c, error) && !c.items.empty())
        row.operations = operations(c.items[0].bits);
    else
        row.operations = "?";
    failed = false;
    if (ask(session, id, MSG_GET, c, error)) {
        row.container = nameOr(containerTypeNames(), c.conType);
        row.type = nameOr(itemTypeNames(), c.itemType);
        // A single value is already in the Current column, so it is not repeated.
        row.values = c.conType == TWON_ONEVALUE ? "-" : formatValues(id, c);
    } else {
        row.container = "-";
        row.type = "-";
        row.values = "MSG_GET failed: " + error;
        failed = true;
    }
    // An array has no single current value; its items are in the values column.
    auto single = [&](TW_UINT16 MSG) -> std::string {
        if (!ask(session, id, MSG, c, error))
            return "?";
        if (c.conType == TWON_ARRAY)
            return "-";
        std::string text = formatSingle(id, c);
        // Cut to 40 characters in all, 37 of text and 3 dots, so that one long string does not
        // widen the column for the whole table.
        return text.size() > 40 ? text.substr(0, 37) + "..." : text;
    };
    row.current = single(MSG_GETCURRENT);
    row.defaults = single(MSG_GETDEFAULT);
    return row;
}

// Long value lists continue on the following lines, under their column.
void printRow(std::ostream& out, const Row& row, const std::size_t widths[6])
{
    const std::string cells[6] = {row.name, row.container, row.type, row.operations, row.current, row.defaults};
    std::size_t indent = 0;
    for (int i = 0; i < 6; ++i) {
        // Two spaces separate the columns; the same sum gives the indent of continuation lines.
        out << std::left << std::setw(static_cast<int>(widths[i] + 2)) << cells[i];
        indent += widths[i] + 2;
    }
    constexpr std::size_t kValuesWidth = 60;
    std::string rest = row.values;
    bool first = true;
    do {
        std::size_t cut = rest.size();
        if (cut > kValuesWidth) {
            // Breaks after the last comma that starts at or before position 60: a comma at 57
            // gives a line of 58 characters. Without a usable comma the text is cut hard at 60.
            // The space after the comma is stripped below, so continuation lines stay aligned.
            cut = rest.rfind(", ", kValuesWidth);
            cut = cut == std::string::npos || cut == 0 ? kValuesWidth : cut + 1;
        }
        if (!first)
            out << std::string(indent, ' ');
        out << rest.substr(0, cut) << "\n";
        rest = rest.substr(cut);
        while (!rest.empty() && rest.front() == ' ')
            rest.erase(0, 1);
        // The loop tests at the end, so a row with no values still gets its line break.
        first = false;
    } while (!rest.empty());
}

} // namespace

// Returns the number of unreadable capabilities, plus one if the source gave no list: two
// unreadable ones in a proper list return 2, and a missing list with all probes readable returns
// 1.
int printCapabilities(Session& session, std::ostream& out)
{
    std::vector<TW_UINT16> ids;
    Container supported;
    std::string error;
    if (ask(session, CAP_SUPPORTEDCAPS, MSG_GET, supported, error)) {
        for (const Item& item : supported.items)
            ids.push_back(static_cast<TW_UINT16>(item.bits));
    } else {
        // Anything a failed read left behind must go, because `listed` below is decided by whether
        // these items are empty.
        supported.items.clear();
        out << "The source does not report CAP_SUPPORTEDCAPS (" << error
            << "); showing the standard capabilities it answers.\n";
        const NameTable all = capabilityNames();
        for (std::size_t i = 0; i < all.count; ++i) {
            Container probe;
            if (ask(session, static_cast<TW_UINT16>(all.values[i].value), MSG_GETCURRENT, probe, error))
                ids.push_back(static_cast<TW_UINT16>(all.values[i].value));
        }
    }

    std::vector<Row> rows;
    const bool listed = !supported.items.empty();
    int failures = 0;
    for (TW_UINT16 id : ids) {
        bool failed = false;
        rows.push_back(describe(session, id, failed));
        failures += failed ? 1 : 0;
    }
    const Row header{"Capability", "Container", "Item type", "Operations", "Current", "Default", "Values"};
    std::size_t widths[6] = {};
    auto widen = [&](const Row& r) {
        // The order must match the cells in printRow(). Values are left out because they wrap
        // instead of setting a width.
        const std::string* cells[6] = {&r.name, &r.container, &r.type, &r.operations, &r.current, &r.defaults};
        for (int i = 0; i < 6; ++i)
            widths[i] = std::max(widths[i], cells[i]->size());
    };
    widen(header);
    for (const Row& r : rows)
        widen(r);
    printRow(out, header, widths);
    for (const Row& r : rows)
        printRow(out, r, widths);
    out << rows.size() << " capabilities";
    if (failures)
        out << ", " << failures << " of them unreadable";
    if (!listed)
        out << "; the source does not list its capabilities (CAP_SUPPORTEDCAPS)";
    out << "\n";
    return failures + (listed ? 0 : 1);
}

bool capabilityId(const std::string& name, TW_UINT16& id)
{
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    unsigned value = 0;
    if (capabilityNames().valueOf(upper, value)) {
        id = static_cast<TW_UINT16>(value);
        return true;
    }
    char* end = nullptr;
    // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal, so "0x1101" and "4353" name
    // the same capability.
    const unsigned long number = std::strtoul(name.c_str(), &end, 0);
    // An empty name needs its own test, since strtoul stops at its terminator just as it does
    // after a full number. Trailing text and values over 16 bits are rejected, and "-1" wraps to a
    // huge number and fails too.
    if (name.empty() || !end || *end != 0 || number > 0xffff)
        return false;
    id = static_cast<TW_UINT16>(number);
    return true;
}

bool setCapability(Session& session, const std::string& assignment, std::string& report, std::string& error)
{
    // Split at the first '=', so the value itself may contain more of them.
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0) {
        error = "expected CAPABILITY=VALUE, not \"" + assignment + "\"";
        return false;
    }
    const std::string name = assignment.substr(0, equals);
    const std::string text = assignment.substr(equals + 1);
    TW_UINT16 id = 0;
    if (!capabilityId(name, id)) {
        error = "unknown capability \"" + name + "\"";
        return false;
    }
    // The item type is the one the source uses for the capability.
    Container current;
    std::string why;
    // A capability that cannot be read is not set at all, because its item type would be unknown.
    if (!ask(session, id, MSG_GETCURRENT, current, why)) {
        error = capabilityName(id) + " cannot be read: " + why;
        return false;
    }
    Item item;
    if (!parseItem(id, current.itemType, text, item, why)) {
        error = capabilityName(id) + ": " + why;
        return false;
    }
    TW_CAPABILITY cap{id, TWON_ONEVALUE, buildOneValue(session, item)};
    if (!cap.hContainer) {
        error = "out of memory";
        return false;
    }
    const TW_UINT16 rc = session.ds(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
    // The container was allocated on this side and is released whether or not the source took the
    // value.
    session.release(cap.hContainer);
    if (rc != TWRC_SUCCESS && rc != TWRC_CHECKSTATUS) {
        error = capabilityName(id) + "=" + text + " refused: " + session.sourceFailure(rc);
        return false;
    }
    Container after;
    // Read back, because the source may have settled on another value. If this read fails the set
    // still counts as done and the value shows as "?".
    const std::string now = ask(session, id, MSG_GETCURRENT, after, why) ? formatSingle(id, after) : "?";
    report = capabilityName(id) + " = " + now;
    if (rc == TWRC_CHECKSTATUS)
        report += " (asked for " + formatItem(id, item) + "; the source adjusted it)";
    return true;
}

bool currentValue(Session& session, TW_UINT16 capability, TW_UINT32& value)
{
    Container c;
    std::string error;
    return ask(session, capability, MSG_GETCURRENT, c, error) && twainapp::currentBits(c, value);
}

bool currentText(Session& session, TW_UINT16 capability, std::string& value)
{
    Container c;
    std::string error;
    if (!ask(session, capability, MSG_GETCURRENT, c, error) || c.conType != TWON_ONEVALUE || c.items.empty() ||
        (c.itemType != TWTY_STR32 && c.itemType != TWTY_STR64 && c.itemType != TWTY_STR128 &&
         c.itemType != TWTY_STR255))
        return false;
    value = c.items[0].text;
    return true;
}

TW_UINT16 setValue(Session& session, TW_UINT16 capability, TW_UINT16 itemType, TW_UINT32 value)
{
    Item item;
    item.type = itemType;
    item.bits = value;
    return twainapp::setOneValue(session, capability, item);
}

} // namespace scan
