/*
 * Wraps the TWAIN connection and records how far it has been opened in `state`. Loading the DSM,
 * opening it and opening a source each raise `state` only after the call succeeds, to 2, 3 and 4.
 * shutDown reads the same field to undo the steps in reverse, so `state` must match what the
 * source was really brought to. The failure texts come from a status query sent right after the
 * failed call.
 */
#include "scan/session.h"

#include "app/identity.h"
#include "app/transfer.h"
#include "scan/names.h"

#include <cstring>

namespace scan {

Session::Session()
    : Connection(twainapp::applicationIdentity({"kestrix-scan 1.0", "Kestrix", "Kestrix tools", "kestrix-scan"}))
{
    // A DSM that does not pass the reference constant back still reaches the one session of
    // this program.
    receiveCallbacksWithoutReference();
}

Session::~Session()
{
    // The base class is still whole here, so its triplets can still be sent.
    shutDown();
}

bool Session::loadDsm(const std::string& path, std::string& error)
{
    if (!Connection::loadDsm(path, error))
        return false;
    state = 2;
    return true;
}

std::string Session::sourceFailure(TW_UINT16 rc)
{
    TW_STATUS status{};
    // The return code's name stands alone when the status query itself fails.
    std::string text = nameOr(returnCodeNames(), rc);
    if (ds(DG_CONTROL, DAT_STATUS, MSG_GET, &status) == TWRC_SUCCESS)
        text += ", " + nameOr(conditionCodeNames(), status.ConditionCode);
    return text;
}

bool Session::sourceFailed(std::string& reason)
{
    TW_STATUS status{};
    // A source that cannot report its status counts as not failed.
    if (ds(DG_CONTROL, DAT_STATUS, MSG_GET, &status) != TWRC_SUCCESS || status.ConditionCode == TWCC_SUCCESS)
        return false;
    reason = nameOr(conditionCodeNames(), status.ConditionCode);
    TW_STATUSUTF8 text{};
    // The condition already read goes back in, because the text asked for belongs to it.
    text.Status = status;
    if (ds(DG_CONTROL, DAT_STATUSUTF8, MSG_GET, &text) == TWRC_SUCCESS && text.UTF8string) {
        if (const auto* bytes = static_cast<const char*>(lock(text.UTF8string))) {
            // Size bounds the search, so text without a terminating zero is not read past its end.
            reason = std::string(bytes, strnlen(bytes, text.Size)) + " (" + reason + ")";
            unlock(text.UTF8string);
        }
        release(text.UTF8string);
    }
    return true;
}

// Asks the DSM, not the source: after a refused open there is no open source to ask.
std::string Session::dsmFailure(TW_UINT16 rc)
{
    TW_STATUS status{};
    std::string text = nameOr(returnCodeNames(), rc);
    if (dsm(DG_CONTROL, DAT_STATUS, MSG_GET, &status) == TWRC_SUCCESS)
        text += ", " + nameOr(conditionCodeNames(), status.ConditionCode) + " (from the DSM)";
    return text;
}

bool Session::openDsm(std::string& error)
{
    const TW_UINT16 rc = Connection::openDsm(true);
    if (rc != TWRC_SUCCESS) {
        error = "the DSM refused MSG_OPENDSM: " + dsmFailure(rc);
        return false;
    }
    state = 3;
    return true;
}

bool Session::defaultSource(TW_IDENTITY& identity)
{
    identity = TW_IDENTITY{};
    return dsm(DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &identity) == TWRC_SUCCESS;
}

bool Session::openSource(const TW_IDENTITY& wanted, std::string& error)
{
    const TW_UINT16 rc = Connection::openSource(wanted);
    if (rc != TWRC_SUCCESS) {
        error = std::string("cannot open the source \"") + wanted.ProductName + "\": " + dsmFailure(rc);
        return false;
    }
    state = 4;
    return true;
}

bool Session::registerCallback()
{
    // DAT_CALLBACK is tried only when DAT_CALLBACK2 was refused.
    return Connection::registerCallback(DAT_CALLBACK2) == TWRC_SUCCESS ||
           Connection::registerCallback(DAT_CALLBACK) == TWRC_SUCCESS;
}

void Session::shutDown()
{
    // Each block lowers `state` so that the next one matches: from 7 all four run and leave 2,
    // from 4 only the last two. A second call then does nothing.
    if (state >= 6) {
        TW_PENDINGXFERS pending{};
        if (state == 7)
            twainapp::endTransfer(*this, pending);
        twainapp::discardPending(*this);
        state = 5;
    }
    if (state == 5) {
        twainapp::disable(*this);
        state = 4;
    }
    if (state == 4) {
        closeSource();
        state = 3;
    }
    if (state == 3) {
        closeDsm();
        state = 2;
    }
}

} // namespace scan
