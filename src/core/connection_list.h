#pragma once

// The process-wide list of connections, one per application identity Id, in order of
// creation. DS_Entry is its only user. A mutex guards the list itself (an application may
// call DS_Entry from its notification callback on the acquisition thread while its own thread
// is inside DS_Entry); it is never held while a connection handles a triplet.

#include "twain/twain.h"

#include <memory>
#include <vector>

class CTWAINDS_Base;

// The connection of application `id` (the last one created when there are several), or null.
CTWAINDS_Base* findConnection(TW_UINT32 id);
// Appends a connection; the list owns it from now on.
void addConnection(const TW_IDENTITY& application, std::unique_ptr<CTWAINDS_Base> source);
// Unlinks every connection of application `id` and hands them to the caller to destroy.
std::vector<std::unique_ptr<CTWAINDS_Base>> removeConnections(TW_UINT32 id);
// Unlinks every connection and hands them to the caller to destroy.
std::vector<std::unique_ptr<CTWAINDS_Base>> removeAllConnections();
// At unload: frees the entries. Connections still open are deliberately left alive, since
// destroying their windows while the host tears down its process may crash it.
void releaseConnectionsAtUnload();
// Copies the data source identity with the caller's Id under the list's lock.
void answerIdentityWithoutConnection(pTW_IDENTITY destination);
// A consistent copy of the data source identity (a connection's starting identity).
TW_IDENTITY dataSourceIdentityCopy();
