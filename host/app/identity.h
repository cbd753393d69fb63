#pragma once

// An application's identity, as it introduces itself to the DSM.

#include "twain/twain.h"

#include <cstddef>

namespace twainapp {

// Copies `text` into a fixed text field, cut to fit and zero-filled.
void setText(char* field, std::size_t size, const char* text);

struct ApplicationNames {
    const char* version;      // Version.Info: "kestrix-scan 1.0"
    const char* manufacturer;
    const char* productFamily;
    const char* productName;
};

// Version 1.0, English (USA), TWAIN 2.4, DG_CONTROL and DG_IMAGE, DF_APP2. The Id is the
// DSM's to give.
TW_IDENTITY applicationIdentity(const ApplicationNames& names);

} // namespace twainapp
