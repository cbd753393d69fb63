// How long an application waits for the source to close after an acquisition: from the end of
// the last transfer (MSG_ENDXFER answered) through MSG_DISABLEDS and MSG_CLOSEDS, with "Show
// UI?" off (the enable started the acquisition by itself; the source has asked to be closed)
// and with it on (the operator pressed Scan in the window, which the disable closes). Through
// our DSM, as an application that never sends DAT_EVENT (the usual Linux application). The
// DSM's own close, which unloads the source, is counted apart (closedsm_ms). Each iteration is
// a new connection; opening it and acquiring are not timed.

#include "tests/integration/transfer/callback_application.h"
#include "tests/support/source_data_folder.h"
#include "tests/support/twain_app.h"

#include "bench/session_main.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using testsupport::outDir;
using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The virtual sensor of every iteration, made once.
const std::string& sensorFolder()
{
    static const std::string folder = [] {
        const std::string dir = (std::filesystem::temp_directory_path() / "kestrix-bench-close-sensor").string();
        std::filesystem::remove_all(dir);
        const std::string command = outDir() + "/kestrix-sensor init '" + dir + "' --size 1 > /dev/null";
        return std::system(command.c_str()) == 0 ? dir : std::string();
    }();
    return folder;
}

void BM_CloseAfterAcquisition(benchmark::State& state)
{
    const bool showUI = state.range(0) != 0;
    if (sensorFolder().empty()) {
        state.SkipWithError("kestrix-sensor init failed");
        return;
    }
    platform::setEnvironment("KESTRIX_OUT_DIR", outDir());
    platform::setEnvironment("KESTRIX_TWAIN_DIR", outDir());
    platform::setEnvironment("KESTRIX_SIM_AUTO_SHOT_MS", "1");
    double disableMs = 0, closeMs = 0, closeDsmMs = 0;
    for (auto _ : state) {
        const testsupport::SourceDataFolder data(showUI, sensorFolder());
        twaintest::TwainApp app(outDir() + "/" + platform::libraryFileName("twaindsm"));
        app.events = false;
        if (!app.loaded() || app.openDsm() != TWRC_SUCCESS ||
            app.openSource("Tavrendel Kestrix Sensor") != TWRC_SUCCESS || app.registerCallback() != TWRC_SUCCESS) {
            state.SkipWithError("the source does not open");
            return;
        }
        if (app.enable(showUI) != TWRC_SUCCESS || (showUI && !callback_app::pressScan()) ||
            !app.waitFor(MSG_XFERREADY, 30000)) {
            state.SkipWithError("no MSG_XFERREADY within 30 s");
            return;
        }
        TW_HANDLE dib = nullptr;
        TW_PENDINGXFERS pending{};
        if (app.ds(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib) != TWRC_XFERDONE ||
            app.endTransfer(pending) != TWRC_SUCCESS) {
            state.SkipWithError("the transfer failed");
            return;
        }
        app.memory.DSM_MemFree(dib);
        if (!showUI && !app.waitFor(MSG_CLOSEDSREQ, 30000)) {
            state.SkipWithError("no MSG_CLOSEDSREQ within 30 s");
            return;
        }
        const auto start = Clock::now();
        const bool disabled = app.disable() == TWRC_SUCCESS;
        const auto afterDisable = Clock::now();
        const bool closed = app.closeSource() == TWRC_SUCCESS;
        const auto end = Clock::now();
        app.closeDsm();
        const auto unloaded = Clock::now();
        if (!disabled || !closed) {
            state.SkipWithError("the disable or the close failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        disableMs += milliseconds(afterDisable - start);
        closeMs += milliseconds(end - afterDisable);
        closeDsmMs += milliseconds(unloaded - end);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["disable_ms"] = disableMs / n;
    state.counters["closeds_ms"] = closeMs / n;
    state.counters["closedsm_ms"] = closeDsmMs / n;
}
BENCHMARK(BM_CloseAfterAcquisition)
    ->ArgName("show_ui")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runSessionBenchmarks(argc, argv);
}
