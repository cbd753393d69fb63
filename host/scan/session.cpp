#include "scan/session.h"

#include "scan/names.h"
#include "platform/platform.h"

#include <chrono>
#include <cstring>

namespace scan {
namespace {

// Our callback gets the session back through the reference constant; a DSM that does not
// pass it back still reaches the one session of this program.
Session* theSession = nullptr;

void setText(char* field, std::size_t size, const char* text)
{
    std::memset(field, 0, size);
    std::strncpy(field, text, size - 1);
}

} // namespace

Session::Session()
{
    app.Version.MajorNum = 1;
    app.Version.MinorNum = 0;
    app.Version.Language = TWLG_ENGLISH;
    app.Version.Country = TWCY_USA;
    setText(app.Version.Info, sizeof app.Version.Info, "kestrix-scan 1.0");
    app.ProtocolMajor = 2;
    app.ProtocolMinor = 4;
    app.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
    setText(app.Manufacturer, sizeof app.Manufacturer, "Kestrix");
    setText(app.ProductFamily, sizeof app.ProductFamily, "Kestrix tools");
    setText(app.ProductName, sizeof app.ProductName, "kestrix-scan");
    theSession = this;
}

Session::~Session()
{
    shutDown();
    platform::freeLibrary(library_);
    theSession = nullptr;
}

bool Session::loadDsm(const std::string& path, std::string& error)
{
    library_ = platform::loadLibrary(path);
    if (!library_) {
        error = "cannot load the DSM " + path + ": " + platform::lastLibraryError();
        return false;
    }
    entry_ = reinterpret_cast<DSMENTRYPROC>(platform::librarySymbol(library_, "DSM_Entry"));
    if (!entry_) {
        error = "the DSM " + path + " exports no DSM_Entry";
        return false;
    }
    dsmPath = path;
    state = 2;
    return true;
}

TW_UINT16 Session::dsm(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData)
{
    return entry_(&app, nullptr, DG, DAT, MSG, pData);
}

TW_UINT16 Session::ds(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData)
{
    return entry_(&app, &source, DG, DAT, MSG, pData);
}

std::string Session::sourceFailure(TW_UINT16 rc)
{
    TW_STATUS status{};
    std::string text = nameOr(returnCodeNames(), rc);
    if (ds(DG_CONTROL, DAT_STATUS, MSG_GET, &status) == TWRC_SUCCESS)
        text += ", " + nameOr(conditionCodeNames(), status.ConditionCode);
    return text;
}

bool Session::sourceFailed(std::string& reason)
{
    TW_STATUS status{};
    if (ds(DG_CONTROL, DAT_STATUS, MSG_GET, &status) != TWRC_SUCCESS || status.ConditionCode == TWCC_SUCCESS)
        return false;
    reason = nameOr(conditionCodeNames(), status.ConditionCode);
    TW_STATUSUTF8 text{};
    text.Status = status;
    if (ds(DG_CONTROL, DAT_STATUSUTF8, MSG_GET, &text) == TWRC_SUCCESS && text.UTF8string) {
        if (const auto* bytes = static_cast<const char*>(lock(text.UTF8string))) {
            reason = std::string(bytes, strnlen(bytes, text.Size)) + " (" + reason + ")";
            unlock(text.UTF8string);
        }
        release(text.UTF8string);
    }
    return true;
}

std::string Session::dsmFailure(TW_UINT16 rc)
{
    TW_STATUS status{};
    std::string text = nameOr(returnCodeNames(), rc);
    if (dsm(DG_CONTROL, DAT_STATUS, MSG_GET, &status) == TWRC_SUCCESS)
        text += ", " + nameOr(conditionCodeNames(), status.ConditionCode) + " (from the DSM)";
    return text;
}

bool Session::openDsm(std::string& error)
{
    window_ = std::make_unique<platform::HostWindow>();
    void* parent = window_->native();
    const TW_UINT16 rc = dsm(DG_CONTROL, DAT_PARENT, MSG_OPENDSM, parent ? &parent : nullptr);
    if (rc != TWRC_SUCCESS) {
        error = "the DSM refused MSG_OPENDSM: " + dsmFailure(rc);
        return false;
    }
    state = 3;
    if (app.SupportedGroups & DF_DSM2) {
        memory_.Size = sizeof memory_;
        if (dsm(DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &memory_) != TWRC_SUCCESS)
            memory_ = TW_ENTRYPOINT{};
    }
    return true;
}

std::vector<TW_IDENTITY> Session::listSources()
{
    std::vector<TW_IDENTITY> list;
    TW_IDENTITY id{};
    for (TW_UINT16 rc = dsm(DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id); rc == TWRC_SUCCESS;
         rc = dsm(DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id)) {
        list.push_back(id);
        id = TW_IDENTITY{};
    }
    return list;
}

bool Session::defaultSource(TW_IDENTITY& identity)
{
    identity = TW_IDENTITY{};
    return dsm(DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &identity) == TWRC_SUCCESS;
}

bool Session::openSource(const TW_IDENTITY& wanted, std::string& error)
{
    source = wanted;
    const TW_UINT16 rc = dsm(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source);
    if (rc != TWRC_SUCCESS) {
        error = std::string("cannot open the source \"") + wanted.ProductName + "\": " + dsmFailure(rc);
        return false;
    }
    state = 4;
    return true;
}

bool Session::registerCallback()
{
    TW_CALLBACK2 callback2{};
    callback2.CallBackProc = reinterpret_cast<TW_MEMREF>(&Session::callback);
    callback2.RefCon = reinterpret_cast<TW_UINTPTR>(this);
    if (ds(DG_CONTROL, DAT_CALLBACK2, MSG_REGISTER_CALLBACK, &callback2) == TWRC_SUCCESS)
        return true;
    TW_CALLBACK callback1{};
    callback1.CallBackProc = reinterpret_cast<TW_MEMREF>(&Session::callback);
    return ds(DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &callback1) == TWRC_SUCCESS;
}

TW_UINT16 TW_CALLINGSTYLE Session::callback(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32 DG, TW_UINT16 DAT,
                                            TW_UINT16 MSG, TW_MEMREF pData)
{
    Session* session = pData ? static_cast<Session*>(pData) : theSession;
    if (session != theSession || !session || DG != DG_CONTROL || DAT != DAT_NULL)
        return TWRC_FAILURE;
    // Only noted here: the transfer runs on our own thread, not on the source's.
    session->notify(MSG);
    return TWRC_SUCCESS;
}

void Session::notify(TW_UINT16 message)
{
    std::lock_guard<std::mutex> guard(mutex_);
    messages_.push_back(message);
    arrived_.notify_all();
}

bool Session::waitForNotification(int timeoutMs, TW_UINT16& message)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    // The event we hand the source when our window has no message queued (always on Linux).
    unsigned char noEvent[64] = {};
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(mutex_);
            if (!messages_.empty()) {
                message = messages_.front();
                messages_.pop_front();
                return true;
            }
            if (timeoutMs >= 0 && Clock::now() >= deadline)
                return false;
            arrived_.wait_for(guard, std::chrono::milliseconds(20));
        }
        // Our window's messages first, as an event loop does; else the empty event. Without
        // events the messages are only dispatched, as by an application that relies on the
        // callback alone (Windows still needs its message loop for the source's windows).
        void* queued = window_ ? window_->nextMessage() : nullptr;
        if (sendEvents && queueOnly && !queued && window_ && window_->native())
            continue;
        if (!sendEvents) {
            for (; queued; queued = window_->nextMessage())
                window_->dispatch();
            continue;
        }
        do {
            TW_EVENT event{};
            event.pEvent = queued ? queued : noEvent;
            event.TWMessage = MSG_NULL;
            const TW_UINT16 rc = ds(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
            if (rc == TWRC_DSEVENT && event.TWMessage != MSG_NULL)
                notify(event.TWMessage);
            else if (rc != TWRC_DSEVENT && queued)
                window_->dispatch();
        } while (queued && (queued = window_->nextMessage()) != nullptr);
    }
}

// A DSM without memory functions (TWAIN 1) leaves handles to the platform's global memory.
TW_HANDLE Session::allocate(TW_UINT32 size)
{
    return memory_.DSM_MemAllocate ? memory_.DSM_MemAllocate(size) : platform::globalAlloc(size);
}

void Session::release(TW_HANDLE handle)
{
    if (!handle)
        return;
    if (memory_.DSM_MemFree)
        memory_.DSM_MemFree(handle);
    else
        platform::globalFree(handle);
}

void* Session::lock(TW_HANDLE handle)
{
    if (!handle)
        return nullptr;
    return memory_.DSM_MemLock ? memory_.DSM_MemLock(handle) : platform::globalLock(handle);
}

void Session::unlock(TW_HANDLE handle)
{
    if (!handle)
        return;
    if (memory_.DSM_MemUnlock)
        memory_.DSM_MemUnlock(handle);
    else
        platform::globalUnlock(handle);
}

void Session::shutDown()
{
    if (state >= 6) {
        TW_PENDINGXFERS pending{};
        if (state == 7)
            ds(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
        ds(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
        state = 5;
    }
    if (state == 5) {
        TW_USERINTERFACE ui{};
        ds(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
        state = 4;
    }
    if (state == 4) {
        dsm(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source);
        state = 3;
    }
    if (state == 3) {
        dsm(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr);
        state = 2;
    }
}

} // namespace scan
