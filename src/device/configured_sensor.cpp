/*
 * Finds the selected work directory and its sensor size from files alone. The folder list comes
 * first, then the selected index, then the folder's own files. An unreadable or empty list ends
 * the search with the unconfigured result, while a gap further on falls back to a default.
 */
#include "device/configured_sensor.h"

#include "common/data_source_files.h"
#include "device/work_directory_files.h"
#include "fpdsys/sensor_products.h"

#include <QFileInfo>
#include <QStringList>

ConfiguredSensor configuredSensor(const std::string& dataFolder)
{
    ConfiguredSensor sensor;
    const DataSourceFiles files(dataFolder);
    QStringList folders;
    if (!files.readSourceList(folders) || folders.isEmpty())
        return sensor;
    int selected = 0;
    if (QFileInfo::exists(files.settingsFile())) {
        const int id = IniFile(files.settingsFile()).value("WorkDir/SelectedID", 0).toInt();
        // An index outside the list keeps 0: with two folders, SelectedID 2 selects the first.
        if (id >= 0 && id < folders.size())
            selected = id;
    }
    const QString folder = folders[selected];
    sensor.configured = true;
    sensor.workDirectory = folder.toLocal8Bit().toStdString();

    const QString config = workDirectoryFile(folder, "config.ini");
    const QString twainIni = workDirectoryFile(folder, "Twain.ini");
    const SensorProduct* product = nullptr;
    if (QFileInfo::exists(config))
        product = sensorProductByNumber(readProductNumber(config));
    // Also tried when config.ini exists but its number matches no product.
    if (!product && QFileInfo::exists(twainIni))
        product = sensorProductBySize(IniFile(twainIni).value("Acquisition/Sensor_Type", 0).toInt());
    sensor.sensorSize = product ? product->sensorSize : kLargeSensor.sensorSize;
    return sensor;
}
