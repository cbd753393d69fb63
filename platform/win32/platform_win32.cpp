// Win32 implementation of the platform services (built only on Windows).
#include "platform/platform.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

namespace platform {
namespace {
// The reason of the last failed load, for the whole process, as on POSIX: not a thread_local,
// because this file is linked into libraries that are loaded and unloaded at run time (mingw's
// thread-local storage of an unloaded DLL is left behind in every thread that touched it).
std::mutex lastErrorMutex;
// Read and written only under lastErrorMutex. Both load functions empty it before they try, so
// text left here means the latest load failed.
std::string lastError;

void setLastError(const std::string& text)
{
    std::lock_guard<std::mutex> lock(lastErrorMutex);
    lastError = text;
}

// A dot also disqualifies a name: "codec" is bare, while "codec.dll" and "lib/codec" are taken as
// given.
bool isBareName(const std::string& name)
{
    return name.find_first_of("/\\.") == std::string::npos;
}
} // namespace

// For a bare name with a nearAddress, the folder of the module holding that address is tried
// first: "codec" becomes <that folder>\codec.dll. If that fails, or the name is not bare, Windows
// searches for pathOrName in its own order. Only the error of this last attempt is recorded.
LibraryHandle loadLibrary(const std::string& pathOrName, const void* nearAddress)
{
    setLastError({});
    HMODULE h = nullptr;
    if (isBareName(pathOrName) && nearAddress) {
        const std::string beside = moduleDirectory(nearAddress) + "\\" + libraryFileName(pathOrName);
        h = LoadLibraryA(beside.c_str());
    }
    if (!h)
        h = LoadLibraryA(pathOrName.c_str());
    if (!h)
        setLastError("LoadLibrary failed with error " + std::to_string(GetLastError()));
    return h;
}

// Unlike loadLibrary, this makes a single attempt with the path exactly as given and never looks
// beside another module.
LibraryHandle loadPluginLibrary(const std::string& path)
{
    setLastError({});
    HMODULE h = LoadLibraryA(path.c_str());
    if (!h)
        setLastError("LoadLibrary failed with error " + std::to_string(GetLastError()));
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

// Returns a copy made under the lock, so a load on another thread cannot change the text while the
// caller reads it.
std::string lastLibraryError()
{
    std::lock_guard<std::mutex> lock(lastErrorMutex);
    return lastError;
}

bool keepLibraryLoaded(const void* address)
{
    HMODULE module = nullptr;
    // PIN keeps the module holding this address loaded until the process ends, whatever
    // FreeLibrary calls follow. A null address is refused before Windows is asked.
    return address && GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                              static_cast<LPCSTR>(address), &module) != 0;
}

std::string libraryFileName(const std::string& name)
{
    return name + ".dll";
}

std::string programFileName(const std::string& name)
{
    return name + ".exe";
}

std::string modulePath(const void* address)
{
    HMODULE module = nullptr;
    // UNCHANGED_REFCOUNT makes this a pure lookup. Without it each call would add a reference that
    // nobody releases, and the library could no longer be unloaded.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module))
        return std::string();
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    return std::string(path, n);
}

bool isProcessMainThread()
{
    return false;
}

// Registers nothing and reports false, so the callback will not run; a caller has to act on the
// result.
bool runFirstAtThreadExit(void (*)(void*), void*, const void*)
{
    return false;
}

// A DLL's atexit handlers run when it is unloaded, or at the program's exit.
bool runAtExitOrUnload(void (*fn)())
{
    return std::atexit(fn) == 0;
}

bool isLibraryLoaded(const std::string& fileName)
{
    // GetModuleHandleA takes no reference, so the answer can be outdated as soon as another thread
    // frees the library.
    return GetModuleHandleA(fileName.c_str()) != nullptr;
}

std::string moduleDirectory(const void* address)
{
    const std::string path = modulePath(address);
    const auto slash = path.find_last_of("\\/");
    // Gives "." when the path has no separator, which includes the empty path modulePath returns
    // for an address in no module.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void* globalAlloc(std::size_t size)
{
    // GPTR means fixed, zero-filled memory, so the handle is itself the address of the block.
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

// Sole owner of the event handle. Copying is deleted because two copies would close the same
// handle twice.
struct Event::State {
    explicit State(HANDLE h) : handle(h) {}
    ~State() { CloseHandle(handle); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    HANDLE handle;
};

Event::Event(bool manualReset, bool initiallySet)
    : state_(std::make_shared<State>(CreateEventW(nullptr, manualReset, initiallySet, nullptr)))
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

// Any negative timeout waits without limit and 0 only polls. With an event that is not
// manual-reset, a successful wait also consumes the signal, so one set() releases one waiter.
bool Event::wait(int timeoutMs)
{
    return WaitForSingleObject(state_->handle, timeoutMs < 0 ? INFINITE : DWORD(timeoutMs)) == WAIT_OBJECT_0;
}

int waitForAny(Event* const* events, int count, int timeoutMs)
{
    std::vector<HANDLE> handles;
    for (int i = 0; i < count; ++i)
        handles.push_back(events[i]->state_->handle);
    // FALSE waits for any one of the handles. When several are signalled the lowest index wins, so
    // the order of the array is a priority.
    const DWORD r = WaitForMultipleObjects(DWORD(handles.size()), handles.data(), FALSE,
                                           timeoutMs < 0 ? INFINITE : DWORD(timeoutMs));
    if (r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + DWORD(count))
        return int(r - WAIT_OBJECT_0);
    // Reached on a failed wait as well as on a timeout, for example when count is 0; the caller
    // cannot tell the two apart.
    return kWaitTimeout;
}

namespace {
// Handed from startPinningThread to the new thread, which deletes it. The library member carries
// one module reference that the thread gives back at its end.
struct PinnedJob {
    void (*job)(void*);
    void* context;
    HMODULE library;
};

DWORD WINAPI pinnedThreadMain(LPVOID parameter)
{
    const PinnedJob pinned = *static_cast<PinnedJob*>(parameter);
    // Freed before the job runs, since FreeLibraryAndExitThread below never returns and nothing
    // after it could clean up.
    delete static_cast<PinnedJob*>(parameter);
    pinned.job(pinned.context);
    // Releasing the reference and ending the thread must be one call inside Windows. With a plain
    // FreeLibrary the code of this very function could be unmapped before it returned.
    FreeLibraryAndExitThread(pinned.library, 0);
}

// Builds a command line that CommandLineToArgvW and the C run time split back into `args`.
std::string quoteArgument(const std::string& arg)
{
    // An empty argument must still be quoted, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote. There each is doubled and one more escapes
        // the quote: one backslash and a quote come out as three backslashes and a quote. Before
        // other characters the count is unchanged.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows, so trailing backslashes are doubled: a folder name with a space
    // that ends in one backslash ends in two, and the quote still closes the argument.
    out.append(backslashes * 2, '\\');
    return out + "\"";
}
} // namespace

bool startPinningThread(void (*job)(void*), void* context)
{
    HMODULE library = nullptr;
    // Without the UNCHANGED_REFCOUNT flag this adds a reference to the module holding the job,
    // which keeps its code mapped while the thread runs.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(job), &library))
        throw std::system_error(int(GetLastError()), std::system_category(), "GetModuleHandleEx");
    auto* pinned = new PinnedJob{job, context, library};
    HANDLE thread = CreateThread(nullptr, 0, pinnedThreadMain, pinned, 0, nullptr);
    if (!thread) {
        // Saved first, because the clean-up calls may overwrite the thread's last error.
        const DWORD error = GetLastError();
        delete pinned;
        FreeLibrary(library);
        throw std::system_error(int(error), std::system_category(), "CreateThread");
    }
    // Closes only our handle; the thread runs on and nobody joins it.
    CloseHandle(thread);
    return true;
}

namespace {

// Starts the program; its process handle, or null.
HANDLE spawnProgram(const std::string& program, const std::vector<std::string>& arguments, const ProgramOptions& options)
{
    std::string commandLine = quoteArgument(program);
    for (const std::string& a : arguments)
        commandLine += " " + quoteArgument(a);

    // Our environment block with the program's own settings in place of ours.
    std::string block;
    if (char* strings = GetEnvironmentStringsA()) {
        // The block is a run of null-terminated NAME=value strings closed by an empty one, so each
        // step skips the text and its null.
        for (const char* e = strings; *e; e += std::strlen(e) + 1) {
            bool replaced = false;
            for (const auto& [name, value] : options.environment)
                replaced = replaced || (_strnicmp(e, name.c_str(), name.size()) == 0 && e[name.size()] == '=');
            if (!replaced)
                block.append(e).push_back('\0');
        }
        FreeEnvironmentStringsA(strings);
    }
    for (const auto& [name, value] : options.environment)
        block.append(name + "=" + value).push_back('\0');
    // This extra null ends the whole block.
    block.push_back('\0');

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    HANDLE output = INVALID_HANDLE_VALUE;
    const std::string file = options.discardOutput ? std::string("NUL") : options.outputFile;
    if (!file.empty()) {
        // TRUE makes the handle inheritable; without it the child could not use it as its output.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        output = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (output == INVALID_HANDLE_VALUE)
            return nullptr;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output;
        startup.hStdError = output;
    }
    PROCESS_INFORMATION process{};
    // A program limited to some processors starts suspended, so that it runs no instruction
    // before its affinity is set.
    const DWORD flags = options.processors > 0 ? CREATE_SUSPENDED : 0;
    // With no application name given, Windows takes the program from the first token of the
    // command line, so the quoting of a path with spaces matters here. Handles are inherited only
    // when output is redirected.
    const BOOL started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, output != INVALID_HANDLE_VALUE, flags,
                                        block.data(),
                                        options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str(),
                                        &startup, &process);
    // The child holds its own copy by now; ours would only keep the file open.
    if (output != INVALID_HANDLE_VALUE)
        CloseHandle(output);
    if (!started)
        return nullptr;
    if (options.processors > 0) {
        DWORD_PTR ours = 0, system = 0, narrow = 0;
        if (GetProcessAffinityMask(GetCurrentProcess(), &ours, &system)) {
            int kept = 0;
            // Picks the lowest processors we may use ourselves: with a mask of 1101 and two
            // processors wanted, narrow becomes 0101. If fewer are available it takes them all,
            // and the loop ends when the bit shifts out.
            for (DWORD_PTR bit = 1; bit && kept < options.processors; bit <<= 1)
                if (ours & bit) {
                    narrow |= bit;
                    ++kept;
                }
        }
        if (narrow == 0 || !SetProcessAffinityMask(process.hProcess, narrow)) {
            // The program is still suspended here, so it ends without having run outside its
            // limit.
            TerminateProcess(process.hProcess, 1);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            return nullptr;
        }
        ResumeThread(process.hThread);
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

// Takes over the handle: waits without limit, reads the exit code and closes it. The caller must
// not use the handle afterwards.
int finishProgram(HANDLE process)
{
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    const BOOL ok = GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return ok ? int(code) : -1;
}

} // namespace

int runProgram(const std::string& program, const std::vector<std::string>& arguments, const ProgramOptions& options)
{
    HANDLE process = spawnProgram(program, arguments, options);
    return process ? finishProgram(process) : -1;
}

// A failed start leaves handle_ at 0, which running() and stop() treat as a program that is not
// running.
RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                               const ProgramOptions& options)
    : handle_(reinterpret_cast<std::intptr_t>(spawnProgram(program, arguments, options)))
{
}

RunningProgram::~RunningProgram() { stop(); }

bool RunningProgram::running()
{
    if (handle_ == 0)
        return false;
    HANDLE process = reinterpret_cast<HANDLE>(handle_);
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT)
        return true;
    // Collects the exit code once and closes the handle; zeroing handle_ then makes a later stop()
    // return the stored code.
    exitCode_ = finishProgram(process);
    handle_ = 0;
    return false;
}

int RunningProgram::stop()
{
    if (handle_ == 0)
        return exitCode_;
    HANDLE process = reinterpret_cast<HANDLE>(handle_);
    // Sampled before terminating, so a program that finished by itself keeps its real exit code
    // while one killed here reports -1. For example, an earlier exit with 3 returns 3.
    const bool ended = WaitForSingleObject(process, 0) != WAIT_TIMEOUT;
    if (!ended)
        TerminateProcess(process, 1);
    exitCode_ = finishProgram(process);
    if (!ended)
        exitCode_ = -1;
    handle_ = 0;
    return exitCode_;
}

namespace {
// `text` in code page `page` as UTF-16; empty when it cannot be converted.
std::wstring wideText(const std::string& text, UINT page)
{
    // The length -1 makes the count include the terminating null: "abc" gives 4, and the resize
    // below cuts it back to 3.
    const int length = MultiByteToWideChar(page, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(page, 0, text.c_str(), -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}
} // namespace

// The program's path is in the local 8-bit encoding (as GetModuleFileNameA gives it), the
// arguments in UTF-8; the program's own start-up splits the wide command line again.
bool startDetachedProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    std::wstring commandLine = wideText(quoteArgument(program), CP_ACP);
    // The quoted name is never empty, so an empty result can only mean that the conversion failed.
    if (commandLine.empty())
        return false;
    for (const std::string& a : arguments)
        commandLine += L" " + wideText(quoteArgument(a), CP_UTF8);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP,
                        nullptr, nullptr, &startup, &process))
        return false;
    // Closing both handles does not end the program; it only gives up our means of waiting for it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

struct HostWindow::State {
    HWND window = nullptr;
    MSG message{};
};

HostWindow::HostWindow()
    : state_(std::make_unique<State>())
{
    static const char* const kClass = "KestrixHostWindow";
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kClass;
    RegisterClassA(&windowClass);  // fails harmlessly when registered already
    state_->window = CreateWindowExA(0, kClass, "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 320, 240,
                                     nullptr, nullptr, windowClass.hInstance, nullptr);
}

HostWindow::~HostWindow()
{
    // Windows lets only the thread that created a window destroy it, so the object must die on the
    // thread that built it.
    if (state_->window)
        DestroyWindow(state_->window);
}

void* HostWindow::native() const
{
    return state_->window;
}

void* HostWindow::nextMessage()
{
    // The null window takes messages for any window of the calling thread, without blocking. The
    // result points into state_ and is overwritten by the next call.
    return PeekMessageA(&state_->message, nullptr, 0, 0, PM_REMOVE) ? &state_->message : nullptr;
}

// Acts on the message stored by the last nextMessage(), so call it only after that returned
// non-null.
void HostWindow::dispatch()
{
    TranslateMessage(&state_->message);
    DispatchMessageA(&state_->message);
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
    // The size asked for includes the null, so a variable set to nothing gives 1 and returns an
    // empty string, not the fallback. For "abc" needed is 4 and n is 3.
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
    // A variable that is set but empty counts as present, since its size with the null is 1.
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

void unsetEnvironment(const char* name)
{
    if (name) {
        SetEnvironmentVariableA(name, nullptr);
        // An empty value makes the C run time remove its copy of the variable.
        _putenv_s(name, "");
    }
}

char pathSeparator()
{
    return '\\';
}

const char* lineEnd()
{
    return "\r\n";
}

std::string dsmDirectory()
{
    // KESTRIX_DSM_DIR, when set, names another folder (for tests, as on Linux).
    const std::string override = environment("KESTRIX_DSM_DIR");
    // An override set to an empty string counts as unset.
    if (!override.empty())
        return override;
    char dir[260] = {};
#if defined(_WIN64)
    // 64-bit Windows has no TWAIN_32.dll: its one DSM is TWAINDSM.dll in the system folder.
    const UINT n = GetSystemDirectoryA(dir, 260);
#else
    const UINT n = GetWindowsDirectoryA(dir, 260);
#endif
    return n ? std::string(dir, n) : std::string();
}

std::string dsmFileName()
{
#if defined(_WIN64)
    return "TWAINDSM.dll";
#else
    return "TWAIN_32.dll";
#endif
}

std::string applicationDsm()
{
    return "TWAINDSM.dll";
}

std::string sourcesFolder()
{
    const std::string override = environment("KESTRIX_TWAIN_DIR");
    if (!override.empty())
        return override;
    char dir[MAX_PATH] = {};
    const UINT n = GetWindowsDirectoryA(dir, MAX_PATH);
    // A DSM loads only sources of its own width: the 64-bit one from twain_64.
#if defined(_WIN64)
    return std::string(dir, n) + "\\twain_64";
#else
    return std::string(dir, n) + "\\twain_32";
#endif
}

std::string commonAppDataFolder()
{
    const std::string root = environment("KESTRIX_DATA_ROOT");
    if (!root.empty())
        return root;
    // Created when missing: on a fresh machine the folder need not exist yet.
    char path[MAX_PATH] = {};
    // TRUE asks Windows to create the folder; an empty result tells the caller that there is none
    // to use.
    if (!SHGetSpecialFolderPathA(nullptr, path, CSIDL_COMMON_APPDATA, TRUE))
        return std::string();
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
