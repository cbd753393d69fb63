// Win32 implementation of the file services (built only on Windows).
#include "platform/platform.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <filesystem>
#include <system_error>

namespace platform {

std::FILE* openRegularFile(const std::string& path)
{
    if (path.empty())
        return nullptr;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (attributes & FILE_ATTRIBUTE_DEVICE) != 0)
        return nullptr;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return nullptr;
    // A pipe or a character device has no place among the files read here.
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

bool isRegularFile(const std::string& path)
{
    if (path.empty())
        return false;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool isSymbolicLink(const std::string& path)
{
    if (path.empty())
        return false;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::string canonicalPath(const std::string& path)
{
    if (path.empty())
        return std::string();
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(std::filesystem::path(path), error);
    if (error)
        return std::string();
    try {
        return resolved.string();
    } catch (const std::system_error&) {
        return std::string();  // a name the local code page cannot hold
    }
}

bool fileIdentity(const std::string& path, FileIdentity& identity)
{
    if (path.empty())
        return false;
    // Folders open only with backup semantics; nothing is read or written through the handle.
    const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!ok)
        return false;
    identity.device = info.dwVolumeSerialNumber;
    identity.node = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

std::FILE* createNewFile(const std::string& path)
{
    // CREATE_NEW fails on any existing name, a link included.
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        DeleteFileA(path.c_str());
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (!file) {
        _close(fd);
        DeleteFileA(path.c_str());
    }
    return file;
}

bool replaceFile(const std::string& from, const std::string& to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool removeFile(const std::string& path)
{
    return DeleteFileA(path.c_str()) != 0;
}

unsigned long processId()
{
    return GetCurrentProcessId();
}

bool createFifo(const std::string&)
{
    return false;  // named pipes live outside the file system
}

bool limitAddressSpace(std::uint64_t bytes)
{
    // A job of this process alone whose committed memory may not exceed `bytes`.
    const HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (!job)
        return false;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.ProcessMemoryLimit = static_cast<SIZE_T>(bytes);
    const bool ok = SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) != 0 &&
                    AssignProcessToJobObject(job, GetCurrentProcess()) != 0;
    if (!ok)
        CloseHandle(job);
    return ok;  // the job lives as long as the process
}

} // namespace platform
