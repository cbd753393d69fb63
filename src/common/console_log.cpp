#include "common/console_log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

std::atomic<bool> verboseEnabled{false};
std::mutex consoleMutex;

} // namespace

void setConsoleMessages(bool enabled) { verboseEnabled.store(enabled); }

bool consoleMessages() { return verboseEnabled.load(); }

void consoleLog(LogChannel channel, LogLevel level, const std::string& text, LogPrefix prefix)
{
    if (level == LogLevel::Verbose && !consoleMessages())
        return;
    std::FILE* stream = channel == LogChannel::Error ? stderr : stdout;
    // One locked write per line: the acquisition thread logs while the host thread may too.
    std::lock_guard<std::mutex> lock(consoleMutex);
    if (prefix == LogPrefix::Ds)
        std::fputs("ds: ", stream);
    std::fputs(text.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}
