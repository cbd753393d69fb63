// The detector session against the virtual detector: a whole acquisition, stopping, the guards
// of AcqImageEx, missing calibration, a detector that refuses settings or commands, and the
// routing of events between two sessions.

#include "tests/sensor/detector/session_test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace detector_test;
using Clock = std::chrono::steady_clock;

// Records every change of the progress value while an acquisition runs.
class ProgressRecorder {
public:
    // The polling thread starts inside the constructor and looks at the progress value about once
    // a millisecond, keeping it only when it differs from the last one kept. finish must be called
    // before the recorder goes out of scope, because destroying a std::thread that is still
    // joinable ends the program.
    explicit ProgressRecorder(CQuorvane& s)
        : thread_([this, &s] {
              while (!stop_.load()) {
                  const int p = s.GetProgressBar();
                  if (seen_.empty() || seen_.back() != p)
                      seen_.push_back(p);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    // The values seen, ending with the final one. 10 is dropped: it is followed by 11 at once
    // when the acquisition returns, too briefly for a poller.
    std::vector<int> finish(CQuorvane& s)
    {
        // Until the join only the poller touches seen_, and after it only this function does, so
        // the vector needs no lock.
        stop_.store(true);
        thread_.join();
        // The poller may have been asleep during the last change, so the final value is read once
        // more here.
        seen_.push_back(s.GetProgressBar());
        std::vector<int> steps;
        // Each value is compared with the last one kept, so the repeat added above disappears too:
        // 0, 6, 7, 8, 9, 10, 11, 11 becomes 0, 6, 7, 8, 9, 11.
        for (int p : seen_)
            if (p != 10 && (steps.empty() || steps.back() != p))
                steps.push_back(p);
        return steps;
    }

private:
    // Set by the test's thread while the poller reads it, hence atomic.
    std::atomic<bool> stop_{false};
    std::vector<int> seen_;
    // Must stay the last member: members are built in the order of their declaration, and the
    // thread uses stop_ and seen_ as soon as it runs.
    std::thread thread_;
};

// A session connected to a virtual sensor, ready for AcqImageEx.
void connect(Probe& s)
{
    // ASSERT_EQ needs a function that returns void, which this lambda is. A failure leaves the
    // lambda, not the function around it.
    std::string out = captured([&] { ASSERT_EQ(s.Initialize(), 0); });
    ASSERT_EQ(out, "Load libray\t\t\t[Yes]\nCreate instance\t\t\t[Yes]\n");
    out = captured([&] { ASSERT_EQ(s.Connect(), 0); });
    // Only fragments are looked for, in their order, so the text between them may vary.
    ASSERT_EQ(missingInOrder(out, {"\t\t\t[No ]:", "\n", "SensroSize:"}), "") << out;
    // AcqImageEx ends without an image while a stop request stands, and it refuses to run on the
    // end sign and progress of an earlier run. All three are therefore cleared before each
    // acquisition.
    s.ResetUserStop();
    s.SetEndSign(0);
    s.SetProgressBar(0);
}

TEST(Session, AcquiresAndCorrectsAnImage)
{
    VirtualSensor sensor(2, 4, "KXT-0042");
    ASSERT_TRUE(sensor.ready());
    Probe s(sensor.path().c_str());
    connect(s);
    EXPECT_EQ(s.GetSensorSize(), 2);
    EXPECT_EQ(s.GetDectectorState(), Enm_Online_Online);
    EXPECT_EQ(s.GetDectectorSerialNum(), "KXT-0042");
    EXPECT_FALSE(s.GetDectectorUSBInfo().empty());

    imgmat out;
    // 99 is none of the codes expected in these tests, so a result that was never assigned cannot
    // pass for a real one.
    int r = 99;
    // Created before the acquisition, while the progress is still the 0 that connect set, since 0
    // is the first value expected below.
    ProgressRecorder progress(s);
    const std::string log = captured([&] { r = s.AcqImageEx(out, 1000, 6, 2); });
    EXPECT_EQ(progress.finish(s), (std::vector<int>{0, 6, 7, 8, 9, 11}));
    EXPECT_EQ(r, 0) << log;
    // The end sign is 1 after a run that delivered an image and 2 after one that was stopped or
    // failed.
    EXPECT_EQ(s.GetEndSign(), 1);
    ASSERT_NE(out.data, nullptr);
    EXPECT_EQ(out.cols, 1300u);
    EXPECT_EQ(out.rows, 1800u);
    // The order of the fragments is part of the check: calibration files are loaded first, then
    // delay, trigger mode and threshold are set, then the detector is armed, and gain correction
    // comes before pixel correction.
    EXPECT_EQ(missingInOrder(log, {
        "//////////////////start//////////////////////\n", "SensorSize:2\n",
        "Success to load GainFile!\n", "Success to load defectFile\n",
        "Old Delaytime is:", "Set Delaytime result:", "New Delaytime is:1000\n\n",
        "Old Triggermode is:", "Set TriggerMode result:", "New Triggermode is:6\n\n",
        "Old TriggerThreshold is:", "Set TriggerThreshold result:", "New TriggerThreshold is:2\n\n",
        "Write User RAM Result:", "\n\n",
        "Waiting for acquiring an image!\r\n", "Acquiring image...\n",
        "enter Evt_Image\n", "Set s_hNextStep\n", "Get an image!\n",
        "Success to do GainCorrection\n", "Success to do PixelCorrection!\n",
        "//////////////////end//////////////////////\n"}), "") << log;
    EXPECT_EQ(log.find("Stop operation!"), std::string::npos);

    // Not reset: refused at once, nothing else printed, the counters stay.
    imgmat second;
    // The end sign is still 1 and the progress 11 from the first run, which is what the guard
    // refuses.
    const std::string refused = captured([&] { r = s.AcqImageEx(second, 1000, 6, 2); });
    EXPECT_EQ(r, -1);
    EXPECT_EQ(refused, "//////////////////start//////////////////////\nSensorSize:2\n"
                       "Please reset endSign and progress!\n");
    EXPECT_EQ(second.data, nullptr);
    EXPECT_EQ(s.GetProgressBar(), 11);
    EXPECT_EQ(s.GetEndSign(), 1);

    // Reset: the next acquisition runs again, with settings that need no change.
    s.SetEndSign(0);
    s.SetProgressBar(0);
    // The detector still holds 1000, 6 and 2 from the first run. Each setter compares before it
    // writes, so the log now shows three skipped changes.
    const std::string again = captured([&] { r = s.AcqImageEx(second, 1000, 6, 2); });
    EXPECT_EQ(r, 0) << again;
    EXPECT_EQ(missingInOrder(again, {"There is no need to change DelayTime!\n",
                                     "There is no need to change Triggermode!\n",
                                     "There is no need to change TriggerThreshold!\n"}), "") << again;
    EXPECT_EQ(second.cols, 1300u);
    s.Deinit();
    // After Deinit the session has no detector instance. The state query copes with that: it
    // prints a line and answers with the unknown state.
    EXPECT_EQ(captured([&] { EXPECT_EQ(s.GetDectectorState(), Enm_Online_Unknown); }),
              "m_pDetInstance is nullptr\n");
}

// The wait for the exposure has no time limit: a detector that is armed and never exposes
// keeps it waiting until the operator stops.
class StopWhileWaiting : public testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(StopWhileWaiting, EndsTheWaitWithoutAnImage)
{
    VirtualSensor sensor;
    ASSERT_TRUE(sensor.ready());
    sensor.set("Faults", GetParam().first, GetParam().second);
    Probe s(sensor.path().c_str());
    connect(s);

    // AcqImageEx blocks its caller, so the stop has to come from a second thread. Progress 6 marks
    // the wait for the exposure, and the further 50 ms let the session settle in that wait before
    // StopAcq is called.
    std::thread stopper([&] {
        while (s.GetProgressBar() != 6)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s.StopAcq();
    });
    imgmat out;
    int r = 99;
    const std::string log = captured([&] { r = s.AcqImageEx(out, 1000, 6, 2); });
    stopper.join();
    // A stop during the wait gives -9, whereas a stop requested before the start gives 0. Progress
    // stays at 6, the step at which the run was cut off.
    EXPECT_EQ(r, -9);
    EXPECT_EQ(s.GetEndSign(), 2);
    EXPECT_EQ(s.GetProgressBar(), 6);
    EXPECT_TRUE(s.GetUserStop());
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(missingInOrder(log, {"Waiting for acquiring an image!\r\n", "Stop waitting!\n",
                                   "Stop operation! \r\n",
                                   "//////////////////end//////////////////////\n"}), "") << log;
}

INSTANTIATE_TEST_SUITE_P(Detectors, StopWhileWaiting, testing::Values(
    std::make_pair("Never_Expose", "1"), std::make_pair("Auto_Shot_Ms", "0")),
    [](const testing::TestParamInfo<std::pair<const char*, const char*>>& row) {
        // GoogleTest asks for parameter names without underscores. remove moves the kept
        // characters forward and erase cuts off the rest, so Never_Expose becomes NeverExpose.
        std::string name = row.param.first;
        name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
        return name;
    });

// The detector fails while the session waits for it: the wait ends with -8 within the bound of
// the detector's answer (3 s), not when the operator gives up; and once the fault is gone the
// next acquisition of the same session delivers, reconnecting first when the detector dropped.
struct GiveUpCase {
    const char* name;
    // Key and value go into the Faults section. The test later sets the same key to 0 to clear the
    // fault, so a row needs a key for which 0 means off.
    const char* key;
    const char* value;
    const char* line;  // what the log says about it
    // GoogleTest finds this function through the argument's type and prints the row's name instead
    // of its raw bytes.
    friend void PrintTo(const GiveUpCase& c, std::ostream* os) { *os << c.name; }
};

class DetectorFailsWhileWaiting : public testing::TestWithParam<GiveUpCase> {};

TEST_P(DetectorFailsWhileWaiting, EndsTheWaitWithAnErrorAndTheNextAcquisitionWorks)
{
    const GiveUpCase& c = GetParam();
    VirtualSensor sensor;
    ASSERT_TRUE(sensor.ready());
    sensor.set("Timing", "Auto_Shot_Ms", "0");  // the operator has not fired: only the fault ends it
    sensor.set("Faults", c.key, c.value);
    Probe s(sensor.path().c_str());
    connect(s);
    imgmat out;
    int r = 99;
    // A steady clock is used because a change of the system time during the wait must not distort
    // the measured span.
    const auto start = Clock::now();
    const std::string log = captured([&] { r = s.AcqImageEx(out, 1000, 6, 2); });
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_EQ(r, -8) << log;
    // An unanswered start takes the full 3000 ms before the session gives up, so 6000 leaves about
    // 3 s for the rest of the run on a slow machine.
    EXPECT_LT(waited.count(), 6000);
    EXPECT_EQ(s.GetEndSign(), 2);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(missingInOrder(log, {"Waiting for acquiring an image!\r\n", c.line,
                                   "Detector has an Error when getting an image!\n",
                                   "//////////////////end//////////////////////\n"}), "") << log;

    // Both settings are needed for the retry: the fault goes away, and the exposure now arrives by
    // itself instead of never.
    sensor.set("Faults", c.key, "0");
    sensor.set("Timing", "Auto_Shot_Ms", "150");
    // A detector that dropped offline has to be connected again, but not initialised again: the
    // session keeps its instance through the failure.
    if (s.GetDectectorState() != Enm_Online_Online)
        captured([&] { ASSERT_EQ(s.Connect(), 0); });
    // The failed run left the end sign at 2, so without these resets the next call would be
    // refused.
    s.ResetUserStop();
    s.SetEndSign(0);
    s.SetProgressBar(0);
    // The same image object is passed again. The failed run left it without data, so any data
    // found below comes from this run.
    const std::string again = captured([&] { r = s.AcqImageEx(out, 1000, 6, 2); });
    EXPECT_EQ(r, 0) << again;
    ASSERT_NE(out.data, nullptr);
    EXPECT_EQ(out.cols, 1000u);
}

// The rows reach -8 by different ways: in the first the detector itself reports an error, in the
// second nothing arrives at all and the session's own 3000 ms limit ends the wait.
INSTANTIATE_TEST_SUITE_P(Faults, DetectorFailsWhileWaiting, testing::Values(
    GiveUpCase{"DropsOfflineWhileArmed", "Drop_Offline_Ms", "200", "Detector reports an error: "},
    GiveUpCase{"ArmingNeverAnswered", "Hang_Command", "1002",
               "Detector did not answer the start of the acquisition within 3000 ms!\n"}),
    [](const testing::TestParamInfo<GiveUpCase>& row) { return std::string(row.param.name); });

TEST(Session, StartRefusedByTheDetectorEndsAtOnce)
{
    VirtualSensor sensor;
    ASSERT_TRUE(sensor.ready());
    Probe s(sensor.path().c_str());
    connect(s);
    s.Disconnect();  // the detector is offline: it refuses to arm (7)
    imgmat out;
    int r = 99;
    // The refusal gives the same -8 as a failure during the wait, so only the log line tells a
    // caller that the detector was never armed.
    const std::string log = captured([&] { r = s.AcqImageEx(out, 1000, 6, 2); });
    EXPECT_EQ(r, -8) << log;
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(missingInOrder(log, {"Detector refused to start the acquisition: ",
                                   "Detector has an Error when getting an image!\n"}), "") << log;
}

TEST(Session, StopBeforeTheStartReturnsNoImageAndNoError)
{
    VirtualSensor sensor;
    ASSERT_TRUE(sensor.ready());
    Probe s(sensor.path().c_str());
    connect(s);
    // The stop must come after connect, which clears any earlier stop request.
    s.StopAcq();
    imgmat out;
    int r = 99;
    const std::string log = captured([&] { r = s.AcqImageEx(out, 1000, 6, 2); });
    // Code 0 does not promise an image. A caller has to look at the data pointer as well, which is
    // null here.
    EXPECT_EQ(r, 0);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(s.GetEndSign(), 2);
    // The stop request is noticed before the calibration is loaded, so the gain file is not even
    // opened successfully.
    EXPECT_EQ(log.find("Success to load GainFile!"), std::string::npos) << log;
    EXPECT_EQ(missingInOrder(log, {"Stop operation! \r\n", "//////////////////end"}), "") << log;
}

struct MissingCalibrationCase {
    const char* name;
    std::vector<const char*> remove;   // files below Correct/Default
    std::vector<std::string> lines;    // printed in this order
    // This field and the next have defaults, so a row that only removes files can leave them out.
    std::int64_t gainBytes = -1;       // Gain.gn cut to this size (-1: as made)
    bool otherSensor = false;          // Gain.gn replaced by one for the large sensor
    friend void PrintTo(const MissingCalibrationCase& c, std::ostream* os) { *os << c.name; }
};

class MissingCalibration : public testing::TestWithParam<MissingCalibrationCase> {};

TEST_P(MissingCalibration, FailsBeforeTheExposure)
{
    const MissingCalibrationCase& c = GetParam();
    VirtualSensor sensor;
    ASSERT_TRUE(sensor.ready());
    // The files are damaged before the session exists, so it cannot have read the intact ones.
    for (const char* f : c.remove)
        fs::remove(sensor.calibration() / f);
    // 0 is a valid size and would empty the file; only a negative number leaves it alone.
    if (c.gainBytes >= 0)
        fs::resize_file(sensor.calibration() / "Gain.gn", std::uintmax_t(c.gainBytes));
    // One frame of 1300 x 1800 pixels, each with the value 4000. The file is well formed, but its
    // frame has the wrong size for the default sensor, which delivers 1000 x 1500.
    if (c.otherSensor)
        writeBytes(sensor.calibration() / "Gain.gn", gainFile(1300, 1800, 1, [](int, std::uint64_t) { return 4000; }));
    Probe s(sensor.path().c_str());
    connect(s);
    imgmat out;
    int r = 99;
    const std::string log = captured([&] { r = s.AcqImageEx(out, 1000, 6, 2); });
    EXPECT_EQ(r, -3);
    EXPECT_EQ(s.GetEndSign(), 2);
    // Progress is still 0, whereas a run stopped in the wait shows 6: the calibration is checked
    // before the first step is reported.
    EXPECT_EQ(s.GetProgressBar(), 0);
    EXPECT_EQ(missingInOrder(log, c.lines), "") << log;
    // The detector must not be armed, since an exposure would be wasted on an image that cannot be
    // corrected.
    EXPECT_EQ(log.find("Waiting for acquiring"), std::string::npos) << log;
}

// The sizes follow from a header of 1040 bytes and 2 bytes per pixel. One frame of 1000 x 1500
// needs 3001040 bytes, so 1040 and 2000000 are too short. One frame of the large sensor gives 1300
// * 1800 * 2 + 1040 = 4681040, which is long enough for a small frame and yet refused. The gain
// file is tried first, so a bad one is reported before the defect file is mentioned.
INSTANTIATE_TEST_SUITE_P(Files, MissingCalibration, testing::Values(
    MissingCalibrationCase{"Nothing", {"Gain.gn", "Defect.dft"},
                           {"No Gain CaliFile!\n", "No CaliFile!\n"}},
    MissingCalibrationCase{"NoDefectFile", {"Defect.dft"},
                           {"Success to load GainFile!\n", "No defectFile!\n", "No CaliFile!\n"}},
    // A gain file that does not hold its frames at this sensor's size would give a black or
    // distorted image reported as success: refused as missing calibration.
    MissingCalibrationCase{"GainHeaderOnly", {}, {"holds 1040 bytes", "No Gain CaliFile!\n", "No CaliFile!\n"}, 1040},
    MissingCalibrationCase{"GainCutShort", {}, {"holds 2000000 bytes", "No Gain CaliFile!\n", "No CaliFile!\n"},
                           2000000},
    MissingCalibrationCase{"GainOfTheOtherSensor", {}, {"holds 4681040 bytes", "No Gain CaliFile!\n", "No CaliFile!\n"},
                           -1, true}),
    [](const testing::TestParamInfo<MissingCalibrationCase>& row) { return std::string(row.param.name); });

// The detector refuses a setting or never completes a command: the code says which, and the
// image is delivered and corrected nevertheless.
struct FaultCase {
    const char* name;
    const char* section;
    const char* key;
    const char* value;
    int mode;        // trigger mode asked for (the detector starts in mode 6)
    // The code AcqImageEx returns along with the image.
    int expected;
    friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class DetectorFault : public testing::TestWithParam<FaultCase> {};

TEST_P(DetectorFault, ReportedWithTheImage)
{
    const FaultCase& c = GetParam();
    VirtualSensor sensor;
    ASSERT_TRUE(sensor.ready());
    sensor.set(c.section, c.key, c.value);
    Probe s(sensor.path().c_str());
    connect(s);
    imgmat out;
    int r = 99;
    // Delay 1234 and threshold 4 have to differ from what the detector holds. A setter skips the
    // write when the value is already there, and then there would be no refusal to report.
    const std::string log = captured([&] { r = s.AcqImageEx(out, 1234, c.mode, 4); });
    EXPECT_EQ(r, c.expected) << log;
    // End sign and progress are those of a run without faults. Only the returned code shows that
    // something was not carried out.
    EXPECT_EQ(s.GetEndSign(), 1);
    EXPECT_EQ(s.GetProgressBar(), 11);
    ASSERT_NE(out.data, nullptr);
    EXPECT_EQ(out.cols, 1000u);
    EXPECT_NE(log.find("Success to do PixelCorrection!\n"), std::string::npos) << log;
}

// Each refused setting has its own code: -4 for the delay, -5 for the trigger mode, -6 for the
// threshold. The two commands that never complete share -7. The mode row asks for 7 because the
// detector starts in 6 and a request for 6 would write nothing.
INSTANTIATE_TEST_SUITE_P(Faults, DetectorFault, testing::Values(
    FaultCase{"DelayRejected", "Faults", "Reject_Attribute", "2510", 6, -4},
    FaultCase{"ModeRejected", "Faults", "Reject_Attribute", "2506", 7, -5},
    FaultCase{"ThresholdRejected", "Faults", "Reject_Attribute", "2564", 6, -6},
    FaultCase{"UserMemoryNeverCompletes", "Faults", "Hang_Command", "2031", 6, -7},
    FaultCase{"CorrectionOptionNeverCompletes", "Faults", "Hang_Command", "6", 6, -7}),
    [](const testing::TestParamInfo<FaultCase>& row) { return std::string(row.param.name); });

TEST(Session, TriggerModeOtherThanSixOrSevenIsRefused)
{
    VirtualSensor sensor;
    ASSERT_TRUE(sensor.ready());
    Probe s(sensor.path().c_str());
    connect(s);
    // The return value is 0 although nothing was set, so a caller learns of the refusal only from
    // the printed line.
    EXPECT_EQ(captured([&] { EXPECT_EQ(s.SetTriggerMode(5), 0); }),
              "triggermode must b type 6 and 7\n\n");
    // The detector was not touched: it still holds mode 6.
    const std::string log = captured([&] { EXPECT_EQ(s.SetTriggerMode(6), 0); });
    EXPECT_EQ(missingInOrder(log, {"Old Triggermode is:6\n", "There is no need to change Triggermode!\n",
                                   "New Triggermode is:6\n\n"}), "") << log;
    // A negative delay counts as 0.
    captured([&] { EXPECT_EQ(s.SetDelayTime(-5), 0); });
    // The second call asks for 0 and finds it already set, which proves that -5 was stored as 0.
    EXPECT_NE(captured([&] { s.SetDelayTime(0); }).find("There is no need to change DelayTime!"),
              std::string::npos);
}

TEST(Session, UnknownSensorWidthFailsTheConnection)
{
    VirtualSensor sensor;
    ASSERT_TRUE(sensor.ready());
    sensor.set("Faults", "Report_Width", "1200");
    // The connect helper is not used here, because it asserts that the connection succeeds.
    Probe s(sensor.path().c_str());
    captured([&] { ASSERT_EQ(s.Initialize(), 0); });
    int r = 0;
    const std::string log = captured([&] { r = s.Connect(); });
    // 1200 is neither of the two widths used here, 1000 and 1300, so the size becomes -1 and the
    // connection fails with -101.
    EXPECT_EQ(r, -101);
    EXPECT_EQ(s.GetSensorSize(), -1);
    EXPECT_EQ(missingInOrder(log, {"SensroSize:-1\n", "Error   \n"}), "") << log;
    imgmat out;
    s.ResetUserStop();
    // The guard for a run that was not reset also returns -1, so the printed line is needed to
    // tell which guard answered.
    EXPECT_EQ(captured([&] { EXPECT_EQ(s.AcqImageEx(out, 1000, 6, 2), -1); }).find("Sensor Size is not right!\n") !=
                  std::string::npos,
              true);
}

TEST(Session, ConnectionRefusedOrNeverAnswered)
{
    {
        // The inner block ends the first session and its sensor before the second pair is made.
        VirtualSensor sensor;
        ASSERT_TRUE(sensor.ready());
        sensor.set("Faults", "Refuse_Connect", "34");
        Probe s(sensor.path().c_str());
        captured([&] { ASSERT_EQ(s.Initialize(), 0); });
        // The detector's own code 34 is passed through unchanged, and the sensor size is not
        // printed after a refusal.
        EXPECT_EQ(captured([&] { EXPECT_EQ(s.Connect(), 34); }).find("SensroSize"), std::string::npos);
    }
    VirtualSensor sensor;
    ASSERT_TRUE(sensor.ready());
    sensor.set("Faults", "Hang_Command", "2");
    Probe s(sensor.path().c_str());
    captured([&] { ASSERT_EQ(s.Initialize(), 0); });
    const auto start = Clock::now();
    int r = 0;
    captured([&] { r = s.Connect(); });
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_EQ(r, 22);
    // The lower bound shows that the session really waited out its limit rather than being refused
    // early. It also means that this test takes at least 10 s.
    EXPECT_GE(waited.count(), 10000);
    EXPECT_LT(waited.count(), 15000) << "the connect wait is bounded by its 10 s time-out";
}

struct InitCase {
    const char* name;
    const char* config;  // content of config.ini, or null to remove it
    int expected;
    friend void PrintTo(const InitCase& c, std::ostream* os) { *os << c.name; }
};

class InitializeFailure : public testing::TestWithParam<InitCase> {};

TEST_P(InitializeFailure, ReportsTheCodeAndCanBeRetried)
{
    const InitCase& c = GetParam();
    VirtualSensor sensor;
    ASSERT_TRUE(sensor.ready());
    const fs::path config = fs::path(sensor.path()) / "config.ini";
    std::string good;
    {
        // Read in binary so that it can be put back byte for byte. The block closes the stream
        // before the file is replaced or removed; Windows does not normally delete a file that is
        // open.
        std::ifstream in(config, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The temporary stream closes at the end of its statement, so the new content is on disk
    // before Initialize reads it.
    if (c.config)
        std::ofstream(config, std::ios::binary | std::ios::trunc) << c.config;
    else
        fs::remove(config);

    Probe s(sensor.path().c_str());
    int r = 0;
    const std::string log = captured([&] { r = s.Initialize(); });
    EXPECT_EQ(r, c.expected);
    // The library itself loads in each row; it is the creation of the instance that fails.
    EXPECT_EQ(missingInOrder(log, {"Load libray\t\t\t[Yes]\n", "Create instance\t\t\t[No] - error:"}), "") << log;
    // The binding stays until Deinit; without an instance the detector cannot connect.
    captured([&] { EXPECT_NE(s.Connect(), 0); });
    // Deinit releases the binding left by the failed attempt, so that the same session object can
    // start afresh with the restored file.
    s.Deinit();

    std::ofstream(config, std::ios::binary | std::ios::trunc) << good;
    captured([&] { EXPECT_EQ(s.Initialize(), 0); });
    captured([&] { EXPECT_EQ(s.Connect(), 0); });
}

// A missing file has its own code, 13. A file that is there but does not lead to a usable product
// gives 23.
INSTANTIATE_TEST_SUITE_P(Configs, InitializeFailure, testing::Values(
    InitCase{"Missing", nullptr, 13},
    InitCase{"Garbage", "\x01\xff\xfe garbage [[[ = = \n\x00\x7f", 23},
    InitCase{"UnknownProduct", "[System]\nCfg_ProductNo=150\n", 23},
    InitCase{"Empty", "", 23}),
    [](const testing::TestParamInfo<InitCase>& row) { return std::string(row.param.name); });

TEST(Session, TwoSessionsReceiveOnlyTheirOwnImages)
{
    // The sensors differ in size and serial number, so an image or event that reached the wrong
    // session would show in the checks below.
    VirtualSensor small(1, 1, "KXS-1"), large(2, 4, "KXL-2");
    ASSERT_TRUE(small.ready());
    ASSERT_TRUE(large.ready());
    Probe a(small.path().c_str()), b(large.path().c_str());
    connect(a);
    connect(b);
    EXPECT_EQ(a.GetSensorSize(), 1);
    EXPECT_EQ(b.GetSensorSize(), 2);
    imgmat outA, outB;
    int ra = 99, rb = 99;
    captured([&] {
        // Both acquisitions run at once, so one session is waiting while events for the other may
        // arrive. The joins come before the results are read, which makes that reading free of a
        // race.
        std::thread ta([&] { ra = a.AcqImageEx(outA, 1000, 6, 2); });
        std::thread tb([&] { rb = b.AcqImageEx(outB, 1000, 6, 2); });
        ta.join();
        tb.join();
    });
    EXPECT_EQ(ra, 0);
    EXPECT_EQ(rb, 0);
    EXPECT_EQ(outA.cols, 1000u);
    EXPECT_EQ(outA.rows, 1500u);
    EXPECT_EQ(outB.cols, 1300u);
    EXPECT_EQ(outB.rows, 1800u);
    EXPECT_EQ(a.GetDectectorSerialNum(), "KXS-1");
    EXPECT_EQ(b.GetDectectorSerialNum(), "KXL-2");
}

TEST(Session, WrongSizeImageIsDeliveredUncorrected)
{
    VirtualSensor sensor(2, 1);
    ASSERT_TRUE(sensor.ready());
    sensor.set("Faults", "Image_Width", "1000");
    sensor.set("Faults", "Image_Height", "1500");
    Probe s(sensor.path().c_str());
    connect(s);
    imgmat out;
    int r = 99;
    const std::string log = captured([&] { r = s.AcqImageEx(out, 1000, 6, 2); });
    // The code is 0 although neither correction was done. The sensor's own size is 1300 x 1800, so
    // the calibration does not fit a 1000 x 1500 frame, and the log is what reports it.
    EXPECT_EQ(r, 0);
    EXPECT_EQ(out.cols, 1000u);
    EXPECT_EQ(out.rows, 1500u);
    EXPECT_EQ(missingInOrder(log, {"Fail to do GainCorrection!\n", "Fail to do PixelCorrection!\n"}), "") << log;
}

TEST(Session, CopyHasNoDetectorAndLeavesTheOriginalWorking)
{
    VirtualSensor sensor;
    ASSERT_TRUE(sensor.ready());
    Probe s(sensor.path().c_str());
    connect(s);
    {
        // The copy takes over the sensor size but no detector instance, hence size 1 together with
        // the unknown state. It is destroyed at the end of the block, before the original
        // acquires, so its destructor must not release the original's detector.
        Probe copy(s);
        EXPECT_EQ(copy.GetSensorSize(), 1);
        EXPECT_EQ(captured([&] { EXPECT_EQ(copy.GetDectectorState(), Enm_Online_Unknown); }),
                  "m_pDetInstance is nullptr\n");
        imgmat out;
        EXPECT_EQ(captured([&] { EXPECT_EQ(copy.AcqImageEx(out, 1000, 6, 2), -2); }).find("Please Connect firmWare!\n") !=
                      std::string::npos,
                  true);
        EXPECT_EQ(copy.UpdateFirmWare("fw.bin"), -1);
        copy.RegisterMember();
    }
    // The copy has registered itself in the meantime. The original registers again and must then
    // receive its own image.
    s.RegisterMember();
    imgmat out;
    int r = 99;
    captured([&] { r = s.AcqImageEx(out, 1000, 6, 2); });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(out.cols, 1000u);
}

TEST(Session, FirmwareUpdateAcceptedOrRefused)
{
    VirtualSensor sensor;
    ASSERT_TRUE(sensor.ready());
    const fs::path firmware = fs::path(sensor.path()) / "fw.bin";
    writeBytes(firmware, {1, 2, 3, 4});
    Probe s(sensor.path().c_str());
    // Called before Initialize, so there is nothing yet that could carry out the update.
    EXPECT_EQ(s.UpdateFirmWare(firmware.string().c_str()), -1) << "no SDK loaded";
    connect(s);
    EXPECT_EQ(s.UpdateFirmWare(nullptr), -1);
    // The temporary string lives until the end of the full expression, so its pointer stays valid
    // during the call. A null path, a missing file and a session without the SDK all give the same
    // -1.
    captured([&] { EXPECT_EQ(s.UpdateFirmWare((firmware.string() + ".missing").c_str()), -1); });
    captured([&] { EXPECT_EQ(s.UpdateFirmWare(firmware.string().c_str()), 0); });
}

} // namespace
