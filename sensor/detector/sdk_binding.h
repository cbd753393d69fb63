#pragma once

// SdkBinding: the detector library of one session, loaded at run time by name, with its
// instance handle and the wait for command completions.
//
// Commands complete asynchronously: Invoke answers FPD_TASK_PENDING and the library later sends
// a "command done" or "command failed" event on its own thread. The session forwards those
// events to onCommandEvent, which stores the result and wakes the waiting caller when the event
// belongs to the command it waits for. A command that never completes gives
// FPD_ERR_COMMAND_TIMEOUT (22) after its time-out.
//
// One binding per session; all members except onCommandEvent and handle() are called on the
// session's own thread.

#include "fpdsys/fpdsys.h"
#include "platform/platform.h"

#include <atomic>
#include <mutex>
#include <string>

namespace mirelo {

class SdkBinding {
public:
    SdkBinding();
    ~SdkBinding();  // destroys the instance, frees the library
    SdkBinding(const SdkBinding&) = delete;
    SdkBinding& operator=(const SdkBinding&) = delete;

    // 0, or FPD_ERR_LOAD_LIBRARY (9) when the library or one of its entry points is missing.
    int loadLibrary();
    bool loaded() const { return loaded_; }
    // Loads first when needed, then creates the instance for the work directory.
    int createInstance(const char* path, FpdEventCallback callback);
    void destroyInstance();
    // The instance handle, 0 when there is none. Read by the event routing on the SDK's thread.
    int handle() const { return handle_.load(); }

    // Reads an attribute into a 512-byte buffer: the integer (type 0), the float (type 1) or the
    // text (type 2) at its start; all zeros when the read fails or nothing is loaded.
    void getAttr(int attribute, char* buffer512);
    // The attribute as an integer; 0 when the read fails.
    int getAttrInt(int attribute);
    // Always sent as an integer. FPD_ERR_NOT_LOADED (6) without library.
    int setAttr(int attribute, int value);
    std::string errorText(int code);

    // Starts a command without waiting for its completion; Invoke's result.
    int invokeNoWait(int command);
    // As invokeNoWait with one text parameter (at most 511 characters); 20 without text.
    int invokeWithText(int command, const char* text);
    // Starts a command and waits up to `milliseconds` for its completion: the completion's
    // code (0 done), 22 on time-out, or Invoke's own result when it did not accept.
    int invokeAndWait(int command, int milliseconds);
    int invokeWithValueAndWait(int command, int value, int milliseconds);

    // A command event of this instance, from the SDK's thread.
    void onCommandEvent(int event, int command, int code);

    // Signalled when the detector confirms that it is armed for the exposure (the notice
    // FPD_NOTICE_ARMED); reset by the session before it starts an acquisition.
    platform::Event armedEvent{false, false};

    // Guards the session's received image between the SDK's thread, which fills it, and the
    // session's thread, which copies it out.
    std::mutex imageMutex;

private:
    int invokeAndWaitImpl(int command, const FpdParam* params, int count, int milliseconds);
    void freeLibrary();

    bool loaded_ = false;
    platform::LibraryHandle library_ = nullptr;
    FpdCreateFn create_ = nullptr;
    FpdDestroyFn destroy_ = nullptr;
    FpdGetAttrFn getAttr_ = nullptr;
    FpdSetAttrFn setAttr_ = nullptr;
    FpdInvokeFn invoke_ = nullptr;
    FpdAbortFn abort_ = nullptr;  // resolved so that a library without it is refused; never called
    FpdGetErrInfoFn getErrInfo_ = nullptr;
    std::atomic<int> handle_{0};
    platform::Event completionEvent_{false, false};
    std::atomic<int> pendingCommand_{0};
    std::atomic<int> pendingResult_{FPD_ERR_COMMAND_TIMEOUT};
};

} // namespace mirelo
