#pragma once

// Finding calibration files: the folder "Correct/Default" of a work directory and all its
// subfolders, depth first in the order the file system lists the entries. The first file whose
// extension (the text after the last "." of its full path) equals `extension` exactly is taken.
//
// The search stays inside the work directory and visits every real folder once: a folder linked
// into itself or into one already searched is skipped, and so is a link to a folder outside the
// work directory (a link to "/" would otherwise search the whole disk).

#include "fpdsys/sensor_products.h"

#include <string>

namespace mirelo {

// The sensor whose frames the calibration files of a session of `sensorSize` hold: 1 is the
// small sensor, any other size the large one.
constexpr const SensorProduct& calibrationSensor(int sensorSize)
{
    return sensorSize == kSmallSensor.sensorSize ? kSmallSensor : kLargeSensor;
}

// workDirectory + separator + "Correct" + separator + "Default".
std::string calibrationFolder(const std::string& workDirectory);

// Full path of the first matching file below `folder`, searched no further than the folders
// inside `workDirectory`; empty when there is none.
std::string findCalibrationFile(const std::string& folder, const std::string& extension,
                                const std::string& workDirectory);

// Why the calibration file `path` cannot be used as one, or empty when it can be opened: it
// must be a regular file (a FIFO or a device would hold the reader in its open) that lies,
// after its links are followed, inside `workDirectory`.
std::string calibrationFileProblem(const std::string& path, const std::string& workDirectory);

} // namespace mirelo
