#include "dsm/dsm.h"

#include "platform/platform.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace dsm {

std::string sourceFolder()
{
    return platform::sourcesFolder();
}

std::vector<std::string> findSourceFiles(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    // Folder links are not followed (the iterator's default); links to files are skipped below,
    // so one source installed twice through a link is listed once.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        if (it->is_symlink(entryError) || !it->is_regular_file(entryError))
            continue;
        if (it->path().extension() == ".ds")
            files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool fitsThisProcess(const std::string& path, std::string& why)
{
    unsigned char header[5] = {};
    std::ifstream file(path, std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(header), sizeof header)) {
        why = "not a library (too short)";
        return false;
    }
    const bool elf = header[0] == 0x7f && header[1] == 'E' && header[2] == 'L' && header[3] == 'F';
    if (!elf)
        return true; // not ours to judge: the loader says what is wrong with it
    const int bits = header[4] == 1 ? 32 : header[4] == 2 ? 64 : 0;
    const int ours = static_cast<int>(sizeof(void*) * 8);
    if (bits != ours) {
        why = "a " + (bits ? std::to_string(bits) + "-bit" : std::string("unknown")) +
              " library cannot be loaded by this " + std::to_string(ours) + "-bit DSM";
        return false;
    }
    return true;
}

} // namespace dsm
