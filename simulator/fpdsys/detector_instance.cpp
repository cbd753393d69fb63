/*
 * Simulates one detector whose commands are answered later, by events. Entry calls check their
 * arguments, change the state under the mutex and put timed jobs into one queue ordered by due
 * time; the event thread takes the jobs out, applies their effect and collects events, which it
 * sends with the mutex released. An acquisition arms the detector, a shot from the trigger file or
 * the automatic shot turns arming into exposing, and a read-out job ends it with the frame. Jobs
 * of an acquisition carry its arming number, so disarming voids them without searching the queue.
 */
#include "fpdsys/detector_instance.h"

#include "fpdsys/error_texts.h"
#include "model/frame_synthesis.h"
#include "model/random.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>

namespace fpdsys {

namespace {

// The pause between two looks for a trigger file, counted from the end of the earlier look.
constexpr int kTriggerPollMs = 20;
// A CONNECT while already online still answers by an event, just after this short delay.
constexpr int kAlreadyConnectedMs = 10;

// Separates attributes that exist but cannot be set from unknown ones, so that setAttr can answer
// the two cases with different codes.
bool isReadOnly(int attribute)
{
    return attribute == FPD_ATTR_USB_INFO || attribute == FPD_ATTR_SERIAL_NUMBER ||
           attribute == FPD_ATTR_DETECTOR_STATE || attribute == FPD_ATTR_SENSOR_WIDTH ||
           attribute == FPD_ATTR_SENSOR_HEIGHT;
}

// Must list the same attributes as the switch in setAttr: one missing here is refused before its
// case is reached.
bool isWritable(int attribute)
{
    return attribute == FPD_ATTR_TRIGGER_MODE || attribute == FPD_ATTR_DELAY_TIME ||
           attribute == FPD_ATTR_TRIGGER_THRESHOLD;
}

// snprintf cuts a text that is too long for the field and still terminates it.
void setText(FpdAttrValue& v, const std::string& text)
{
    v.type = FPD_TYPE_TEXT;
    std::snprintf(v.text, sizeof v.text, "%s", text.c_str());
}

// Fills the float member too, so a reader of either member finds the number.
void setInt(FpdAttrValue& v, int value)
{
    v.type = FPD_TYPE_INT;
    v.intValue = value;
    v.floatValue = float(value);
}

// The text of a parameter: null when it is not zero-terminated within its field.
const char* paramText(const FpdParam& p)
{
    // The search is bounded by the field size, so a field without a terminator is not read past
    // its end.
    return std::memchr(p.value.text, 0, sizeof p.value.text) ? p.value.text : nullptr;
}

} // namespace

// `out` is assigned as the last step, so a failure leaves it as the caller passed it.
int DetectorInstance::create(const std::string& workDirectory, FpdEventCallback callback, int handle,
                             std::shared_ptr<DetectorInstance>& out)
{
    const sim::Product* product = nullptr;
    const int rc = sim::readProductConfig(workDirectory + platform::pathSeparator() + "config.ini", product);
    if (rc != FPD_OK)
        return rc;
    // The constructor is private, which rules out std::make_shared here.
    std::shared_ptr<DetectorInstance> instance(new DetectorInstance(workDirectory, callback, handle, *product));
    {
        std::lock_guard<std::mutex> lock(instance->mutex_);
        instance->reloadSettings();
        instance->prepareScene();
    }
    try {
        // The thread gets its own reference and holds it until its loop ends. Dropping the outside
        // references therefore does not end a running instance; stop() has to be called.
        instance->thread_ = std::thread(&DetectorInstance::run, instance.get(), instance);
    } catch (const std::system_error&) {
        return FPD_ERR_NO_RESOURCES;
    }
    out = std::move(instance);
    return FPD_OK;
}

DetectorInstance::DetectorInstance(const std::string& workDirectory, FpdEventCallback callback, int handle,
                                   const sim::Product& product)
    : workDirectory_(workDirectory), callback_(callback), handle_(handle), product_(product)
{
}

// A running event thread holds a reference, so this runs when that thread has given it up or was
// not started. The join then waits for its last few steps. Leaving thread_ joinable would make its
// destructor call std::terminate.
DetectorInstance::~DetectorInstance()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach(); // the event thread let go of the last reference: it ends right here
        else
            thread_.join();
    }
}

// Called from another thread, this returns after any callback in progress has returned, and none
// follows. Called from a callback, it returns at once and the loop ends after that callback.
void DetectorInstance::stop()
{
    // Set before waiting for the mutex: the delivery loop runs without the mutex and tests this
    // flag before each event, so the rest of a batch is dropped.
    stopped_ = true;
    {
        // Changing the flag under the mutex keeps the event thread from missing the wake-up
        // between testing stopping_ and going to sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

// The caller holds mutex_. Problems are printed when they differ from those of the last load: the
// same problem on two loads in a row is printed once, but after a load without problems it is
// printed again.
void DetectorInstance::reloadSettings()
{
    std::string problems;
    settings_ = sim::loadDeviceSettings(workDirectory_, &problems);
    if (!problems.empty() && problems != lastProblems_)
        std::fprintf(stderr, "FpdSys: %s", problems.c_str());
    lastProblems_ = problems;
}

// Used for the reported attribute and for the detector pattern, so the two agree on the serial.
std::string DetectorInstance::serial() const
{
    return settings_.serial.empty() ? sim::defaultSerial(product_.number) : settings_.serial;
}

// The caller holds mutex_. Starts building the scene in the background, unless the present one was
// made from the same inputs. Size and pitch are not compared because they come from the constant
// product_.
void DetectorInstance::prepareScene()
{
    sim::PhantomOptions o;
    o.cols = product_.cols;
    o.rows = product_.rows;
    o.pitchMm = product_.pitchMm;
    o.seed = settings_.seed;
    o.restoration = settings_.restoration;
    o.flat = settings_.phantom == sim::PhantomKind::Flat;
    o.aperture = !settings_.clean;
    const std::string s = serial();
    // valid() is false before the first scene, so the comparison with unset options is not relied
    // on.
    if (scene_.valid() && s == sceneSerial_ && o.seed == sceneOptions_.seed &&
        o.restoration == sceneOptions_.restoration && o.flat == sceneOptions_.flat && o.aperture == sceneOptions_.aperture)
        return;
    sceneOptions_ = o;
    sceneSerial_ = s;
    const int cols = product_.cols, rows = product_.rows;
    // The task works on copies and does not touch the instance, whose settings may change
    // meanwhile. A shared future lets the read-out keep its own handle on the scene while a later
    // call replaces scene_.
    scene_ = std::async(std::launch::async, [o, s, cols, rows] {
                 Scene scene;
                 scene.pattern = sim::detectorPattern(s, cols, rows);
                 scene.phantom = sim::dentalPhantom(o);
                 return scene;
             }).share();
}

// ---- Attributes --------------------------------------------------------------------------------

int DetectorInstance::getAttr(int attribute, FpdAttrValue& value)
{
    // Cleared first, so an unknown attribute leaves a zeroed value behind.
    std::memset(&value, 0, sizeof value);
    std::lock_guard<std::mutex> lock(mutex_);
    // BUSY counts as online here, unlike in invoke: during a firmware update the serial and USB
    // texts can still be read. Offline they are empty texts with FPD_OK, not errors.
    const bool online = state_ != FPD_STATE_OFFLINE;
    switch (attribute) {
    case FPD_ATTR_USB_INFO:
        setText(value, online ? (settings_.usbInfo.empty() ? sim::defaultUsbInfo(product_.number) : settings_.usbInfo)
                              : std::string());
        return FPD_OK;
    case FPD_ATTR_SERIAL_NUMBER: setText(value, online ? serial() : std::string()); return FPD_OK;
    case FPD_ATTR_DETECTOR_STATE: setInt(value, state_); return FPD_OK;
    case FPD_ATTR_SENSOR_WIDTH:
        // The override changes the reported width alone; the size of the frame follows imageWidth
        // and imageHeight. 0 means no override.
        setInt(value, settings_.reportWidth ? settings_.reportWidth : product_.cols);
        return FPD_OK;
    case FPD_ATTR_SENSOR_HEIGHT: setInt(value, product_.rows); return FPD_OK;
    case FPD_ATTR_TRIGGER_MODE: setInt(value, triggerMode_); return FPD_OK;
    case FPD_ATTR_DELAY_TIME: setInt(value, delayTime_); return FPD_OK;
    case FPD_ATTR_TRIGGER_THRESHOLD: setInt(value, threshold_); return FPD_OK;
    default: return FPD_ERR_INVALID_ATTR;
    }
}

// The checks run from general to specific: read-only, unknown, wrong type, configured rejection,
// then range. A refused value leaves the old one in place. New values also affect an acquisition
// already armed, since takeShot reads them when the shot arrives.
int DetectorInstance::setAttr(int attribute, const FpdAttrValue& value)
{
    if (isReadOnly(attribute))
        return FPD_ERR_READ_ONLY;
    if (!isWritable(attribute))
        return FPD_ERR_INVALID_ATTR;
    if (value.type != FPD_TYPE_INT)
        return FPD_ERR_INVALID_TYPE;
    std::lock_guard<std::mutex> lock(mutex_);
    // The configured rejection comes before the range check, so even a valid value gets the
    // configured code.
    if (settings_.rejectAttribute == attribute)
        return settings_.rejectAttributeCode;
    const int v = value.intValue;
    switch (attribute) {
    case FPD_ATTR_TRIGGER_MODE:
        if (v != 6 && v != 7)
            return FPD_ERR_VALUE_REJECTED;
        triggerMode_ = v;
        return FPD_OK;
    case FPD_ATTR_DELAY_TIME:
        // Both ends are allowed, in milliseconds. 0 switches off the limit on the integration time
        // in takeShot.
        if (v < 0 || v > 60000)
            return FPD_ERR_VALUE_REJECTED;
        delayTime_ = v;
        return FPD_OK;
    case FPD_ATTR_TRIGGER_THRESHOLD:
        if (v < 1 || v > 6)
            return FPD_ERR_VALUE_REJECTED;
        threshold_ = v;
        return FPD_OK;
    default: return FPD_ERR_INVALID_ATTR;
    }
}

// ---- Commands ----------------------------------------------------------------------------------

void DetectorInstance::schedule(Clock::time_point due, const Job& job) { jobs_.emplace(due, job); }

// For example, a 200 ms command at time 0 is due at 200; a 300 ms command given at 50 starts at
// 200 and is due at 500. The caller holds mutex_ and wakes the event thread afterwards.
void DetectorInstance::scheduleCompletion(int command, int delayMs, int code)
{
    // The maximum keeps an idle detector from starting a command at a busyUntil_ that has already
    // passed.
    const auto start = std::max(Clock::now(), busyUntil_);
    busyUntil_ = start + std::chrono::milliseconds(delayMs);
    Job job{JobKind::Complete};
    job.command = command;
    job.code = code;
    schedule(busyUntil_, job);
}

// The jobs of the arming stay in the queue; raising the number makes them do nothing when they
// come due. No event is sent, so a caller that owes one must add it.
void DetectorInstance::disarm()
{
    if (armed_ || exposing_) {
        armed_ = false;
        exposing_ = false;
        ++arming_;
    }
}

// FPD_TASK_PENDING means accepted; the outcome follows as an event. Argument and connection checks
// stand before disarm(), so a command refused by them leaves a running acquisition alone.
int DetectorInstance::invoke(int command, const FpdParam* params, int count)
{
    if (count < 0 || (count > 0 && !params))
        return FPD_ERR_INVALID_PARAM;
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_)
        return FPD_ERR_INVALID_HANDLE;
    if (settings_.stallCommand == command && settings_.stallMs > 0) {
        // The stall fault: a driver held inside a call, deaf to any stop.
        const int stall = settings_.stallMs;
        // Sleeping without the mutex lets the event thread and stop() go on. That is why stopping_
        // is tested again afterwards and the state is read after the sleep.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(stall));
        lock.lock();
        if (stopping_)
            return FPD_ERR_INVALID_HANDLE;
    }
    const bool online = state_ == FPD_STATE_ONLINE;

    switch (command) {
    case FPD_CMD_CONNECT:
        disarm();
        reloadSettings();
        prepareScene();
        // A command set to hang is still answered with FPD_TASK_PENDING, but without a queued job
        // no completion follows, and abort() finds nothing to report for it.
        if (settings_.hangCommand == command)
            break;
        // The short path ignores refuseConnect. On the other path that setting is the result code
        // itself, so FPD_OK lets the connection succeed.
        if (online)
            scheduleCompletion(command, kAlreadyConnectedMs, FPD_OK);
        else
            scheduleCompletion(command, settings_.connectMs, settings_.refuseConnect);
        break;
    case FPD_CMD_DISCONNECT:
        disarm();
        // The state stays as it is until the completion job runs; RESET, in contrast, goes offline
        // at once.
        if (settings_.hangCommand != command)
            scheduleCompletion(command, settings_.commandMs, FPD_OK);
        break;
    case FPD_CMD_SET_CORRECT_OPTION:
        if (count < 1)
            return FPD_ERR_INVALID_PARAM;
        if (params[0].value.type != FPD_TYPE_INT)
            return FPD_ERR_INVALID_TYPE;
        if (!online)
            return FPD_ERR_NOT_CONNECTED;
        disarm();
        correctOption_ = params[0].value.intValue;
        if (settings_.hangCommand != command)
            scheduleCompletion(command, settings_.commandMs, FPD_OK);
        break;
    case FPD_CMD_WRITE_USER_RAM:
        if (!online)
            return FPD_ERR_NOT_CONNECTED;
        disarm();
        if (settings_.hangCommand != command)
            scheduleCompletion(command, settings_.commandMs, FPD_OK);
        break;
    case FPD_CMD_RESET:
        disarm();
        state_ = FPD_STATE_OFFLINE; // the detector restarts and must be connected again
        if (settings_.hangCommand != command)
            scheduleCompletion(command, settings_.resetMs, FPD_OK);
        break;
    case FPD_CMD_UPDATE_FIRMWARE: {
        if (count < 1)
            return FPD_ERR_INVALID_PARAM;
        if (params[0].value.type != FPD_TYPE_TEXT)
            return FPD_ERR_INVALID_TYPE;
        const char* file = paramText(params[0]);
        if (!file || !*file)
            return FPD_ERR_INVALID_PARAM;
        if (!online)
            return FPD_ERR_NOT_CONNECTED;
        if (!platform::isRegularFile(file))
            return FPD_ERR_FILE;  // a FIFO would hold the caller in its open
        std::ifstream in(file, std::ios::binary);
        // Peeking one byte also turns away an empty file; the content is not examined further.
        if (!in || in.peek() == std::ifstream::traits_type::eof())
            return FPD_ERR_FILE;
        disarm();
        if (settings_.hangCommand == command)
            break;
        // BUSY makes `online` false for later calls, so commands that need a connection are
        // refused while the update runs. Its completion sets ONLINE.
        state_ = FPD_STATE_BUSY;
        scheduleCompletion(command, settings_.firmwareMs, FPD_OK);
        break;
    }
    case FPD_CMD_START_ACQUISITION: {
        if (!online)
            return FPD_ERR_NOT_CONNECTED;
        // Only an exposure under way blocks a new start. A detector that is merely armed is armed
        // afresh, and the jobs of the earlier arming become void.
        if (exposing_)
            return FPD_ERR_BUSY;
        reloadSettings();
        prepareScene();
        // Tested before disarm(), so a hanging start leaves an earlier arming in force.
        if (settings_.hangCommand == command)
            break;
        disarm();
        armed_ = true;
        ++arming_;
        const auto now = Clock::now();
        // Makes the trigger file be looked for at once instead of after a polling pause.
        nextPoll_ = now;
        Job job{JobKind::Armed};
        job.arming = arming_;
        // The notice goes through the queue so that the event thread sends it. One Job object is
        // reused with a changed kind, so the jobs below share its arming number.
        schedule(now, job);
        job.kind = JobKind::AutoShot;
        if (settings_.autoShotMs > 0 && !settings_.neverExpose)
            schedule(now + std::chrono::milliseconds(settings_.autoShotMs), job);
        if (settings_.dropOfflineMs > 0) {
            job.kind = JobKind::DropOffline;
            schedule(now + std::chrono::milliseconds(settings_.dropOfflineMs), job);
        }
        break;
    }
    default: return FPD_ERR_INVALID_COMMAND;
    }
    // Unlocked first, so the woken thread does not run straight into a held mutex.
    lock.unlock();
    wake_.notify_all();
    return FPD_TASK_PENDING;
}

// Each unfinished command is taken out and queued again as a failure due now, so the answers still
// come from the event thread. Equal due times keep their order of insertion: commands first, the
// acquisition last.
int DetectorInstance::abort()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<int> pending;
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            if (it->second.kind == JobKind::Complete) {
                pending.push_back(it->second.command);
                it = jobs_.erase(it);
            } else {
                ++it;
            }
        }
        // Must be read before disarm(), which clears both flags.
        if (armed_ || exposing_)
            pending.push_back(FPD_CMD_START_ACQUISITION);
        disarm();
        // Frees the time reserved by the withdrawn commands, so the next command does not wait for
        // them.
        busyUntil_ = Clock::now();
        for (int command : pending) {
            Job job{JobKind::Complete};
            job.command = command;
            job.code = FPD_ERR_ABORTED;
            schedule(busyUntil_, job);
        }
    }
    wake_.notify_all();
    return FPD_OK;
}

// ---- Event thread ------------------------------------------------------------------------------

DetectorInstance::Event DetectorInstance::failed(int command, int code) const
{
    return Event{FPD_EVT_COMMAND_FAILED, 0, command, code, 0, errorText(code), false};
}

// The caller holds mutex_. An ignored shot leaves the detector armed, so a later one can still be
// taken.
std::string DetectorInstance::takeShot(const sim::Shot& shot, std::vector<Event>& events)
{
    char line[256];
    if (settings_.neverExpose)
        return "ignored: the detector does not expose (fault Never_Expose)";
    const double threshold = sim::thresholdDoseRate(triggerMode_, threshold_);
    // A dose rate exactly at the threshold is detected.
    if (shot.doseRate < threshold) {
        std::snprintf(line, sizeof line, "ignored: dose rate %g uGy/s is below the threshold %g uGy/s", shot.doseRate,
                      threshold);
        return line;
    }
    // Ends the polling but keeps arming_, so the read-out and the offline fault of this
    // acquisition stay valid.
    armed_ = false;
    exposing_ = true;
    // The detector integrates until the shot ends, at most for the delay time.
    double seconds = shot.doseRate > 0.0 ? shot.doseUGy / shot.doseRate : 0.0;
    // For example, 100 uGy at 50 uGy/s lasts 2 s; a delay time of 1000 ms cuts it to 1 s, and the
    // dose integrated below becomes 50 uGy.
    if (delayTime_ > 0)
        seconds = std::min(seconds, delayTime_ / 1000.0);
    Job job{JobKind::ReadOut};
    job.arming = arming_;
    job.doseUGy = shot.doseRate * seconds;
    job.quanta = sim::pixelQuanta(settings_.tubeKV, product_.pitchMm, settings_.clean);
    // Adding 0.5 rounds to the nearest millisecond. One second with 300 ms of read-out and no
    // slow-down gives 1300 ms.
    const int waitMs = int(seconds * 1000.0 + 0.5) + settings_.readoutMs + settings_.slowReadoutMs;
    schedule(Clock::now() + std::chrono::milliseconds(waitMs), job);
    events.push_back(Event{FPD_EVT_NOTICE, int(shot.doseRate), FPD_NOTICE_ACQUIRING, 0, 0, "", false});
    std::snprintf(line, sizeof line, "detected: %g uGy at %g uGy/s", job.doseUGy, shot.doseRate);
    return line;
}

// Entered with the mutex held. An exception may leave it released, which run() puts right.
void DetectorInstance::runJob(const Job& job, std::vector<Event>& events, std::unique_lock<std::mutex>& lock)
{
    switch (job.kind) {
    case JobKind::Complete:
        // A failed command does not change the state.
        if (job.code != FPD_OK) {
            events.push_back(failed(job.command, job.code));
            return;
        }
        if (job.command == FPD_CMD_CONNECT || job.command == FPD_CMD_UPDATE_FIRMWARE)
            state_ = FPD_STATE_ONLINE;
        else if (job.command == FPD_CMD_DISCONNECT)
            state_ = FPD_STATE_OFFLINE;
        events.push_back(Event{FPD_EVT_COMMAND_DONE, 0, job.command, 0, 0, "", false});
        return;
    case JobKind::Armed:
        if (armed_ && job.arming == arming_)
            events.push_back(Event{FPD_EVT_NOTICE, 0, FPD_NOTICE_ARMED, 0, 0, "", false});
        return;
    case JobKind::AutoShot:
        // The returned line is dropped, because no trigger file awaits an answer.
        if (armed_ && job.arming == arming_)
            takeShot(sim::Shot{settings_.doseUGy, settings_.doseRate}, events);
        return;
    case JobKind::DropOffline:
        // Applies while waiting for a shot and during the exposure. Disarming voids the read-out,
        // so the acquisition ends with this failure and no frame follows.
        if (job.arming == arming_ && (armed_ || exposing_)) {
            disarm();
            state_ = FPD_STATE_OFFLINE;
            events.push_back(failed(FPD_CMD_START_ACQUISITION, FPD_ERR_OFFLINE));
        }
        return;
    case JobKind::ReadOut: {
        if (job.arming != arming_ || !exposing_)
            return;
        // The number is used up even if the frame is discarded later. It is mixed into the noise
        // seed, so consecutive frames get different seeds while a repeated run can reproduce them.
        const int frame = ++frameNumber_;
        const std::uint64_t noiseSeed = sim::mix64(settings_.seed, std::uint64_t(frame));
        const int width = settings_.imageWidth ? settings_.imageWidth : product_.cols;
        const int height = settings_.imageHeight ? settings_.imageHeight : product_.rows;
        // Keeps the scene alive and `s` valid while scene_ may be replaced by another thread.
        auto scene = scene_;
        // Waiting for the scene and computing the frame take long, and callers must be able to
        // disarm meanwhile. The arming is therefore checked again after relocking.
        lock.unlock();
        const Scene& s = scene.get();
        try {
            std::vector<std::uint16_t> pixels;
            sim::synthesizeFrame(*s.phantom, *s.pattern, job.doseUGy, noiseSeed, pixels, job.quanta);
            if (width != product_.cols || height != product_.rows) {
                // The injected size fault: the frame cut or padded with the dark level.
                frame_.assign(std::size_t(width) * std::size_t(height), std::uint16_t(s.pattern->meanOffset));
                // With a sensor 4 wide and a frame 6 wide, 4 pixels of each copied row are real
                // and 2 keep the dark level; with a frame 3 wide the fourth is cut.
                for (int y = 0; y < std::min(height, product_.rows); ++y)
                    std::copy_n(pixels.begin() + std::ptrdiff_t(y) * product_.cols, std::min(width, product_.cols),
                                frame_.begin() + std::ptrdiff_t(y) * width);
            } else {
                // Takes over the buffer without copying. No mutex is needed, since the event
                // thread alone uses frame_.
                frame_.swap(pixels);
            }
        } catch (const std::exception&) {
            // No memory for the frame: the read-out fails as a detector's does, with its code.
            lock.lock();
            if (job.arming == arming_ && exposing_) {
                exposing_ = false;
                events.push_back(failed(FPD_CMD_START_ACQUISITION, FPD_ERR_NO_RESOURCES));
            }
            return;
        }
        lock.lock();
        if (job.arming != arming_ || !exposing_)
            return; // disarmed while the frame was being read out
        exposing_ = false;
        image_.width = width;
        image_.height = height;
        image_.frameNumber = frame;
        // Points into frame_, so the pixels hold until a later read-out replaces them; a receiver
        // that needs them longer must copy them.
        image_.pixels = frame_.data();
        events.push_back(Event{FPD_EVT_IMAGE, width, FPD_CMD_START_ACQUISITION, 0, height, "", true});
        events.push_back(Event{FPD_EVT_COMMAND_DONE, 0, FPD_CMD_START_ACQUISITION, 0, 0, "", false});
        return;
    }
    }
}

// File access happens without the mutex, so a slow disk does not hold up callers. The detector may
// be disarmed meanwhile, hence the new test of armed_.
void DetectorInstance::pollTrigger(std::vector<Event>& events, std::unique_lock<std::mutex>& lock)
{
    lock.unlock();
    sim::Shot shot;
    const sim::Claim claim = sim::claimTrigger(workDirectory_, handle_, shot);
    lock.lock();
    if (claim == sim::Claim::None)
        return;
    std::string answer;
    if (claim == sim::Claim::Malformed)
        answer = "ignored: the trigger file is not readable";
    else if (!armed_)
        answer = "ignored: the detector is no longer armed";
    else
        answer = takeShot(shot, events);
    // The answer is written before the caller flushes the events, so the result file is handled
    // before the acquiring notice goes out.
    lock.unlock();
    sim::writeFileAtomically(sim::resultPath(workDirectory_), answer + "\n");
    lock.lock();
}

// Without a callback the event is dropped. The image pointer is null except for the frame event.
void DetectorInstance::deliver(const Event& e)
{
    if (callback_)
        callback_(handle_, e.event, e.param1, e.text.c_str(), e.command, e.code, e.param2,
                  e.image ? static_cast<void*>(&image_) : nullptr);
}

// Each pass does one thing: the earliest due job, else a look for a trigger, else sleep. As the
// mutex is released in between, every pass reads the state anew, which also covers spurious
// wake-ups.
void DetectorInstance::run(std::shared_ptr<DetectorInstance> self)
{
    std::unique_lock<std::mutex> lock(mutex_);
    std::vector<Event> events;
    const auto flush = [&] {
        if (events.empty())
            return;
        // Read while the mutex is still held. With this setting completions, failures and frames
        // are sent twice in a row, notices once.
        const bool twice = settings_.answerTwice;
        lock.unlock();
        for (const Event& e : events) {
            for (int k = 0; k < (twice && e.event != FPD_EVT_NOTICE ? 2 : 1) && !stopped_; ++k)
                deliver(e);
        }
        events.clear();
        lock.lock();
    };
    while (!stopping_) {
        const auto now = Clock::now();
        if (!jobs_.empty() && jobs_.begin()->first <= now) {
            // Copied before the erase, because runJob may release the mutex and others may then
            // change the queue.
            const Job job = jobs_.begin()->second;
            jobs_.erase(jobs_.begin());
            try {
                runJob(job, events, lock);
            } catch (const std::exception&) {
                // Out of memory for an event: the job is dropped; the session's waits are bounded
                // or ended by its stop, so nobody waits for it for ever.
                if (!lock.owns_lock())
                    lock.lock();
            }
            flush();
            continue;
        }
        // Due jobs come first, so the armed notice precedes anything a trigger file causes.
        if (armed_ && now >= nextPoll_) {
            pollTrigger(events, lock);
            flush();
            nextPoll_ = Clock::now() + std::chrono::milliseconds(kTriggerPollMs);
            continue;
        }
        Clock::time_point wakeAt = Clock::time_point::max();
        if (!jobs_.empty())
            wakeAt = jobs_.begin()->first;
        if (armed_)
            wakeAt = std::min(wakeAt, nextPoll_);
        // Nothing is planned, so only a notification can bring work. Waiting until the largest
        // time point could overflow where an implementation converts it to another clock.
        if (wakeAt == Clock::time_point::max())
            wake_.wait(lock);
        else
            wake_.wait_until(lock, wakeAt);
    }
    // Must precede the reset: the mutex is a member and may be destroyed with the instance.
    lock.unlock();
    self.reset(); // may be the last reference: the instance then ends on this thread
}

} // namespace fpdsys
