/*
 * Sends each log line to the log file first, then filters it by level and by the console switches
 * before printing it under a mutex.
 */
#include "common/console_log.h"

#include "common/log_file.h"
#include "platform/platform.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

std::atomic<bool> verboseEnabled{false};
std::mutex consoleMutex;

} // namespace

void setConsoleMessages(bool enabled) { verboseEnabled.store(enabled); }

bool consoleMessages() { return verboseEnabled.load(); }

bool consoleEcho()
{
    // The verbose switch wins over the environment: with it set, KESTRIX_LOG_CONSOLE=0 does not
    // silence the console. Otherwise the variable is read anew for each line, so a change takes
    // effect at once.
    if (consoleMessages())
        return true;
    const std::string asked = platform::environment("KESTRIX_LOG_CONSOLE");
    return !asked.empty() && asked != "0";
}

void consoleLog(LogChannel channel, LogLevel level, const std::string& text, LogPrefix prefix)
{
    const std::string line = prefix == LogPrefix::Ds ? "ds: " + text : text;
    writeLogFileLine(line);
    if (level == LogLevel::Verbose && !consoleMessages())
        return;
    if (!consoleEcho())
        return;
    std::FILE* stream = channel == LogChannel::Error ? stderr : stdout;
    // One locked write per line: the acquisition thread logs while the host thread may too.
    std::lock_guard<std::mutex> lock(consoleMutex);
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}
