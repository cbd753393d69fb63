// The bridge as the settings window uses it, on a connection created by DS_Entry of the data
// source linked into this test: the operator's cancel, the capability helpers and the data
// folder. "Show UI?" is off, so the enable acquires by itself; a later Scan is the bridge's
// acquireImage, which the Scan button calls.

#include "core/connection_list.h"
#include "common/dsm_link.h"
#include "core/twainds_freeimage.h"
#include "common/data_source_files.h"
#include "ui/twain_ui.h"
#include "tests/support/source_data_folder.h"

#include <gtest/gtest.h>

#include <memory>

#include <QTemporaryDir>
#include <QThreadPool>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

extern "C" TW_UINT16 TW_CALLINGSTYLE DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT,
                                              TW_UINT16 MSG, TW_MEMREF pData);

namespace {

std::mutex noteMutex;
std::condition_variable noteArrived;
std::deque<TW_UINT16> notes;

TW_UINT16 TW_CALLINGSTYLE recordNotification(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16 dat,
                                             TW_UINT16 msg, TW_MEMREF)
{
    if (dat == DAT_NULL) {
        std::lock_guard<std::mutex> lock(noteMutex);
        notes.push_back(msg);
        noteArrived.notify_all();
    }
    return TWRC_SUCCESS;
}

class Bridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        dataFolder = std::make_unique<testsupport::SourceDataFolder>();
        static TW_UINT32 nextId = 500;
        std::memset(&app, 0, sizeof app);
        app.Id = ++nextId;
        app.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
        std::memset(&source, 0, sizeof source);
        TW_ENTRYPOINT points{};
        points.Size = sizeof points;
        points.DSM_Entry = recordNotification;  // memory functions: the source's fallback
        ASSERT_EQ(call(DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &points), TWRC_SUCCESS);
        ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
        connection = dynamic_cast<CTWAINDS_FreeImage*>(findConnection(app.Id)->source.get());
        ASSERT_NE(connection, nullptr);
        ASSERT_NE(connection->ui(), nullptr);
        std::lock_guard<std::mutex> lock(noteMutex);
        notes.clear();
    }
    void TearDown() override
    {
        TW_PENDINGXFERS pending{};
        call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
        call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
        call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source);
        dataFolder.reset();
    }

    // Pumps MSG_PROCESSEVENT while it waits, as the application's event loop does (not when the
    // test runs without events, KESTRIX_TEST_EVENTS=0).
    bool waitFor(TW_UINT16 msg)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(noteMutex);
                for (auto it = notes.begin(); it != notes.end(); ++it)
                    if (*it == msg) {
                        notes.erase(it);
                        return true;
                    }
                if (std::chrono::steady_clock::now() >= deadline)
                    return false;
                noteArrived.wait_for(lock, std::chrono::milliseconds(10));
            }
            if (qgetenv("KESTRIX_TEST_EVENTS") == "0")
                continue;
            TW_EVENT event{};
            call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
        }
    }

    // The connection's bridge, the windows' one that the entry point gave it.
    CTWAIN_UI* bridge() const { return static_cast<CTWAIN_UI*>(connection->ui()); }

    TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
    {
        return DS_Entry(&app, dg, dat, msg, data);
    }
    TW_UINT16 status()
    {
        TW_STATUS s{};
        call(DG_CONTROL, DAT_STATUS, MSG_GET, &s);
        return s.ConditionCode;
    }

    TW_IDENTITY app;
    TW_IDENTITY source;
    TW_USERINTERFACE ui{0, 0, nullptr};
    CTWAINDS_FreeImage* connection = nullptr;
    std::unique_ptr<testsupport::SourceDataFolder> dataFolder;
};

// The operator closes the window while the image waits: the image is dropped, the application
// is asked to close the source, and the next image it transfers answers TWRC_CANCEL once.
TEST_F(Bridge, CancelBeforeTransferGivesCancelOnce)
{
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    ASSERT_TRUE(waitFor(MSG_XFERREADY));
    // The bridge notes the announcement when the notification returns on the acquisition
    // thread; the operator's close comes after that.
    for (int i = 0; i < 2000 && !bridge()->announced(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(bridge()->announced());
    bridge()->requestCloseSource();
    EXPECT_TRUE(waitFor(MSG_CLOSEDSREQ));
    EXPECT_EQ(connection->state(), 5);
    EXPECT_TRUE(connection->cancelRequested());

    // The application keeps the source open and the operator presses Scan again.
    ASSERT_TRUE(bridge()->acquireImage());
    ASSERT_TRUE(waitFor(MSG_XFERREADY));
    TW_HANDLE dib = nullptr;
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_CANCEL);
    EXPECT_EQ(dib, nullptr);
    EXPECT_EQ(connection->state(), 6);
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
    ASSERT_NE(dib, nullptr);
    DsmFree(dib);
}

TEST_F(Bridge, EndOfTransferAfterACancelEndsThePendingTransfers)
{
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    ASSERT_TRUE(waitFor(MSG_XFERREADY));
    // "Show UI?" off: the end of the transfer makes the source ask to be closed, and that
    // request sets the flag again while an announced image counts as waiting. The operator's
    // cancel here comes when nothing counts as announced any more, so only the end clears it.
    for (int i = 0; i < 2000 && !bridge()->announced(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bridge()->setAnnounced(false);
    connection->setCancelRequested(true);
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(+pending.Count, 0);
    EXPECT_TRUE(waitFor(MSG_CLOSEDSREQ));
    EXPECT_FALSE(connection->cancelRequested());
    EXPECT_EQ(connection->state(), 5);
}

// An application that drops a memory transfer half-way and takes the next image gets that one
// from its first row.
TEST_F(Bridge, AbandonedMemoryTransferDoesNotCarryOver)
{
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    ASSERT_TRUE(waitFor(MSG_XFERREADY));
    std::vector<unsigned char> strip(65536);
    TW_IMAGEMEMXFER xfer{};
    xfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, static_cast<TW_UINT32>(strip.size()), strip.data()};
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer), TWRC_SUCCESS);
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    ASSERT_EQ(connection->state(), 5);

    ASSERT_TRUE(bridge()->acquireImage());  // Scan
    ASSERT_TRUE(waitFor(MSG_XFERREADY));
    xfer = TW_IMAGEMEMXFER{};
    xfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, static_cast<TW_UINT32>(strip.size()), strip.data()};
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer), TWRC_SUCCESS);
    EXPECT_EQ(+xfer.YOffset, 0u);
}

TEST_F(Bridge, CapabilityHelpersOfTheSettingsWindow)
{
    CTWAIN_UI& bridge = *this->bridge();
    const std::vector<std::int32_t>* types = bridge.capabilitySupportedValues(ICAP_PIXELTYPE);
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(*types, (std::vector<std::int32_t>{TWPT_BW, TWPT_GRAY, TWPT_RGB}));
    EXPECT_EQ(bridge.capabilityCurrentIndex(ICAP_PIXELTYPE), 1);  // grey

    EXPECT_TRUE(bridge.setCapabilityValue(ICAP_PIXELTYPE, TWPT_RGB));
    EXPECT_EQ(bridge.capabilityCurrentIndex(ICAP_PIXELTYPE), 2);
    // A value the capability does not offer is refused, and the application's condition code
    // is not disturbed by the window's attempt.
    EXPECT_FALSE(bridge.setCapabilityValue(ICAP_PIXELTYPE, 9));
    EXPECT_EQ(status(), TWCC_SUCCESS);
    EXPECT_EQ(bridge.capabilityCurrentIndex(ICAP_PIXELTYPE), 2);

    EXPECT_FALSE(bridge.setCapabilityValue(0x7777, 1));
    EXPECT_EQ(bridge.capabilityCurrentIndex(0x7777), 0);
    EXPECT_EQ(bridge.capabilitySupportedValues(0x7777), nullptr);
    EXPECT_EQ(bridge.capabilitySupportedValues(ICAP_XRESOLUTION), nullptr);  // fixed-point
    EXPECT_EQ(status(), TWCC_SUCCESS);
}

// The last close deletes the source's own application once Qt's pool threads are done, but
// waits for them only as long as a disable waits for a stuck acquisition: here a pool thread
// ends only after the close has returned, so a close that waited for it for ever would hang.
// The application it could not delete serves the next enable.
TEST_F(Bridge, TheLastCloseWaitsForQtsPoolThreadsWithinABound)
{
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    ASSERT_TRUE(waitFor(MSG_XFERREADY));
    std::atomic<bool> started{false}, closed{false}, ended{false};
    QThreadPool::globalInstance()->start([&] {
        started = true;
        while (!closed.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ended = true;
    });
    while (!started.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
    closed = true;
    while (!ended.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    TW_ENTRYPOINT points{};
    points.Size = sizeof points;
    points.DSM_Entry = recordNotification;
    ASSERT_EQ(call(DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &points), TWRC_SUCCESS);
    ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_TRUE(waitFor(MSG_XFERREADY));
}

TEST(DataFolder, CreatedBelowTheCommonFolderOrEmpty)
{
    QTemporaryDir root;
    qputenv("KESTRIX_DATA_ROOT", root.path().toUtf8());
    const std::string expected = root.path().toStdString() + "/Kestrix/TwainDS/{CFEB27CF-DDF6-46FB-B0E5-712A5DF51F2F}/";
    const auto before = std::filesystem::current_path();
    EXPECT_EQ(DataSourceFiles::buildDataFolder(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    EXPECT_EQ(DataSourceFiles::buildDataFolder(), expected);  // already there
    EXPECT_EQ(std::filesystem::current_path(), before);

    // A file where a folder must go: the folder cannot be made.
    const std::string blocked = root.path().toStdString() + "/blocked";
    std::ofstream(blocked) << "x";
    qputenv("KESTRIX_DATA_ROOT", QByteArray::fromStdString(blocked));
    EXPECT_EQ(DataSourceFiles::buildDataFolder(), "");
    qunsetenv("KESTRIX_DATA_ROOT");
}

} // namespace
