#pragma once

// The data source's console log: one line per message on standard output or standard error,
// ended with a newline and flushed at once (a host may crash right after). Verbose lines appear
// only while console messages are switched on ("TWAIN_SHOWCONSOLEMESSAGES", read by the
// scanner at construction). Callers add the "ds: " prefix where the message has one.

#include <string>

void consoleOut(const std::string& line);
void consoleError(const std::string& line);
void consoleVerboseOut(const std::string& line);
void consoleVerboseError(const std::string& line);

void setConsoleMessages(bool on);
bool consoleMessages();
