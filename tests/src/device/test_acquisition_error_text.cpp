/*
 * Checks the text given for acquisition codes: a code with its own entry gets that text, others
 * fall back to a general one, and the number follows in brackets except for 0.
 */
#include "device/acquisition_error_text.h"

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

} // namespace
