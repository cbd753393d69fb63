#pragma once

// Installing the fake test source and reading its journal.

#include "tests/support/twain_app.h"

#include <cstdlib>
#include <string>

namespace twaintest {

inline std::string fakeSourceLibrary()
{
    return platform::environment("KESTRIX_FAKE_SOURCE");
}

// An installed copy of the fake source, loaded by the test too so that its journal lives as
// long as the test (the DSM's own loads share this instance).
class InstalledFake {
public:
    InstalledFake(const std::string& folder, const std::string& relative)
        : path_(installSource(fakeSourceLibrary(), folder, relative))
    {
        handle_ = platform::loadLibrary(path_);
        if (handle_) {
            journal_ = reinterpret_cast<const char* (*)()>(platform::librarySymbol(handle_, "FakeSource_Journal"));
            clear_ = reinterpret_cast<void (*)()>(platform::librarySymbol(handle_, "FakeSource_ClearJournal"));
        }
    }
    ~InstalledFake() { platform::freeLibrary(handle_); }
    InstalledFake(const InstalledFake&) = delete;
    InstalledFake& operator=(const InstalledFake&) = delete;

    bool loaded() const { return journal_ && clear_; }
    const std::string& path() const { return path_; }
    std::string journal() const { return journal_ ? journal_() : std::string(); }
    void clearJournal() const
    {
        if (clear_)
            clear_();
    }

private:
    std::string path_;
    platform::LibraryHandle handle_ = nullptr;
    const char* (*journal_)() = nullptr;
    void (*clear_)() = nullptr;
};

} // namespace twaintest
