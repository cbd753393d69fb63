#pragma once

// The owned file path of a parameter record.

#include <cstdlib>

namespace mirelo {

// Releases the record's path; the record then has none.
inline void forgetPath(char*& path)
{
    std::free(path);
    path = nullptr;
}

} // namespace mirelo
