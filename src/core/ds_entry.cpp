// The exported entry point: finds or creates the connection of the calling application and
// hands it the triplet. Nothing is thrown across this boundary.

#include "core/connection_list.h"
#include "device/console_log.h"
#include "core/dsm_link.h"
#include "core/module_instance.h"
#include "core/twainds_freeimage.h"

#include <exception>
#include <new>

extern "C" TW_EXPORT TW_UINT16 TW_CALLINGSTYLE DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG,
                                                        TW_UINT16 DAT, TW_UINT16 MSG,
                                                        TW_MEMREF pData);

namespace {
const void* instance = nullptr;

// Load and unload of the library (the process attach and detach of a Windows DLL; static
// objects of a shared library are constructed and destroyed at the same moments).
struct LibraryLifetime {
    LibraryLifetime() { instance = reinterpret_cast<const void*>(&DS_Entry); }
    ~LibraryLifetime()
    {
        DsmUnload();
        releaseConnectionsAtUnload();
        instance = nullptr;
    }
} libraryLifetime;

TW_UINT16 createConnection(pTW_IDENTITY pOrigin, CTWAINDS_Base*& source)
{
    std::unique_ptr<CTWAINDS_FreeImage> created(new (std::nothrow) CTWAINDS_FreeImage(*pOrigin));
    if (!created)
        return TWRC_FAILURE;
    if (created->createCapabilities() != 0)
        return TWRC_FAILURE; // its condition code goes with it
    source = created.get();
    addConnection(*pOrigin, std::move(created));
    return TWRC_SUCCESS;
}

TW_UINT16 entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData)
{
    CTWAINDS_Base* source = pOrigin ? findConnection(pOrigin->Id) : nullptr;
    if (!source) {
        if (DG == DG_CONTROL && DAT == DAT_IDENTITY) {
            if (MSG == MSG_GET) {
                if (!pData)
                    return TWRC_FAILURE;
                answerIdentityWithoutConnection(static_cast<pTW_IDENTITY>(pData));
                return TWRC_SUCCESS;
            }
            if (MSG == MSG_CLOSEDS)
                return TWRC_SUCCESS;
        }
        // Without an origin there is no application to create a connection for, and no
        // connection to keep a condition code in.
        if (!pOrigin)
            return TWRC_FAILURE;
        if (createConnection(pOrigin, source) != TWRC_SUCCESS)
            return TWRC_FAILURE;
    }
    const TW_UINT16 result = source->dispatchTriplet(pOrigin, DG, DAT, MSG, pData);
    if (result == TWRC_SUCCESS && DG == DG_CONTROL && DAT == DAT_IDENTITY && MSG == MSG_CLOSEDS)
        removeConnections(pOrigin->Id); // destroyed here, outside the list's lock
    return result;
}
} // namespace

extern "C" TW_EXPORT TW_UINT16 TW_CALLINGSTYLE DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG,
                                                        TW_UINT16 DAT, TW_UINT16 MSG,
                                                        TW_MEMREF pData)
{
    try {
        return entry(pOrigin, DG, DAT, MSG, pData);
    } catch (const std::bad_alloc&) {
        consoleLog(LogChannel::Error, LogLevel::Always, "out of memory while handling a triplet");
    } catch (const std::exception& e) {
        consoleLog(LogChannel::Error, LogLevel::Always, std::string("error while handling a triplet: ") + e.what());
    } catch (...) {
        consoleLog(LogChannel::Error, LogLevel::Always, "unknown error while handling a triplet");
    }
    if (pOrigin) {
        if (CTWAINDS_Base* source = findConnection(pOrigin->Id))
            source->raiseCondition(TWCC_BUMMER);
    }
    return TWRC_FAILURE;
}

const void* moduleInstance()
{
    return instance;
}
