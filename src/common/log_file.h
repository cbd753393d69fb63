#pragma once

// The data source's log file, beside its settings in the per-machine data folder:
// "<data folder>/datasource-YYYYMMDD.log", one file per local day. Every line that the data
// source and the sensor library write goes there, with the local time in front, whether or not
// the console shows it.
//
// Bounded: a day's file that reaches kLogFileBytes is renamed to "<its name>.old" (replacing an
// earlier one) and a new one begins, so a day takes at most twice that; when a day's file is
// opened, the files of the days before the last kLogDays (today included) are removed. A folder that cannot be
// written loses the lines silently: the log never fails an acquisition.

#include <cstdint>
#include <string>

constexpr std::uint64_t kLogFileBytes = 4u * 1024u * 1024u;
constexpr int kLogDays = 7;

// Appends one line (the text without its line break) and flushes it. Thread-safe.
void writeLogFileLine(const std::string& text);

// Today's log file of the current data folder (KESTRIX_DATA_ROOT or the common application
// data folder); empty when there is no data folder.
std::string logFilePath();
