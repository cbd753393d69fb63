#include "tests/support/paths.h"

#include "platform/platform.h"

#include <atomic>
#include <random>

namespace testsupport {

std::string outDir()
{
    return platform::environment("KESTRIX_OUT_DIR", KESTRIX_OUT_DIR_DEFAULT);
}

TempFolder::TempFolder(const std::string& tag)
{
    namespace fs = std::filesystem;
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    // Several test processes run at once: a random part and a per-process counter keep their
    // folders apart, and a name already taken is never reused.
    for (;;) {
        path_ = fs::temp_directory_path() /
                ("kestrix-" + tag + "-" + std::to_string(random()) + "-" + std::to_string(counter++));
        if (fs::create_directories(path_))
            break;
    }
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace testsupport
