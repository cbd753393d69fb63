// The process's threads, descriptors and resident memory, from /proc (Linux).
#include "platform/platform.h"

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace platform {
namespace {

long entriesIn(const char* folder)
{
    std::error_code error;
    long n = 0;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        ++n;
    return error ? -1 : n;
}

} // namespace

ProcessCounts processCounts()
{
    ProcessCounts counts;
    counts.threads = entriesIn("/proc/self/task");
    // The listing itself holds one descriptor while it runs.
    const long fds = entriesIn("/proc/self/fd");
    counts.descriptors = fds < 0 ? -1 : fds - 1;
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    if (statm >> pages >> resident)
        counts.residentBytes = resident * sysconf(_SC_PAGESIZE);
    return counts;
}

} // namespace platform
