// The entry point and the connection registry, through DS_Entry.

#include "tests/support/direct_application.h"
#include "tests/support/paths.h"

#include <gtest/gtest.h>

#include <cstring>

using Application = testsupport::DirectApplication;

namespace {

TW_IDENTITY identityRequest(TW_UINT32 id)
{
    TW_IDENTITY request;
    std::memset(&request, 0xAB, sizeof request); // garbage the source must overwrite
    request.Id = id;
    return request;
}

TEST(EntryPoint, IdentityWithoutConnectionAnswersTheWholeRecordAndCreatesNothing)
{
    Application app;
    TW_IDENTITY answer = identityRequest(4711);
    ASSERT_EQ(app.control(DAT_IDENTITY, MSG_GET, &answer), TWRC_SUCCESS);
    EXPECT_EQ(+answer.Id, 4711u);
    EXPECT_EQ(+answer.Version.MajorNum, 1);
    EXPECT_EQ(+answer.Version.MinorNum, 0);
    EXPECT_EQ(+answer.Version.Language, TWLG_ENGLISH);
    EXPECT_EQ(+answer.Version.Country, TWCY_USA);
    EXPECT_STREQ(answer.Version.Info, testsupport::kBuildText);
    EXPECT_EQ(+answer.ProtocolMajor, 2);
    EXPECT_EQ(+answer.ProtocolMinor, 4);
    EXPECT_EQ(+answer.SupportedGroups, 0x40000003u);
    EXPECT_STREQ(answer.Manufacturer, "Varnel Medical Technology");
    EXPECT_STREQ(answer.ProductFamily, "Tavrendel Kestrix");
    EXPECT_STREQ(answer.ProductName, "Tavrendel Kestrix Sensor");
    // Zero padding up to the end of each 34-byte field.
    for (std::size_t i = std::strlen(answer.ProductName); i < sizeof answer.ProductName; ++i)
        EXPECT_EQ(answer.ProductName[i], 0);

    // A connection would answer with its own identity (Id 4711); without one the caller's new
    // Id comes back, so the first request created nothing.
    TW_IDENTITY again = identityRequest(815);
    ASSERT_EQ(app.control(DAT_IDENTITY, MSG_GET, &again), TWRC_SUCCESS);
    EXPECT_EQ(+again.Id, 815u);

    // Closing without a connection succeeds and creates nothing either.
    EXPECT_EQ(app.close(), TWRC_SUCCESS);
    TW_IDENTITY third = identityRequest(816);
    ASSERT_EQ(app.control(DAT_IDENTITY, MSG_GET, &third), TWRC_SUCCESS);
    EXPECT_EQ(+third.Id, 816u);
}

TEST(EntryPoint, OpenStoresTheIdTheDsmAssigned)
{
    Application app;
    ASSERT_EQ(app.open(321), TWRC_SUCCESS);
    TW_IDENTITY answer = identityRequest(999);
    ASSERT_EQ(app.control(DAT_IDENTITY, MSG_GET, &answer), TWRC_SUCCESS);
    EXPECT_EQ(+answer.Id, 321u);
    EXPECT_STREQ(answer.ProductName, "Tavrendel Kestrix Sensor");
}

TEST(EntryPoint, TwoApplicationsHaveIndependentConnections)
{
    Application first;
    Application second;
    ASSERT_EQ(first.open(1), TWRC_SUCCESS);
    // The second application is still in state 3: its own open succeeds.
    ASSERT_EQ(second.open(2), TWRC_SUCCESS);
    // A DSM opens again only after it dropped the connection: the first one starts afresh
    // under the new source Id.
    EXPECT_EQ(first.open(3), TWRC_SUCCESS);
    TW_IDENTITY answer = identityRequest(0);
    ASSERT_EQ(first.control(DAT_IDENTITY, MSG_GET, &answer), TWRC_SUCCESS);
    EXPECT_EQ(+answer.Id, 3u);
    EXPECT_EQ(second.condition(), TWCC_SUCCESS);

    ASSERT_EQ(first.close(), TWRC_SUCCESS);
    // The second connection is untouched: still open, with its own identity.
    answer = identityRequest(0);
    ASSERT_EQ(second.control(DAT_IDENTITY, MSG_GET, &answer), TWRC_SUCCESS);
    EXPECT_EQ(+answer.Id, 2u);
    EXPECT_EQ(second.close(), TWRC_SUCCESS);
}

TEST(EntryPoint, RefusedCloseKeepsTheConnection)
{
    Application app;
    ASSERT_EQ(app.open(), TWRC_SUCCESS);
    ASSERT_EQ(app.enableSettingsOnly(), TWRC_SUCCESS); // 4 -> 5

    EXPECT_EQ(app.close(), TWRC_FAILURE);
    EXPECT_EQ(app.condition(), TWCC_SEQERROR);
    // The same object answers: it is still enabled, so it can be disabled and then closed.
    TW_USERINTERFACE ui{};
    EXPECT_EQ(app.control(DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(app.close(), TWRC_SUCCESS);
    // Closed for good: a new connection starts in state 3 again.
    EXPECT_EQ(app.close(), TWRC_SUCCESS); // no connection: nothing to do
    EXPECT_EQ(app.control(DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_FAILURE);
    EXPECT_EQ(app.condition(), TWCC_SEQERROR);
}

TEST(EntryPoint, StatusReportsAConditionOnce)
{
    Application app;
    EXPECT_EQ(app.call(DG_AUDIO, DAT_NULL, MSG_GET, nullptr), TWRC_FAILURE);
    TW_STATUS status;
    status.ConditionCode = 0xFFFF;
    status.Data = 0x1234;
    ASSERT_EQ(app.control(DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
    EXPECT_EQ(+status.ConditionCode, TWCC_CAPUNSUPPORTED);
    EXPECT_EQ(+status.Data, 0x1234); // left as the application passed it
    EXPECT_EQ(app.condition(), TWCC_SUCCESS);

    // Successful triplets do not clear a stored condition; the next refusal overwrites it.
    EXPECT_EQ(app.call(DG_AUDIO, DAT_NULL, MSG_GET, nullptr), TWRC_FAILURE);
    TW_UINT32 group = 0;
    EXPECT_EQ(app.control(DAT_XFERGROUP, MSG_GET, &group), TWRC_SUCCESS);
    EXPECT_EQ(app.condition(), TWCC_CAPUNSUPPORTED);
    EXPECT_EQ(app.control(DAT_XFERGROUP, MSG_SET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(app.control(DAT_STATUS, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(app.condition(), TWCC_BADVALUE);
}

TEST(EntryPoint, NullOriginIsNeverDereferenced)
{
    const DSENTRYPROC dsEntry = Application().entryPoint();
    ASSERT_NE(dsEntry, nullptr);
    TW_IDENTITY answer = identityRequest(42);
    EXPECT_EQ(dsEntry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GET, &answer), TWRC_SUCCESS);
    EXPECT_EQ(+answer.Id, 42u);
    EXPECT_EQ(dsEntry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
    TW_STATUS status{};
    EXPECT_EQ(dsEntry(nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_FAILURE);
    EXPECT_EQ(dsEntry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &answer), TWRC_FAILURE);
    EXPECT_EQ(dsEntry(nullptr, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, nullptr), TWRC_FAILURE);
    // Nor is a null identity record without a connection.
    EXPECT_EQ(dsEntry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GET, nullptr), TWRC_FAILURE);
}

TEST(EntryPoint, XferGroupIsImageOnly)
{
    Application app;
    TW_UINT32 group = 0;
    ASSERT_EQ(app.control(DAT_XFERGROUP, MSG_GET, &group), TWRC_SUCCESS);
    EXPECT_EQ(group, static_cast<TW_UINT32>(DG_IMAGE));
    EXPECT_EQ(app.control(DAT_XFERGROUP, MSG_SET, &group), TWRC_SUCCESS);
    group = DG_CONTROL;
    EXPECT_EQ(app.control(DAT_XFERGROUP, MSG_SET, &group), TWRC_FAILURE);
    EXPECT_EQ(app.condition(), TWCC_BADVALUE);
}

TEST(EntryPoint, ProcessEventWhileEnabledIsNotOurs)
{
    Application app;
    ASSERT_EQ(app.open(), TWRC_SUCCESS);
    TW_EVENT event{};
    event.TWMessage = MSG_XFERREADY;
    EXPECT_EQ(app.control(DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_FAILURE);
    EXPECT_EQ(app.condition(), TWCC_SEQERROR);
    EXPECT_EQ(+event.TWMessage, MSG_XFERREADY); // a refusal changes nothing

    ASSERT_EQ(app.enableSettingsOnly(), TWRC_SUCCESS); // 4 -> 5
    EXPECT_EQ(app.control(DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);
    EXPECT_EQ(+event.TWMessage, MSG_NULL);
}

} // namespace
