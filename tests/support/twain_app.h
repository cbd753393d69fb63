#pragma once

// The application's side of TWAIN, for tests that drive a source through our DSM exactly as a
// TWAIN program does: load libtwaindsm.so from the build's output folder, open the DSM, list
// and open a source, register the callback, enable, wait for notifications while pumping
// MSG_PROCESSEVENT (or, as Linux applications do, without ever sending DAT_EVENT), transfer,
// close. Use it for any source; the fake source's tests and the
// data source's integration tests share it.

#include "platform/platform.h"
#include "tests/support/paths.h"
#include "twain/twain.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace twaintest {

using testsupport::outDir;
using testsupport::TempFolder;

// The words of a command line as a shell splits them: separated by spaces, 'quoted' words kept
// whole ('' is an empty word).
inline std::vector<std::string> commandWords(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (const char c : text) {
        if (c == '\'') {
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

// Points the DSM at the build's output folder, where the data source TWAINDS_Kestrix32.ds is
// built beside the libraries it needs (a copy elsewhere would not find them, and the DSM
// ignores links). The fake test source is built elsewhere, so it is not listed there.
inline void useBuiltDataSource()
{
    platform::setEnvironment("KESTRIX_TWAIN_DIR", outDir());
}

// Copies a source library to folder/relative (folders created) and returns the new path.
inline std::string installSource(const std::string& library, const std::string& folder,
                                 const std::string& relative)
{
    namespace fs = std::filesystem;
    const fs::path target = fs::path(folder) / relative;
    fs::create_directories(target.parent_path());
    fs::copy_file(library, target, fs::copy_options::overwrite_existing);
    return target.string();
}

// Whether a waiting application pumps MSG_PROCESSEVENT: yes, unless the test runs with
// KESTRIX_TEST_EVENTS=0 (each such test is registered in both ways).
inline bool sendsEvents()
{
    return platform::environment("KESTRIX_TEST_EVENTS", "1") != "0";
}

inline void setText(char* field, std::size_t size, const char* text)
{
    std::memset(field, 0, size);
    std::strncpy(field, text, size - 1);
}

class TwainApp {
public:
    struct Notification {
        TW_UINT16 message;
        std::thread::id thread;
    };

    explicit TwainApp(const std::string& dsmPath = outDir() + "/" + platform::libraryFileName("twaindsm"))
    {
        library_ = platform::loadLibrary(dsmPath);
        if (library_)
            entry_ = reinterpret_cast<DSMENTRYPROC>(platform::librarySymbol(library_, "DSM_Entry"));
        std::memset(&app, 0, sizeof app);
        app.Version.MajorNum = 1;
        app.Version.Language = TWLG_ENGLISH;
        app.Version.Country = TWCY_USA;
        setText(app.Version.Info, sizeof app.Version.Info, "test application");
        app.ProtocolMajor = 2;
        app.ProtocolMinor = 4;
        app.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
        setText(app.Manufacturer, sizeof app.Manufacturer, "Kestrix tests");
        setText(app.ProductFamily, sizeof app.ProductFamily, "Tests");
        setText(app.ProductName, sizeof app.ProductName, "TwainApp");
        std::memset(&source, 0, sizeof source);
        std::memset(&memory, 0, sizeof memory);
        Directory& d = directory();
        std::lock_guard<std::mutex> lock(d.mutex);
        number_ = ++d.last;
        d.apps.emplace_back(number_, this);
    }

    ~TwainApp()
    {
        if (dsmOpen_)
            dsm(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr);
        platform::freeLibrary(library_);
        Directory& d = directory();
        std::lock_guard<std::mutex> lock(d.mutex);
        for (auto it = d.apps.begin(); it != d.apps.end(); ++it) {
            if (it->second == this) {
                d.apps.erase(it);
                break;
            }
        }
    }

    TwainApp(const TwainApp&) = delete;
    TwainApp& operator=(const TwainApp&) = delete;

    bool loaded() const { return entry_ != nullptr; }
    DSMENTRYPROC entry() const { return entry_; }

    // A triplet for the DSM itself, and one for the opened source.
    TW_UINT16 dsm(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData)
    {
        return entry_(&app, nullptr, DG, DAT, MSG, pData);
    }
    TW_UINT16 ds(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData)
    {
        return entry_(&app, &source, DG, DAT, MSG, pData);
    }

    TW_UINT16 openDsm()
    {
        const TW_UINT16 rc = dsm(DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr);
        if (rc == TWRC_SUCCESS) {
            dsmOpen_ = true;
            memory.Size = sizeof memory;
            dsm(DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &memory);
        }
        return rc;
    }
    TW_UINT16 closeDsm()
    {
        const TW_UINT16 rc = dsm(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr);
        if (rc == TWRC_SUCCESS)
            dsmOpen_ = false;
        return rc;
    }

    TW_UINT16 dsmCondition()
    {
        TW_STATUS status{};
        dsm(DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        return status.ConditionCode;
    }
    TW_UINT16 sourceCondition()
    {
        TW_STATUS status{};
        ds(DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        return status.ConditionCode;
    }

    std::vector<TW_IDENTITY> sources()
    {
        std::vector<TW_IDENTITY> list;
        TW_IDENTITY id{};
        for (TW_UINT16 rc = dsm(DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id); rc == TWRC_SUCCESS;
             rc = dsm(DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id))
            list.push_back(id);
        return list;
    }

    // Opens the source of that product name ("" = the DSM's default source).
    TW_UINT16 openSource(const std::string& productName = std::string())
    {
        std::memset(&source, 0, sizeof source);
        setText(source.ProductName, sizeof source.ProductName, productName.c_str());
        return dsm(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source);
    }
    TW_UINT16 closeSource() { return dsm(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source); }

    // Registers the callback (DAT_CALLBACK2 or DAT_CALLBACK) with this object's number as its
    // reference constant, which the DSM hands back as the callback's data.
    TW_UINT16 registerCallback(TW_UINT16 DAT = DAT_CALLBACK2)
    {
        if (DAT == DAT_CALLBACK) {
            TW_CALLBACK callback{};
            callback.CallBackProc = reinterpret_cast<TW_MEMREF>(&TwainApp::callback);
            callback.RefCon = number_;
            return ds(DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &callback);
        }
        TW_CALLBACK2 callback{};
        callback.CallBackProc = reinterpret_cast<TW_MEMREF>(&TwainApp::callback);
        callback.RefCon = number_;
        return ds(DG_CONTROL, DAT_CALLBACK2, MSG_REGISTER_CALLBACK, &callback);
    }

    TW_UINT16 enable(bool showUI = false)
    {
        ui = TW_USERINTERFACE{};
        ui.ShowUI = showUI;
        return ds(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    }
    TW_UINT16 disable()
    {
        TW_USERINTERFACE off{};
        return ds(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &off);
    }

    // Waits for a notification, pumping MSG_PROCESSEVENT as an event loop does when `events`
    // is on; a notification that comes back through the event (no callback registered) counts
    // as well.
    bool waitFor(TW_UINT16 message, int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                for (const Notification& n : notifications_)
                    if (n.message == message)
                        return true;
                if (std::chrono::steady_clock::now() >= deadline)
                    return false;
                changed_.wait_for(lock, std::chrono::milliseconds(10));
            }
            if (!events)
                continue;
            TW_EVENT event{};
            event.TWMessage = MSG_NULL;
            ++pumped;
            if (ds(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) == TWRC_DSEVENT &&
                event.TWMessage != MSG_NULL)
                record(event.TWMessage);
        }
    }

    std::vector<Notification> notifications()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return notifications_;
    }
    void clearNotifications()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        notifications_.clear();
    }

    // Current value of a one-value capability (MSG_GETCURRENT), as its 32-bit pattern.
    bool current(TW_UINT16 cap, TW_UINT32& value)
    {
        TW_CAPABILITY c{cap, TWON_DONTCARE16, nullptr};
        if (ds(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &c) != TWRC_SUCCESS || !c.hContainer)
            return false;
        const auto* one = static_cast<const TW_ONEVALUE*>(memory.DSM_MemLock(c.hContainer));
        value = one->Item;
        memory.DSM_MemUnlock(c.hContainer);
        memory.DSM_MemFree(c.hContainer);
        return c.ConType == TWON_ONEVALUE;
    }
    TW_UINT16 set(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 value)
    {
        TW_CAPABILITY c{cap, TWON_ONEVALUE, memory.DSM_MemAllocate(sizeof(TW_ONEVALUE))};
        auto* one = static_cast<TW_ONEVALUE*>(memory.DSM_MemLock(c.hContainer));
        one->ItemType = itemType;
        one->Item = value;
        memory.DSM_MemUnlock(c.hContainer);
        const TW_UINT16 rc = ds(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
        memory.DSM_MemFree(c.hContainer);
        return rc;
    }

    TW_UINT16 endTransfer(TW_PENDINGXFERS& pending)
    {
        pending = TW_PENDINGXFERS{};
        return ds(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    }

    TW_IDENTITY app;
    TW_IDENTITY source;
    TW_ENTRYPOINT memory;
    TW_USERINTERFACE ui{};
    std::atomic<int> pumped{0};
    bool events = sendsEvents();
    // Runs on the notifying thread, inside the DSM's delivery, before the notification is
    // recorded: a test may call back into the source from here.
    std::function<void(TW_UINT16)> onNotification;

private:
    // The applications alive, by number: a DAT_CALLBACK reference constant cannot hold a pointer.
    struct Directory {
        std::mutex mutex;
        TW_UINT32 last = 0;
        std::vector<std::pair<TW_UINT32, TwainApp*>> apps;
    };
    static Directory& directory()
    {
        static Directory d;
        return d;
    }
    static TwainApp* find(TW_UINTPTR number)
    {
        Directory& d = directory();
        std::lock_guard<std::mutex> lock(d.mutex);
        for (const auto& [n, app] : d.apps)
            if (n == number)
                return app;
        return nullptr;
    }

    static TW_UINT16 TW_CALLINGSTYLE callback(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32 DG, TW_UINT16 DAT,
                                              TW_UINT16 MSG, TW_MEMREF refCon)
    {
        TwainApp* self = find(reinterpret_cast<TW_UINTPTR>(refCon));
        if (!self || DG != DG_CONTROL || DAT != DAT_NULL)
            return TWRC_FAILURE;
        if (self->onNotification)
            self->onNotification(MSG);
        self->record(MSG);
        return TWRC_SUCCESS;
    }

    void record(TW_UINT16 message)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        notifications_.push_back({message, std::this_thread::get_id()});
        changed_.notify_all();
    }

    platform::LibraryHandle library_ = nullptr;
    DSMENTRYPROC entry_ = nullptr;
    bool dsmOpen_ = false;
    TW_UINT32 number_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Notification> notifications_;
};

} // namespace twaintest
