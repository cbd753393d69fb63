#pragma once

// The process-wide list of live sessions through which the SDK's events reach their session.
//
// Sessions add themselves on construction (and again through RegisterMember) and remove every
// occurrence on destruction. The SDK's threads look sessions up while their owners may create,
// destroy or re-initialise others, so the list, and every change of a listed session's SDK
// binding, is guarded by one mutex. The event routing holds it while it serves an event, so a
// session cannot disappear under a running callback.

#include <mutex>
#include <vector>

class CQuorvane;

namespace mirelo {

std::vector<CQuorvane*>& sessionRegistry();
std::mutex& sessionRegistryMutex();

void registerSession(CQuorvane* session);
void unregisterSession(CQuorvane* session);

} // namespace mirelo
