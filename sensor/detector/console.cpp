#include "detector/console.h"

#include "mirelo/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

std::atomic<MireloLogSink> installedSink{nullptr};

} // namespace

MIRELO_FUNC void MireloSetLogSink(MireloLogSink sink)
{
    installedSink.store(sink);
}

namespace mirelo {

void say(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    if (const MireloLogSink sink = installedSink.load()) {
        char small[512];
        std::va_list again;
        va_copy(again, args);
        const int n = std::vsnprintf(small, sizeof small, format, args);
        if (n >= 0 && std::size_t(n) < sizeof small) {
            sink(small);
        } else if (n >= 0) {
            std::string text(std::size_t(n) + 1, '\0');
            std::vsnprintf(&text[0], text.size(), format, again);
            text.resize(std::size_t(n));
            sink(text.c_str());
        }
        va_end(again);
    } else {
        std::vprintf(format, args);
        std::fflush(stdout);
    }
    va_end(args);
}

} // namespace mirelo
