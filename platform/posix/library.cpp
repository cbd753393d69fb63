#include "platform/platform.h"

#include <dlfcn.h>

#include <filesystem>

namespace platform {
namespace {
thread_local std::string lastError;

bool isBareName(const std::string& name)
{
    return name.find('/') == std::string::npos && name.find('.') == std::string::npos;
}
} // namespace

LibraryHandle loadLibrary(const std::string& pathOrName, const void* nearAddress)
{
    lastError.clear();
    if (pathOrName.empty()) {
        lastError = "empty library name";
        return nullptr;
    }
    if (isBareName(pathOrName)) {
        const std::string file = libraryFileName(pathOrName);
        if (nearAddress) {
            const std::string beside = moduleDirectory(nearAddress) + "/" + file;
            std::error_code ec;
            if (std::filesystem::exists(beside, ec)) {
                if (void* h = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL))
                    return h;
            }
        }
        if (void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL))
            return h;
    } else if (void* h = dlopen(pathOrName.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        return h;
    }
    const char* err = dlerror();
    lastError = err ? err : "cannot load " + pathOrName;
    return nullptr;
}

LibraryHandle loadPluginLibrary(const std::string& path)
{
    lastError.clear();
    if (path.empty()) {
        lastError = "empty library name";
        return nullptr;
    }
    if (void* h = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL))
        return h;
    const char* err = dlerror();
    lastError = err ? err : "cannot load " + path;
    return nullptr;
}

void* librarySymbol(LibraryHandle library, const char* name)
{
    if (!library || !name)
        return nullptr;
    return dlsym(library, name);
}

void freeLibrary(LibraryHandle library)
{
    if (library)
        dlclose(library);
}

std::string lastLibraryError()
{
    return lastError;
}

bool keepLibraryLoaded(const void* address)
{
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fname)
        return false;
    // A second reference that is never dropped, on a library marked never to be unloaded.
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

std::string libraryFileName(const std::string& name)
{
    return "lib" + name + ".so";
}

std::string modulePath(const void* address)
{
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fname)
        return std::string();
    std::error_code ec;
    auto absolute = std::filesystem::absolute(info.dli_fname, ec);
    return ec ? std::string(info.dli_fname) : absolute.string();
}

std::string moduleDirectory(const void* address)
{
    const std::string path = modulePath(address);
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace platform
