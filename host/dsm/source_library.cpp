/*
 * Loads source libraries, calls their DS_Entry and builds the catalog of usable sources. A library
 * is checked and loaded, then asked for its identity, and the answer is accepted only if its
 * layout fits this platform. Failures come back as text in `why`, which the scan logs before going
 * on to the next file.
 */
#include "dsm/dsm.h"

#include "platform/platform.h"

#include <cstring>

namespace dsm {

std::shared_ptr<SourceLibrary> SourceLibrary::load(const std::string& path, std::string& why)
{
    if (!fitsThisProcess(path, why))
        return nullptr;
    void* handle = platform::loadPluginLibrary(path);
    if (!handle) {
        why = platform::lastLibraryError();
        return nullptr;
    }
    auto entry = reinterpret_cast<DSENTRYPROC>(platform::librarySymbol(handle, "DS_Entry"));
    if (!entry) {
        // No SourceLibrary owns the handle yet, so it has to be freed here.
        platform::freeLibrary(handle);
        why = "it exports no DS_Entry";
        return nullptr;
    }
    std::shared_ptr<SourceLibrary> library(new SourceLibrary);
    library->path_ = path;
    library->handle_ = handle;
    library->entry_ = entry;
    return library;
}

SourceLibrary::~SourceLibrary()
{
    // Runs when the last shared_ptr goes; entry_ points into this library, so a caller must hold a
    // reference for as long as it makes calls.
    platform::freeLibrary(handle_);
}

TW_UINT16 SourceLibrary::call(const TW_IDENTITY& application, TW_UINT32 DG, TW_UINT16 DAT,
                              TW_UINT16 MSG, TW_MEMREF pData) const
{
    // The source gets a copy: it must not keep or change our record of the application.
    TW_IDENTITY origin = application;
    return entry_(&origin, DG, DAT, MSG, pData);
}

namespace {

bool terminated(const char* text, std::size_t size)
{
    return std::memchr(text, 0, size) != nullptr;
}

} // namespace

bool readSourceIdentity(const SourceLibrary& library, const TW_IDENTITY& application, TW_UINT32 id,
                        TW_IDENTITY& identity, std::string& why)
{
    // A guard behind the record catches a source built with another layout (8-byte integers
    // make the record longer), which would otherwise overwrite whatever follows it.
    constexpr unsigned char kGuard = 0xA5;
    struct Guarded {
        TW_IDENTITY identity;
        unsigned char guard[64];
    } answer;
    // The order matters: the whole struct gets the guard pattern first, then the identity part is
    // zeroed. Unwritten fields then read as 0, and a write past the record shows up as a changed
    // guard byte.
    std::memset(&answer, kGuard, sizeof answer);
    std::memset(&answer.identity, 0, sizeof answer.identity);
    answer.identity.Id = id;

    const TW_UINT16 rc = library.call(application, DG_CONTROL, DAT_IDENTITY, MSG_GET, &answer.identity);
    if (rc != TWRC_SUCCESS) {
        why = "it refused DAT_IDENTITY/MSG_GET (return code " + std::to_string(rc) + ")";
        return false;
    }
    for (unsigned char byte : answer.guard) {
        if (byte != kGuard) {
            why = "its identity record is longer than " + std::to_string(sizeof(TW_IDENTITY)) +
                  " bytes (built with another record layout)";
            return false;
        }
    }
    const TW_IDENTITY& got = answer.identity;
    // The name fields are searched for a terminator within their own size, because a record with
    // shifted fields may hold none and reading it as a C string would run on.
    if (got.ProtocolMajor < 1 || !terminated(got.ProductName, sizeof got.ProductName) ||
        !terminated(got.Manufacturer, sizeof got.Manufacturer) ||
        !terminated(got.ProductFamily, sizeof got.ProductFamily) ||
        !terminated(got.Version.Info, sizeof got.Version.Info) || got.ProductName[0] == 0) {
        why = "its identity record does not have this platform's layout";
        return false;
    }
    identity = got;
    // The source may have written an Id of its own; the one passed in wins.
    identity.Id = id;
    return true;
}

std::vector<CatalogEntry> scanSources(const TW_IDENTITY& application)
{
    std::vector<CatalogEntry> catalog;
    const std::string folder = sourceFolder();
    for (const std::string& path : findSourceFiles(folder)) {
        std::string why;
        auto library = SourceLibrary::load(path, why);
        CatalogEntry entry;
        entry.path = path;
        // Id 0 is used because the source is only being asked, not opened. The library is unloaded
        // again at the end of each pass, so the catalog holds paths and identities but no loaded
        // code.
        if (!library || !readSourceIdentity(*library, application, 0, entry.identity, why)) {
            log("skipping " + path + ": " + why);
            continue;
        }
        catalog.push_back(entry);
    }
    return catalog;
}

} // namespace dsm
