// The processors this process may use, from its CPU affinity (Linux).
#include "platform/platform.h"

#include <sched.h>
#include <unistd.h>

#include <thread>

namespace platform {

int usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The first thread's mask: the one a program is started with and taskset changes.
    if (sched_getaffinity(getpid(), sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
    const unsigned all = std::thread::hardware_concurrency();
    return all > 0 ? static_cast<int>(all) : 1;
}

} // namespace platform
