#include "core/connection_list.h"

#include "core/data_source_identity.h"
#include "core/twainds_base.h"

#include <cstring>
#include <list>
#include <mutex>

namespace {
struct ConnectionEntry {
    TW_IDENTITY appIdentity;
    std::unique_ptr<CTWAINDS_Base> source;
};

std::mutex listMutex;
std::list<ConnectionEntry> ConnectionList;
} // namespace

CTWAINDS_Base* findConnection(TW_UINT32 id)
{
    std::lock_guard<std::mutex> lock(listMutex);
    CTWAINDS_Base* found = nullptr;
    for (const ConnectionEntry& entry : ConnectionList)
        if (entry.appIdentity.Id == id)
            found = entry.source.get();
    return found;
}

void addConnection(const TW_IDENTITY& application, std::unique_ptr<CTWAINDS_Base> source)
{
    std::lock_guard<std::mutex> lock(listMutex);
    ConnectionList.push_back(ConnectionEntry{application, std::move(source)});
}

std::vector<std::unique_ptr<CTWAINDS_Base>> removeConnections(TW_UINT32 id)
{
    std::vector<std::unique_ptr<CTWAINDS_Base>> removed;
    std::lock_guard<std::mutex> lock(listMutex);
    for (auto it = ConnectionList.begin(); it != ConnectionList.end();) {
        if (it->appIdentity.Id == id) {
            removed.push_back(std::move(it->source));
            it = ConnectionList.erase(it);
        } else {
            ++it;
        }
    }
    return removed;
}

std::vector<std::unique_ptr<CTWAINDS_Base>> removeAllConnections()
{
    std::vector<std::unique_ptr<CTWAINDS_Base>> removed;
    std::lock_guard<std::mutex> lock(listMutex);
    for (ConnectionEntry& entry : ConnectionList)
        removed.push_back(std::move(entry.source));
    ConnectionList.clear();
    return removed;
}

void releaseConnectionsAtUnload()
{
    std::lock_guard<std::mutex> lock(listMutex);
    for (ConnectionEntry& entry : ConnectionList)
        (void)entry.source.release();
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
