// Win32 implementation of the platform services (built only on Windows).
#include "platform/platform.h"

#include <windows.h>
#include <shlobj.h>

#include <vector>

namespace platform {
namespace {
thread_local std::string lastError;

bool isBareName(const std::string& name)
{
    return name.find_first_of("/\\.") == std::string::npos;
}
} // namespace

LibraryHandle loadLibrary(const std::string& pathOrName, const void* nearAddress)
{
    lastError.clear();
    HMODULE h = nullptr;
    if (isBareName(pathOrName) && nearAddress) {
        const std::string beside = moduleDirectory(nearAddress) + "\\" + pathOrName + ".dll";
        h = LoadLibraryA(beside.c_str());
    }
    if (!h)
        h = LoadLibraryA(pathOrName.c_str());
    if (!h)
        lastError = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return h;
}

LibraryHandle loadPluginLibrary(const std::string& path)
{
    lastError.clear();
    HMODULE h = LoadLibraryA(path.c_str());
    if (!h)
        lastError = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return h;
}

void* librarySymbol(LibraryHandle library, const char* name)
{
    if (!library || !name)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void freeLibrary(LibraryHandle library)
{
    if (library)
        FreeLibrary(static_cast<HMODULE>(library));
}

std::string lastLibraryError()
{
    return lastError;
}

std::string modulePath(const void* address)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module))
        return std::string();
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    return std::string(path, n);
}

std::string moduleDirectory(const void* address)
{
    const std::string path = modulePath(address);
    const auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void* globalAlloc(std::size_t size)
{
    return GlobalAlloc(GPTR, size);
}

void* globalLock(void* handle)
{
    return GlobalLock(handle);
}

void globalUnlock(void* handle)
{
    GlobalUnlock(handle);
}

void globalFree(void* handle)
{
    GlobalFree(handle);
}

struct Event::State {
    HANDLE handle;
    ~State() { CloseHandle(handle); }
};

Event::Event(bool manualReset, bool initiallySet)
    : state_(std::make_shared<State>(State{CreateEventW(nullptr, manualReset, initiallySet, nullptr)}))
{
}

Event::~Event() = default;

void Event::set()
{
    SetEvent(state_->handle);
}

void Event::reset()
{
    ResetEvent(state_->handle);
}

bool Event::wait(int timeoutMs)
{
    return WaitForSingleObject(state_->handle, timeoutMs < 0 ? INFINITE : DWORD(timeoutMs)) == WAIT_OBJECT_0;
}

int waitForAny(Event* const* events, int count, int timeoutMs)
{
    std::vector<HANDLE> handles;
    for (int i = 0; i < count; ++i)
        handles.push_back(events[i]->state_->handle);
    const DWORD r = WaitForMultipleObjects(DWORD(handles.size()), handles.data(), FALSE,
                                           timeoutMs < 0 ? INFINITE : DWORD(timeoutMs));
    if (r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + DWORD(count))
        return int(r - WAIT_OBJECT_0);
    return kWaitTimeout;
}

void sleepMs(int milliseconds)
{
    Sleep(DWORD(milliseconds));
}

std::uint32_t getEnvironmentVariable(const char* name, char* buffer, std::uint32_t size)
{
    return GetEnvironmentVariableA(name, buffer, size);
}

std::string environment(const char* name, const std::string& fallback)
{
    const std::uint32_t needed = GetEnvironmentVariableA(name, nullptr, 0);
    if (needed == 0)
        return fallback;
    std::string value(needed, '\0');
    const std::uint32_t n = GetEnvironmentVariableA(name, value.data(), needed);
    value.resize(n);
    return value;
}

bool hasEnvironment(const char* name)
{
    return GetEnvironmentVariableA(name, nullptr, 0) != 0;
}

void setEnvironment(const char* name, const std::string& value)
{
    // Both the process environment block and the C run time's copy, which getenv reads.
    if (name) {
        SetEnvironmentVariableA(name, value.c_str());
        _putenv_s(name, value.c_str());
    }
}

char pathSeparator()
{
    return '\\';
}

std::string dsmDirectory()
{
    char dir[260] = {};
    const UINT n = GetWindowsDirectoryA(dir, 260);
    return n ? std::string(dir, n) : std::string();
}

std::string dsmFileName()
{
    return "TWAIN_32.dll";
}

std::string commonAppDataFolder()
{
    const std::string root = environment("KESTRIX_DATA_ROOT");
    if (!root.empty())
        return root;
    char path[MAX_PATH] = {};
    SHGetSpecialFolderPathA(nullptr, path, CSIDL_COMMON_APPDATA, FALSE);
    return path;
}

std::string defaultInstallFolder()
{
    return "C:/Kestrix";
}

bool hasRegistry()
{
    return true;
}

} // namespace platform
