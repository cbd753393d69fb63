// The settings window takes the operator's mouse and keyboard in a program without Qt of its
// own (every Linux TWAIN program not written in Qt): a click on "Save Raw?" ticks it, a click
// on Scan acquires; Tab moves the keyboard focus to Scan and Return presses it. The image
// arrives each time by callback, without the program ever sending DAT_EVENT. Both tests run in
// one process, so the second one also shows that a source loaded again by the DSM takes input.

#include "tests/integration/x11_input/x_operator.h"
#include "tests/support/source_data_folder.h"
#include "tests/support/twain_app.h"
#include "tests/support/virtual_sensor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

using namespace twaintest;

namespace {

constexpr int kWaitMs = 30000;

std::size_t filesIn(const std::filesystem::path& folder)
{
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        (void)entry;
        ++n;
    }
    return n;
}

class XInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(op.connected()) << "no X display";
        ASSERT_TRUE(op.hasXTest()) << "the X server has no XTEST extension";
        ASSERT_TRUE(sensor.ready()) << sensor.initOutput();
        data = std::make_unique<testsupport::SourceDataFolder>(true, sensor.path());
        useBuiltDataSource();
        app = std::make_unique<TwainApp>();
        app->events = false; // a Linux program: it waits for the callback and nothing else
        ASSERT_TRUE(app->loaded());
        ASSERT_EQ(app->openDsm(), TWRC_SUCCESS);
        ASSERT_EQ(app->openSource("Tavrendel Kestrix Sensor"), TWRC_SUCCESS);
        ASSERT_EQ(app->registerCallback(), TWRC_SUCCESS);
        ASSERT_EQ(app->enable(true), TWRC_SUCCESS);
        window = op.waitForWindow("Tavrendel Kestrix", kWaitMs);
        ASSERT_NE(window, 0u) << "the settings window never appeared";
        // Drawn when its bottom row of buttons (Scan, Cancel, About) and its four check boxes
        // can be seen.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        do {
            picture = op.grab(window);
            buttons = xop::bottomButtons(picture);
            boxes = xop::checkBoxes(picture);
            if (buttons.size() == 3 && boxes.size() == 4)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < deadline);
        if (buttons.size() != 3 || boxes.size() != 4)
            picture.save(testing::TempDir() + "/settings-window.ppm");
        ASSERT_EQ(buttons.size(), 3u) << "push buttons of the bottom row (picture in " << testing::TempDir() << ")";
        ASSERT_EQ(boxes.size(), 4u) << "check boxes (picture in " << testing::TempDir() << ")";
    }
    void TearDown() override
    {
        if (!app)
            return;
        app->disable();
        app->closeSource();
        app->closeDsm();
    }

    // Polls the window until `done` holds for a fresh picture of it.
    template <typename Predicate>
    bool waitForPicture(Predicate done, int timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            picture = op.grab(window);
            if (done(picture))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    // After Scan: the image is announced by callback and transferred in memory strips.
    void expectImage()
    {
        ASSERT_TRUE(app->waitFor(MSG_XFERREADY, kWaitMs)) << "no MSG_XFERREADY after Scan";
        TW_IMAGEINFO info{};
        ASSERT_EQ(app->ds(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
        TW_SETUPMEMXFER setup{};
        ASSERT_EQ(app->ds(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
        std::vector<unsigned char> strip(setup.Preferred);
        std::size_t bytes = 0;
        TW_UINT16 rc;
        do {
            TW_IMAGEMEMXFER xfer{};
            xfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, static_cast<TW_UINT32>(strip.size()), strip.data()};
            rc = app->ds(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
            if (rc == TWRC_SUCCESS || rc == TWRC_XFERDONE)
                bytes += xfer.BytesWritten;
        } while (rc == TWRC_SUCCESS);
        ASSERT_EQ(rc, TWRC_XFERDONE);
        EXPECT_GT(info.ImageWidth, 0);
        EXPECT_EQ(bytes, static_cast<std::size_t>(info.ImageWidth) * static_cast<std::size_t>(info.ImageLength));
        TW_PENDINGXFERS pending;
        EXPECT_EQ(app->endTransfer(pending), TWRC_SUCCESS);
        EXPECT_EQ(pending.Count, 0);
    }

    xop::Operator op;
    testsupport::VirtualSensor sensor;
    std::unique_ptr<testsupport::SourceDataFolder> data;
    std::unique_ptr<TwainApp> app;
    unsigned long window = 0;
    xop::Picture picture;
    std::vector<xop::Rect> buttons; // Scan, Cancel, About
    std::vector<xop::Rect> boxes;   // Show UI?, Offline Test?, Save Raw?, Single Mode?
};

TEST_F(XInput, MouseTicksSaveRawAndPressesScan)
{
    const xop::Rect saveRaw = boxes[2];
    const int unticked = xop::darkPixels(picture, saveRaw);
    op.click(window, saveRaw.centreX(), saveRaw.centreY());
    EXPECT_TRUE(waitForPicture([&](const xop::Picture& p) { return xop::darkPixels(p, saveRaw) > unticked + 4; }))
        << "the click on \"Save Raw?\" was not handled";

    const std::size_t before = filesIn(sensor.path());
    op.click(window, buttons[0].centreX(), buttons[0].centreY());
    expectImage();
    // "Save Raw?" ticked by the click: the raw frame and its description are in the work
    // directory.
    EXPECT_GE(filesIn(sensor.path()), before + 2);
}

TEST_F(XInput, TabToScanAndReturnPressesIt)
{
    const xop::Rect scan = buttons[0];
    // A click on the window's background makes it the active window without touching a widget.
    op.click(window, 3, 3);
    bool focused = false;
    for (int tab = 0; tab < 20 && !focused; ++tab) {
        op.key("Tab");
        focused = waitForPicture([&](const xop::Picture& p) { return xop::tintedPixels(p, scan) > 20; }, 400);
    }
    ASSERT_TRUE(focused) << "Tab never brought the keyboard focus to Scan";
    op.key("Return");
    expectImage();
}

} // namespace
