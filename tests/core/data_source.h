#pragma once

// Drives the built data source exactly as a DSM does: loads TWAINDS_Kestrix32.ds from
// KESTRIX_OUT_DIR and calls its DS_Entry with an application identity.

#include "platform/platform.h"
#include "twain/twain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

namespace testds {

inline DSENTRYPROC dsEntry()
{
    static DSENTRYPROC entry = [] {
        const std::string path = platform::environment("KESTRIX_OUT_DIR") + "/TWAINDS_Kestrix32.ds";
        platform::LibraryHandle library = platform::loadLibrary(path);
        if (!library)
            ADD_FAILURE() << "cannot load " << path << ": " << platform::lastLibraryError();
        return reinterpret_cast<DSENTRYPROC>(platform::librarySymbol(library, "DS_Entry"));
    }();
    return entry;
}

// Every test application gets its own Id: the connection list is shared by the process.
inline TW_UINT32 nextApplicationId()
{
    static std::atomic<TW_UINT32> next{1000};
    return next++;
}

inline TW_IDENTITY applicationIdentity(TW_UINT32 id, bool twain2)
{
    TW_IDENTITY app;
    std::memset(&app, 0, sizeof app);
    app.Id = id;
    app.ProtocolMajor = 2;
    app.ProtocolMinor = 4;
    app.SupportedGroups = DG_CONTROL | DG_IMAGE | (twain2 ? DF_APP2 : 0);
    std::strcpy(app.ProductName, "core tests");
    return app;
}

// One application talking to the source. Its connection is closed when the object goes.
class Application {
public:
    explicit Application(bool twain2 = true)
        : identity_(applicationIdentity(nextApplicationId(), twain2)) {}
    ~Application() { closeConnection(); }
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data)
    {
        return dsEntry()(&identity_, dg, dat, msg, data);
    }
    TW_UINT16 control(TW_UINT16 dat, TW_UINT16 msg, void* data) { return call(DG_CONTROL, dat, msg, data); }

    // The condition code, read (and cleared) with DAT_STATUS.
    TW_UINT16 condition()
    {
        TW_STATUS status{};
        EXPECT_EQ(control(DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
        return status.ConditionCode;
    }

    // MSG_OPENDS with the Id a DSM assigns to the source.
    TW_UINT16 open(TW_UINT32 sourceId = 77)
    {
        TW_IDENTITY source;
        std::memset(&source, 0, sizeof source);
        source.Id = sourceId;
        return control(DAT_IDENTITY, MSG_OPENDS, &source);
    }
    // MSG_ENABLEDSUIONLY: state 5 with the settings window open, nothing acquired.
    TW_UINT16 enableSettingsOnly()
    {
        TW_USERINTERFACE ui{};
        ui.ShowUI = 1;
        return control(DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, &ui);
    }
    TW_UINT16 close()
    {
        TW_IDENTITY source{};
        return control(DAT_IDENTITY, MSG_CLOSEDS, &source);
    }

    // Brings the connection from any state reachable here back to 4 and closes it.
    void closeConnection()
    {
        TW_USERINTERFACE ui{};
        TW_PENDINGXFERS pending{};
        control(DAT_PENDINGXFERS, MSG_RESET, &pending);
        control(DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
        open();
        close();
    }

    TW_IDENTITY& identity() { return identity_; }

private:
    TW_IDENTITY identity_;
};

} // namespace testds
