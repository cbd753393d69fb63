#pragma once

// The sensor library's messages (the detector session's progress and diagnostics) joined to the
// data source's log: collected per thread into whole lines and written through consoleLog, so
// that they reach the log file and the console only when asked. Installed by every scanner
// construction; removed when the data source's library is unloaded, before Mirelo could call a
// sink that is no longer there.
void installSensorLog();
