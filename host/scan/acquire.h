#pragma once

#include "scan/options.h"
#include "scan/report.h"
#include "scan/session.h"

namespace scan {

// From state 4: enables the source, waits for its image, transfers every pending image by the
// chosen mechanism, saves them, and disables the source again. Returns the exit code.
int acquire(Session& session, const Options& options, Report& report);

// The name of the n-th saved image (1: the name itself; then "scan-2.png", ...).
std::string numberedPath(const std::string& path, int n);

} // namespace scan
