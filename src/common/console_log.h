#pragma once

// The data source's console log: one line per message on the process's standard output or
// standard error, each ended with a newline and flushed at once, so that lines written by the
// host thread and by the acquisition thread never interleave inside a line.
//
// Every part of the data source writes through consoleLog; nothing else writes to the console.

#include <string>

enum class LogChannel { Output, Error };

// Verbose lines appear only when the environment variable "TWAIN_SHOWCONSOLEMESSAGES" was set
// when the last scanner object was constructed; the others always.
enum class LogLevel { Always, Verbose };

// Most lines carry the "ds: " prefix; the capability and DSM diagnostics are written bare.
enum class LogPrefix { Ds, None };

// Writes `text` as one line: "ds: " + text (or text alone with LogPrefix::None), a newline,
// flushed. Thread-safe.
void consoleLog(LogChannel channel, LogLevel level, const std::string& text,
                LogPrefix prefix = LogPrefix::Ds);

// The process-wide verbose switch. Set by every scanner construction from the environment,
// only read afterwards.
void setConsoleMessages(bool enabled);
bool consoleMessages();
