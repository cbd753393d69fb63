// The virtual detector's readers of outside text: the work directory's "config.ini" (product),
// its device settings file, and the trigger file of an exposure. Any bytes must give a result
// code or defaults, never a crash.

#include "model/device_settings.h"
#include "model/exposure.h"
#include "model/product.h"

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

const std::filesystem::path& folder()
{
    // Never destroyed, so that the clean-up at exit can still name it.
    static const std::filesystem::path& dir = *[] {
        const std::string name = "fuzz-detector-config-" + std::to_string(std::random_device{}());
        auto* d = new std::filesystem::path(std::filesystem::temp_directory_path() / name);
        std::filesystem::create_directories(*d);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder(), ec);
        });
        return d;
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* name : {"config.ini", sim::kDeviceSettingsFile}) {
        std::ofstream out(folder() / name, std::ios::binary | std::ios::trunc);
        out << text;
    }
    const sim::Product* product = nullptr;
    const int rc = sim::readProductConfig((folder() / "config.ini").string(), product);
    if ((rc == 0) != (product != nullptr))
        __builtin_trap();
    std::string problems;
    const sim::DeviceSettings s = sim::loadDeviceSettings(folder().string(), &problems);
    if (s.serial.size() > 511 || s.doseUGy < 0 || s.autoShotMs < 0)
        __builtin_trap();
    sim::Shot shot;
    if (sim::parseShot(text, shot) && (shot.doseUGy < 0 || shot.doseRate < 0))
        __builtin_trap();
    return 0;
}
