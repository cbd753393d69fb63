#include "platform/platform.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;
// glibc: a thread-exit destructor whose library is found from `dso_symbol`; exit() runs the
// calling thread's ones before anything else.
extern "C" int __cxa_thread_atexit_impl(void (*func)(void*), void* obj, void* dso_symbol);
// The C++ runtime's exit handlers of one library (its own __dso_handle): run at exit(), or at
// the library's unload. atexit() in a library means the same, unless a sanitizer's runtime
// takes that call and drops the library.
extern "C" int __cxa_atexit(void (*func)(void*), void* arg, void* dso);
extern "C" void* __dso_handle;

namespace platform {

bool isProcessMainThread()
{
    return gettid() == getpid();
}

bool runFirstAtThreadExit(void (*fn)(void*), void* object, const void* keeper)
{
    return __cxa_thread_atexit_impl(fn, object, const_cast<void*>(keeper)) == 0;
}

namespace {
void callExitHandler(void* fn)
{
    reinterpret_cast<void (*)()>(fn)();
}
} // namespace

bool runAtExitOrUnload(void (*fn)())
{
    return __cxa_atexit(&callExitHandler, reinterpret_cast<void*>(fn), &__dso_handle) == 0;
}

namespace {

// Narrows the calling thread to the first `count` processors of its mask for as long as it
// lives; a program it starts inherits the mask. The destructor gives the thread its mask back.
class FirstProcessorsOnly {
public:
    explicit FirstProcessorsOnly(int count) : count_(count)
    {
        if (count <= 0 || sched_getaffinity(0, sizeof saved_, &saved_) != 0)
            return;
        cpu_set_t narrow;
        CPU_ZERO(&narrow);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < count; ++cpu)
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &narrow);
                ++kept;
            }
        narrowed_ = sched_setaffinity(0, sizeof narrow, &narrow) == 0;
    }
    // False when a limit was asked for and could not be set.
    bool holds() const { return narrowed_ || count_ <= 0; }
    ~FirstProcessorsOnly()
    {
        if (narrowed_)
            sched_setaffinity(0, sizeof saved_, &saved_);
    }
    FirstProcessorsOnly(const FirstProcessorsOnly&) = delete;
    FirstProcessorsOnly& operator=(const FirstProcessorsOnly&) = delete;

private:
    int count_;
    cpu_set_t saved_{};
    bool narrowed_ = false;
};

// Starts the program; its process id, or 0.
pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments, const ProgramOptions& options)
{
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Our environment with the program's own settings in place of ours.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const auto& [name, value] : options.environment)
            replaced = replaced || (std::strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=');
        if (!replaced)
            env.emplace_back(*e);
    }
    for (const auto& [name, value] : options.environment)
        env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    const std::string output = options.discardOutput ? std::string("/dev/null") : options.outputFile;
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = 0;
    const FirstProcessorsOnly processors(options.processors);
    if (!processors.holds()) {
        posix_spawn_file_actions_destroy(&actions);
        return 0;
    }
    const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return started == 0 ? pid : 0;
}

// Waits for the process (without blocking when `block` is false: -2 while it runs).
int waitProgram(pid_t pid, bool block)
{
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, block ? 0 : WNOHANG);
        if (r == pid)
            break;
        if (r == 0)
            return -2;
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int runProgram(const std::string& program, const std::vector<std::string>& arguments, const ProgramOptions& options)
{
    const pid_t pid = spawnProgram(program, arguments, options);
    return pid == 0 ? -1 : waitProgram(pid, true);
}

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                               const ProgramOptions& options)
    : handle_(spawnProgram(program, arguments, options))
{
}

RunningProgram::~RunningProgram() { stop(); }

bool RunningProgram::running()
{
    if (handle_ == 0)
        return false;
    const int code = waitProgram(static_cast<pid_t>(handle_), false);
    if (code == -2)
        return true;
    exitCode_ = code;
    handle_ = 0;
    return false;
}

int RunningProgram::stop()
{
    if (handle_ == 0)
        return exitCode_;
    kill(static_cast<pid_t>(handle_), SIGTERM);
    exitCode_ = waitProgram(static_cast<pid_t>(handle_), true);
    handle_ = 0;
    return exitCode_;
}

// Through an intermediate child that ends at once, so the program is adopted by init and never
// waits as a zombie for a host that does not reap it. Between fork and exec only async-signal-safe
// calls; everything else is prepared before. A pipe closed at exec tells whether exec succeeded.
bool startDetachedProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t middle = fork();
    if (middle < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (middle == 0) {
        close(report[0]);
        setsid();
        const pid_t program_pid = fork();
        if (program_pid == 0) {
            execv(argv[0], argv.data());
            const char failed = 1;
            (void)!write(report[1], &failed, 1);
            _exit(127);
        }
        _exit(program_pid < 0 ? 1 : 0);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    char failed = 0;
    ssize_t got;
    do {
        got = read(report[0], &failed, 1);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

// A thread cannot release its own library and leave it on POSIX: the caller joins its threads.
bool startPinningThread(void (*)(void*), void*)
{
    return false;
}

} // namespace platform
