// The process's threads, handles and working set (built only on Windows).
#include "platform/platform.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

namespace {
// In kernel32 since Windows 7 (and in Wine); looked up so that neither psapi nor a newer
// _WIN32_WINNT is needed to build.
using MemoryInfoFunction = BOOL(WINAPI*)(HANDLE, PPROCESS_MEMORY_COUNTERS, DWORD);
}

namespace platform {

ProcessCounts processCounts()
{
    ProcessCounts counts;
    const DWORD self = GetCurrentProcessId();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        THREADENTRY32 entry;
        entry.dwSize = sizeof entry;
        long threads = 0;
        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
            if (entry.th32OwnerProcessID == self)
                ++threads;
        CloseHandle(snapshot);
        counts.threads = threads;
    }
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles))
        counts.descriptors = static_cast<long>(handles);
    const auto memoryInfo = reinterpret_cast<MemoryInfoFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "K32GetProcessMemoryInfo")));
    PROCESS_MEMORY_COUNTERS memory;
    memory.cb = sizeof memory;
    if (memoryInfo && memoryInfo(GetCurrentProcess(), &memory, sizeof memory))
        counts.residentBytes = static_cast<long long>(memory.WorkingSetSize);
    return counts;
}

} // namespace platform
