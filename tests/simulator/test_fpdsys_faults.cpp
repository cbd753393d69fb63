// Fault injection of the virtual detector: each fault of the device settings, as a caller of
// the library sees it.

#include "tests/simulator/fpdsys_fixture.h"

using namespace fpdtest;

namespace {

constexpr int kWaitMs = 60000; // an upper bound only: sanitizer builds are slow

// A connected instance of a fresh work directory whose settings `configure` changed.
struct Faulty {
    // Declared before the instance and therefore destroyed after it, so the directory outlives the
    // detector that was created from it.
    WorkDir wd;
    // Held by pointer because the instance may be created only after the settings are written,
    // which happens in the constructor body.
    std::unique_ptr<Instance> d;
    // The order matters: change the settings, write them, then create the instance that reads
    // them. Pass false for `connect` when the fault hits the connection itself. A failed connect
    // is recorded by EXPECT and the test goes on, because ASSERT cannot return from a constructor.
    explicit Faulty(const std::function<void(sim::DeviceSettings&)>& configure, bool connect = true)
    {
        configure(wd.settings);
        wd.write();
        d = std::make_unique<Instance>(wd.dir);
        if (connect) {
            EXPECT_TRUE(d->connect());
        }
    }
    int handle() const { return d->handle; }
    // Returns a snapshot; events that arrive later are not in it, so call it again after a wait.
    std::vector<Received> events() const { return Recorder::instance().of(d->handle); }
    // A negative command matches any. For FPD_EVT_NOTICE the command field carries the notice
    // number, so notices are searched through the same parameter.
    bool sawEvent(int event, int command = -1) const
    {
        for (const Received& e : events())
            if (e.event == event && (command < 0 || e.command == command))
                return true;
        return false;
    }
};

} // namespace

TEST(FpdSysFaults, RefuseConnectFailsTheCommandWithItsCode)
{
    // Does not connect in the constructor, where the refusal wanted here would count as a failure.
    Faulty f([](sim::DeviceSettings& s) { s.refuseConnect = 34; }, false);
    ASSERT_EQ(f.d->invoke(FPD_CMD_CONNECT), FPD_TASK_PENDING);
    // Waits for any event about the connect, not just for a failure. A wrongly successful connect
    // then fails at the next check instead of running into the timeout.
    const Received* e = Recorder::instance().waitFor(
        f.handle(), [](const Received& r) { return r.command == FPD_CMD_CONNECT; }, kWaitMs);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->event, FPD_EVT_COMMAND_FAILED);
    EXPECT_EQ(e->code, 34);
    EXPECT_EQ(e->text, "Communication device not found");
    EXPECT_EQ(readInt(f.handle(), FPD_ATTR_DETECTOR_STATE), FPD_STATE_OFFLINE);
}

TEST(FpdSysFaults, HungCommandNeverCompletesWhileOthersDo)
{
    Faulty f([](sim::DeviceSettings& s) { s.hangCommand = FPD_CMD_WRITE_USER_RAM; });
    ASSERT_EQ(f.d->invoke(FPD_CMD_WRITE_USER_RAM), FPD_TASK_PENDING) << "accepted like any command";
    // Sent after the hung command and yet completed, which shows that a hung command does not
    // block those behind it.
    ASSERT_EQ(f.d->invoke(FPD_CMD_DISCONNECT), FPD_TASK_PENDING);
    ASSERT_TRUE(Recorder::instance().waitEvent(f.handle(), FPD_EVT_COMMAND_DONE, FPD_CMD_DISCONNECT, kWaitMs));
    // Leaves time for a late answer to the hung command before the recorded events are searched.
    platform::sleepMs(300);
    for (const Received& e : f.events())
        EXPECT_NE(e.command, FPD_CMD_WRITE_USER_RAM) << "no completion, no failure";
}

TEST(FpdSysFaults, HungStartNeitherArmsNorAnswers)
{
    // With a shot due after 10 ms, a detector that did arm would show itself well within the 300
    // ms wait below.
    Faulty f([](sim::DeviceSettings& s) {
        s.hangCommand = FPD_CMD_START_ACQUISITION;
        s.autoShotMs = 10;
    });
    ASSERT_EQ(f.d->invoke(FPD_CMD_START_ACQUISITION), FPD_TASK_PENDING) << "accepted like any command";
    platform::sleepMs(300);
    for (const Received& e : f.events())
        EXPECT_TRUE(e.event == FPD_EVT_COMMAND_DONE && e.command == FPD_CMD_CONNECT) << "nothing after the connect";
    EXPECT_EQ(readInt(f.handle(), FPD_ATTR_DETECTOR_STATE), FPD_STATE_ONLINE);
}

TEST(FpdSysFaults, RejectedAttributeFailsWithItsCodeAndKeepsItsValue)
{
    // A delay of 1500 is normally accepted, so the refusal is due to the fault. The configured
    // code 24 reaches the caller unchanged, and the delay stays at its default of 1000.
    Faulty f([](sim::DeviceSettings& s) {
        s.rejectAttribute = FPD_ATTR_DELAY_TIME;
        s.rejectAttributeCode = 24;
    });
    const FpdAttrValue delay = intValue(1500), mode = intValue(7);
    EXPECT_EQ(Api::get().setAttr(f.handle(), FPD_ATTR_DELAY_TIME, &delay), 24);
    EXPECT_EQ(readInt(f.handle(), FPD_ATTR_DELAY_TIME), 1000);
    EXPECT_EQ(Api::get().setAttr(f.handle(), FPD_ATTR_TRIGGER_MODE, &mode), FPD_OK) << "only that attribute";
}

TEST(FpdSysFaults, NeverExposeKeepsTheDetectorArmedWithoutFrame)
{
    // An automatic shot is configured as well, to show that the fault suppresses it: 200 ms of
    // waiting is four times its delay.
    Faulty f([](sim::DeviceSettings& s) {
        s.neverExpose = true;
        s.autoShotMs = 50;
    });
    ASSERT_EQ(f.d->invoke(FPD_CMD_START_ACQUISITION), FPD_TASK_PENDING);
    std::string out;
    // The tool's exit status tells the causes apart: 3 here, where the detector is armed but will
    // not expose, and 2 in the offline test below. The output must name the setting responsible.
    EXPECT_EQ(runTool("expose " + f.wd.dir, &out), 3) << out;
    EXPECT_NE(out.find("Never_Expose"), std::string::npos) << out;
    platform::sleepMs(200);
    EXPECT_TRUE(f.sawEvent(FPD_EVT_NOTICE, FPD_NOTICE_ARMED));
    EXPECT_FALSE(f.sawEvent(FPD_EVT_NOTICE, FPD_NOTICE_ACQUIRING));
    EXPECT_FALSE(f.sawEvent(FPD_EVT_IMAGE));
    EXPECT_EQ(readInt(f.handle(), FPD_ATTR_DETECTOR_STATE), FPD_STATE_ONLINE);
}

TEST(FpdSysFaults, DropOfflineWhileArmedFailsTheAcquisition)
{
    // Nothing exposes the detector by hand, so the pending acquisition has to end through the
    // drop, as a failure with FPD_ERR_OFFLINE and not by staying silent.
    Faulty f([](sim::DeviceSettings& s) { s.dropOfflineMs = 100; });
    ASSERT_EQ(f.d->invoke(FPD_CMD_START_ACQUISITION), FPD_TASK_PENDING);
    const Received* e = Recorder::instance().waitEvent(f.handle(), FPD_EVT_COMMAND_FAILED, FPD_CMD_START_ACQUISITION, kWaitMs);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, FPD_ERR_OFFLINE);
    EXPECT_EQ(readInt(f.handle(), FPD_ATTR_DETECTOR_STATE), FPD_STATE_OFFLINE);
    std::string out;
    // The tool works through the directory, not the handle, and has to give up after its short
    // wait when no armed detector answers.
    EXPECT_EQ(runTool("expose " + f.wd.dir + " --wait 200", &out), 2) << "offline, nobody takes the shot\n" << out;
    EXPECT_FALSE(f.sawEvent(FPD_EVT_IMAGE));
    EXPECT_TRUE(f.d->connect()) << "connecting again brings it back";
}

TEST(FpdSysFaults, SlowReadOutDelaysTheFrame)
{
    Faulty f([](sim::DeviceSettings& s) {
        s.autoShotMs = 10;
        s.slowReadoutMs = 600;
    });
    ASSERT_EQ(f.d->invoke(FPD_CMD_START_ACQUISITION), FPD_TASK_PENDING);
    const Received* notice = Recorder::instance().waitEvent(f.handle(), FPD_EVT_NOTICE, FPD_NOTICE_ACQUIRING, kWaitMs);
    const Received* frame = Recorder::instance().waitEvent(f.handle(), FPD_EVT_IMAGE, FPD_CMD_START_ACQUISITION, kWaitMs);
    ASSERT_TRUE(notice && frame);
    // Compares the times stored with the two events, so a delay in this thread does not matter.
    // There is only a lower limit, because a slow machine may take longer than 600 ms.
    EXPECT_GE(frame->at - notice->at, std::chrono::milliseconds(600));
}

TEST(FpdSysFaults, WrongSizesAreReportedAndDelivered)
{
    // The reported width and the delivered size are separate settings: the attribute follows
    // reportWidth, the frame follows imageWidth and imageHeight. A width of 1200 belongs to
    // neither product (1000 and 1300), so it can come from nowhere but the settings.
    Faulty f([](sim::DeviceSettings& s) {
        s.autoShotMs = 10;
        s.imageWidth = 1200;
        s.imageHeight = 1500;
        s.reportWidth = 1200;
    });
    EXPECT_EQ(readInt(f.handle(), FPD_ATTR_SENSOR_WIDTH), 1200);
    ASSERT_EQ(f.d->invoke(FPD_CMD_START_ACQUISITION), FPD_TASK_PENDING);
    const Received* frame = Recorder::instance().waitEvent(f.handle(), FPD_EVT_IMAGE, FPD_CMD_START_ACQUISITION, kWaitMs);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 1200);
    EXPECT_EQ(frame->height, 1500);
    // The buffer must match the announced size: 1200 × 1500 is 1,800,000 pixels.
    EXPECT_EQ(frame->pixels.size(), 1200u * 1500u);
}

TEST(FpdSysFaults, AnswerTwiceRepeatsCompletionsAndFrames)
{
    Faulty f([](sim::DeviceSettings& s) {
        s.answerTwice = true;
        s.autoShotMs = 10;
    });
    ASSERT_EQ(f.d->invoke(FPD_CMD_START_ACQUISITION), FPD_TASK_PENDING);
    ASSERT_TRUE(Recorder::instance().waitEvent(f.handle(), FPD_EVT_COMMAND_DONE, FPD_CMD_START_ACQUISITION, kWaitMs));
    platform::sleepMs(100); // the repetition follows at once
    // The fault was active during the connect too, so its completion counts twice, as does the
    // frame. The acquiring notice stays single because notices are no answers. Each comparison
    // adds 0 or 1.
    int connects = 0, frames = 0, notices = 0;
    for (const Received& e : f.events()) {
        connects += e.event == FPD_EVT_COMMAND_DONE && e.command == FPD_CMD_CONNECT;
        frames += e.event == FPD_EVT_IMAGE;
        notices += e.event == FPD_EVT_NOTICE && e.command == FPD_NOTICE_ACQUIRING;
    }
    EXPECT_EQ(connects, 2);
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(notices, 1);
}

TEST(FpdSysSettings, EnvironmentOverridesTheFile)
{
    WorkDir wd(1);
    // Seed and dose in the file differ from those in the environment, so the printed line shows
    // which source won.
    wd.settings.seed = 4;
    wd.settings.doseUGy = 50;
    wd.write();
    const std::string out = (wd.temp.path() / "f.raw").string();
    std::string said;
    ASSERT_EQ(runTool("frame " + wd.dir + " " + out, &said), 0) << said;
    EXPECT_NE(said.find("dose 50 uGy, seed 4"), std::string::npos) << said;
    ASSERT_EQ(runTool("frame " + wd.dir + " " + out, &said, "KESTRIX_SIM_SEED=9 KESTRIX_SIM_DOSE_UGY=75"), 0) << said;
    EXPECT_NE(said.find("dose 75 uGy, seed 9"), std::string::npos) << said;
    // A bad override does not stop the tool: it exits with 0, names the variable and falls back to
    // the file's seed of 4.
    ASSERT_EQ(runTool("frame " + wd.dir + " " + out, &said, "KESTRIX_SIM_SEED=-1"), 0) << said;
    EXPECT_NE(said.find("KESTRIX_SIM_SEED"), std::string::npos) << "a bad override is reported\n" << said;
    EXPECT_NE(said.find("seed 4"), std::string::npos) << said;
}

TEST(FpdSysSettings, BadValuesAreReportedAndKeepTheirDefaults)
{
    TempFolder t("fpdsys");
    const std::string dir = t.str();
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded. Three values are unusable: a word for a number, a negative time and an unknown
    // phantom. The dose is valid.
    std::ofstream(dir + "/" + sim::kDeviceSettingsFile) << "[Timing]\nAuto_Shot_Ms=soon\nReadout_Ms=-5\n"
                                                           "[Exposure]\nPhantom=cube\nDose_uGy=20\n";
    std::string problems;
    const sim::DeviceSettings s = sim::loadDeviceSettings(dir, &problems);
    EXPECT_EQ(s.autoShotMs, 1500);
    EXPECT_EQ(s.readoutMs, 250);
    EXPECT_EQ(s.phantom, sim::PhantomKind::Dental);
    // The valid dose comes after the bad lines and is still taken, so one bad value does not end
    // the reading or reset the rest.
    EXPECT_EQ(s.doseUGy, 20.0);
    for (const char* key : {"Auto_Shot_Ms", "Readout_Ms", "Phantom"})
        EXPECT_NE(problems.find(key), std::string::npos) << key;
}
