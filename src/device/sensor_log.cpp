#include "device/sensor_log.h"

#include "common/console_log.h"
#include "mirelo/log.h"

#include <cstddef>
#include <string>

namespace {

// The session prints pieces of lines ("Load libray", then "\t\t\t[Yes]\n") and writes "\r\n"
// in places: a line is complete at its "\n", and is logged without the line break. The buffer
// is plain memory: a thread-local object with a destructor would pin the library in memory.
constexpr std::size_t kLineBytes = 1024;
thread_local char pending[kLineBytes];
thread_local std::size_t pendingBytes = 0;

void flushPending()
{
    std::size_t n = pendingBytes;
    if (n > 0 && pending[n - 1] == '\r')
        --n;
    consoleLog(LogChannel::Output, LogLevel::Always, std::string(pending, n), LogPrefix::None);
    pendingBytes = 0;
}

void sensorSink(const char* text)
{
    for (const char* c = text; *c; ++c) {
        if (*c == '\n') {
            flushPending();
        } else {
            if (pendingBytes == kLineBytes)  // an overlong line goes out in pieces
                flushPending();
            pending[pendingBytes++] = *c;
        }
    }
}

struct SinkRemoval {
    ~SinkRemoval() { MireloSetLogSink(nullptr); }
} removeAtUnload;

} // namespace

void installSensorLog()
{
    MireloSetLogSink(&sensorSink);
}
