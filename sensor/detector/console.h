#pragma once

// Mirelo's console lines, of the session and of every other part of the library. Everything
// goes to the installed log sink (mirelo/log.h) or else to standard output, flushed at once, so that the lines of the caller's thread and
// of the SDK's thread appear in the order written. The format is printf's; the caller writes
// the line break where the line has one.

namespace mirelo {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void say(const char* format, ...);

} // namespace mirelo
