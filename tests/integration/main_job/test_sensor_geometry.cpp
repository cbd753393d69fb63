// The geometry an application negotiates through our DSM: with a sensor it describes the
// sensor (its active area of 20 µm pixels, 1270 dpi, the whole area as the only frame) and
// refuses what the sensor cannot do instead of accepting and ignoring it; with the test chart it
// stays a letter-sized document scanner. The settings blob of one mode loads in the other.

#include "tests/integration/main_job/sensor_job.h"
#include "twain/fix32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using sensorjob::SensorJob;
using twaintest::TwainApp;

// What a capability answers to MSG_GET: its items as numbers (frames as four), the current one.
struct Values {
    TW_UINT16 rc = TWRC_FAILURE;
    TW_UINT16 conType = 0;
    std::vector<double> items;
    // An index into items, not a value. It stays 0 for a single value, so items.at(current) works
    // for both container types.
    TW_UINT32 current = 0;
};

double fix32At(const unsigned char* p)
{
    TW_FIX32 f;
    // Container items sit at offsets such as 2 and 14, which are not aligned for every type, so
    // the value is copied instead of read through a cast pointer.
    std::memcpy(&f, p, sizeof f);
    return fix32ToDouble(f);
}

// Understands TWON_ONEVALUE and TWON_ENUMERATION. Any other container leaves items empty, and a
// later items.at() then throws, which GoogleTest reports as a failure.
Values get(TwainApp& app, TW_UINT16 cap, TW_UINT16 msg = MSG_GET)
{
    TW_CAPABILITY c{cap, TWON_DONTCARE16, nullptr};
    Values v;
    v.rc = app.ds(DG_CONTROL, DAT_CAPABILITY, msg, &c);
    // Without a container there is nothing to unlock or free, and only the return code is
    // meaningful.
    if (!c.hContainer)
        return v;
    v.conType = c.ConType;
    const auto* p = static_cast<const unsigned char*>(app.memory.DSM_MemLock(c.hContainer));
    TW_UINT16 type = 0;
    // Both container types handled here begin with the two-byte item type, so it can be read
    // before the container type is considered.
    std::memcpy(&type, p, 2);
    // Appends one item, which is four numbers for a frame. Types other than frames and TW_FIX32
    // are read as their low 16 bits, low byte first.
    auto item = [&](const unsigned char* at) {
        if (type == TWTY_FRAME)
            for (int k = 0; k < 4; ++k)
                v.items.push_back(fix32At(at + 4 * k));
        else if (type == TWTY_FIX32)
            v.items.push_back(fix32At(at));
        else
            v.items.push_back(at[0] | at[1] << 8);
    };
    // The distance between two items of an enumeration: 16 bytes for a frame of four TW_FIX32, 2
    // for TWTY_UINT16, otherwise 4.
    const std::size_t size = type == TWTY_FRAME ? 16 : type == TWTY_UINT16 ? 2 : 4;
    if (c.ConType == TWON_ONEVALUE) {
        // The structures are packed to two bytes, so the value follows the item type directly.
        item(p + 2);
    } else if (c.ConType == TWON_ENUMERATION) {
        TW_UINT32 n = 0;
        // The count is at offset 2, the current index at 6, the default index at 10 and the items
        // from 14. The third 16-bit item is therefore at 14 + 2 * 2 = 18.
        std::memcpy(&n, p + 2, 4);
        std::memcpy(&v.current, p + 6, 4);
        for (TW_UINT32 i = 0; i < n; ++i)
            item(p + 14 + i * size);
    }
    // The source allocated the container for the answer, but the application has to free it. By
    // now the items have been copied into v.
    app.memory.DSM_MemUnlock(c.hContainer);
    app.memory.DSM_MemFree(c.hContainer);
    return v;
}

TW_FRAME twainFrame(const std::vector<double>& f)
{
    // The order is left, top, right, bottom, as in frameValues, and f must hold four numbers.
    return TW_FRAME{doubleToFix32(f[0]), doubleToFix32(f[1]), doubleToFix32(f[2]), doubleToFix32(f[3])};
}

std::vector<double> frameValues(const TW_FRAME& f)
{
    return {fix32ToDouble(f.Left), fix32ToDouble(f.Top), fix32ToDouble(f.Right), fix32ToDouble(f.Bottom)};
}

TW_UINT16 setFrame(TwainApp& app, const std::vector<double>& frame)
{
    // The plain TW_ONEVALUE has room for 32 bits only, while a frame takes 16 bytes, hence the
    // special container type.
    TW_CAPABILITY c{ICAP_FRAMES, TWON_ONEVALUE, app.memory.DSM_MemAllocate(sizeof(TW_ONEVALUE_FRAME))};
    auto* one = static_cast<TW_ONEVALUE_FRAME*>(app.memory.DSM_MemLock(c.hContainer));
    one->ItemType = TWTY_FRAME;
    one->Item = twainFrame(frame);
    app.memory.DSM_MemUnlock(c.hContainer);
    // The result is returned unchecked because tests use this for accepted and refused frames
    // alike. The application keeps the container on MSG_SET and frees it in either case.
    const TW_UINT16 rc = app.ds(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
    app.memory.DSM_MemFree(c.hContainer);
    return rc;
}

std::vector<double> layoutFrame(TwainApp& app, TW_UINT16 msg = MSG_GET)
{
    TW_IMAGELAYOUT layout{};
    // With MSG_RESET the source restores its default layout and returns it in the same structure,
    // so both messages can be read alike.
    EXPECT_EQ(app.ds(DG_IMAGE, DAT_IMAGELAYOUT, msg, &layout), TWRC_SUCCESS);
    return frameValues(layout.Frame);
}

TW_UINT32 fix32Item(double v) { return fix32ToItem(doubleToFix32(v)); }

void expectFrame(const std::vector<double>& actual, const std::vector<double>& expected, const char* what)
{
    // The size is asserted first because the loop indexes four edges. On a mismatch only this
    // helper returns; the calling test goes on.
    ASSERT_EQ(actual.size(), 4u) << what;
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(actual[std::size_t(k)], expected[std::size_t(k)], 1.0 / 65536) << what << " edge " << k;
}

// A source through the DSM with a virtual sensor of that size registered, or (size 0) with no
// sensor at all: the test chart.
class Device {
public:
    // A constructor cannot use ASSERT, so the outcome is kept in opened_ and each test asserts
    // opened() before it uses the application.
    explicit Device(int size)
    {
        if (size > 0) {
            job_ = std::make_unique<SensorJob>(size);
            // Borrowed from the job, which owns the application in this mode; without a sensor
            // own_ owns it.
            app_ = &job_->app;
            opened_ = job_->open();
        } else {
            // The data folder is created before the application that is to run with it.
            data_ = std::make_unique<testsupport::SourceDataFolder>(false);
            own_ = std::make_unique<TwainApp>();
            app_ = own_.get();
            // The steps run in order and stop at the first failure, so the source is opened only
            // through an open DSM.
            opened_ = own_->loaded() && own_->openDsm() == TWRC_SUCCESS &&
                      own_->openSource("Tavrendel Kestrix Sensor") == TWRC_SUCCESS;
        }
    }
    ~Device()
    {
        // The source is closed before the DSM. A device that did not open completely is not closed
        // here.
        if (opened_) {
            app_->closeSource();
            app_->closeDsm();
        }
    }
    bool opened() const { return opened_; }
    TwainApp& app() { return *app_; }
    // Null for the test chart, so only tests with a sensor may dereference it.
    SensorJob* job() { return job_.get(); }

private:
    // Members are destroyed in reverse order, so own_ goes before the data folder it was created
    // after.
    std::unique_ptr<testsupport::SourceDataFolder> data_;
    std::unique_ptr<SensorJob> job_;
    std::unique_ptr<TwainApp> own_;
    TwainApp* app_ = nullptr;
    bool opened_ = false;
};

struct GeometryCase {
    const char* name;
    int size;                     // 0: no sensor, the test chart
    // Compared at full precision (26 / 25.4 = 1.0236), unlike the frame, which is rounded to
    // thousandths.
    double width, height;         // ICAP_PHYSICALWIDTH / HEIGHT, inches
    double nativeDpi;
    std::vector<double> offered;  // ICAP_XRESOLUTION's items
    double currentDpi;
    std::vector<double> frame;    // the only (sensor) or default (chart) frame, inches
    std::vector<double> sizes;    // ICAP_SUPPORTEDSIZES
    friend void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }
};

class Geometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(Geometry, CapabilitiesAndLayoutDescribeTheDevice)
{
    const GeometryCase& c = GetParam();
    Device device(c.size);
    ASSERT_TRUE(device.opened());
    TwainApp& app = device.app();

    EXPECT_NEAR(get(app, ICAP_PHYSICALWIDTH).items.at(0), c.width, 1e-4);
    EXPECT_NEAR(get(app, ICAP_PHYSICALHEIGHT).items.at(0), c.height, 1e-4);
    for (TW_UINT16 cap : {ICAP_XNATIVERESOLUTION, ICAP_YNATIVERESOLUTION})
        EXPECT_EQ(get(app, cap).items, std::vector<double>{c.nativeDpi}) << cap;
    // The current resolution is looked up through its index. The chart offers eight values with
    // 200 current; a sensor offers just 1270.
    for (TW_UINT16 cap : {ICAP_XRESOLUTION, ICAP_YRESOLUTION}) {
        const Values r = get(app, cap);
        EXPECT_EQ(r.items, c.offered) << cap;
        EXPECT_EQ(r.items.at(r.current), c.currentDpi) << cap;
    }
    // MSG_GETCURRENT yields one frame, so exactly four numbers are expected. The capability and
    // the layout are two views of the same frame and must agree.
    expectFrame(get(app, ICAP_FRAMES, MSG_GETCURRENT).items, c.frame, "ICAP_FRAMES");
    expectFrame(layoutFrame(app), c.frame, "DAT_IMAGELAYOUT");
    EXPECT_EQ(get(app, ICAP_SUPPORTEDSIZES).items, c.sizes);

    if (c.size == 0)
        return;
    // The image is the whole active area, as announced.
    SensorJob& job = *device.job();
    ASSERT_TRUE(job.acquire());
    TW_IMAGEINFO info{};
    ASSERT_EQ(app.ds(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(std::uint32_t(info.ImageWidth), job.width());
    EXPECT_EQ(std::uint32_t(info.ImageLength), job.height());
    expectFrame(layoutFrame(app), c.frame, "DAT_IMAGELAYOUT in state 6");
    TW_PENDINGXFERS pending{};
    // Drops the announced image without transferring it, which brings the source back from state 6
    // to state 5, where it can be disabled.
    EXPECT_EQ(app.ds(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(app.disable(), TWRC_SUCCESS);
}

// 1300 x 1800 pixels at 1270 dpi: 1.0236 x 1.4173 inches (26 x 36 mm); 1000 x 1500: 20 x 30 mm.
// The frame is kept in thousandths of an inch: 1.024 x 1.417 and 0.787 x 1.181.
INSTANTIATE_TEST_SUITE_P(Devices, Geometry, ::testing::Values(
    GeometryCase{"LargeSensor", 2, 26 / 25.4, 36 / 25.4, 1270, {1270}, 1270, {0, 0, 1.024, 1.417}, {TWSS_NONE}},
    GeometryCase{"SmallSensor", 1, 20 / 25.4, 30 / 25.4, 1270, {1270}, 1270, {0, 0, 0.787, 1.181}, {TWSS_NONE}},
    GeometryCase{"TestChart", 0, 8.5, 14, 300, {50, 100, 150, 200, 300, 400, 500, 600}, 200, {0, 0, 8.5, 11},
                 {TWSS_NONE, TWSS_USLETTER, TWSS_USLEGAL}}),
    [](const ::testing::TestParamInfo<GeometryCase>& row) { return std::string(row.param.name); });

// Everything the sensor cannot do is refused with TWCC_BADVALUE and changes nothing; the whole
// area asked in another unit is taken as it.
TEST(SensorGeometry, RequestsTheSensorCannotMeetAreRefused)
{
    Device device(2);
    ASSERT_TRUE(device.opened());
    TwainApp& app = device.app();
    const std::vector<double> whole{0, 0, 1.024, 1.417};

    struct Refused {
        const char* why;
        std::function<TW_UINT16()> request;
    };
    // The lambdas only describe the requests; each is sent when the loop below calls it.
    const Refused refused[] = {
        {"another X resolution", [&] { return app.set(ICAP_XRESOLUTION, TWTY_FIX32, fix32Item(300)); }},
        {"another Y resolution", [&] { return app.set(ICAP_YRESOLUTION, TWTY_FIX32, fix32Item(600)); }},
        {"a paper size", [&] { return app.set(ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWSS_USLETTER); }},
        {"a smaller frame", [&] { return setFrame(app, {0, 0, 0.5, 0.5}); }},
        {"a frame inside the area", [&] { return setFrame(app, {0.2, 0.2, 1.0, 1.4}); }},
        {"a letter frame", [&] { return setFrame(app, {0, 0, 8.5, 11}); }},
        {"a smaller layout", [&] {
             TW_IMAGELAYOUT layout{};
             layout.Frame = twainFrame({0, 0, 0.5, 0.5});
             layout.DocumentNumber = layout.PageNumber = layout.FrameNumber = 0xFFFFFFFF;
             return app.ds(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout);
         }},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(r.request(), TWRC_FAILURE) << r.why;
        // Read directly after the refusal, since the queries that follow are calls of their own.
        // Those queries show that the state is unchanged, so each request starts from the same
        // settings.
        EXPECT_EQ(app.sourceCondition(), TWCC_BADVALUE) << r.why;
        EXPECT_EQ(get(app, ICAP_XRESOLUTION).items, std::vector<double>{1270}) << r.why;
        expectFrame(get(app, ICAP_FRAMES, MSG_GETCURRENT).items, whole, r.why);
    }

    // The whole area in pixels, as an application computes it from the physical size.
    ASSERT_EQ(app.set(ICAP_UNITS, TWTY_UINT16, TWUN_PIXELS), TWRC_SUCCESS);
    // 1300 / 1270 is 1.0236 and 1800 / 1270 is 1.4173, which round to the 1.024 x 1.417 of the
    // whole area.
    const TW_UINT16 rc = setFrame(app, {0, 0, 1300, 1800});
    // TWRC_CHECKSTATUS means accepted with an adjusted value, which is legitimate here because of
    // that rounding.
    EXPECT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_CHECKSTATUS) << rc;
    // Frames are reported in the current unit, so inches must be restored before the comparison.
    ASSERT_EQ(app.set(ICAP_UNITS, TWTY_UINT16, TWUN_INCHES), TWRC_SUCCESS);
    expectFrame(get(app, ICAP_FRAMES, MSG_GETCURRENT).items, whole, "whole area in pixels");
    // The sensor's own resolution is accepted, so the refusals above concern the values and not
    // the capability.
    EXPECT_EQ(app.set(ICAP_XRESOLUTION, TWTY_FIX32, fix32Item(1270)), TWRC_SUCCESS);
    expectFrame(layoutFrame(app, MSG_RESET), whole, "DAT_IMAGELAYOUT MSG_RESET");
}

// Turned a quarter, the only frame is the turned area; MSG_RESETALL turns both back.
TEST(SensorGeometry, TheFrameTurnsWithTheRotation)
{
    Device device(2);
    ASSERT_TRUE(device.opened());
    TwainApp& app = device.app();
    ASSERT_EQ(app.set(ICAP_ROTATION, TWTY_FIX32, fix32Item(90)), TWRC_SUCCESS);
    const std::vector<double> turned{0, 0, 1.417, 1.024};
    expectFrame(get(app, ICAP_FRAMES, MSG_GETCURRENT).items, turned, "turned frame");
    expectFrame(layoutFrame(app), turned, "turned layout");
    // With the sides swapped, the frame that was the only valid one before the turn no longer
    // matches the area.
    EXPECT_EQ(setFrame(app, {0, 0, 1.024, 1.417}), TWRC_FAILURE) << "the frame of the unturned picture";
    EXPECT_EQ(setFrame(app, turned), TWRC_SUCCESS);
    EXPECT_EQ(app.set(ICAP_ROTATION, TWTY_FIX32, fix32Item(45)), TWRC_FAILURE);

    TW_CAPABILITY all{CAP_SUPPORTEDCAPS, TWON_DONTCARE16, nullptr};
    ASSERT_EQ(app.ds(DG_CONTROL, DAT_CAPABILITY, MSG_RESETALL, &all), TWRC_SUCCESS);
    const Values rotation = get(app, ICAP_ROTATION);
    EXPECT_EQ(rotation.items, (std::vector<double>{0, 90, 180, 270}));
    // Index 0 is the item 0 degrees, so the quarter turn has been undone.
    EXPECT_EQ(rotation.current, 0u);
    expectFrame(get(app, ICAP_FRAMES, MSG_GETCURRENT).items, {0, 0, 1.024, 1.417}, "after MSG_RESETALL");
}

std::vector<unsigned char> saveBlob(TwainApp& app)
{
    TW_CUSTOMDSDATA data{};
    EXPECT_EQ(app.ds(DG_CONTROL, DAT_CUSTOMDSDATA, MSG_GET, &data), TWRC_SUCCESS);
    std::vector<unsigned char> blob;
    if (data.hData) {
        const auto* p = static_cast<const unsigned char*>(app.memory.DSM_MemLock(data.hData));
        // The handle may be larger than its content, so InfoLength decides how much is copied. The
        // copy is made before the handle is freed.
        blob.assign(p, p + data.InfoLength);
        app.memory.DSM_MemUnlock(data.hData);
        app.memory.DSM_MemFree(data.hData);
    }
    return blob;
}

TW_UINT16 loadBlob(TwainApp& app, const std::vector<unsigned char>& blob)
{
    TW_CUSTOMDSDATA data{};
    data.InfoLength = TW_UINT32(blob.size());
    data.hData = app.memory.DSM_MemAllocate(data.InfoLength);
    std::memcpy(app.memory.DSM_MemLock(data.hData), blob.data(), blob.size());
    app.memory.DSM_MemUnlock(data.hData);
    const TW_UINT16 rc = app.ds(DG_CONTROL, DAT_CUSTOMDSDATA, MSG_SET, &data);
    // The application allocated this handle and frees it whether or not the source accepted the
    // blob.
    app.memory.DSM_MemFree(data.hData);
    return rc;
}

// A program that stored its settings with one device restores them with the other: what both
// have (the pixel type here) is restored, the geometry stays the device's own.
TEST(SensorGeometry, SettingsBlobLoadsAcrossModes)
{
    // The blobs live outside the blocks below. Each block's end closes its device before the next
    // one is opened.
    std::vector<unsigned char> chartBlob, sensorBlob;
    {
        Device chart(0);
        ASSERT_TRUE(chart.opened());
        ASSERT_EQ(chart.app().set(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW), TWRC_SUCCESS);
        ASSERT_EQ(chart.app().set(ICAP_XRESOLUTION, TWTY_FIX32, fix32Item(300)), TWRC_SUCCESS);
        // The sensor would refuse this frame and the 300 dpi if they were requested directly, yet
        // the blob that holds them must load successfully.
        ASSERT_EQ(setFrame(chart.app(), {1, 1, 4, 4}), TWRC_SUCCESS);
        chartBlob = saveBlob(chart.app());
    }
    {
        Device sensor(1);
        ASSERT_TRUE(sensor.opened());
        TwainApp& app = sensor.app();
        EXPECT_EQ(loadBlob(app, chartBlob), TWRC_SUCCESS);
        EXPECT_EQ(get(app, ICAP_PIXELTYPE).items.at(get(app, ICAP_PIXELTYPE).current), TWPT_BW);
        EXPECT_EQ(get(app, ICAP_XRESOLUTION).items, std::vector<double>{1270});
        expectFrame(get(app, ICAP_FRAMES, MSG_GETCURRENT).items, {0, 0, 0.787, 1.181}, "sensor frame kept");
        // Makes the sensor's blob differ from the chart's, so the second half cannot pass on the
        // black-and-white setting saved earlier.
        ASSERT_EQ(app.set(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
        sensorBlob = saveBlob(app);
    }
    Device chart(0);
    ASSERT_TRUE(chart.opened());
    TwainApp& app = chart.app();
    // Set to something other than the blob's grey, so finding grey afterwards proves that loading
    // restored it.
    ASSERT_EQ(app.set(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB), TWRC_SUCCESS);
    EXPECT_EQ(loadBlob(app, sensorBlob), TWRC_SUCCESS);
    const Values pixelType = get(app, ICAP_PIXELTYPE);
    EXPECT_EQ(pixelType.items.at(pixelType.current), TWPT_GRAY);
    const Values dpi = get(app, ICAP_XRESOLUTION);
    // 200 is the resolution the chart starts with; the sensor's 1270 is not even among the values
    // it offers.
    EXPECT_EQ(dpi.items.at(dpi.current), 200) << "the chart's resolution stays";
}

} // namespace
