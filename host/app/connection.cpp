/*
 * Connects an application to a DSM and, through it, to one source. Triplets go out through the
 * DSM's entry point, so loadDsm must succeed first, then openDsm, then openSource. Notifications
 * come in by two ways, the static callback and the answers to DAT_EVENT, and both end in one
 * record guarded by mutex_. The waiting methods look at that record and hand out events between
 * looks. A process-wide directory with its own mutex leads the callback to the right Connection.
 */
#include "app/connection.h"

#include <chrono>
#include <cstring>

namespace twainapp {
namespace {

// The connections alive, by number: a DAT_CALLBACK reference constant cannot hold a pointer.
struct Directory {
    std::mutex mutex;
    // Raised before it is used, so the first connection gets 1 and 0 stays free to mean "no
    // number".
    TW_UINT32 last = 0;
    std::vector<std::pair<TW_UINT32, Connection*>> connections;
    Connection* withoutReference = nullptr; // receives callbacks that carry no number
};

Directory& directory()
{
    // Built on first use, inside the first Connection's constructor, and so destroyed after even a
    // Connection with static storage.
    static Directory d;
    return d;
}

} // namespace

Connection::Connection(const TW_IDENTITY& identity) : app(identity)
{
    Directory& d = directory();
    std::lock_guard<std::mutex> lock(d.mutex);
    number_ = ++d.last;
    d.connections.emplace_back(number_, this);
}

// Takes the connection out of the directory before unloading the library, so later lookups no
// longer find it. No closing triplets are sent: closing the source and the DSM is up to the
// caller.
Connection::~Connection()
{
    {
        Directory& d = directory();
        std::lock_guard<std::mutex> lock(d.mutex);
        for (auto it = d.connections.begin(); it != d.connections.end(); ++it) {
            if (it->second == this) {
                d.connections.erase(it);
                break;
            }
        }
        if (d.withoutReference == this)
            d.withoutReference = nullptr;
    }
    platform::freeLibrary(library_);
}

bool Connection::loadDsm(const std::string& path, std::string& error)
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
    return true;
}

TW_UINT16 Connection::dsm(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData)
{
    return entry_(&app, nullptr, DG, DAT, MSG, pData);
}

TW_UINT16 Connection::ds(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData)
{
    return entry_(&app, &source, DG, DAT, MSG, pData);
}

TW_UINT16 Connection::openDsm(bool withWindow)
{
    if (withWindow)
        window_ = std::make_unique<platform::HostWindow>();
    // The DSM expects a pointer to the window handle, hence `&parent` below; without a native
    // window it gets null.
    void* parent = window_ ? window_->native() : nullptr;
    const TW_UINT16 rc = dsm(DG_CONTROL, DAT_PARENT, MSG_OPENDSM, parent ? &parent : nullptr);
    if (rc != TWRC_SUCCESS)
        return rc;
    memory = TW_ENTRYPOINT{};
    // The DSM sets DF_DSM2 in our identity during MSG_OPENDSM, so the flag means something only
    // after that call.
    if (app.SupportedGroups & DF_DSM2) {
        memory.Size = sizeof memory;
        // A refusal clears the whole structure, so all four memory functions fall back to the
        // platform's together; opening still counts as a success.
        if (dsm(DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &memory) != TWRC_SUCCESS)
            memory = TW_ENTRYPOINT{};
    }
    return rc;
}

TW_UINT16 Connection::closeDsm()
{
    return dsm(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr);
}

std::vector<TW_IDENTITY> Connection::listSources()
{
    std::vector<TW_IDENTITY> list;
    TW_IDENTITY id{};
    // Any code but TWRC_SUCCESS ends the list, a failure as well as the regular end; what was
    // collected so far is returned.
    for (TW_UINT16 rc = dsm(DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id); rc == TWRC_SUCCESS;
         rc = dsm(DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id)) {
        list.push_back(id);
        id = TW_IDENTITY{};
    }
    return list;
}

TW_UINT16 Connection::openSource(const TW_IDENTITY& wanted)
{
    // The DSM completes this copy in place, and ds() then passes it as the destination of each
    // triplet.
    source = wanted;
    return dsm(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source);
}

TW_UINT16 Connection::closeSource()
{
    return dsm(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source);
}

TW_UINT16 Connection::registerCallback(TW_UINT16 DAT)
{
    if (DAT == DAT_CALLBACK) {
        TW_CALLBACK callback1{};
        callback1.CallBackProc = reinterpret_cast<TW_MEMREF>(&Connection::callback);
        callback1.RefCon = number_;
        return ds(DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &callback1);
    }
    TW_CALLBACK2 callback2{};
    callback2.CallBackProc = reinterpret_cast<TW_MEMREF>(&Connection::callback);
    callback2.RefCon = number_;
    return ds(DG_CONTROL, DAT_CALLBACK2, MSG_REGISTER_CALLBACK, &callback2);
}

void Connection::receiveCallbacksWithoutReference()
{
    Directory& d = directory();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.withoutReference = this;
}

TW_UINT16 TW_CALLINGSTYLE Connection::callback(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32 DG, TW_UINT16 DAT,
                                               TW_UINT16 MSG, TW_MEMREF refCon)
{
    Connection* self = nullptr;
    {
        Directory& d = directory();
        std::lock_guard<std::mutex> lock(d.mutex);
        const auto number = reinterpret_cast<TW_UINTPTR>(refCon);
        // Number 0 goes to the connection that asked for such callbacks, if any. Another number
        // must match a living connection; that of a destroyed one finds nothing and is answered
        // with TWRC_FAILURE.
        if (number == 0)
            self = d.withoutReference;
        for (const auto& [n, connection] : d.connections)
            if (number != 0 && n == number)
                self = connection;
    }
    if (!self || DG != DG_CONTROL || DAT != DAT_NULL)
        return TWRC_FAILURE;
    // The directory lock is already released here, so the handler may create or destroy other
    // connections. Waiting threads see the message only after the handler returns.
    if (self->onNotification)
        self->onNotification(MSG);
    self->record(MSG);
    return TWRC_SUCCESS;
}

void Connection::record(TW_UINT16 message)
{
    std::lock_guard<std::mutex> lock(mutex_);
    record_.push_back({message, std::this_thread::get_id()});
    arrived_.notify_all();
}

std::vector<Notification> Connection::notifications()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<Notification>(record_.begin(), record_.end());
}

void Connection::clearNotifications()
{
    std::lock_guard<std::mutex> lock(mutex_);
    record_.clear();
}

template <class Found>
bool Connection::waitUntil(int timeoutMs, Found found)
{
    using Clock = std::chrono::steady_clock;
    // A negative timeout puts the deadline at now, but the loop checks the deadline only for
    // timeouts of zero or more.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Looked at before the deadline, so a timeout of 0 still finds what is already
            // recorded.
            if (found())
                return true;
            if (timeoutMs >= 0 && Clock::now() >= deadline)
                return false;
            // A new record wakes this early; otherwise it sleeps the full pollMs. With a timeout
            // of 50 and pollMs 20, an idle wait looks at about 0, 20, 40 and 60 ms, so it can run
            // past its deadline.
            arrived_.wait_for(lock, std::chrono::milliseconds(pollMs));
        }
        // Called without mutex_, because handling an event can call record(), which takes that
        // mutex itself.
        handEvents();
    }
}

bool Connection::nextNotification(int timeoutMs, TW_UINT16& message)
{
    return waitUntil(timeoutMs, [&] {
        if (record_.empty())
            return false;
        message = record_.front().message;
        record_.pop_front();
        return true;
    });
}

bool Connection::waitFor(TW_UINT16 message, int timeoutMs)
{
    return waitUntil(timeoutMs, [&] {
        // A message left from earlier satisfies the wait at once; call clearNotifications() first
        // to wait for a fresh one.
        for (const Notification& n : record_)
            if (n.message == message)
                return true;
        return false;
    });
}

void Connection::handEvents()
{
    // The event we hand the source when our window has no message queued (always on Linux).
    unsigned char noEvent[64] = {};
    void* queued = window_ ? window_->nextMessage() : nullptr;
    if (events && queueOnly && !queued && window_ && window_->native())
        return;
    if (!events) {
        for (; queued; queued = window_->nextMessage())
            window_->dispatch();
        return;
    }
    // The body runs at least once: an empty queue gives one empty event, two queued messages give
    // two events and no empty one.
    do {
        TW_EVENT event{};
        event.pEvent = queued ? queued : noEvent;
        event.TWMessage = MSG_NULL;
        ++pumped;
        const TW_UINT16 rc = ds(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
        // TWRC_DSEVENT means the source consumed the event, perhaps with a message for us;
        // otherwise a queued message is dispatched to our window. Messages found here go straight
        // to the record, without onNotification.
        if (rc == TWRC_DSEVENT && event.TWMessage != MSG_NULL)
            record(event.TWMessage);
        else if (rc != TWRC_DSEVENT && queued)
            window_->dispatch();
    } while (queued && (queued = window_->nextMessage()) != nullptr);
}

TW_HANDLE Connection::allocate(TW_UINT32 size)
{
    // A handle must go back to the allocator it came from, so none should be held across
    // openDsm(), which can switch between the two.
    return memory.DSM_MemAllocate ? memory.DSM_MemAllocate(size) : platform::globalAlloc(size);
}

void Connection::release(TW_HANDLE handle)
{
    if (!handle)
        return;
    if (memory.DSM_MemFree)
        memory.DSM_MemFree(handle);
    else
        platform::globalFree(handle);
}

void* Connection::lock(TW_HANDLE handle)
{
    if (!handle)
        return nullptr;
    return memory.DSM_MemLock ? memory.DSM_MemLock(handle) : platform::globalLock(handle);
}

void Connection::unlock(TW_HANDLE handle)
{
    if (!handle)
        return;
    if (memory.DSM_MemUnlock)
        memory.DSM_MemUnlock(handle);
    else
        platform::globalUnlock(handle);
}

} // namespace twainapp
