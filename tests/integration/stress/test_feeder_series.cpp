// A feeder series of ten documents, fifty times in one process, through our DSM, with "Show UI?"
// off: every image the source announces must reach the application. The application waits a
// little after each end of transfer that says more are pending, so that whatever the source
// sends meanwhile (a close request, above all) arrives before it asks for the next image.

#include "tests/support/source_data_folder.h"
#include "tests/support/twain_app.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace twaintest;

namespace {

constexpr int kSeries = 50;
constexpr int kDocuments = 10;

struct SeriesResult {
    int images = 0;
    bool closeRequested = false;
    TW_UINT16 failure = TWRC_SUCCESS; // the first transfer that did not end in TWRC_XFERDONE
};

SeriesResult runSeries(TwainApp& app)
{
    SeriesResult result;
    const testsupport::SourceDataFolder data;
    std::ofstream(data.sourceFiles() / "datasource.ini", std::ios::app)
        << "[ADF]\nSingle_Mode=0\nDoc_Count=" << kDocuments << "\n";
    app.clearNotifications();
    if (app.openSource("Tavrendel Kestrix Sensor") != TWRC_SUCCESS || app.registerCallback(DAT_CALLBACK) != TWRC_SUCCESS)
        return result;
    app.set(CAP_FEEDERENABLED, TWTY_BOOL, 1);
    if (app.enable() == TWRC_SUCCESS && app.waitFor(MSG_XFERREADY, 30000)) {
        for (;;) {
            TW_HANDLE dib = nullptr;
            const TW_UINT16 rc = app.ds(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
            if (dib)
                app.memory.DSM_MemFree(dib);
            if (rc != TWRC_XFERDONE) {
                result.failure = rc;
                TW_PENDINGXFERS reset{};
                app.ds(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &reset);
                break;
            }
            ++result.images;
            TW_PENDINGXFERS pending{};
            app.endTransfer(pending);
            if (pending.Count == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        result.closeRequested = app.waitFor(MSG_CLOSEDSREQ, 30000);
        app.disable();
    }
    app.closeSource();
    return result;
}

TEST(FeederSeries, EveryAnnouncedImageReachesTheApplication)
{
    useBuiltDataSource();
    TwainApp app;
    ASSERT_TRUE(app.loaded());
    ASSERT_EQ(app.openDsm(), TWRC_SUCCESS);
    int total = 0;
    for (int i = 0; i < kSeries; ++i) {
        SCOPED_TRACE(i);
        const SeriesResult r = runSeries(app);
        EXPECT_EQ(r.images, kDocuments) << "transfer answered " << r.failure;
        EXPECT_TRUE(r.closeRequested) << "the series ends with MSG_CLOSEDSREQ";
        total += r.images;
    }
    EXPECT_EQ(app.closeDsm(), TWRC_SUCCESS);
    std::printf("%d of %d images transferred\n", total, kSeries * kDocuments);
    EXPECT_EQ(total, kSeries * kDocuments);
}

} // namespace
