/*
 * Keeps the session list and its mutex as function-local statics, built on first use, so that a
 * session constructed during static initialisation can already register.
 */
#include "detector/session_registry.h"

#include <algorithm>

namespace mirelo {

std::vector<CQuorvane*>& sessionRegistry()
{
    static std::vector<CQuorvane*> sessions;
    return sessions;
}

std::mutex& sessionRegistryMutex()
{
    static std::mutex m;
    return m;
}

void registerSession(CQuorvane* session)
{
    std::lock_guard<std::mutex> lock(sessionRegistryMutex());
    sessionRegistry().push_back(session);
}

void unregisterSession(CQuorvane* session)
{
    std::lock_guard<std::mutex> lock(sessionRegistryMutex());
    auto& list = sessionRegistry();
    // Removes duplicates too; an unknown session changes nothing.
    list.erase(std::remove(list.begin(), list.end(), session), list.end());
}

} // namespace mirelo
