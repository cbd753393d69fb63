#pragma once

// The inside of our Data Source Manager: the applications that opened it, the sources they
// opened, the folder of installed sources and the memory services handed to sources.
//
// Threads: applications call DSM_Entry from any thread, and sources send their notifications
// from their own threads. The registry is guarded by one mutex that is never held while a
// source's DS_Entry or an application's callback runs, because either may call straight back
// into DSM_Entry.

#include "twain/twain.h"

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" TW_EXPORT TW_UINT16 TW_CALLINGSTYLE DSM_Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest,
                                                         TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                                         TW_MEMREF pData);

namespace dsm {

// ---- Installed sources ----------------------------------------------------------------------

// The folder searched for sources: KESTRIX_TWAIN_DIR, default /usr/local/lib/twain (on
// Windows the Windows folder's twain_32).
std::string sourceFolder();
// Every regular ".ds" file below `folder`, subfolders included, in path order. Symbolic links
// (to files or folders) are not followed.
std::vector<std::string> findSourceFiles(const std::string& folder);
// False (with the reason) when the file is a library for another word size than this process.
bool fitsThisProcess(const std::string& path, std::string& why);

// A loaded source library. Unloaded when the last owner lets go, so a DS_Entry call in progress
// on another thread keeps its code mapped.
class SourceLibrary {
public:
    static std::shared_ptr<SourceLibrary> load(const std::string& path, std::string& why);
    ~SourceLibrary();
    SourceLibrary(const SourceLibrary&) = delete;
    SourceLibrary& operator=(const SourceLibrary&) = delete;

    TW_UINT16 call(const TW_IDENTITY& application, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                   TW_MEMREF pData) const;
    const std::string& path() const { return path_; }

private:
    SourceLibrary() = default;
    std::string path_;
    void* handle_ = nullptr;
    DSENTRYPROC entry_ = nullptr;
};

// Asks a loaded source for its identity (DAT_IDENTITY / MSG_GET) and checks that the answer has
// this platform's record layout. `id` is the Id the DSM gives the source.
bool readSourceIdentity(const SourceLibrary& library, const TW_IDENTITY& application, TW_UINT32 id,
                        TW_IDENTITY& identity, std::string& why);

struct CatalogEntry {
    std::string path;
    TW_IDENTITY identity{};
};
// Loads every installed source once to read its identity, and unloads it again. Sources that
// cannot be loaded or answer nonsense are left out with a message on standard error.
std::vector<CatalogEntry> scanSources(const TW_IDENTITY& application);

// ---- Memory services ------------------------------------------------------------------------

// Our entry point and memory functions, as handed to sources and to applications that ask.
void fillEntryPoint(TW_ENTRYPOINT& entryPoint);

// ---- Registry -------------------------------------------------------------------------------

struct Callback {
    TWAINCALLBACKPROC proc = nullptr;
    TW_UINTPTR refCon = 0;
};

struct OpenSource {
    TW_IDENTITY identity{};
    std::shared_ptr<SourceLibrary> library;
    Callback callback;
    // Notifications for an application without a callback, handed out by MSG_PROCESSEVENT.
    std::deque<TW_UINT16> queued;
};

struct Application {
    TW_IDENTITY identity{};
    TW_UINT16 conditionCode = TWCC_SUCCESS;
    bool listed = false;
    std::vector<CatalogEntry> catalog;
    std::size_t cursor = 0;
    std::map<TW_UINT32, OpenSource> sources;
};

struct Registry {
    std::mutex mutex;
    std::map<TW_UINT32, Application> applications;
    // The condition of triplets that name no open application.
    TW_UINT16 orphanConditionCode = TWCC_SUCCESS;
    // Source Ids stay the same for a file for the life of the process.
    std::map<std::string, TW_UINT32> sourceIds;
    TW_UINT32 lastId = 0;

    TW_UINT32 newId() { return ++lastId; }
    TW_UINT32 sourceIdFor(const std::string& path);
    Application* find(const TW_IDENTITY* application);
    // The open source `sourceId` of the application, under the caller's lock of `mutex`. Null
    // when either is missing, with the condition stored: TWCC_SEQERROR for an application that
    // has not opened the DSM, else `missingSource` as the application's.
    OpenSource* findOpenSource(const TW_IDENTITY& application, TW_UINT32 sourceId,
                               TW_UINT16 missingSource);
};

// The one registry of the manager: kept at the process's exit (sources may still be loaded),
// freed when the manager is unloaded with no application left.
Registry& registry();

// Stores `code` as the condition of the application (or of no application) and returns
// TWRC_FAILURE. Takes the registry lock itself.
TW_UINT16 refuse(const TW_IDENTITY* application, TW_UINT16 code);

// ---- Triplet handlers -----------------------------------------------------------------------

TW_UINT16 openManager(pTW_IDENTITY application);
TW_UINT16 closeManager(const TW_IDENTITY& application);
TW_UINT16 identityMessage(const TW_IDENTITY& application, TW_UINT16 MSG, pTW_IDENTITY pData);
TW_UINT16 closeSource(const TW_IDENTITY& application, const TW_IDENTITY& source);
TW_UINT16 managerStatus(const TW_IDENTITY* application, pTW_STATUS status);
TW_UINT16 forwardToSource(const TW_IDENTITY& application, const TW_IDENTITY& source, TW_UINT32 DG,
                          TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);
TW_UINT16 registerCallback(const TW_IDENTITY& application, const TW_IDENTITY& source,
                           TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);
TW_UINT16 deliverNotification(const TW_IDENTITY* source, const TW_IDENTITY* application,
                              TW_UINT16 MSG);

// Ends whatever a source is doing and closes it, as MSG_CLOSEDSM does for sources left open.
void shutDownSource(const TW_IDENTITY& application, const OpenSource& source);

void log(const std::string& line);

} // namespace dsm
