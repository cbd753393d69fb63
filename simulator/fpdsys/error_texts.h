#pragma once

#include <string>

namespace fpdsys {

// The text of a result code of the library; `known` (when given) says whether the code is one
// of ours.
std::string errorText(int code, bool* known = nullptr);

} // namespace fpdsys
