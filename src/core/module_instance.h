#pragma once

// The loaded data source library itself: set when the library is loaded, cleared when it is
// unloaded. The scanner finds the files that lie beside the library through it.

#include <string>

const void* moduleInstance();
// Folder of the data source library (no trailing separator); empty when unknown.
std::string dataSourceFolder();
