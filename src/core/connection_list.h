#pragma once

// The process-wide list of connections, one per application identity Id, in order of
// creation. DS_Entry is its only user. A mutex guards the list itself (an application may
// call DS_Entry from its notification callback on the acquisition thread while its own thread
// is inside DS_Entry); it is never held while a connection handles a triplet.
//
// Each call holds its connection (a shared reference) from the look-up to its return: a
// connection removed meanwhile (the stale-connection reopen of another thread, a close) is
// destroyed only when the last call inside it has returned. The triplets of one connection are
// serialised by its `calls` lock, taken by DS_Entry around the triplet.

#include "twain/twain.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CTWAINDS_Base;

// One call at a time: recursive for the thread that holds it (an application re-enters from a
// notification callback on the thread of its own call), waited for by the others with a bound.
// Built on a mutex and a condition, which every thread checker understands.
class CallLock {
public:
    // True when this thread holds the lock now (once more, if it held it already).
    bool acquireWithin(std::chrono::milliseconds bound);
    void release();

private:
    std::mutex mutex_;
    std::condition_variable free_;
    std::thread::id owner_;
    int depth_ = 0;
};

// Holds a CallLock from acquire() to its destruction or release().
class CallGuard {
public:
    explicit CallGuard(CallLock& lock) : lock_(lock) {}
    ~CallGuard() { release(); }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;
    bool acquire(std::chrono::milliseconds bound) { return held_ = held_ || lock_.acquireWithin(bound); }
    void release()
    {
        if (held_)
            lock_.release();
        held_ = false;
    }

private:
    CallLock& lock_;
    bool held_ = false;
};

struct Connection {
    explicit Connection(std::unique_ptr<CTWAINDS_Base> created);
    // Destroys the connection object, unless a thread had to be left running inside it (a close
    // that gave up waiting for a stuck acquisition): that object is then kept for ever.
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    std::unique_ptr<CTWAINDS_Base> source;
    // One triplet at a time per connection.
    CallLock calls;
};

// The connection of application `id`, or null.
std::shared_ptr<Connection> findConnection(TW_UINT32 id);
// Appends a connection, unless another thread has meanwhile added one for the same application
// (a triplet that came in while a reopen of another thread had removed the stale one): then that
// one is kept and returned, and `connection` is not taken. Returns the application's connection.
std::shared_ptr<Connection> addConnection(const TW_IDENTITY& application, std::shared_ptr<Connection> connection);
// Unlinks every connection of application `id` and hands them to the caller; each is destroyed
// with its last reference.
std::vector<std::shared_ptr<Connection>> removeConnections(TW_UINT32 id);
// Unlinks every connection and hands them to the caller; each is destroyed with its last
// reference.
std::vector<std::shared_ptr<Connection>> removeAllConnections();
// At unload: frees the entries. Connections still open are deliberately left alive, since
// destroying their windows while the host tears down its process may crash it.
void releaseConnectionsAtUnload();
// Copies the data source identity with the caller's Id under the list's lock.
void answerIdentityWithoutConnection(pTW_IDENTITY destination);
// A consistent copy of the data source identity (a connection's starting identity).
TW_IDENTITY dataSourceIdentityCopy();
