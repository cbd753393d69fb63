/*
 * Binds the detector library's entry points to function pointers and passes attribute reads,
 * writes and commands through them for one instance handle. The loaded_ flag guards the pointers,
 * which are usable only between a complete load and the release of the library. A waited command
 * resets the completion event, records its number, invokes, then sleeps until onCommandEvent
 * stores a result and signals from the SDK's thread.
 */
#include "detector/sdk_binding.h"

#include <cstring>

namespace mirelo {
namespace {

// Any object inside Mirelo: the library is looked for beside the file that contains it.
const int kInsideMirelo = 0;

template <typename Fn>
bool resolve(platform::LibraryHandle library, const char* name, Fn& fn)
{
    fn = reinterpret_cast<Fn>(platform::librarySymbol(library, name));
    return fn != nullptr;
}

FpdAttrValue integerValue(int value)
{
    // Clearing the whole structure keeps stack leftovers in the unused members from reaching the
    // library.
    FpdAttrValue v;
    std::memset(&v, 0, sizeof v);
    v.type = FPD_TYPE_INT;
    v.intValue = value;
    return v;
}

} // namespace

SdkBinding::SdkBinding() = default;

SdkBinding::~SdkBinding()
{
    // The instance goes first, because destroy_ points into the library and destroyInstance skips
    // the call once loaded_ is false.
    destroyInstance();
    freeLibrary();
}

int SdkBinding::loadLibrary()
{
    if (loaded_)
        return FPD_OK;
    library_ = platform::loadLibrary("FpdSys", &kInsideMirelo);
    if (!library_)
        return FPD_ERR_LOAD_LIBRARY;
    // The chain stops at the first missing name. freeLibrary then clears the pointers already
    // bound, so none is left pointing into an unloaded library.
    const bool all = resolve(library_, "Create", create_) && resolve(library_, "Destroy", destroy_)
        && resolve(library_, "GetAttr", getAttr_) && resolve(library_, "SetAttr", setAttr_)
        && resolve(library_, "Invoke", invoke_) && resolve(library_, "Abort", abort_)
        && resolve(library_, "GetErrInfo", getErrInfo_);
    if (!all) {
        freeLibrary();
        return FPD_ERR_LOAD_LIBRARY;
    }
    loaded_ = true;
    return FPD_OK;
}

void SdkBinding::freeLibrary()
{
    if (library_)
        platform::freeLibrary(library_);
    library_ = nullptr;
    create_ = nullptr;
    destroy_ = nullptr;
    getAttr_ = nullptr;
    setAttr_ = nullptr;
    invoke_ = nullptr;
    abort_ = nullptr;
    getErrInfo_ = nullptr;
    loaded_ = false;
}

// An instance that already exists is not destroyed here, only its handle overwritten;
// InitializeByPath avoids this by starting from a fresh binding.
int SdkBinding::createInstance(const char* path, FpdEventCallback callback)
{
    if (!loaded_) {
        const int r = loadLibrary();
        if (r != FPD_OK)
            return r;
    }
    int h = 0;
    const int r = create_(path ? path : "", callback, &h);
    // The handle is published only after create_ returns, so an event sent during creation still
    // finds handle() at 0.
    handle_.store(r == FPD_OK ? h : 0);
    return r;
}

void SdkBinding::destroyInstance()
{
    // The handle is cleared after destroy_ returns, so handle() keeps its value while the library
    // shuts the instance down. A second call finds 0 and does nothing.
    const int h = handle_.load();
    if (h > 0 && loaded_)
        destroy_(h);
    handle_.store(0);
}

void SdkBinding::getAttr(int attribute, char* buffer512)
{
    std::memset(buffer512, 0, FPD_TEXT_SIZE);
    if (!loaded_)
        return;
    FpdAttrValue v;
    std::memset(&v, 0, sizeof v);
    if (getAttr_(handle_.load(), attribute, &v) != FPD_OK)
        return;
    // The reported type selects the member, whose raw bytes are copied without conversion to text.
    switch (v.type) {
    case FPD_TYPE_INT:
        std::memcpy(buffer512, &v.intValue, sizeof v.intValue);
        break;
    case FPD_TYPE_FLOAT:
        std::memcpy(buffer512, &v.floatValue, sizeof v.floatValue);
        break;
    case FPD_TYPE_TEXT:
        std::memcpy(buffer512, v.text, FPD_TEXT_SIZE);
        buffer512[FPD_TEXT_SIZE - 1] = '\0';  // a text without terminator stays inside the buffer
        break;
    default:
        break;
    }
}

int SdkBinding::getAttrInt(int attribute)
{
    char buffer[FPD_TEXT_SIZE];
    getAttr(attribute, buffer);
    int value = 0;
    // Takes the first bytes as they are: a float attribute gives its bit pattern, so 1.0f reads as
    // 1065353216. A failed read gives 0, which GetDectectorState reports as offline.
    std::memcpy(&value, buffer, sizeof value);
    return value;
}

int SdkBinding::setAttr(int attribute, int value)
{
    if (!loaded_)
        return FPD_ERR_NOT_LOADED;
    const FpdAttrValue v = integerValue(value);
    return setAttr_(handle_.load(), attribute, &v);
}

std::string SdkBinding::errorText(int code)
{
    if (!loaded_)
        return std::string();
    FpdErrInfo info;
    std::memset(&info, 0, sizeof info);
    getErrInfo_(code, &info);
    info.text[FPD_TEXT_SIZE - 1] = '\0';
    return std::string(info.text);
}

int SdkBinding::invokeNoWait(int command)
{
    if (!loaded_)
        return FPD_ERR_NOT_LOADED;
    // Nobody waits here, but the command still becomes the pending one. Its completion may set the
    // event, which is why each later start resets it first.
    completionEvent_.reset();
    pendingCommand_.store(command);
    return invoke_(handle_.load(), command, nullptr, 0);
}

int SdkBinding::invokeWithText(int command, const char* text)
{
    if (!loaded_)
        return FPD_ERR_NOT_LOADED;
    if (!text)
        return FPD_ERR_INVALID_PARAM;
    FpdParam p;
    std::memset(&p, 0, sizeof p);
    p.value.type = FPD_TYPE_TEXT;
    // Longer text is cut to fit; the cleared structure supplies the terminator that strncpy omits
    // in that case.
    std::strncpy(p.value.text, text, FPD_TEXT_SIZE - 1);
    completionEvent_.reset();
    pendingCommand_.store(command);
    return invoke_(handle_.load(), command, &p, 1);
}

int SdkBinding::invokeAndWait(int command, int milliseconds)
{
    return invokeAndWaitImpl(command, nullptr, 0, milliseconds);
}

int SdkBinding::invokeWithValueAndWait(int command, int value, int milliseconds)
{
    FpdParam p;
    std::memset(&p, 0, sizeof p);
    p.value = integerValue(value);
    return invokeAndWaitImpl(command, &p, 1, milliseconds);
}

int SdkBinding::invokeAndWaitImpl(int command, const FpdParam* params, int count, int milliseconds)
{
    pendingResult_.store(FPD_ERR_COMMAND_TIMEOUT);
    if (!loaded_)
        return FPD_ERR_NOT_LOADED;
    // Both steps must precede invoke_: the completion can arrive on the SDK's thread before
    // invoke_ returns, and resetting afterwards would erase it and leave the caller waiting until
    // the time-out.
    completionEvent_.reset();
    pendingCommand_.store(command);
    const int r = invoke_(handle_.load(), command, params, count);
    // Any answer except FPD_TASK_PENDING is final, FPD_OK included, so there is no event to wait
    // for.
    if (r != FPD_TASK_PENDING)
        return r;
    if (!completionEvent_.wait(milliseconds))
        return FPD_ERR_COMMAND_TIMEOUT;
    return pendingResult_.load();
}

void SdkBinding::onCommandEvent(int event, int command, int code)
{
    if (event != FPD_EVT_COMMAND_DONE && event != FPD_EVT_COMMAND_FAILED)
        return;
    // The result is taken whatever the command; only the awaited command wakes the caller.
    pendingResult_.store(event == FPD_EVT_COMMAND_DONE ? FPD_OK : code);
    // The signal comes after the store, so the woken caller finds a result in place. If a reset
    // completes while connect is awaited, the caller sleeps on and connect's own completion
    // overwrites the stored value.
    if (command == pendingCommand_.load())
        completionEvent_.set();
}

} // namespace mirelo
