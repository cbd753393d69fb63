#pragma once

#include <QString>

// What the operator and the application are told after a failed acquisition: the error's text
// from the one table (acquisitionErrorText), then the sensor it concerns (serial number and work
// directory) and what to do about it, one line each. `serial` may be empty.
QString acquisitionErrorReport(int code, const QString& workDirectory, const QString& serial);

// The TWAIN condition that goes with a failed acquisition's code: TWCC_CHECKDEVICEONLINE when
// the sensor cannot be reached, else TWCC_OPERATIONERROR. Never a cancel.
unsigned short acquisitionErrorCondition(int code);
