#pragma once

// The main of a benchmark that loads the data source: its windows need a Qt platform, and the
// benchmark has no display.

#include "platform/platform.h"

#include <benchmark/benchmark.h>

inline int runSessionBenchmarks(int argc, char** argv)
{
    if (!platform::hasEnvironment("QT_QPA_PLATFORM"))
        platform::setEnvironment("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
