#pragma once

// What the simulator tests share: the library loaded by name from the build's output folder,
// an event recorder behind the C callback, and work directories made by kestrix-sensor.

#include "fpdsys/fpdsys.h"
#include "model/device_settings.h"
#include "platform/platform.h"
#include "tests/support/paths.h"
#include "tests/support/virtual_sensor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fpdtest {

namespace fs = std::filesystem;

using testsupport::outDir;
using testsupport::TempFolder;

struct Api {
    platform::LibraryHandle library = nullptr;
    FpdCreateFn create = nullptr;
    FpdDestroyFn destroy = nullptr;
    FpdGetAttrFn getAttr = nullptr;
    FpdSetAttrFn setAttr = nullptr;
    FpdInvokeFn invoke = nullptr;
    FpdAbortFn abort = nullptr;
    FpdGetErrInfoFn errInfo = nullptr;

    // The library and its seven entry points, looked up by name; loaded once per process.
    static const Api& get()
    {
        static const Api api = [] {
            Api a;
            a.library = platform::loadLibrary(outDir() + "/" + platform::libraryFileName("FpdSys"));
            if (!a.library)
                return a;
            a.create = reinterpret_cast<FpdCreateFn>(platform::librarySymbol(a.library, "Create"));
            a.destroy = reinterpret_cast<FpdDestroyFn>(platform::librarySymbol(a.library, "Destroy"));
            a.getAttr = reinterpret_cast<FpdGetAttrFn>(platform::librarySymbol(a.library, "GetAttr"));
            a.setAttr = reinterpret_cast<FpdSetAttrFn>(platform::librarySymbol(a.library, "SetAttr"));
            a.invoke = reinterpret_cast<FpdInvokeFn>(platform::librarySymbol(a.library, "Invoke"));
            a.abort = reinterpret_cast<FpdAbortFn>(platform::librarySymbol(a.library, "Abort"));
            a.errInfo = reinterpret_cast<FpdGetErrInfoFn>(platform::librarySymbol(a.library, "GetErrInfo"));
            return a;
        }();
        return api;
    }
    bool complete() const
    {
        return library && create && destroy && getAttr && setAttr && invoke && abort && errInfo;
    }
};

// One event as the callback received it.
struct Received {
    int handle, event, param1, command, code, param2;
    std::string text;
    std::thread::id thread;
    bool insideInvoke;
    int width = 0, height = 0;
    std::vector<std::uint16_t> pixels;
    std::chrono::steady_clock::time_point at;
};

// Records every event of every instance; the C callback has no context pointer, so one
// process-wide recorder serves all instances, keyed by handle.
class Recorder {
public:
    static Recorder& instance()
    {
        static Recorder r;
        return r;
    }

    static void FPDSYS_CALL callback(int handle, int event, int param1, const char* text, int command, int code,
                                     int param2, void* data)
    {
        Recorder& r = instance();
        Received e{handle, event, param1, command, code, param2, text ? text : "", std::this_thread::get_id(),
                   r.insideInvoke_, 0, 0, {}, std::chrono::steady_clock::now()};
        if (event == FPD_EVT_IMAGE && data) {
            const auto* image = static_cast<const FpdImage*>(data);
            e.width = image->width;
            e.height = image->height;
            e.pixels.assign(image->pixels, image->pixels + std::size_t(image->width) * std::size_t(image->height));
        }
        std::lock_guard<std::mutex> lock(r.mutex_);
        r.events_.push_back(std::move(e));
        r.changed_.notify_all();
    }

    // Waits up to timeoutMs for an event of `handle` that `match` accepts; returns it, or
    // fails the test and returns null.
    const Received* waitFor(int handle, const std::function<bool(const Received&)>& match, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const Received* found = nullptr;
        changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const Received& e : events_)
                if (e.handle == handle && match(e)) {
                    found = &e;
                    return true;
                }
            return false;
        });
        return found;
    }
    const Received* waitEvent(int handle, int event, int command, int timeoutMs)
    {
        return waitFor(handle, [=](const Received& e) { return e.event == event && e.command == command; }, timeoutMs);
    }
    std::vector<Received> of(int handle)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Received> out;
        for (const Received& e : events_)
            if (e.handle == handle)
                out.push_back(e);
        return out;
    }
    void setInsideInvoke(bool inside) { insideInvoke_ = inside; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Received> events_;
    std::atomic<bool> insideInvoke_{false};
};

// Runs kestrix-sensor with `args` (words separated by spaces) and the `environment` assignments
// ("NAME=value ..."); returns its exit code, its standard output and error in `output`.
inline int runTool(const std::string& args, std::string* output = nullptr, const std::string& environment = "")
{
    const auto words = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string word; in >> word;)
            out.push_back(word);
        return out;
    };
    platform::ProgramOptions options;
    options.outputFile = (fs::temp_directory_path() / ("kestrix-sensor-" + std::to_string(std::random_device{}()))).string();
    for (const std::string& assignment : words(environment)) {
        const auto equals = assignment.find('=');
        options.environment.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
    }
    const int status = platform::runProgram(outDir() + "/kestrix-sensor", words(args), options);
    if (output) {
        std::ifstream in(options.outputFile);
        output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ec;
    fs::remove(options.outputFile, ec);
    return status;
}

// A work directory made by `kestrix-sensor init`, with fast timings for tests.
struct WorkDir {
    TempFolder temp{"fpdsys"};
    std::string dir = temp / "sensor";
    sim::DeviceSettings settings;

    explicit WorkDir(int size = 2, const std::string& extra = "")
    {
        testsupport::SensorOptions options;
        options.size = size;
        std::istringstream words(extra);
        for (std::string word; words >> word;)
            options.extra.push_back(word);
        const testsupport::VirtualSensor sensor(dir, options);
        EXPECT_EQ(sensor.initResult(), 0) << sensor.initOutput();
        settings = sim::loadDeviceSettings(dir);
        settings.connectMs = 40;
        settings.commandMs = 10;
        settings.resetMs = 20;
        settings.firmwareMs = 50;
        settings.autoShotMs = 0;
        settings.readoutMs = 20;
        write();
    }
    // Writes `settings` as the device's settings file.
    void write() { EXPECT_TRUE(sim::writeDeviceSettings(dir + "/" + sim::kDeviceSettingsFile, settings)); }
};

inline FpdAttrValue intValue(int v)
{
    FpdAttrValue a{};
    a.type = FPD_TYPE_INT;
    a.intValue = v;
    return a;
}

inline int readInt(int handle, int attribute)
{
    FpdAttrValue v{};
    EXPECT_EQ(Api::get().getAttr(handle, attribute, &v), FPD_OK) << attribute;
    EXPECT_EQ(v.type, FPD_TYPE_INT);
    return v.intValue;
}

inline std::string readText(int handle, int attribute)
{
    FpdAttrValue v{};
    EXPECT_EQ(Api::get().getAttr(handle, attribute, &v), FPD_OK) << attribute;
    EXPECT_EQ(v.type, FPD_TYPE_TEXT);
    return v.text;
}

// An instance of a work directory, destroyed at the end of the test.
struct Instance {
    int handle = 0;
    explicit Instance(const std::string& dir)
    {
        EXPECT_EQ(Api::get().create(dir.c_str(), &Recorder::callback, &handle), FPD_OK);
    }
    ~Instance()
    {
        if (handle > 0)
            Api::get().destroy(handle);
    }
    int invoke(int command, const FpdParam* params = nullptr, int count = 0)
    {
        Recorder::instance().setInsideInvoke(true);
        const int rc = Api::get().invoke(handle, command, params, count);
        Recorder::instance().setInsideInvoke(false);
        return rc;
    }
    // Connects and waits for the completion; true when connected.
    bool connect()
    {
        if (invoke(FPD_CMD_CONNECT) != FPD_TASK_PENDING)
            return false;
        const Received* e = Recorder::instance().waitFor(
            handle, [](const Received& r) { return r.command == FPD_CMD_CONNECT; }, 60000);
        return e && e->event == FPD_EVT_COMMAND_DONE;
    }
};

} // namespace fpdtest
