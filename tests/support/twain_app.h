#pragma once

// The tests' application for driving a source through our DSM exactly as a TWAIN program does:
// the application's side of host/app (load libtwaindsm.so from the build's output folder, open
// the DSM, list and open a source, register the callback, enable, wait for notifications while
// pumping MSG_PROCESSEVENT or, as Linux applications do, without ever sending DAT_EVENT,
// transfer, close), with the tests' own shortcuts. Use it for any source; the fake source's
// tests and the data source's integration tests share it.

#include "app/connection.h"
#include "app/identity.h"
#include "app/transfer.h"
#include "platform/platform.h"
#include "tests/support/paths.h"
#include "twain/twain.h"

#include <filesystem>
#include <string>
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

using twainapp::setText;

// A test's application: the application's connection (host/app) with an identity of its own,
// on the DSM it loads when it is made, with the steps the tests take spelled out as triplets.
// Notifications are kept in the record (waitFor does not take them), with the thread that
// brought each.
class TwainApp : public twainapp::Connection {
public:
    using Notification = twainapp::Notification;

    explicit TwainApp(const std::string& dsm = outDir() + "/" + platform::libraryFileName("twaindsm"))
        : Connection(twainapp::applicationIdentity({"test application", "Kestrix tests", "Tests", "TwainApp"}))
    {
        std::string error;
        loadDsm(dsm, error);
        events = sendsEvents();
        pollMs = 10;
    }

    ~TwainApp() override
    {
        if (dsmOpen_)
            closeDsm();
    }

    TW_UINT16 openDsm()
    {
        const TW_UINT16 rc = Connection::openDsm(false);
        if (rc == TWRC_SUCCESS)
            dsmOpen_ = true;
        return rc;
    }
    TW_UINT16 closeDsm()
    {
        const TW_UINT16 rc = Connection::closeDsm();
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

    std::vector<TW_IDENTITY> sources() { return listSources(); }

    // Opens the source of that product name ("" = the DSM's default source).
    TW_UINT16 openSource(const std::string& productName = std::string())
    {
        TW_IDENTITY wanted{};
        setText(wanted.ProductName, sizeof wanted.ProductName, productName.c_str());
        return Connection::openSource(wanted);
    }

    TW_UINT16 registerCallback(TW_UINT16 DAT = DAT_CALLBACK2) { return Connection::registerCallback(DAT); }

    TW_UINT16 enable(bool showUI = false)
    {
        ui = TW_USERINTERFACE{};
        ui.ShowUI = showUI;
        return twainapp::enable(*this, MSG_ENABLEDS, ui);
    }
    TW_UINT16 disable() { return twainapp::disable(*this); }

    // Current value of a one-value capability (MSG_GETCURRENT), as the whole 32-bit field.
    bool current(TW_UINT16 cap, TW_UINT32& value)
    {
        TW_CAPABILITY c{cap, TWON_DONTCARE16, nullptr};
        if (ds(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &c) != TWRC_SUCCESS || !c.hContainer)
            return false;
        const auto* one = static_cast<const TW_ONEVALUE*>(lock(c.hContainer));
        value = one->Item;
        unlock(c.hContainer);
        release(c.hContainer);
        return c.ConType == TWON_ONEVALUE;
    }
    // MSG_SET of a one-value whose whole 32-bit field is `value`.
    TW_UINT16 set(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 value)
    {
        TW_CAPABILITY c{cap, TWON_ONEVALUE, allocate(sizeof(TW_ONEVALUE))};
        auto* one = static_cast<TW_ONEVALUE*>(lock(c.hContainer));
        one->ItemType = itemType;
        one->Item = value;
        unlock(c.hContainer);
        const TW_UINT16 rc = ds(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
        release(c.hContainer);
        return rc;
    }

    TW_UINT16 endTransfer(TW_PENDINGXFERS& pending) { return twainapp::endTransfer(*this, pending); }

    TW_USERINTERFACE ui{};

private:
    bool dsmOpen_ = false;
};

} // namespace twaintest
