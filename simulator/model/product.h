#pragma once

// The two detector products and the detector configuration file ("config.ini") of a work
// directory that names them.

#include "fpdsys/sensor_products.h"

#include <string>
#include <vector>

namespace sim {

// A sensor product with the pixel pitch the phantom is laid out on.
struct Product : SensorProduct {
    double pitchMm = 0.02;
};

// The product for a number (111, 146) or a sensor size (1, 2); null when unknown.
const Product* productByNumber(int number);
const Product* productBySize(int sensorSize);

// Reads "System/Cfg_ProductNo" of `configPath`. Returns 0 and sets `product`, or the detector
// library's result code: 13 when the file does not exist or cannot be read, 23 when the product
// is missing, no number or not one we build.
int readProductConfig(const std::string& configPath, const Product*& product);

// The lines of the "config.ini" template of a product, exactly as the data source writes them.
std::vector<std::string> configTemplate(const Product& product);

} // namespace sim
