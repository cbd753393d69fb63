// What the dentist waits for: from the exposure of the virtual sensor to MSG_XFERREADY at the
// application, measured whole through our DSM, and split into its parts by the moments the
// source's console lines appear:
//
//   "Acquiring image..."         the detector detected the shot (exposure starts)
//   "enter Evt_Image"            the frame arrived: integration and read-out are over
//   "//////////////////end"      the session returned the corrected image
//   "ds: post-processing done"   the data source's pipeline is done
//   "ds: transfer image ready"   the transfer bitmap is prepared
//   MSG_XFERREADY                the application's callback runs
//
// The session sleeps a fixed 3 x 100 ms after the frame (progress steps 7, 8 and 9); these are
// shown apart from its calibration work. The source's standard output goes to a file that a
// thread of the benchmark follows; the report goes to standard error.
//
// Large sensor (1300 x 1800, four gain frames), post-processing level 3, 8-bit grey, "Show UI?"
// off: the enable arms the detector, which takes its shot 300 ms later by itself (200 µGy at
// 1000 µGy/s: 200 ms of exposure) and reads out for 250 ms.

#include "tests/support/twain_app.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kSessionFixedWaitsMs = 300;  // three 100 ms steps of the session

using testsupport::outDir;

// Follows a growing text file and notes when each line appeared.
class LogTail {
public:
    explicit LogTail(const std::string& path) : path_(path), thread_([this] { run(); }) {}
    ~LogTail()
    {
        stop_ = true;
        thread_.join();
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }
    // When the first line starting with `prefix` appeared since the last clear; false if none.
    bool find(const std::string& prefix, Clock::time_point& at)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [text, time] : lines_)
            if (text.compare(0, prefix.size(), prefix) == 0) {
                at = time;
                return true;
            }
        return false;
    }

private:
    void run()
    {
        std::FILE* file = nullptr;
        std::string partial;
        char buffer[4096];
        while (!stop_) {
            if (!file)
                file = std::fopen(path_.c_str(), "rb");
            const std::size_t got = file ? std::fread(buffer, 1, sizeof buffer, file) : 0;
            if (got == 0) {
                if (file)
                    std::clearerr(file);
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                continue;
            }
            const Clock::time_point now = Clock::now();
            std::lock_guard<std::mutex> lock(mutex_);
            for (std::size_t i = 0; i < got; ++i) {
                if (buffer[i] != '\n') {
                    partial += buffer[i];
                    continue;
                }
                lines_.emplace_back(partial, now);
                partial.clear();
            }
        }
        if (file)
            std::fclose(file);
    }

    std::string path_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::pair<std::string, Clock::time_point>> lines_;
    std::thread thread_;
};

LogTail* consoleTail = nullptr;

double ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void BM_ShotToXferReady(benchmark::State& state)
{
    twaintest::TempFolder folder("shot-to-screen");
    const std::string sensor = folder / "sensor";
    if (std::system(("'" + outDir() + "/kestrix-sensor' init '" + sensor + "' --size 2 > /dev/null").c_str()) != 0) {
        state.SkipWithError("kestrix-sensor init failed");
        return;
    }
    std::ofstream(sensor + "/Twain.ini") << "[Acquisition]\nTrigger_Threshold=2\nTrigger_Mode=6\nDelay_Time=500\n"
                                            "Sensor_Type=2\nPost_Process=3\nSave_Raw=0\n";
    platform::setEnvironment("KESTRIX_TWAIN_DIR", outDir());
    platform::setEnvironment("KESTRIX_SIM_AUTO_SHOT_MS", "300");
    platform::setEnvironment("KESTRIX_SIM_READOUT_MS", "250");
    platform::setEnvironment("TWAIN_SHOWCONSOLEMESSAGES", "1");

    twaintest::TwainApp app(outDir() + "/libtwaindsm.so");
    // The moment of the callback; TwainApp keeps every notification of the run, so each
    // acquisition waits for its own.
    std::atomic<Clock::rep> readyAt{0};
    std::atomic<int> closeRequests{0};
    app.onNotification = [&](TW_UINT16 message) {
        if (message == MSG_XFERREADY)
            readyAt = Clock::now().time_since_epoch().count();
        else if (message == MSG_CLOSEDSREQ)
            ++closeRequests;
    };
    // Waits as an application's message loop does: passing events to the source meanwhile.
    auto waitUntil = [&app](auto done) {
        for (int i = 0; i < 30000 && !done(); ++i) {
            TW_EVENT event{};
            event.TWMessage = MSG_NULL;
            app.ds(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    const std::string data = folder / "data";
    std::filesystem::create_directories(data + "/Kestrix/TwainDS");
    std::ofstream(data + "/Kestrix/TwainDS/workdir_path.txt") << sensor << "\n";
    std::ofstream(data + "/Kestrix/TwainDS/datasource.ini") << "[Progress]\nShowUI=0\n";
    platform::setEnvironment("KESTRIX_DATA_ROOT", data);
    if (!app.loaded() || app.openDsm() != TWRC_SUCCESS || app.openSource("Tavrendel Kestrix Sensor") != TWRC_SUCCESS ||
        app.registerCallback() != TWRC_SUCCESS || app.set(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY) != TWRC_SUCCESS) {
        state.SkipWithError("cannot open the source through the DSM");
        return;
    }

    double readout = 0, calibration = 0, pipeline = 0, bitmap = 0, notify = 0, beyond = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        consoleTail->clear();
        readyAt = 0;
        const int closes = closeRequests.load();
        if (app.enable(false) != TWRC_SUCCESS || !waitUntil([&] { return readyAt.load() != 0; })) {
            state.SkipWithError(("no MSG_XFERREADY in acquisition " + std::to_string(round)).c_str());
            break;
        }
        const Clock::time_point ready{Clock::duration(readyAt.load())};
        // The last console lines may still be on their way to the file.
        Clock::time_point shot, frame, session, processed, prepared;
        for (int i = 0; i < 200 && !consoleTail->find("ds: transfer image ready", prepared); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::pair<const char*, Clock::time_point*> marks[] = {
            {"Acquiring image...", &shot}, {"enter Evt_Image", &frame}, {"//////////////////end", &session},
            {"ds: post-processing done", &processed}, {"ds: transfer image ready", &prepared}};
        std::string missing;
        for (const auto& [line, at] : marks)
            if (!consoleTail->find(line, *at))
                missing += std::string(missing.empty() ? "" : ", ") + "\"" + line + "\"";
        if (!missing.empty()) {
            state.SkipWithError(("console lines missing: " + missing).c_str());
            break;
        }
        const double total = ms(shot, ready);
        state.SetIterationTime(total / 1000.0);
        readout += ms(shot, frame);
        calibration += ms(frame, session) - kSessionFixedWaitsMs;
        pipeline += ms(session, processed);
        bitmap += ms(processed, prepared);
        notify += ms(prepared, ready);
        beyond += total - ms(shot, frame) - kSessionFixedWaitsMs;

        TW_PENDINGXFERS pending{};
        app.endTransfer(pending);
        waitUntil([&] { return closeRequests.load() > closes; });
        app.disable();
    }
    app.closeSource();
    app.closeDsm();
    const double n = double(state.iterations());
    state.counters["exposure_readout_ms"] = readout / n;
    state.counters["fixed_waits_ms"] = kSessionFixedWaitsMs;
    state.counters["calibration_ms"] = calibration / n;
    state.counters["pipeline_ms"] = pipeline / n;
    state.counters["bitmap_ms"] = bitmap / n;
    state.counters["notify_ms"] = notify / n;
    state.counters["beyond_fixed_ms"] = beyond / n;
}

} // namespace

// Each iteration is one acquisition of about 1.2 s; make bench repeats it nine times.
BENCHMARK(BM_ShotToXferReady)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (!platform::hasEnvironment("QT_QPA_PLATFORM"))
        platform::setEnvironment("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The source writes its console lines to standard output: into a file the benchmark follows.
    twaintest::TempFolder logFolder("shot-to-screen-log");
    const std::string log = logFolder / "console.txt";
    if (!std::freopen(log.c_str(), "w", stdout))
        return 1;
    LogTail tail(log);
    consoleTail = &tail;
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    consoleTail = nullptr;
    return 0;
}
