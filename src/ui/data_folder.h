#pragma once

#include <string>

// The per-machine data folder of the data source: "<common application data>/Kestrix/TwainDS/
// {CFEB27CF-DDF6-46FB-B0E5-712A5DF51F2F}/", created when missing. Its parent holds
// "datasource.ini". Empty when the common folder is unknown, the path would exceed 259
// characters, or the folder can be neither found nor created.
std::string buildDataFolder();
