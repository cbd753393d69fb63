#include "core/connection_list.h"

#include "core/data_source_identity.h"
#include "core/twainds_freeimage.h"

#include <cstring>
#include <list>
#include <mutex>

namespace {
struct ConnectionEntry {
    TW_IDENTITY appIdentity;
    std::shared_ptr<Connection> connection;
};

std::mutex listMutex;
std::list<ConnectionEntry> ConnectionList;
} // namespace

bool CallLock::acquireWithin(std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const std::thread::id me = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == me) {
        ++depth_;
        return true;
    }
    if (!free_.wait_for(lock, bound, [this] { return depth_ == 0; }))
        return false;
    owner_ = me;
    depth_ = 1;
    return true;
}

void CallLock::release()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (depth_ > 0 && --depth_ == 0) {
        owner_ = std::thread::id();
        free_.notify_one();
    }
}

Connection::Connection(std::unique_ptr<CTWAINDS_Base> created) : source(std::move(created)) {}

Connection::~Connection()
{
    const auto* kept = dynamic_cast<const CTWAINDS_FreeImage*>(source.get());
    if (kept && kept->ui() && kept->ui()->leftThreadBehind())
        (void)source.release(); // a thread is still inside: never freed under it
}

std::shared_ptr<Connection> findConnection(TW_UINT32 id)
{
    std::lock_guard<std::mutex> lock(listMutex);
    std::shared_ptr<Connection> found;
    for (const ConnectionEntry& entry : ConnectionList)
        if (entry.appIdentity.Id == id)
            found = entry.connection;
    return found;
}

std::shared_ptr<Connection> addConnection(const TW_IDENTITY& application, std::shared_ptr<Connection> connection)
{
    std::lock_guard<std::mutex> lock(listMutex);
    for (const ConnectionEntry& entry : ConnectionList)
        if (entry.appIdentity.Id == application.Id)
            return entry.connection;
    ConnectionList.push_back(ConnectionEntry{application, connection});
    return connection;
}

std::vector<std::shared_ptr<Connection>> removeConnections(TW_UINT32 id)
{
    std::vector<std::shared_ptr<Connection>> removed;
    std::lock_guard<std::mutex> lock(listMutex);
    for (auto it = ConnectionList.begin(); it != ConnectionList.end();) {
        if (it->appIdentity.Id == id) {
            removed.push_back(std::move(it->connection));
            it = ConnectionList.erase(it);
        } else {
            ++it;
        }
    }
    return removed;
}

std::vector<std::shared_ptr<Connection>> removeAllConnections()
{
    std::vector<std::shared_ptr<Connection>> removed;
    std::lock_guard<std::mutex> lock(listMutex);
    for (ConnectionEntry& entry : ConnectionList)
        removed.push_back(std::move(entry.connection));
    ConnectionList.clear();
    return removed;
}

void releaseConnectionsAtUnload()
{
    std::lock_guard<std::mutex> lock(listMutex);
    for (ConnectionEntry& entry : ConnectionList)
        if (entry.connection)
            (void)entry.connection->source.release();
    ConnectionList.clear();
}

void answerIdentityWithoutConnection(pTW_IDENTITY destination)
{
    std::lock_guard<std::mutex> lock(listMutex);
    DataSourceIdentity.Id = destination->Id;
    std::memcpy(destination, &DataSourceIdentity, sizeof(TW_IDENTITY));
}

TW_IDENTITY dataSourceIdentityCopy()
{
    std::lock_guard<std::mutex> lock(listMutex);
    return DataSourceIdentity;
}
