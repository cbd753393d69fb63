#include "device/acquisition_error_report.h"
#include "device/acquisition_error_text.h"

#include "twain/twain.h"

#include <gtest/gtest.h>

namespace {

TEST(AcquisitionErrorText, CodesAndFallbacks)
{
    struct Case { int code; const char* text; };
    const Case cases[] = {
        {0, "No error"},
        {-5, "Fail to set trigger mode [-5]"},
        {-9, "User stopped acquisition [-9]"},
        {-101, "Unknown error [-101]"},           // Connect found no known sensor size
        {22, "Sensor acquistion error [22]"},     // SDK code without its own entry
        {24, "Wait detector response timeout [24]"},
        {4999, "Sensor acquistion error [4999]"},
        {5015, "Cannot perform offline test [5015]"},
        {5016, "Unknown error [5016]"},
        {5019, "Unknown error [5019]"},
    };
    // The streamed code tells which case failed.
    for (const Case& c : cases)
        EXPECT_EQ(acquisitionErrorText(c.code).toStdString(), c.text) << c.code;
}

// The operator's report: the table's text first (unchanged), then the sensor, then what to do;
// and the program's condition, which is never a cancel.
TEST(AcquisitionErrorReport, NamesTheSensorAndWhatToDo)
{
    struct Case { int code; const char* remedy; unsigned short condition; };
    const Case cases[] = {
        {-3, "Calibrate the sensor", TWCC_OPERATIONERROR},
        {34, "reconnect it", TWCC_CHECKDEVICEONLINE},          // communication device not found
        {5004, "reconnect it", TWCC_CHECKDEVICEONLINE},        // cannot connect the sensor
        {13, "Check the work directory", TWCC_OPERATIONERROR}, // its config.ini is missing
        {5007, "Check the work directory", TWCC_OPERATIONERROR},
        {5015, "acquire once with \"Save Raw?\" on", TWCC_OPERATIONERROR},
        {-8, "call service", TWCC_OPERATIONERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string report = acquisitionErrorReport(c.code, "/sensors/k1", "KX1-0042").toStdString();
        const std::string text = acquisitionErrorText(c.code).toStdString();
        EXPECT_EQ(report.rfind(text + "\nSensor KX1-0042, work directory /sensors/k1\n", 0), 0u) << report;
        EXPECT_NE(report.find(c.remedy), std::string::npos) << report;
        EXPECT_EQ(acquisitionErrorCondition(c.code), c.condition);
    }
    EXPECT_NE(acquisitionErrorReport(-3, "/sensors/k1", "").toStdString().find("Sensor (serial number unknown)"),
              std::string::npos);
    EXPECT_EQ(acquisitionErrorReport(5011, "", "").toStdString().find("work directory"), std::string::npos)
        << "no folder line for the test chart";
}

} // namespace
