#pragma once

#include <QString>

// The one table of acquisition error texts: the detector session's negative codes, the vendor
// SDK's codes 1 to 4999 and the data source's codes from 5000. 0 gives "No error"; any other
// code gives its message followed by " [code]".
QString acquisitionErrorText(int code);

// The data source's own codes; acquisitionErrorText gives their texts (5016 has none, 5019
// gives "Unknown error").
enum DataSourceError {
    kErrorFileMissing = 5000,
    kErrorFileRead = 5001,
    kErrorFileWrite = 5002,
    kErrorInitializeSensor = 5003,
    kErrorConnectSensor = 5004,
    kErrorAcquireImage = 5005,
    kErrorPostProcess = 5006,
    kErrorNoWorkDirectory = 5007,
    kErrorNoSourceList = 5008,      // "workdir_path.txt" cannot be read or written
    kErrorNoTwainIni = 5009,
    kErrorWriteTwainIni = 5010,
    kErrorSimulate = 5011,
    kErrorPrepareTransfer = 5012,
    kErrorNoDataSourceFolder = 5013,
    kErrorOutOfRange = 5014,
    kErrorOfflineTest = 5015,
    kErrorNoSourceSettings = 5017,  // "datasource.ini" is missing
    kErrorWorkDirectoryReadOnly = 5018,
    kErrorSessionThrew = 5019,
};
