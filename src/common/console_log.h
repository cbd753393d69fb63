#pragma once

// The data source's log: every message goes to the log file of the data folder (log_file.h),
// and to the process's standard output or standard error only when asked: the console belongs
// to the imaging program. The console gets the lines when the environment variable
// "KESTRIX_LOG_CONSOLE" is set (to anything but "0") or when "TWAIN_SHOWCONSOLEMESSAGES" was
// set (which also adds the verbose lines); each line ended with a newline and flushed at once,
// so that lines written by the host thread and by the acquisition thread never interleave.
//
// Every part of the data source writes through consoleLog, the sensor library's messages
// included (installSensorLog); nothing else writes to the console.

#include <string>

enum class LogChannel { Output, Error };

// Verbose lines appear only when the environment variable "TWAIN_SHOWCONSOLEMESSAGES" was set
// when the last scanner object was constructed; the others always.
enum class LogLevel { Always, Verbose };

// Most lines carry the "ds: " prefix; the capability and DSM diagnostics are written bare.
enum class LogPrefix { Ds, None };

// Writes `text` as one line: "ds: " + text (or text alone with LogPrefix::None) into the log
// file, and onto the console when asked. Verbose lines reach the console only with
// "TWAIN_SHOWCONSOLEMESSAGES"; the file gets them all. Thread-safe.
void consoleLog(LogChannel channel, LogLevel level, const std::string& text,
                LogPrefix prefix = LogPrefix::Ds);

// The process-wide verbose switch. Set by every scanner construction from the environment,
// only read afterwards.
void setConsoleMessages(bool enabled);
bool consoleMessages();
// Whether lines are echoed on the console now (read at every line).
bool consoleEcho();
