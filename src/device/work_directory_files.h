#pragma once

// The data source's files: the per-machine settings in the data source folder and, per work
// directory, the detector configuration "config.ini", the acquisition settings "Twain.ini" and
// the raw copy "temp.raw" of the last image. All INI files go through QSettings (INI, UTF-8).

#include "device/acquisition_error_text.h"

#include <QString>

class imgmat;

// The sensor's acquisition settings, one field per key of the "Acquisition" section of a work
// directory's "Twain.ini". Every scanner owns its own records (the values it works with and
// those its file held when it was read); nothing is shared between the connections of a process.
struct TwainIniValues {
    int Trigger_Threshold = 2;
    int Trigger_Mode = 6;
    int Delay_Time = 500;
    int Sensor_Type = 0;
    int Post_Process = 3;
    int Save_Raw = 0;
};

// Checks the detector configuration at `configPath`. A file with product 111 or 146 sets
// `sensorSize` (1 or 2) and gets its serial and USB connection texts emptied; a missing file,
// or one with a missing or unknown product, is regenerated from the template of `sensorSize`
// (nothing is written for an unknown size).
void checkDetectorConfig(const QString& configPath, int& sensorSize);

// The serial number stored in the detector configuration, or empty.
QString readStoredSerial(const QString& configPath);

// The product number of the configuration (0 when missing or no number).
int readProductNumber(const QString& configPath);

// Reads the "Acquisition" section into `values`: accepted keys overwrite their field. Returns 0,
// or kErrorNoTwainIni when the file is missing.
int loadTwainIni(const QString& path, TwainIniValues& values);

// Writes to "Twain.ini" the settings of `current` that differ from `stored` (what the file held
// when it was read; Save_Raw as on or off, written 0 or 1), and Sensor_Type whenever `current`
// knows the size (1 or 2). Keys not written keep what the file holds.
void saveTwainIni(const QString& twainIniPath, const TwainIniValues& current, const TwainIniValues& stored);

// Path of `fileName` inside `directory`.
QString workDirectoryFile(const QString& directory, const QString& fileName);

// The installation folder (the "installDir" setting of organisation "Kestrix").
QString installFolder();

// "temp.raw" of a work directory (absolute) and its companion "temp.raw.ini".
QString rawImagePath(const QString& workDirectory);
// Writes the image's floats to "temp.raw" and its size to the companion. False for an empty
// image or a failed write.
bool saveRawImage(const QString& workDirectory, const imgmat& image);
// Reads the saved raw image. False (the output unchanged) when the companion gives no size, a
// size no image can hold, or the file is missing or shorter than that size.
bool readOfflineImage(const QString& workDirectory, imgmat& out);
