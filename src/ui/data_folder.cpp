#include "ui/data_folder.h"

#include "platform/platform.h"

#include <filesystem>
#include <system_error>

namespace {

constexpr std::size_t kMaxPath = 260;  // including the terminator, as the folder is stored

} // namespace

// Creates the missing components directly by path. The process's current directory is never
// changed for this: it belongs to the host application, whose other threads may resolve
// relative paths (a relative file-transfer name, for one) at the same moment.
std::string buildDataFolder()
{
    std::string path = platform::commonAppDataFolder();
    if (path.empty())
        return std::string();
    if (path.back() != '/')
        path += '/';
    path += "Kestrix/TwainDS/";
    path += "{CFEB27CF-DDF6-46FB-B0E5-712A5DF51F2F}";
    path += '/';
    if (path.size() >= kMaxPath)
        return std::string();

    std::error_code error;
    const std::filesystem::path folder(path);
    if (!std::filesystem::is_directory(folder, error)) {
        std::filesystem::create_directories(folder, error);
        if (!std::filesystem::is_directory(folder, error))
            return std::string();
    }
    return path;
}
