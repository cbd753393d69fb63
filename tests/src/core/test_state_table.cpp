// Every triplet in every state the tests can reach through DS_Entry alone (3: connected,
// 4: open, 5: enabled for the settings only), with its return and condition code.

#include "tests/support/direct_application.h"

#include <gtest/gtest.h>

#include <cstring>

using Application = testsupport::DirectApplication;

namespace {

// Chooses the data pointer of a row: null, or a buffer filled with zeros that serves as any
// structure.
enum class Data { Null, Zeroed };

// One row: a triplet, the state to send it in, and the two codes expected back. The text in what
// goes into the test name and need not be unique.
struct Case {
    const char* what;
    // reach() handles 3, 4 and 5. A higher number would still end in state 5, so rows for states 6
    // and 7 cannot be added without extending it.
    TW_INT32 state;
    TW_UINT32 dg;
    TW_UINT16 dat;
    TW_UINT16 msg;
    Data data;
    // The return code of the triplet itself, which the condition below explains when it is
    // TWRC_FAILURE.
    TW_UINT16 rc;
    TW_UINT16 cc; // condition afterwards (TWCC_SUCCESS when none was raised)
};

// One-letter forms keep each row of the table on one line.
constexpr Data N = Data::Null;
constexpr Data Z = Data::Zeroed;

// Where more than one reason for a refusal applies, the expected condition fixes which check wins.
// In state 5 a native transfer gives TWCC_SEQERROR with a record but TWCC_BADVALUE with null, so
// null is checked before the state. Image info in state 5 gives TWCC_SEQERROR for MSG_GET but
// TWCC_BADPROTOCOL for MSG_SET, so an unsupported message is also reported ahead of the wrong
// state. The zeroed buffer matters too: as a transfer group it reads 0, which is not DG_IMAGE,
// hence TWCC_BADVALUE for that set.
const Case kCases[] = {
    // Identity and status: any state.
    {"identity get", 3, DG_CONTROL, DAT_IDENTITY, MSG_GET, Z, TWRC_SUCCESS, TWCC_SUCCESS},
    {"identity get", 5, DG_CONTROL, DAT_IDENTITY, MSG_GET, Z, TWRC_SUCCESS, TWCC_SUCCESS},
    {"identity get null", 4, DG_CONTROL, DAT_IDENTITY, MSG_GET, N, TWRC_FAILURE, TWCC_BADVALUE},
    // The DSM opens the source again only when it has dropped the application's connection:
    // the old one is closed and a new one opened.
    {"second open", 4, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, Z, TWRC_SUCCESS, TWCC_SUCCESS},
    {"open when enabled", 5, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, Z, TWRC_SUCCESS, TWCC_SUCCESS},
    {"close before open", 3, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"close when enabled", 5, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"identity user select", 4, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, Z, TWRC_FAILURE, TWCC_BADPROTOCOL},
    {"status null", 3, DG_CONTROL, DAT_STATUS, MSG_GET, N, TWRC_FAILURE, TWCC_BADVALUE},
    {"status set", 4, DG_CONTROL, DAT_STATUS, MSG_SET, Z, TWRC_FAILURE, TWCC_BADPROTOCOL},
    // Events: enabled states only.
    {"process event", 3, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"process event", 4, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"process event", 5, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, Z, TWRC_NOTDSEVENT, TWCC_SUCCESS},
    {"process event null", 5, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, N, TWRC_FAILURE, TWCC_BADVALUE},
    {"event get", 5, DG_CONTROL, DAT_EVENT, MSG_GET, Z, TWRC_FAILURE, TWCC_BADPROTOCOL},
    // Entry points and transfer group: any state.
    {"entry point get", 4, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, Z, TWRC_FAILURE, TWCC_BADPROTOCOL},
    {"xfer group get", 5, DG_CONTROL, DAT_XFERGROUP, MSG_GET, Z, TWRC_SUCCESS, TWCC_SUCCESS},
    {"xfer group set control", 3, DG_CONTROL, DAT_XFERGROUP, MSG_SET, Z, TWRC_FAILURE, TWCC_BADVALUE},
    {"xfer group null", 4, DG_CONTROL, DAT_XFERGROUP, MSG_GET, N, TWRC_FAILURE, TWCC_BADVALUE},
    {"xfer group reset", 4, DG_CONTROL, DAT_XFERGROUP, MSG_RESET, Z, TWRC_FAILURE, TWCC_BADPROTOCOL},
    // Capabilities: null refused before anything else.
    {"capability null", 4, DG_CONTROL, DAT_CAPABILITY, MSG_GET, N, TWRC_FAILURE, TWCC_BADVALUE},
    {"reset all enabled", 5, DG_CONTROL, DAT_CAPABILITY, MSG_RESETALL, Z, TWRC_FAILURE, TWCC_SEQERROR},
    // Custom data: state 4 only.
    {"custom data get", 3, DG_CONTROL, DAT_CUSTOMDSDATA, MSG_GET, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"custom data set", 5, DG_CONTROL, DAT_CUSTOMDSDATA, MSG_SET, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"custom data null", 4, DG_CONTROL, DAT_CUSTOMDSDATA, MSG_GET, N, TWRC_FAILURE, TWCC_BADVALUE},
    {"custom data reset", 4, DG_CONTROL, DAT_CUSTOMDSDATA, MSG_RESET, Z, TWRC_FAILURE, TWCC_BADPROTOCOL},
    // User interface.
    {"enable before open", 3, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"enable twice", 5, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"enable null", 4, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, N, TWRC_FAILURE, TWCC_BADVALUE},
    {"enable ui only before open", 3, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"enable ui only null", 4, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, N, TWRC_FAILURE, TWCC_BADVALUE},
    {"disable when open", 4, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"disable null", 5, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, N, TWRC_FAILURE, TWCC_BADVALUE},
    {"disable", 5, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, Z, TWRC_SUCCESS, TWCC_SUCCESS},
    {"user interface get", 4, DG_CONTROL, DAT_USERINTERFACE, MSG_GET, Z, TWRC_FAILURE, TWCC_BADPROTOCOL},
    // Transfer set-up.
    {"setup mem before open", 3, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"setup mem null", 4, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, N, TWRC_FAILURE, TWCC_BADVALUE},
    {"setup mem set", 4, DG_CONTROL, DAT_SETUPMEMXFER, MSG_SET, Z, TWRC_FAILURE, TWCC_BADPROTOCOL},
    {"setup file get before open", 3, DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"setup file default before open", 3, DG_CONTROL, DAT_SETUPFILEXFER, MSG_GETDEFAULT, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"setup file set before open", 3, DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"setup file reset enabled", 5, DG_CONTROL, DAT_SETUPFILEXFER, MSG_RESET, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"setup file null", 4, DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, N, TWRC_FAILURE, TWCC_BADVALUE},
    {"setup file get current", 4, DG_CONTROL, DAT_SETUPFILEXFER, MSG_GETCURRENT, Z, TWRC_FAILURE, TWCC_BADPROTOCOL},
    // Pending transfers.
    {"end transfer when open", 4, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"end transfer when enabled", 5, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"pending get when enabled", 5, DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"pending reset before open", 3, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"pending reset before enable", 4, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"pending reset", 5, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, Z, TWRC_SUCCESS, TWCC_SUCCESS},
    {"pending reset null", 5, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, N, TWRC_FAILURE, TWCC_BADVALUE},
    {"stop feeder", 5, DG_CONTROL, DAT_PENDINGXFERS, MSG_STOPFEEDER, Z, TWRC_FAILURE, TWCC_BADPROTOCOL},
    // Image triplets outside states 6 and 7.
    {"image info when open", 4, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"image info when enabled", 5, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"image info set", 5, DG_IMAGE, DAT_IMAGEINFO, MSG_SET, Z, TWRC_FAILURE, TWCC_BADPROTOCOL},
    {"native transfer when enabled", 5, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"native transfer null", 5, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, N, TWRC_FAILURE, TWCC_BADVALUE},
    {"file transfer when open", 4, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"memory transfer when enabled", 5, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, Z, TWRC_FAILURE, TWCC_SEQERROR},
    {"extended image info", 5, DG_IMAGE, DAT_EXTIMAGEINFO, MSG_GET, Z, TWRC_FAILURE, TWCC_CAPUNSUPPORTED},
    // Routing of unknown triplets.
    {"unknown image DAT", 4, DG_IMAGE, DAT_PALETTE8, MSG_GET, Z, TWRC_FAILURE, TWCC_CAPUNSUPPORTED},
    {"unknown control DAT", 4, DG_CONTROL, DAT_PASSTHRU, MSG_GET, Z, TWRC_FAILURE, TWCC_BADPROTOCOL},
    {"audio group", 4, DG_AUDIO, DAT_AUDIOINFO, MSG_GET, Z, TWRC_FAILURE, TWCC_CAPUNSUPPORTED},
};

// Drives a fresh connection into `state` through the triplets alone.
void reach(Application& app, TW_INT32 state)
{
    // A status request is used because an identity request answers without creating a connection.
    // The difference shows in the row that closes before open: with a connection in state 3 the
    // close is refused with TWCC_SEQERROR, whereas without any connection it would succeed.
    TW_STATUS status{};
    ASSERT_EQ(app.control(DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS); // creates it: state 3
    // The steps add up: state 5 passes through this open as well, since enabling is refused before
    // it. A failed ASSERT only leaves this helper, so the row then still sends its triplet and
    // reports a second failure from the wrong state.
    if (state >= 4) {
        ASSERT_EQ(app.open(), TWRC_SUCCESS);
    }
    if (state >= 5) {
        // Enabling for the settings only reaches state 5 with no transfer becoming ready, so the
        // connection stays there until the row's triplet is sent.
        ASSERT_EQ(app.enableSettingsOnly(), TWRC_SUCCESS);
    }
}

// Holds nothing of its own; it only carries the row, so each row runs and fails as a separate
// test.
class StateTable : public ::testing::TestWithParam<Case> {};

TEST_P(StateTable, AnswersItsCodes)
{
    const Case& c = GetParam();
    // A new application for each row, so neither the state nor a stored condition carries over
    // from the row before.
    Application app;
    reach(app, c.state);
    // Stands in for whichever structure the triplet expects, so it must be at least as large and
    // as strictly aligned as the largest one used. A new row with a structure over 1024 bytes
    // needs a bigger buffer.
    alignas(8) unsigned char buffer[1024];
    // Cleared so that the source reads the same input in each run; the expected codes of several
    // rows depend on the zeros.
    std::memset(buffer, 0, sizeof buffer);
    void* data = c.data == Data::Null ? nullptr : buffer;
    EXPECT_EQ(app.call(c.dg, c.dat, c.msg, data), c.rc);
    // Has to follow the triplet, because the condition is fetched with a status request of its
    // own. For rows that succeed, TWCC_SUCCESS also shows that reaching the state left no
    // condition behind.
    EXPECT_EQ(app.condition(), c.cc);
}

// Makes one test out of each row. The rows are copied from the table, and the function below names
// them.
INSTANTIATE_TEST_SUITE_P(Triplets, StateTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& row) {
                             // The index keeps names unique where text repeats: the first two rows
                             // become 0_identity_get_in_3 and 1_identity_get_in_5. Inserting a row
                             // shifts the numbers of those after it, which matters to anyone who
                             // selects tests by full name.
                             std::string name = std::to_string(row.index) + "_" + row.param.what +
                                                "_in_" + std::to_string(row.param.state);
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so the spaces in what must go. The cast is needed because
                             // std::isalnum is undefined for negative values, which a plain char
                             // can have.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace
