/*
 * Wraps the POSIX file calls so that failure comes back as null, false or an empty string, not as
 * an exception. ReplacingFile builds on createNewFile, replaceFile and removeFile in that order.
 * Calls based on stat follow a link, while lstat, rename and unlink act on the link itself.
 */
#include "platform/platform.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::FILE* openRegularFile(const std::string& path)
{
    // The type is checked before the open (opening some devices has effects of its own), and
    // again on what was opened, since the entry may have been replaced in between. O_NONBLOCK
    // keeps the open of a FIFO from waiting for a writer.
    struct stat before {};
    if (path.empty() || ::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode))
        return nullptr;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat opened {};
    const int flags = ::fcntl(fd, F_GETFL);
    // Non-blocking mode was wanted for the open alone, so it is taken off again before the stream
    // is handed out.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    // Once fdopen succeeds the stream owns the descriptor and fclose closes it; after a failure it
    // is still ours to close.
    if (!file)
        ::close(fd);
    return file;
}

bool isRegularFile(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isSymbolicLink(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string canonicalPath(const std::string& path)
{
    if (path.empty())
        return std::string();
    // With a null buffer realpath allocates the result itself, so it is copied and then freed.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::string();
    std::string out(resolved);
    ::free(resolved);
    return out;
}

bool fileIdentity(const std::string& path, FileIdentity& identity)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    // Written only after stat succeeded; on failure the caller's identity keeps its old values.
    identity.device = static_cast<std::uint64_t>(st.st_dev);
    identity.node = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

std::FILE* createNewFile(const std::string& path)
{
    // O_CREAT with O_EXCL makes the check and the creation one step, so two processes cannot both
    // obtain the same name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        ::unlink(path.c_str());
    }
    return file;
}

bool replaceFile(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool removeFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

unsigned long processId()
{
    return static_cast<unsigned long>(::getpid());
}

bool createFifo(const std::string& path)
{
    return ::mkfifo(path.c_str(), 0644) == 0;
}

bool limitAddressSpace(std::uint64_t bytes)
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    // A soft limit above the hard one would be refused, so it is lowered: asking for 8 GiB under a
    // hard limit of 4 GiB sets 4 GiB and still returns true.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max)
        limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

} // namespace platform
