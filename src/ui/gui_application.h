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
#include <thread>

namespace gui {

// At the first triplet, before anything of the source touches Qt: where the source will run
// an application of its own on its own thread (Linux, a host without a QApplication), that
// thread starts now and becomes Qt's main thread, the one the X connection wakes for input.
// Nothing of Qt may run on the host's thread before. Does nothing after the first call.
// `teardownAtExit` runs first thing when the program exits with the source loaded, before Qt's
// exit-time destructors (see watchProgramExit). It must do what the library's unload does and
// may run more than once.
void claimMainThread(void (*teardownAtExit)());

// Registers that teardown with atexit once more, after a first use of Qt that may have created
// some of its process-wide objects (a new connection's files): for a program that exits from
// another thread than its first, whose exit does not run the first thread's destructors.
void renewTeardownAtExit();

// One more user of the application (a bridge at its first enable): uses the host's (false
// when its Qt is older than 5.9) or creates the source's own (false when it cannot). Every
// successful call is matched by one release().
bool acquire();
// One user less. After the last one the source's own application is deleted on its own thread
// and that thread ends, so the library may be unloaded afterwards. On Windows, where the
// application lives on the program's thread that first enabled, a last release from another
// thread leaves it to collectParkedApplication (or to the next acquire, which uses it again).
void release();
// At each call of the program: deletes the source's own application that a release on another
// thread left, when the caller is the application's thread. Nothing elsewhere.
void collectParkedApplication();

// True while the windows live on the source's own user-interface thread.
bool ownThread();
// True when the source has a user-interface thread of its own (from claimMainThread to the
// unload), whether or not an application runs on it now.
bool hasOwnThread();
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

// A thread of the source that is about to end but could not be waited for where it finished
// its work (it carried the notification inside which the program closed the source): joined
// once `finished` says it has done its work (by the next call here), at the library's unload at
// the latest, before anything else goes. Never detached: no thread of the source outlives the
// library.
void joinAtUnload(std::thread thread, std::function<bool()> finished);
// Joins the threads handed to joinAtUnload that have done their work (never the caller): at
// each close, so that they do not pile up while the library stays loaded.
void joinFinishedThreads();

// Posts an empty message to the windows' thread, so that its event loop wakes (on Windows the
// program's message loop, which hands it to DAT_EVENT). Nothing when there is no application.
void wakeWindowsThread();

// At unload of the library: ends the user-interface thread even if connections are still
// open (their windows are abandoned, never touched again).
void shutDownAtUnload();

} // namespace gui
