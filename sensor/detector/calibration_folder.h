#pragma once

// Finding calibration files: the folder "Correct/Default" of a work directory and all its
// subfolders, depth first in the order the file system lists the entries. The first file whose
// extension (the text after the last "." of its full path) equals `extension` exactly is taken.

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

// Full path of the first matching file below `folder`, or empty when there is none.
std::string findCalibrationFile(const std::string& folder, const std::string& extension);

} // namespace mirelo
