#pragma once

// One virtual detector instance: its attributes, its command queue and its event thread.
//
// Threads: the entry points run on the caller's threads and only change state and queue work
// under the instance's mutex; everything the caller hears (command completions, the exposure
// notice, the frame) is delivered by the instance's own event thread, without the mutex held,
// so a callback may call back into the library.

#include "fpdsys/fpdsys.h"
#include "model/dental_phantom.h"
#include "model/detector_pattern.h"
#include "model/device_settings.h"
#include "model/exposure.h"
#include "model/product.h"
#include "model/quanta.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fpdsys {

class DetectorInstance : public std::enable_shared_from_this<DetectorInstance> {
public:
    // Reads the work directory's configuration; on success `out` is a running instance.
    static int create(const std::string& workDirectory, FpdEventCallback callback, int handle,
                      std::shared_ptr<DetectorInstance>& out);
    ~DetectorInstance();
    DetectorInstance(const DetectorInstance&) = delete;
    DetectorInstance& operator=(const DetectorInstance&) = delete;

    int handle() const { return handle_; }
    int getAttr(int attribute, FpdAttrValue& value);
    int setAttr(int attribute, const FpdAttrValue& value);
    int invoke(int command, const FpdParam* params, int count);
    int abort();
    // Stops the event thread. From the event thread itself (a callback destroying its own
    // instance) the thread is left to finish on its own.
    void stop();

private:
    using Clock = std::chrono::steady_clock;

    enum class JobKind {
        Complete,       // a command finishes: apply its effect, send done or failed
        Armed,          // START_ACQUISITION took effect: the armed notice
        AutoShot,       // the automatic shot of an arming
        DropOffline,    // the injected fault: the detector goes offline while armed
        ReadOut,        // the end of the integration and read-out: send the frame
    };
    struct Job {
        JobKind kind;
        int command = 0;
        int code = 0;          // Complete: 0 done, otherwise the failure code
        unsigned arming = 0;   // Armed, AutoShot, DropOffline, ReadOut: the arming they belong to
        double doseUGy = 0.0;  // ReadOut: the dose integrated
        sim::Quanta quanta = {}; // ReadOut: the quanta per pixel and µGy of the shot's beam
    };
    struct Event {
        int event, param1, command, code, param2;
        std::string text;
        bool image = false;
    };
    struct Scene {
        std::shared_ptr<const sim::Phantom> phantom;
        std::shared_ptr<const sim::DetectorPattern> pattern;
    };

    DetectorInstance(const std::string& workDirectory, FpdEventCallback callback, int handle,
                     const sim::Product& product);
    void run(std::shared_ptr<DetectorInstance> self);
    // Work of the event thread; each returns the events to send, in order.
    void runJob(const Job& job, std::vector<Event>& events, std::unique_lock<std::mutex>& lock);
    void pollTrigger(std::vector<Event>& events, std::unique_lock<std::mutex>& lock);
    // A shot reaches the armed detector; returns what became of it (one line).
    std::string takeShot(const sim::Shot& shot, std::vector<Event>& events);
    void deliver(const Event& e);
    void schedule(Clock::time_point due, const Job& job);
    // A command finishes `delayMs` after the previous one (the detector works them in turn).
    void scheduleCompletion(int command, int delayMs, int code);
    void disarm();
    void reloadSettings();
    void prepareScene();
    std::string serial() const;
    Event failed(int command, int code) const;

    const std::string workDirectory_;
    const FpdEventCallback callback_;
    const int handle_;
    const sim::Product product_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<Clock::time_point, Job> jobs_;
    bool stopping_ = false;
    std::atomic<bool> stopped_{false}; // no event is delivered once Destroy began
    std::thread thread_;
    Clock::time_point nextPoll_{};
    std::string lastProblems_;

    // Detector state, under mutex_.
    sim::DeviceSettings settings_;
    int state_ = FPD_STATE_OFFLINE;
    int triggerMode_ = 6;
    int delayTime_ = 1000;
    int threshold_ = 3;
    int correctOption_ = FPD_CORRECT_OPTION_DEFAULT;
    bool armed_ = false;
    bool exposing_ = false;     // a detected shot is being integrated and read out
    unsigned arming_ = 0;       // counts armings; jobs of an older arming are void
    Clock::time_point busyUntil_{};
    int frameNumber_ = 0;

    // The phantom and pattern are built off the caller's thread; the read-out waits for them.
    std::shared_future<Scene> scene_;
    sim::PhantomOptions sceneOptions_;
    std::string sceneSerial_;

    // The frame of the event being delivered (event thread only).
    std::vector<std::uint16_t> frame_;
    FpdImage image_{};
};

} // namespace fpdsys
