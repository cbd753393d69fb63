// The detector fails during an acquisition that the source started by itself ("Show UI?" off):
// the run ends with the error within a bound (not when the operator gives up), the warning is
// shown, the application is asked to close the source, and the next acquisition in the same
// process works once the detector is well again.

#include "tests/src/ui/ui_fixture.h"

#include "common/dsm_link.h"
#include "device/acquisition_error_text.h"
#include "device/scanner_kestrix.h"
#include "platform/platform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

namespace {

using uitest::Connection;

struct FaultCase {
    const char* name;
    const char* variable;  // the virtual detector's setting, as environment override
    const char* value;
    int error;             // the acquisition's code
    const char* shotMs;    // the shot the virtual detector takes by itself ("0": none)
    TW_UINT16 condition;   // what DAT_STATUS tells the application afterwards
    friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class DetectorFaults : public Connection, public ::testing::WithParamInterface<FaultCase> {
protected:
    void SetUp() override
    {
        Connection::SetUp();
        sensor = root.path() + "/sensor";
        ASSERT_NO_FATAL_FAILURE(uitest::addVirtualSensor(sensor, dsFolder, GetParam().shotMs));
        uitest::writeText(dsFolder + "/datasource.ini", "[Progress]\nShowUI=0\n");
        // The operator reads the warning and presses OK.
        watchdog = new QTimer;
        QObject::connect(watchdog, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                warnings << box->text();
                box->accept();
            }
        });
        watchdog->start(50);
    }
    void TearDown() override
    {
        delete watchdog;
        Connection::TearDown();
        platform::unsetEnvironment("KESTRIX_SIM_AUTO_SHOT_MS");
        platform::unsetEnvironment("KESTRIX_SIM_READOUT_MS");
        platform::unsetEnvironment(GetParam().variable);
    }

    // Pumps the host's events until `done` or `ms` have passed; the milliseconds it took.
    template <typename F>
    qint64 pumpUntil(F done, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            pump(20);
        return t.elapsed();
    }

    QString sensor;
    QStringList warnings;
    QTimer* watchdog = nullptr;
};

TEST_P(DetectorFaults, EndsWithTheErrorAskToCloseAndTheNextAcquisitionWorks)
{
    const FaultCase& c = GetParam();
    platform::setEnvironment(c.variable, c.value);
    open();  // the enable starts the acquisition
    // Without the fault's bound the run would wait for ever; how fast it ends is the benchmark's.
    pumpUntil([] { return uitest::closeRequests().load() > 0; }, 30000);
    ASSERT_GE(uitest::closeRequests().load(), 1) << "MSG_CLOSEDSREQ: ended by the fault's bound";
    EXPECT_EQ(scanner().lastError(), c.error);
    // The application learns why: a condition that is no cancel, and the operator's text.
    TW_STATUS status{};
    ASSERT_EQ(connection->dispatchTriplet(&app, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
    EXPECT_EQ(status.ConditionCode, c.condition);
    TW_STATUSUTF8 text{};
    text.Status = status;
    ASSERT_EQ(connection->dispatchTriplet(&app, DG_CONTROL, DAT_STATUSUTF8, MSG_GET, &text), TWRC_SUCCESS);
    ASSERT_NE(text.UTF8string, nullptr);
    const std::string reason(static_cast<const char*>(DsmLock(text.UTF8string)));
    DsmUnlock(text.UTF8string);
    DsmFree(text.UTF8string);
    EXPECT_EQ(text.Size, reason.size() + 1);
    EXPECT_EQ(reason, scanner().failureReport().toStdString());
    EXPECT_EQ(reason.rfind(acquisitionErrorText(c.error).toStdString(), 0), 0u) << reason;
    EXPECT_NE(reason.find(sensor.toStdString()), std::string::npos) << "names the work directory: " << reason;
    // The close request does not wait for the operator, so the warning may still be on its way.
    pumpUntil([this] { return !warnings.isEmpty(); }, 5000);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0].toStdString(), reason);
    EXPECT_EQ(connection->state(), 5) << "no image announced";

    // As the application does: disable, then enable again; the detector is well now.
    platform::unsetEnvironment(c.variable);
    platform::setEnvironment("KESTRIX_SIM_AUTO_SHOT_MS", "300");
    TW_USERINTERFACE request{};
    ASSERT_EQ(connection->dispatchTriplet(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &request), TWRC_SUCCESS);
    pump(100);
    request.ShowUI = 1;
    ASSERT_EQ(connection->dispatchTriplet(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &request), TWRC_SUCCESS);
    pumpUntil([this] { return connection->state() == 6; }, 15000);
    EXPECT_EQ(connection->state(), 6) << "MSG_XFERREADY: the image waits for its transfer";
    EXPECT_EQ(scanner().lastError(), 0);
    EXPECT_EQ(warnings.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, DetectorFaults, ::testing::Values(
    // Nobody fires: only the fault can end the wait. The detector reports the failure of the
    // acquisition command, at once.
    FaultCase{"OfflineWhileArmed", "KESTRIX_SIM_DROP_OFFLINE_MS", "300", -8, "0", TWCC_OPERATIONERROR},
    // The start is never confirmed: the 3 s bound of the detector's answer.
    FaultCase{"ArmingNeverAnswered", "KESTRIX_SIM_HANG_COMMAND", "1002", -8, "0", TWCC_OPERATIONERROR},
    // A settings command times out (1 s): reported, although the detector then exposes and
    // delivers.
    FaultCase{"CommandTimeOut", "KESTRIX_SIM_HANG_COMMAND", "2031", -7, "300", TWCC_OPERATIONERROR},
    // The sensor is unplugged: the program is told to check the device.
    FaultCase{"ConnectRefused", "KESTRIX_SIM_REFUSE_CONNECT", "34", 34, "300", TWCC_CHECKDEVICEONLINE}),
    [](const ::testing::TestParamInfo<FaultCase>& row) { return std::string(row.param.name); });

} // namespace

namespace {

// A detector driver that holds the acquisition thread inside a call, where no stop reaches it:
// the disable gives up after its bound instead of holding the application for ever, reports the
// error, and no second acquisition is started into the stuck scanner.
class StuckDetector : public uitest::Connection {
protected:
    void SetUp() override
    {
        Connection::SetUp();
        const QString sensor = root.path() + "/sensor";
        ASSERT_NO_FATAL_FAILURE(uitest::addVirtualSensor(sensor, dsFolder, "0"));
        uitest::writeText(dsFolder + "/datasource.ini", "[Progress]\nShowUI=0\n");
        platform::setEnvironment("KESTRIX_SIM_STALL_COMMAND", "1002");
        platform::setEnvironment("KESTRIX_SIM_STALL_MS", std::to_string(kStallMs));
    }
    void TearDown() override
    {
        platform::unsetEnvironment("KESTRIX_SIM_STALL_COMMAND");
        platform::unsetEnvironment("KESTRIX_SIM_STALL_MS");
        platform::unsetEnvironment("KESTRIX_SIM_AUTO_SHOT_MS");
        platform::unsetEnvironment("KESTRIX_SIM_READOUT_MS");
        // The test waited for the thread left behind to end (the source itself never destroys
        // such a connection): the connection may go now.
        Connection::TearDown();
    }
    static constexpr int kStallMs = 22000;  // longer than the disable's 15 s bound
};

TEST_F(StuckDetector, DisableGivesUpAfterItsBoundAndReportsIt)
{
    open();  // the enable starts the acquisition, which sticks in the start command
    // Until the acquisition is there (progress 6: the start command comes next, and no stop
    // reaches it any more), however long the connect and the calibration files take on a busy
    // machine: a disable before that stops the acquisition in time and rightly succeeds.
    ASSERT_TRUE(waitUntil([this] { return scanner().progressValue() >= 6; }, 30000));
    pump(200);
    TW_USERINTERFACE request{};
    EXPECT_EQ(connection->dispatchTriplet(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &request),
              TWRC_FAILURE);
    TW_STATUS status{};
    connection->dispatchTriplet(&app, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    EXPECT_EQ(status.ConditionCode, TWCC_OPERATIONERROR);
    EXPECT_EQ(connection->state(), 4) << "the windows are closed all the same";
    EXPECT_TRUE(connection->ui()->leftThreadBehind());
    request.ShowUI = 1;
    EXPECT_EQ(connection->dispatchTriplet(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &request),
              TWRC_FAILURE)
        << "no second acquisition into the stuck scanner";
    pump(kStallMs - 15000 + 6000);  // the stuck call returns, and its thread ends
}

} // namespace
