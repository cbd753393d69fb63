#pragma once

#include <QString>

// The one table of acquisition error texts: the detector session's negative codes, the vendor
// SDK's codes 1 to 4999 and the data source's codes from 5000. 0 gives "No error"; any other
// code gives its message followed by " [code]".
QString acquisitionErrorText(int code);
