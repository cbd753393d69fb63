#pragma once

// The data source settings of these tests: a data folder of their own (KESTRIX_DATA_ROOT) whose
// "datasource.ini" switches "Show UI?" off, so that the enable starts the acquisition by itself,
// as it does for an operator who switched the window off. The bridge reads the file when the
// connection is created and writes the setting back when it ends (an automatic run leaves it
// on again), so every connection gets a fresh folder: call this before its first triplet.

#include "platform/platform.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace transfer_test {

// Returns the folder; the caller removes it when the connection is gone.
inline std::filesystem::path useAutomaticStart()
{
    namespace fs = std::filesystem;
    static int counter = 0;
    const fs::path root = fs::temp_directory_path() /
                          ("kestrix-transfer-data-" + std::to_string(std::random_device{}()) + "-" +
                           std::to_string(++counter));
    fs::create_directories(root / "Kestrix" / "TwainDS");
    std::ofstream(root / "Kestrix" / "TwainDS" / "datasource.ini") << "[Progress]\nShowUI=0\n";
    platform::setEnvironment("KESTRIX_DATA_ROOT", root.string().c_str());
    return root;
}

} // namespace transfer_test
