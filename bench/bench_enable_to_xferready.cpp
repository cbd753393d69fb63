// How long an application waits from MSG_ENABLEDS to MSG_XFERREADY with "Show UI?" off, the
// virtual sensor as work directory and its shot as early as it comes (1 ms after arming): the
// user interface, the detector's connect and arming, the exposure, the read-out, calibration
// and pipeline, the announcement. Through our DSM, as an application that pumps DAT_EVENT and
// as one that never sends it (the usual Linux application). Each iteration is a new connection;
// opening it and closing it afterwards are not timed.

#include "tests/support/twain_app.h"
#include "tests/support/source_data_folder.h"

#include "bench/session_main.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

#ifndef KESTRIX_OUT_DIR_DEFAULT
#define KESTRIX_OUT_DIR_DEFAULT "."
#endif

using testsupport::outDir;

// The virtual sensor of every iteration, made once.
const std::string& sensorFolder()
{
    static const std::string folder = [] {
        const std::string dir = (std::filesystem::temp_directory_path() / "kestrix-bench-enable-sensor").string();
        std::filesystem::remove_all(dir);
        const std::string command = outDir() + "/kestrix-sensor init '" + dir + "' --size 1 > /dev/null";
        return std::system(command.c_str()) == 0 ? dir : std::string();
    }();
    return folder;
}

void BM_EnableToTransferReady(benchmark::State& state)
{
    const bool events = state.range(0) != 0;
    if (sensorFolder().empty()) {
        state.SkipWithError("kestrix-sensor init failed");
        return;
    }
    platform::setEnvironment("KESTRIX_OUT_DIR", outDir());
    platform::setEnvironment("KESTRIX_TWAIN_DIR", outDir());
    platform::setEnvironment("KESTRIX_SIM_AUTO_SHOT_MS", "1");
    for (auto _ : state) {
        // A fresh data folder: "Show UI?" off, the virtual sensor as the one work directory.
        const testsupport::SourceDataFolder data(false, sensorFolder());
        twaintest::TwainApp app(outDir() + "/libtwaindsm.so");
        app.events = events;
        if (!app.loaded() || app.openDsm() != TWRC_SUCCESS || app.openSource("Tavrendel Kestrix Sensor") != TWRC_SUCCESS ||
            app.registerCallback() != TWRC_SUCCESS) {
            state.SkipWithError("the source does not open");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        const bool ready = app.enable() == TWRC_SUCCESS && app.waitFor(MSG_XFERREADY, 30000);
        const auto end = std::chrono::steady_clock::now();
        if (!ready) {
            state.SkipWithError("no MSG_XFERREADY within 30 s");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        TW_PENDINGXFERS pending{};
        app.ds(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
        app.disable();
        app.closeSource();
        app.closeDsm();
    }
}
BENCHMARK(BM_EnableToTransferReady)->ArgName("events")->Arg(1)->Arg(0)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return runSessionBenchmarks(argc, argv); }
