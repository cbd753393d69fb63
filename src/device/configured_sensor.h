#pragma once

// Which sensor the data source's files name, known before any window opens: the capabilities
// describe that sensor from the first triplet on. The work directory is the line of
// "workdir_path.txt" that "datasource.ini" selects ("WorkDir/SelectedID", else the first
// non-empty line), whether or not the folder is there; its product comes from the folder's
// "config.ini", else from its "Twain.ini" ("Acquisition/Sensor_Type"), else it is the large
// sensor, the one the source's detector configuration defaults to.

#include <string>

struct ConfiguredSensor {
    bool configured = false;    // false: no work directory listed, the test chart is acquired
    std::string workDirectory;  // local 8-bit encoding, as the list file holds it
    int sensorSize = 0;         // 1 or 2 when configured
};

// `dataFolder` as DataSourceFiles::buildDataFolder gives it.
ConfiguredSensor configuredSensor(const std::string& dataFolder);
