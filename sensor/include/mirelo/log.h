#pragma once

// Where Mirelo's messages go (the detector session's progress and diagnostics). By default they
// are printed on the process's standard output. A program that keeps a log of its own (the
// data source, inside an imaging program whose console is not ours) installs a sink: it then
// receives every message instead, as printed, pieces of a line included and each line ended by
// its "\n", on the thread that prints it (the caller's or the SDK's event thread). The text is
// valid only during the call. A null sink restores standard output.

#include "mirelo/export.h"

typedef void (*MireloLogSink)(const char* text);

MIRELO_FUNC void MireloSetLogSink(MireloLogSink sink);
