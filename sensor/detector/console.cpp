/*
 * Passes the caller's variable arguments to vprintf, then flushes stdout before returning.
 */
#include "detector/console.h"

#include <cstdarg>
#include <cstdio>

namespace mirelo {

void say(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

} // namespace mirelo
