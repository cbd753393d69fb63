#pragma once

// Listing and setting a source's capabilities by name.

#include "scan/session.h"

#include <ostream>
#include <string>

namespace scan {

// Prints every capability the source reports in CAP_SUPPORTEDCAPS (or, when it reports none,
// every standard capability it answers) as a table: name, container and item type, the
// operations it allows, current and default value, and the values it offers. Returns the
// number of capabilities whose values could not be read (a missing CAP_SUPPORTEDCAPS counts).
int printCapabilities(Session& session, std::ostream& out);

// Applies "NAME=VALUE" (ICAP_PIXELTYPE=TWPT_GRAY, ICAP_XRESOLUTION=300, 0x8001=TRUE).
// `report` gets what the source made of it. False with the reason when it was refused.
bool setCapability(Session& session, const std::string& assignment, std::string& report,
                   std::string& error);

// The capability's id from its name or number; false when it is neither.
bool capabilityId(const std::string& name, TW_UINT16& id);

// The current value of a capability as its 32-bit pattern, through MSG_GETCURRENT.
bool currentValue(Session& session, TW_UINT16 capability, TW_UINT32& value);
// The current text of a one-value string capability (CAP_SERIALNUMBER), through MSG_GETCURRENT.
bool currentText(Session& session, TW_UINT16 capability, std::string& value);
// Sets a one-value of the given item type.
TW_UINT16 setValue(Session& session, TW_UINT16 capability, TW_UINT16 itemType, TW_UINT32 value);

} // namespace scan
