// Commands and exposures of the virtual detector: asynchronous completion on the instance's
// own thread, arming, the automatic shot, the expose command, automatic exposure detection,
// frames deterministic per seed.

#include "tests/simulator/fpdsys_fixture.h"

#include "model/detector_pattern.h"

#include <numeric>

using namespace fpdtest;

namespace {

constexpr int kWaitMs = 60000; // an upper bound only: sanitizer builds are slow

FpdParam intParam(int v)
{
    FpdParam p{};
    p.value = intValue(v);
    return p;
}

// Text longer than the value's buffer is cut, and snprintf always ends it with a zero.
FpdParam textParam(const std::string& text)
{
    FpdParam p{};
    p.value.type = FPD_TYPE_TEXT;
    std::snprintf(p.value.text, sizeof p.value.text, "%s", text.c_str());
    return p;
}

// Arms a connected instance and waits for its frame; null when none comes.
const Received* armAndWaitForFrame(Instance& d, int timeoutMs = kWaitMs)
{
    // Taken before the command is given. The recorder keeps all earlier events, so without this
    // time a second call would return the first frame of the instance.
    const auto armed = std::chrono::steady_clock::now();
    EXPECT_EQ(d.invoke(FPD_CMD_START_ACQUISITION), FPD_TASK_PENDING);
    return Recorder::instance().waitFor(
        d.handle, [&](const Received& e) { return e.event == FPD_EVT_IMAGE && e.at > armed; }, timeoutMs);
}

// The 0.0 makes the sum a double; an int sum could overflow over the 2,340,000 pixels of a large
// frame. The vector must not be empty.
double mean(const std::vector<std::uint16_t>& v)
{
    return std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

} // namespace

TEST(FpdSysCommands, CompleteLaterOnTheInstancesOwnThread)
{
    WorkDir wd;
    wd.settings.connectMs = 150;
    // The new delay has to be in the settings file before the instance connects.
    wd.write();
    Instance d(wd.dir);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(d.invoke(FPD_CMD_CONNECT), FPD_TASK_PENDING);
    // This read relies on the 150 ms delay: it must happen before the connection completes.
    EXPECT_EQ(readInt(d.handle, FPD_ATTR_DETECTOR_STATE), FPD_STATE_OFFLINE) << "not connected yet";
    const Received* done = Recorder::instance().waitEvent(d.handle, FPD_EVT_COMMAND_DONE, FPD_CMD_CONNECT, kWaitMs);
    ASSERT_TRUE(done);
    EXPECT_NE(done->thread, std::this_thread::get_id());
    // The recorder notes whether invoke was still running when the callback came; a completion
    // must not arrive from within the call.
    EXPECT_FALSE(done->insideInvoke);
    EXPECT_EQ(done->code, 0);
    // The start time is taken before invoke, so the measured span covers the whole delay.
    EXPECT_GE(done->at - start, std::chrono::milliseconds(150)) << "connect takes its time";
    EXPECT_EQ(readInt(d.handle, FPD_ATTR_DETECTOR_STATE), FPD_STATE_ONLINE);

    // The commands of an acquisition complete in the order they were given.
    const FpdParam option = intParam(FPD_CORRECT_OPTION_DEFAULT);
    ASSERT_EQ(d.invoke(FPD_CMD_SET_CORRECT_OPTION, &option, 1), FPD_TASK_PENDING);
    // Given without waiting for the previous command. Only this second completion is awaited, and
    // the recorded list then shows whether the first came before it.
    ASSERT_EQ(d.invoke(FPD_CMD_WRITE_USER_RAM), FPD_TASK_PENDING);
    ASSERT_TRUE(Recorder::instance().waitEvent(d.handle, FPD_EVT_COMMAND_DONE, FPD_CMD_WRITE_USER_RAM, kWaitMs));
    std::vector<int> order;
    for (const Received& e : Recorder::instance().of(d.handle))
        if (e.event == FPD_EVT_COMMAND_DONE)
            order.push_back(e.command);
    EXPECT_EQ(order, (std::vector<int>{FPD_CMD_CONNECT, FPD_CMD_SET_CORRECT_OPTION, FPD_CMD_WRITE_USER_RAM}));

    ASSERT_EQ(d.invoke(FPD_CMD_DISCONNECT), FPD_TASK_PENDING);
    ASSERT_TRUE(Recorder::instance().waitEvent(d.handle, FPD_EVT_COMMAND_DONE, FPD_CMD_DISCONNECT, kWaitMs));
    EXPECT_EQ(readInt(d.handle, FPD_ATTR_DETECTOR_STATE), FPD_STATE_OFFLINE);
}

// Checks the return codes of commands that must not start, then the state changes of two that do.
// The parameter checks come before the connection check: offline, the correction option without a
// value gives FPD_ERR_INVALID_PARAM, while a valid one gives FPD_ERR_NOT_CONNECTED.
TEST(FpdSysCommands, RefusedAtOnceWhenTheyCannotRun)
{
    WorkDir wd;
    Instance d(wd.dir);
    const FpdParam option = intParam(FPD_CORRECT_OPTION_DEFAULT);
    const FpdParam text = textParam("/no/such/firmware.bin");
    struct Case {
        int command;
        const FpdParam* params;
        int count;
        int expected;
        const char* why;
    } offline[] = {
        {FPD_CMD_START_ACQUISITION, nullptr, 0, FPD_ERR_NOT_CONNECTED, "arming needs a connection"},
        {FPD_CMD_WRITE_USER_RAM, nullptr, 0, FPD_ERR_NOT_CONNECTED, "user memory needs a connection"},
        {FPD_CMD_SET_CORRECT_OPTION, &option, 1, FPD_ERR_NOT_CONNECTED, "option needs a connection"},
        {FPD_CMD_SET_CORRECT_OPTION, nullptr, 0, FPD_ERR_INVALID_PARAM, "option without its value"},
        {FPD_CMD_SET_CORRECT_OPTION, &text, 1, FPD_ERR_INVALID_TYPE, "option given as text"},
        {FPD_CMD_CONNECT, nullptr, 1, FPD_ERR_INVALID_PARAM, "a count without parameters"},
        {FPD_CMD_CONNECT, nullptr, -1, FPD_ERR_INVALID_PARAM, "a negative count"},
        {FPD_CMD_UPDATE_FIRMWARE, nullptr, 0, FPD_ERR_INVALID_PARAM, "firmware without its file"},
        {FPD_CMD_UPDATE_FIRMWARE, &option, 1, FPD_ERR_INVALID_TYPE, "firmware file given as a number"},
        {4711, nullptr, 0, FPD_ERR_INVALID_COMMAND, "unknown command"},
    };
    for (const Case& c : offline)
        EXPECT_EQ(d.invoke(c.command, c.params, c.count), c.expected) << c.why;

    ASSERT_TRUE(d.connect());
    EXPECT_EQ(d.invoke(FPD_CMD_UPDATE_FIRMWARE, &text, 1), FPD_ERR_FILE) << "missing firmware file";
    const std::string firmware = (wd.temp.path() / "fw.bin").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the command opens it.
    std::ofstream(firmware) << "firmware image";
    const FpdParam good = textParam(firmware);
    ASSERT_EQ(d.invoke(FPD_CMD_UPDATE_FIRMWARE, &good, 1), FPD_TASK_PENDING);
    // Read while the update is still running; the fixture gives it 50 ms.
    EXPECT_EQ(readInt(d.handle, FPD_ATTR_DETECTOR_STATE), FPD_STATE_BUSY) << "updating";
    ASSERT_TRUE(Recorder::instance().waitEvent(d.handle, FPD_EVT_COMMAND_DONE, FPD_CMD_UPDATE_FIRMWARE, kWaitMs));
    EXPECT_EQ(readInt(d.handle, FPD_ATTR_DETECTOR_STATE), FPD_STATE_ONLINE);

    // Reset restarts the detector: offline until connected again.
    ASSERT_EQ(d.invoke(FPD_CMD_RESET), FPD_TASK_PENDING);
    // The state drops as soon as the reset is accepted, not when it completes.
    EXPECT_EQ(readInt(d.handle, FPD_ATTR_DETECTOR_STATE), FPD_STATE_OFFLINE);
    ASSERT_TRUE(Recorder::instance().waitEvent(d.handle, FPD_EVT_COMMAND_DONE, FPD_CMD_RESET, kWaitMs));
    // The completed reset does not restore the connection, so arming is refused.
    EXPECT_EQ(d.invoke(FPD_CMD_START_ACQUISITION), FPD_ERR_NOT_CONNECTED);
}

TEST(FpdSysExposure, AutomaticShotDeliversNoticeFrameAndCompletion)
{
    WorkDir wd(1);
    wd.settings.autoShotMs = 100;
    wd.write();
    Instance d(wd.dir);
    ASSERT_TRUE(d.connect());
    // Taken before the arming, so the shot delay of 100 ms is a lower bound for the time to the
    // frame.
    const auto armed = std::chrono::steady_clock::now();
    const Received* frame = armAndWaitForFrame(d);
    ASSERT_TRUE(frame);
    EXPECT_GE(frame->at - armed, std::chrono::milliseconds(100));
    EXPECT_EQ(frame->width, 1000);
    EXPECT_EQ(frame->height, 1500);
    // The event's own parameters repeat the width and height stored in the image.
    EXPECT_EQ(frame->param1, 1000);
    EXPECT_EQ(frame->param2, 1500);
    EXPECT_NE(frame->thread, std::this_thread::get_id());
    // The frame arrives before the completion, so the list below would lack its last entry without
    // this wait.
    ASSERT_TRUE(Recorder::instance().waitEvent(d.handle, FPD_EVT_COMMAND_DONE, FPD_CMD_START_ACQUISITION, kWaitMs));

    // Armed (1003), the shot detected (1004), then the frame, then the completion of the
    // acquisition command.
    std::vector<std::pair<int, int>> sequence;
    // Keeps the notices and everything that belongs to the acquisition command, which includes the
    // frame, and drops the events of the connect command.
    for (const Received& e : Recorder::instance().of(d.handle))
        if (e.command == FPD_NOTICE_ARMED || e.command == FPD_NOTICE_ACQUIRING || e.command == FPD_CMD_START_ACQUISITION)
            sequence.emplace_back(e.event, e.command);
    EXPECT_EQ(sequence, (std::vector<std::pair<int, int>>{{FPD_EVT_NOTICE, FPD_NOTICE_ARMED},
                                                          {FPD_EVT_NOTICE, FPD_NOTICE_ACQUIRING},
                                                          {FPD_EVT_IMAGE, FPD_CMD_START_ACQUISITION},
                                                          {FPD_EVT_COMMAND_DONE, FPD_CMD_START_ACQUISITION}}));
    // A dental image: bright (little attenuated) above the crowns, much darker through them,
    // and never saturated at the default dose.
    const auto& px = frame->pixels;
    double top = 0, middle = 0;
    // Adds up row 20 and row 750, each 1000 pixels wide. As both sums have the same number of
    // pixels, comparing them is the same as comparing the row means.
    for (int x = 0; x < 1000; ++x) {
        top += px[std::size_t(20) * 1000 + std::size_t(x)];
        middle += px[std::size_t(750) * 1000 + std::size_t(x)];
    }
    EXPECT_GT(top, 1.5 * middle);
    EXPECT_LT(*std::max_element(px.begin(), px.end()), 65535);
    EXPECT_EQ(readInt(d.handle, FPD_ATTR_DETECTOR_STATE), FPD_STATE_ONLINE) << "ready for the next";
}

// Covers the exit codes of the expose tool as well: 2 when no armed detector takes the shot, 0
// when it is detected and 1 for a directory that does not exist.
TEST(FpdSysExposure, ExposeCommandFiresAtTheArmedDetectorOnly)
{
    WorkDir wd;
    Instance d(wd.dir);
    ASSERT_TRUE(d.connect());
    std::string out;
    EXPECT_EQ(runTool("expose " + wd.dir + " --wait 200", &out), 2) << "not armed: nobody takes the shot\n" << out;
    EXPECT_FALSE(fs::exists(wd.dir + "/expose.trigger")) << "a withdrawn shot leaves nothing behind";

    ASSERT_EQ(d.invoke(FPD_CMD_START_ACQUISITION), FPD_TASK_PENDING);
    // The automatic shot is off in these settings, so after 300 ms the last event must not be the
    // notice of a shot.
    platform::sleepMs(300);
    EXPECT_TRUE(Recorder::instance().of(d.handle).back().command != FPD_NOTICE_ACQUIRING) << "no shot by itself";
    EXPECT_EQ(runTool("expose " + wd.dir + " --dose 100", &out), 0) << out;
    EXPECT_NE(out.find("detected"), std::string::npos) << out;
    const Received* frame = Recorder::instance().waitEvent(d.handle, FPD_EVT_IMAGE, FPD_CMD_START_ACQUISITION, kWaitMs);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 1300);
    EXPECT_EQ(frame->height, 1800);
    EXPECT_FALSE(fs::exists(wd.dir + "/expose.result")) << "the tool removes the answer";
    EXPECT_EQ(runTool("expose /no/such/dir", &out), 1) << out;
}

TEST(FpdSysExposure, ShotsBelowTheArmedThresholdAreNotDetected)
{
    WorkDir wd;
    Instance d(wd.dir);
    ASSERT_TRUE(d.connect());
    // Mode 6, threshold index 4 stands for 100 µGy/s.
    const FpdAttrValue mode = intValue(6), index = intValue(4);
    // Mode and threshold are set before arming, because the test is about the threshold the
    // detector was armed with.
    ASSERT_EQ(Api::get().setAttr(d.handle, FPD_ATTR_TRIGGER_MODE, &mode), FPD_OK);
    ASSERT_EQ(Api::get().setAttr(d.handle, FPD_ATTR_TRIGGER_THRESHOLD, &index), FPD_OK);
    ASSERT_EQ(d.invoke(FPD_CMD_START_ACQUISITION), FPD_TASK_PENDING);
    std::string out;
    // 90 is below the threshold of 100: the tool reports it with exit code 3 and the acquisition
    // stays pending.
    EXPECT_EQ(runTool("expose " + wd.dir + " --rate 90", &out), 3) << out;
    EXPECT_NE(out.find("below the threshold 100"), std::string::npos) << out;
    // A rate equal to the threshold counts as detected. No second start command is given, so this
    // also shows that the missed shot left the detector armed.
    EXPECT_EQ(runTool("expose " + wd.dir + " --rate 100 --dose 50", &out), 0) << "the armed detector waited\n" << out;
    ASSERT_TRUE(Recorder::instance().waitEvent(d.handle, FPD_EVT_IMAGE, FPD_CMD_START_ACQUISITION, kWaitMs));
    for (const Received& e : Recorder::instance().of(d.handle))
        if (e.event == FPD_EVT_NOTICE && e.command == FPD_NOTICE_ACQUIRING) {
            EXPECT_EQ(e.param1, 100) << "only the detected shot is announced";
        }
}

// Uses three work directories: a and b agree in seed and serial, c has a different seed. Frames
// are compared between instances, between two doses of one instance, and with the frame the tool
// computes.
TEST(FpdSysExposure, FramesAreDeterminedBySeedAndDose)
{
    WorkDir a, b, c;
    // The detector pattern is computed from the serial, so equal frames need equal serials as well
    // as equal seeds.
    b.settings.serial = a.settings.serial;
    c.settings.seed = 99;
    for (WorkDir* w : {&a, &b, &c}) {
        w->settings.autoShotMs = 10;
        w->write();
    }
    Instance da(a.dir), db(b.dir), dc(c.dir);
    ASSERT_TRUE(da.connect() && db.connect() && dc.connect());
    const Received* fa = armAndWaitForFrame(da);
    const Received* fb = armAndWaitForFrame(db);
    const Received* fc = armAndWaitForFrame(dc);
    ASSERT_TRUE(fa && fb && fc);
    // Compared inside EXPECT_TRUE so that a failure does not print the pixel vectors.
    EXPECT_TRUE(fa->pixels == fb->pixels) << "same seed, same frame";
    EXPECT_FALSE(fa->pixels == fc->pixels) << "another seed, other noise and bone";
    // The second frame of an instance has fresh noise; double dose, about double signal.
    a.settings.doseUGy *= 2.0;
    // Written while the instance stays connected; the next shot has to pick up the new dose
    // without a reconnect.
    a.write();
    const Received* second = armAndWaitForFrame(da);
    ASSERT_TRUE(second);
    const auto pattern = sim::detectorPattern(a.settings.serial, 1300, 1800);
    // The offset does not grow with the dose and must be subtracted first. With an offset of 1000
    // and means of 5000 and 9000, the plain ratio would be 1.8, the corrected one 8000 / 4000 = 2.
    const double ratio = (mean(second->pixels) - pattern->meanOffset) / (mean(fa->pixels) - pattern->meanOffset);
    EXPECT_NEAR(ratio, 2.0, 0.02);

    // The tool computes the same frame as the detector.
    std::string out;
    // Uses b, whose settings still hold the first dose, and compares with its first frame; the
    // dose of a has been doubled by now.
    ASSERT_EQ(runTool("frame " + b.dir + " " + (b.temp.path() / "frame.raw").string(), &out), 0) << out;
    std::ifstream in(b.temp.path() / "frame.raw", std::ios::binary);
    std::vector<std::uint16_t> tool(fb->pixels.size());
    // Two bytes per pixel. A file that is too short leaves zeros at the end of the vector, and the
    // comparison below fails.
    in.read(reinterpret_cast<char*>(tool.data()), std::streamsize(tool.size() * 2));
    EXPECT_TRUE(tool == fb->pixels);
}

// Both instances are armed, but only a has an automatic shot. All events go through one recorder,
// so the handle alone must tell them apart.
TEST(FpdSysExposure, TwoInstancesEachGetTheirOwnEvents)
{
    WorkDir a, b;
    a.settings.autoShotMs = 50;
    a.write();
    Instance da(a.dir), db(b.dir);
    ASSERT_TRUE(da.connect() && db.connect());
    ASSERT_EQ(db.invoke(FPD_CMD_START_ACQUISITION), FPD_TASK_PENDING);
    ASSERT_TRUE(armAndWaitForFrame(da));
    // Leaves time for a frame wrongly sent to b to arrive before its events are checked.
    platform::sleepMs(100);
    for (const Received& e : Recorder::instance().of(db.handle))
        EXPECT_NE(e.event, FPD_EVT_IMAGE) << "b was never exposed";
    // Ends the acquisition still pending on b. The abort itself returns FPD_OK, and the start
    // command then reports its end as a failure event with code FPD_ERR_ABORTED.
    EXPECT_EQ(Api::get().abort(db.handle), FPD_OK);
    const Received* aborted = Recorder::instance().waitEvent(db.handle, FPD_EVT_COMMAND_FAILED, FPD_CMD_START_ACQUISITION, kWaitMs);
    ASSERT_TRUE(aborted);
    EXPECT_EQ(aborted->code, FPD_ERR_ABORTED);
    EXPECT_EQ(aborted->text, "Operation aborted");
}
