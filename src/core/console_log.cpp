/*
 * Writes each message as text, newline and flush under one mutex shared by both streams, while the
 * verbose variants first test an atomic flag and drop the line when it is off.
 */
#include "core/console_log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {
std::atomic<bool> verbose{false};

// Lines from the acquisition thread and the host thread must not interleave.
std::mutex& writeMutex()
{
    // Built on first use, so static objects of other files can log during their own construction.
    static std::mutex m;
    return m;
}

void writeLine(std::FILE* stream, const std::string& line)
{
    std::lock_guard<std::mutex> lock(writeMutex());
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}
} // namespace

void consoleOut(const std::string& line) { writeLine(stdout, line); }
void consoleError(const std::string& line) { writeLine(stderr, line); }

void consoleVerboseOut(const std::string& line)
{
    if (verbose.load())
        writeLine(stdout, line);
}

void consoleVerboseError(const std::string& line)
{
    if (verbose.load())
        writeLine(stderr, line);
}

void setConsoleMessages(bool on) { verbose.store(on); }
bool consoleMessages() { return verbose.load(); }
