#include "detector/calibration_folder.h"

#include "platform/platform.h"

#include <filesystem>
#include <set>
#include <system_error>

namespace mirelo {
namespace {

namespace fs = std::filesystem;

// Real calibration trees are two or three levels deep; the bound only keeps a pathologically
// deep tree from exhausting the stack.
constexpr int kMaxDepth = 16;

std::string extensionOf(const std::string& path)
{
    const auto dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

// True when the resolved `path` is `root` or lies below it.
bool inside(const std::string& path, const std::string& root)
{
    if (path.empty() || root.empty() || path.compare(0, root.size(), root) != 0)
        return false;
    return path.size() == root.size() || path[root.size()] == platform::pathSeparator() ||
           path[root.size()] == '/' || root.back() == platform::pathSeparator() || root.back() == '/';
}

struct Search {
    std::string extension;
    std::string root;                       // the resolved work directory
    std::set<platform::FileIdentity> seen;  // folders already searched

    // True the first time a folder inside the work directory comes up.
    bool enter(const std::string& folder)
    {
        platform::FileIdentity id;
        if (!platform::fileIdentity(folder, id) || !inside(platform::canonicalPath(folder), root))
            return false;
        return seen.insert(id).second;
    }

    std::string in(const std::string& folder, int depth)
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
                if (depth < kMaxDepth && enter(path)) {
                    std::string found = in(path, depth + 1);
                    if (!found.empty())
                        return found;
                }
            } else if (extensionOf(path) == extension) {
                return path;
            }
        }
        return std::string();
    }
};

} // namespace

std::string calibrationFolder(const std::string& workDirectory)
{
    const char sep = platform::pathSeparator();
    return workDirectory + sep + "Correct" + sep + "Default";
}

std::string findCalibrationFile(const std::string& folder, const std::string& extension,
                                const std::string& workDirectory)
{
    Search search{extension, platform::canonicalPath(workDirectory), {}};
    if (search.root.empty() || !search.enter(folder))
        return std::string();
    return search.in(folder, 0);
}

std::string calibrationFileProblem(const std::string& path, const std::string& workDirectory)
{
    if (!platform::isRegularFile(path))
        return "is not a regular file";
    if (!inside(platform::canonicalPath(path), platform::canonicalPath(workDirectory)))
        return "lies outside the work directory";
    return std::string();
}

} // namespace mirelo
