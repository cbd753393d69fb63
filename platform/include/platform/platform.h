#pragma once

// The operating-system services of the data source, the sensor library, the virtual detector
// and the host tools. Nothing outside platform/ includes a Windows or POSIX system header for
// these; each service has a Win32 and a POSIX implementation.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// ---- Dynamic libraries ---------------------------------------------------------------------

using LibraryHandle = void*;

// Loads a library by path. A bare name without folder and extension ("FpdSys") is looked up as
// the platform's file for that name ("libFpdSys.so" / "FpdSys.dll") in the folder of the library
// that contains `nearAddress` first (when given), then on the loader's search path.
// Returns null when it cannot be loaded; lastLibraryError() then says why.
LibraryHandle loadLibrary(const std::string& pathOrName, const void* nearAddress = nullptr);
// Loads a plug-in (a TWAIN data source) by its full path the way a host program loads one:
// symbols bound lazily on first use, kept local to the library, the working folder unchanged.
// Returns null when it cannot be loaded; lastLibraryError() then says why.
LibraryHandle loadPluginLibrary(const std::string& path);
void* librarySymbol(LibraryHandle library, const char* name);
// Keeps the loaded library that contains `address` loaded until the process ends, whoever
// frees it. False when it cannot.
bool keepLibraryLoaded(const void* address);
void freeLibrary(LibraryHandle library);
std::string lastLibraryError();
// The platform's file name for the library `name`: "libname.so" / "name.dll".
std::string libraryFileName(const std::string& name);
// The platform's file name for the program `name`: "name" / "name.exe".
std::string programFileName(const std::string& name);

// Full path of the library (or executable) that contains `address`; empty when unknown.
std::string modulePath(const void* address);
// Whether a library whose file name (without its folder) is `fileName` is mapped in this
// process, however it was loaded.
bool isLibraryLoaded(const std::string& fileName);
// Folder part of modulePath(address), without a trailing separator.
std::string moduleDirectory(const void* address);

// ---- Global memory (the DSM fallback) ------------------------------------------------------

// A fixed, zero-filled block; the handle is the block itself, so locking returns it.
void* globalAlloc(std::size_t size);
void* globalLock(void* handle);
void globalUnlock(void* handle);
void globalFree(void* handle);

// ---- Events ---------------------------------------------------------------------------------

// A kernel-style event: manual-reset events stay signalled until reset; auto-reset events
// release one waiter and reset themselves.
class Event {
public:
    Event(bool manualReset, bool initiallySet);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // True when signalled within timeoutMs (negative: wait for ever).
    bool wait(int timeoutMs);

    struct State;
private:
    friend int waitForAny(Event* const* events, int count, int timeoutMs);
    std::shared_ptr<State> state_;
};

constexpr int kWaitTimeout = -1;
// Index of the first signalled event of `events` (an auto-reset one is consumed), or
// kWaitTimeout when none is signalled within timeoutMs (negative: wait for ever).
int waitForAny(Event* const* events, int count, int timeoutMs);

void sleepMs(int milliseconds);

// ---- Threads of a library that may be unloaded ---------------------------------------------

// Starts job(context) on a detached thread that keeps the library containing `job` loaded
// until the job has returned, and releases it as its very last act, so that such a thread never
// runs code that has been unmapped and nobody has to wait for it at unload. Windows unloads a
// library under the loader lock, where no other thread can end, so a library's threads cannot
// be joined there: they end on their own (FreeLibraryAndExitThread) instead.
// Returns false where the platform has no such thread (POSIX): the caller then starts an
// ordinary thread and joins it before the library goes away (a static destructor may).
// Throws std::system_error when the thread cannot be started.
bool startPinningThread(void (*job)(void*), void* context);

// True on the process's first thread, the one that runs main() (and usually exit()).
bool isProcessMainThread();
// Has fn(object) run when the calling thread ends, and when it calls exit(): there first of
// all, before the handlers of atexit and every static destructor. `fn` must live in the loaded
// library that contains `keeper`, which stays loaded while the thread lives. False where the
// platform cannot (Windows: a process's exit ends its other threads first anyway).
bool runFirstAtThreadExit(void (*fn)(void*), void* object, const void* keeper);
// Has fn() run at the program's exit, among the atexit handlers, or when the library that this
// code is linked into is unloaded before, whichever comes first (never after the unload).
bool runAtExitOrUnload(void (*fn)());

// ---- Programs -------------------------------------------------------------------------------

struct ProgramOptions {
    std::string workingDirectory;  // empty: this process's
    std::string outputFile;        // standard output and error go there (created); empty: ours
    bool discardOutput = false;    // standard output and error go nowhere (outputFile unset)
    std::vector<std::pair<std::string, std::string>> environment;  // set for the program only
    int processors = 0;  // > 0: the program may run on only the first that many of our processors

    static ProgramOptions quiet()
    {
        ProgramOptions options;
        options.discardOutput = true;
        return options;
    }
};
// Runs `program` (a path; on Windows ".exe" may be left out) with `arguments`, passed as they
// are with no shell involved, waits for it and returns its exit code; -1 when it cannot be
// started or does not end normally.
int runProgram(const std::string& program, const std::vector<std::string>& arguments,
               const ProgramOptions& options = ProgramOptions());
// Starts `program` (a path) with `arguments` (UTF-8), no shell involved, with our environment,
// and returns at once without waiting: the program lives on after this process, which keeps no
// handle, thread or child of it (no zombie on POSIX). False when it cannot be started.
bool startDetachedProgram(const std::string& program, const std::vector<std::string>& arguments);

// A program started as runProgram starts it that runs beside this process (a peer a test talks
// to), until stop() or the object's end ends it.
class RunningProgram {
public:
    RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const ProgramOptions& options = ProgramOptions());
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool started() const { return handle_ != 0; }
    // Whether it still runs; false once it ended by itself (its exit code is then exitCode()).
    bool running();
    // Ends it (terminated when still running), waits for it and returns its exit code; -1 when
    // it was terminated or never started.
    int stop();
    int exitCode() const { return exitCode_; }

private:
    std::intptr_t handle_ = 0;  // process id, or process handle
    int exitCode_ = -1;
};

// ---- An application's window and its messages ---------------------------------------------

// The hidden top-level window a TWAIN application owns on Windows, made on the calling thread:
// its handle is the parent given to MSG_OPENDSM, and the messages of the thread's queue are
// offered to the source (DAT_EVENT / MSG_PROCESSEVENT) before they are dispatched, which is how
// a TWAIN 1 manager delivers the source's notifications. Where windows have no such messages
// (POSIX) there is none: native() is null and no message is ever queued.
class HostWindow {
public:
    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    void* native() const;  // the HWND; null where there is none
    // Takes the next queued message of this thread without waiting and returns its native form
    // (a MSG), valid until the next call; null when the queue is empty.
    void* nextMessage();
    // Translates and dispatches the message nextMessage() returned last.
    void dispatch();

    struct State;
private:
    std::unique_ptr<State> state_;
};

// ---- Environment ----------------------------------------------------------------------------

// Windows semantics: copies the value with its terminator and returns its length when it fits
// in `size`; returns the size needed (length + 1) when it does not; 0 when the variable is unset.
std::uint32_t getEnvironmentVariable(const char* name, char* buffer, std::uint32_t size);
// Convenience form: the value, or `fallback` when the variable is unset.
std::string environment(const char* name, const std::string& fallback = std::string());
bool hasEnvironment(const char* name);
// Sets a variable for this process and the libraries it loads from now on.
void setEnvironment(const char* name, const std::string& value);
// Removes a variable from this process's environment.
void unsetEnvironment(const char* name);

// ---- Well-known folders ---------------------------------------------------------------------

char pathSeparator();
// The end of a line in the system's text files: "\r\n" on Windows, "\n" elsewhere.
const char* lineEnd();
// The folder in which the system's TWAIN DSM lives and the DSM's file name in it: the Windows
// directory and "TWAIN_32.dll" on 32-bit Windows (the system folder and "TWAINDSM.dll" for a
// 64-bit program), /usr/local/lib and "libtwaindsm.so" on Linux. The setting KESTRIX_DSM_DIR,
// when set, names another folder (on Windows for tests only).
std::string dsmDirectory();
std::string dsmFileName();
// The DSM an application loads when it names none and has none beside itself: the TWAIN 2
// manager "TWAINDSM.dll", found by the loader's search (Windows); dsmDirectory()/dsmFileName()
// (POSIX).
std::string applicationDsm();
// Where the system's DSM looks for sources: the Windows directory's "twain_32" folder on
// 32-bit Windows ("twain_64" for a 64-bit program), /usr/local/lib/twain on Linux; the setting
// KESTRIX_TWAIN_DIR, when set, for our DSM.
std::string sourcesFolder();
// The machine-wide application data folder: KESTRIX_DATA_ROOT when set, else the platform's
// common/user data folder.
std::string commonAppDataFolder();
// Where the installation folder is when no setting names it ("C:/Kestrix"; $HOME/Kestrix).
std::string defaultInstallFolder();
// True where per-user settings live in the Windows registry.
bool hasRegistry();

// ---- Files ----------------------------------------------------------------------------------

// Opens `path` for binary reading, but only when it is a regular file (a link is followed): a
// FIFO, a device, a socket or a folder is refused without waiting for it, so that no reader of
// the libraries can be held in an open() that a writer or a device never completes. Null when
// refused, missing or unreadable. The caller closes the stream (std::fclose).
std::FILE* openRegularFile(const std::string& path);
// True when `path` names a regular file (a link is followed).
bool isRegularFile(const std::string& path);
// True when `path` itself is a symbolic link (or, on Windows, a reparse point), whatever it
// points to and whether or not that exists.
bool isSymbolicLink(const std::string& path);
// The absolute path of an existing file or folder with every link, "." and ".." resolved;
// empty when it does not exist or cannot be resolved.
std::string canonicalPath(const std::string& path);

// What tells two paths of the same file or folder apart from two different ones: the device
// and the file's number on it (the volume's serial and the file index on Windows).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t node = 0;
    bool operator==(const FileIdentity& o) const { return device == o.device && node == o.node; }
    bool operator<(const FileIdentity& o) const { return device < o.device || (device == o.device && node < o.node); }
};
// The identity of what `path` names (a link is followed). False when it cannot be read.
bool fileIdentity(const std::string& path, FileIdentity& identity);

// Puts the file `from` in the place of `to` in one step (both in the same folder): a reader sees
// the old file or the new one, never a mix. A file at `to` is replaced; so is a symbolic link
// at `to`, itself, never what it points to. False when it fails; `from` is then left in place.
bool replaceFile(const std::string& from, const std::string& to);
// Removes a file (a link itself, not its target). False when it fails or there was none.
bool removeFile(const std::string& path);
// This process's id, for names of temporary files no other process uses.
unsigned long processId();

// Creates `path` for binary writing only when nothing of that name exists (no file, no link):
// the new file is the caller's alone. Null when the name is taken or the folder not writable.
std::FILE* createNewFile(const std::string& path);

// A file that appears under its name only once it is complete: it is written under a fresh
// temporary name in the target's folder and renamed over the target by commit(). A reader, or an
// application that kills the writer half-way, never finds a partial file under the final name,
// and the old file stays whole until the new one replaces it. A symbolic link at the target is
// replaced by the new regular file; what the link pointed to is never written.
class ReplacingFile {
public:
    explicit ReplacingFile(const std::string& target);
    ~ReplacingFile();  // removes the temporary file when commit() was not reached
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // The stream of the temporary file; null when it could not be created.
    std::FILE* stream() const { return stream_; }
    bool write(const void* bytes, std::size_t count);
    // Flushes, closes and renames the file over the target. False on any failure (nothing
    // written, disk full, rename refused): the target is then unchanged.
    bool commit();

private:
    std::string target_;
    std::string temporary_;
    std::FILE* stream_ = nullptr;
    bool failed_ = false;
};

// For tests of hostile files: makes a FIFO (named pipe) at `path`. False where the platform has
// none in its file system (Windows) or it cannot be made.
bool createFifo(const std::string& path);

// For tests of low memory: limits the address space (the memory the process may reserve) of
// this process and the threads it starts to `bytes`. False where the platform cannot.
bool limitAddressSpace(std::uint64_t bytes);

// ---- Processors -----------------------------------------------------------------------------

// How many processors this process may run on now: its CPU affinity (Linux: that of the
// process's first thread; Windows: the process affinity mask), at least 1. Read anew each call.
int usableProcessors();

// ---- This process, for tests of long runs ----------------------------------------------------

// What the process holds now: its threads, its open descriptors (handles on Windows) and its
// resident memory. -1 where the platform cannot tell.
struct ProcessCounts {
    long threads = -1;
    long descriptors = -1;
    long long residentBytes = -1;
};
ProcessCounts processCounts();

} // namespace platform
