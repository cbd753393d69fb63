// Events reaching a session: a detector that answers twice, or sends frame records that are
// empty, of an impossible size or meant for another handle. Delivered here through the
// session's own callback, exactly as the detector's thread calls it.

#include "tests/sensor/detector/session_test_support.h"

#include "detector/sdk_binding.h"

#include <thread>

namespace {

using namespace detector_test;

class RoutingProbe : public Probe {
public:
    using Probe::Probe;
    int handle() const { return sdk ? sdk->handle() : 0; }
};

void connect(RoutingProbe& s)
{
    captured([&] { ASSERT_EQ(s.Initialize(), 0); });
    captured([&] { ASSERT_EQ(s.Connect(), 0); });
    s.ResetUserStop();
    s.SetEndSign(0);
    s.SetProgressBar(0);
}

void sendFrame(int handle, FpdImage* frame)
{
    Probe::SDKCallbackHandler(handle, FPD_EVT_IMAGE, frame ? frame->width : 0, "", 0, 0,
                              frame ? frame->height : 0, frame);
}

TEST(EventRouting, SecondFrameAfterTheAcquisitionDoesNotEndTheNextWait)
{
    VirtualSensor sensor;
    ASSERT_TRUE(sensor.ready());
    RoutingProbe s(sensor.path().c_str());
    connect(s);
    imgmat out;
    captured([&] { ASSERT_EQ(s.AcqImageEx(out, 1000, 6, 2), 0); });

    // The detector answers twice: a late duplicate of the frame and of a command completion.
    std::vector<std::uint16_t> pixels(4 * 3, 7);
    FpdImage late{4, 3, 2, pixels.data()};
    captured([&] {
        sendFrame(s.handle(), &late);
        Probe::SDKCallbackHandler(s.handle(), FPD_EVT_COMMAND_DONE, 0, "", FPD_CMD_START_ACQUISITION, 0, 0, nullptr);
    });

    // The next acquisition waits for its own frame instead of taking the late one.
    s.SetEndSign(0);
    s.SetProgressBar(0);
    imgmat next;
    captured([&] { EXPECT_EQ(s.AcqImageEx(next, 1000, 6, 2), 0); });
    EXPECT_EQ(next.cols, 1000u);
    EXPECT_EQ(next.rows, 1500u);
}

struct BadRecordCase {
    const char* name;
    int width, height;
    bool pixels;
    bool record;
    friend void PrintTo(const BadRecordCase& c, std::ostream* os) { *os << c.name; }
};

class BadFrameRecord : public testing::TestWithParam<BadRecordCase> {};

// A frame record the session cannot use ends the wait with "no image", at once.
TEST_P(BadFrameRecord, EndsTheWaitWithoutAnImage)
{
    const BadRecordCase& c = GetParam();
    VirtualSensor sensor;
    ASSERT_TRUE(sensor.ready());
    sensor.set("Faults", "Never_Expose", "1");
    RoutingProbe s(sensor.path().c_str());
    connect(s);
    std::vector<std::uint16_t> pixels(16, 1);
    FpdImage frame{c.width, c.height, 1, c.pixels ? pixels.data() : nullptr};
    std::thread detector([&] {
        while (s.GetProgressBar() != 6)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        Probe::SDKCallbackHandler(s.handle() + 1000, FPD_EVT_IMAGE, 4, "", 0, 0, 4, &frame);  // not ours
        sendFrame(s.handle(), c.record ? &frame : nullptr);
    });
    imgmat out;
    int r = 99;
    const std::string log = captured([&] { r = s.AcqImageEx(out, 1000, 6, 2); });
    detector.join();
    EXPECT_EQ(r, -10);
    EXPECT_EQ(s.GetEndSign(), 2);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(missingInOrder(log, {"enter Evt_Image\n", "Set s_hNextStep\n", "Get an image!\n",
                                   "Post Processs Failed!\n"}), "") << log;
}

INSTANTIATE_TEST_SUITE_P(Records, BadFrameRecord, testing::Values(
    BadRecordCase{"NoRecord", 4, 4, true, false},
    BadRecordCase{"NoPixels", 4, 4, false, true},
    BadRecordCase{"ZeroWidth", 0, 4, true, true},
    BadRecordCase{"NegativeHeight", 4, -4, true, true},
    BadRecordCase{"TooLargeToHold", 65536, 65536, true, true}),
    [](const testing::TestParamInfo<BadRecordCase>& row) { return std::string(row.param.name); });

TEST(EventRouting, EventsForNoSessionAreDropped)
{
    std::vector<std::uint16_t> pixels(4, 1);
    FpdImage frame{2, 2, 1, pixels.data()};
    {
        Probe gone("");
        gone.RegisterMember();
    }
    // No live session has these handles: nothing happens, nothing is printed.
    EXPECT_EQ(captured([&] {
                  sendFrame(987654, &frame);
                  Probe::SDKCallbackHandler(0, FPD_EVT_COMMAND_DONE, 0, "", FPD_CMD_CONNECT, 0, 0, nullptr);
              }),
              "");
    std::vector<CQuorvane*> none;
    EXPECT_EQ(Probe::JudgePtrByID(none, 1), nullptr);
    Probe unloaded("");
    std::vector<CQuorvane*> one{&unloaded};
    EXPECT_EQ(Probe::JudgePtrByID(one, 0), nullptr) << "a session without SDK matches no handle";
}

} // namespace
