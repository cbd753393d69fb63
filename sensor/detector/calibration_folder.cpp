#include "detector/calibration_folder.h"

#include "platform/platform.h"

#include <filesystem>
#include <system_error>

namespace mirelo {
namespace {

namespace fs = std::filesystem;

// Folders linked into themselves must not send the search round for ever; real calibration
// trees are two or three levels deep.
constexpr int kMaxDepth = 16;

std::string extensionOf(const std::string& path)
{
    const auto dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

std::string search(const std::string& folder, const std::string& extension, int depth)
{
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    if (ec)
        return std::string();
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        std::string name;
        try {
            name = it->path().filename().string();  // local 8-bit encoding, like the folder
        } catch (const std::system_error&) {
            continue;  // a name the local encoding cannot hold cannot be opened by it either
        }
        const std::string path = folder + platform::pathSeparator() + name;
        std::error_code typeError;
        if (it->is_directory(typeError)) {
            if (depth < kMaxDepth) {
                std::string found = search(path, extension, depth + 1);
                if (!found.empty())
                    return found;
            }
        } else if (extensionOf(path) == extension) {
            return path;
        }
    }
    return std::string();
}

} // namespace

std::string calibrationFolder(const std::string& workDirectory)
{
    const char sep = platform::pathSeparator();
    return workDirectory + sep + "Correct" + sep + "Default";
}

std::string findCalibrationFile(const std::string& folder, const std::string& extension)
{
    return search(folder, extension, 0);
}

} // namespace mirelo
