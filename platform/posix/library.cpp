/*
 * Loads, searches and releases shared libraries through the dl functions, and finds the library
 * that contains a given address. Both load functions clear the shared error text first and fill it
 * on failure, so lastLibraryError() describes the latest load by any thread. The lookup beside a
 * caller's library goes through moduleDirectory() and modulePath().
 */
#include "platform/platform.h"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <mutex>

namespace platform {
namespace {
// The reason of the last failed load, for the whole process. Deliberately not a thread_local:
// this file is linked into libraries that are loaded and unloaded at run time, and a thread's
// block of an unloaded library's thread-local storage is left dangling.
std::mutex lastErrorMutex;
std::string lastError;

void setLastError(const std::string& text)
{
    std::lock_guard<std::mutex> lock(lastErrorMutex);
    lastError = text;
}

// A slash or a dot anywhere makes the name a path: "FpdSys" is bare, whereas "libFpdSys.so" and
// "./FpdSys" go to dlopen unchanged.
bool isBareName(const std::string& name)
{
    return name.find('/') == std::string::npos && name.find('.') == std::string::npos;
}
} // namespace

LibraryHandle loadLibrary(const std::string& pathOrName, const void* nearAddress)
{
    setLastError(std::string());
    if (pathOrName.empty()) {
        setLastError("empty library name");
        return nullptr;
    }
    if (isBareName(pathOrName)) {
        const std::string file = libraryFileName(pathOrName);
        if (nearAddress) {
            const std::string beside = moduleDirectory(nearAddress) + "/" + file;
            std::error_code ec;
            // A missing file is skipped quietly, and the error_code form keeps a failed check from
            // throwing. A file that exists but does not load also falls through to the search
            // below, whose error is then the one reported.
            if (std::filesystem::exists(beside, ec)) {
                if (void* h = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL))
                    return h;
            }
        }
        // Without a slash in the name dlopen uses the loader's search path. RTLD_NOW makes an
        // unresolved symbol fail the load here instead of at a later call.
        if (void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL))
            return h;
    } else if (void* h = dlopen(pathOrName.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        return h;
    }
    // dlerror() clears its message when read and may return null, so it is called once and has a
    // substitute text.
    const char* err = dlerror();
    setLastError(err ? err : "cannot load " + pathOrName);
    return nullptr;
}

LibraryHandle loadPluginLibrary(const std::string& path)
{
    setLastError(std::string());
    if (path.empty()) {
        setLastError("empty library name");
        return nullptr;
    }
    if (void* h = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL))
        return h;
    const char* err = dlerror();
    setLastError(err ? err : "cannot load " + path);
    return nullptr;
}

void* librarySymbol(LibraryHandle library, const char* name)
{
    // A null handle must not reach dlsym, where glibc takes it as RTLD_DEFAULT and searches the
    // libraries in global scope.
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
    // The copy is made under the lock, so the caller's text stays intact when another thread's
    // load changes the original.
    std::lock_guard<std::mutex> lock(lastErrorMutex);
    return lastError;
}

bool keepLibraryLoaded(const void* address)
{
    // dladdr supplies the name under which the library was loaded; RTLD_NOLOAD then only finds
    // that loaded library and never maps a new one.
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

std::string programFileName(const std::string& name)
{
    return name;
}

std::string modulePath(const void* address)
{
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fname)
        return std::string();
    std::error_code ec;
    // The loader may have recorded a relative name, which is completed from the current working
    // folder; if that fails, the recorded name is returned.
    auto absolute = std::filesystem::absolute(info.dli_fname, ec);
    return ec ? std::string(info.dli_fname) : absolute.string();
}

std::string moduleDirectory(const void* address)
{
    const std::string path = modulePath(address);
    const auto slash = path.find_last_of('/');
    // An unknown address gives an empty path and so ends up as ".", not as an empty folder.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool isLibraryLoaded(const std::string& fileName)
{
    struct Search {
        const std::string* name;
        bool found;
    } search{&fileName, false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            // The whole file name must match: "libFpdSys.so" does not match a loaded
            // "libFpdSys.so.1".
            if (info->dlpi_name && std::filesystem::path(info->dlpi_name).filename() == *s->name)
                s->found = true;
            // A nonzero result ends the iteration at the first match.
            return s->found ? 1 : 0;
        },
        &search);
    return search.found;
}

} // namespace platform
