#pragma once

// The Qt application that the data source's windows live in, shared by every connection of the
// process (see the threading model at the top of qt_ui.cpp).
//
// A host with a QApplication of its own lends it: the windows live on the host's GUI thread.
// Without one, the source creates its own. On Windows it lives on the host's thread, whose
// message loop delivers the windows' messages; elsewhere it lives on a user-interface thread
// that the source owns and that runs the application's event loop, because a TWAIN application
// there waits for the source's callback and never passes events to it.

#include <functional>

namespace gui {

// One more user of the application (a bridge at its first enable): uses the host's (false
// when its Qt is older than 5.9) or creates the source's own (false when it cannot). Every
// successful call is matched by one release().
bool acquire();
// One user less. After the last one the source's own application is deleted on its own thread
// and that thread ends, so the library may be unloaded afterwards.
void release();

// True while the windows live on the source's own user-interface thread.
bool ownThread();
// True when the calling thread is the source's own user-interface thread.
bool onOwnThread();
// Runs `work` on the source's user-interface thread and returns when it has run; runs it at
// once when there is no such thread or when called on it. Never call it from the
// user-interface thread's shutdown. A thread that has not taken the work within `timeoutMs`
// (stuck: no application's call may wait for it without bound) makes it give up: the work is
// dropped, never run later, the failure logged, and the result false. Negative: no bound.
constexpr int kRunTimeoutMs = 30000;
bool run(const std::function<void()>& work, int timeoutMs = kRunTimeoutMs);
// Queues `work` for the thread of the windows (the source's thread, else the host's GUI
// thread) and returns at once; it runs from that thread's event loop, outside any window's
// event handler.
void post(std::function<void()> work);

// At unload of the library: ends the user-interface thread even if connections are still
// open (their windows are abandoned, never touched again).
void shutDownAtUnload();

} // namespace gui
