#pragma once

// The standard names of TWAIN values, for printing them and for reading them on the command
// line (ICAP_PIXELTYPE=TWPT_GRAY).

#include <cstddef>
#include <string>

namespace scan {

struct NamedValue {
    unsigned value;
    const char* name;
};

struct NameTable {
    const NamedValue* values;
    std::size_t count;

    const char* nameOf(unsigned value) const; // null when unnamed
    bool valueOf(const std::string& name, unsigned& value) const;
};

NameTable capabilityNames();
NameTable returnCodeNames();
NameTable conditionCodeNames();
NameTable itemTypeNames();
NameTable containerTypeNames();
NameTable messageNames();
NameTable dataTypeNames();
NameTable dataGroupNames();
// The constants a capability takes (TWPT_* for ICAP_PIXELTYPE); empty for numeric ones.
NameTable valueNames(unsigned capability);

// The name, or the value as 0x1234 when it has none.
std::string nameOr(const NameTable& table, unsigned value);

} // namespace scan
