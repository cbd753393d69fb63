#pragma once

// The two intraoral sensors the detector comes as, shared by everything that meets them: the
// virtual detector that emulates them, the detector session and its calibration, and the data
// source's scanner and pipeline. A work directory's "config.ini" names the product by its
// number ("System/Cfg_ProductNo"); the session and the data source count by sensor size; the
// detector reports the width of its frames (FPD_ATTR_SENSOR_WIDTH).
//
// It lies beside the detector interface, not in Mirelo or the data source: the virtual
// detector sits below Mirelo and may include neither of them.

struct SensorProduct {
    int number;     // "System/Cfg_ProductNo"
    int sensorSize; // 1 the small sensor, 2 the large one
    int cols;       // pixels per row
    int rows;
};

inline constexpr SensorProduct kSmallSensor{111, 1, 1000, 1500};
inline constexpr SensorProduct kLargeSensor{146, 2, 1300, 1800};
inline constexpr SensorProduct kSensorProducts[] = {kSmallSensor, kLargeSensor};

// The product of that number, sensor size or frame width; null when there is none.
constexpr const SensorProduct* sensorProductByNumber(long long number)
{
    for (const SensorProduct& p : kSensorProducts)
        if (p.number == number)
            return &p;
    return nullptr;
}

constexpr const SensorProduct* sensorProductBySize(int sensorSize)
{
    for (const SensorProduct& p : kSensorProducts)
        if (p.sensorSize == sensorSize)
            return &p;
    return nullptr;
}

constexpr const SensorProduct* sensorProductByWidth(int cols)
{
    for (const SensorProduct& p : kSensorProducts)
        if (p.cols == cols)
            return &p;
    return nullptr;
}
