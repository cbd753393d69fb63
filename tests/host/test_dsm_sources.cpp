// Our DSM as an application sees it: opening and closing the DSM, the sources it finds in its
// folder, opening and closing them, forwarding, and its own status codes.

#include "tests/host/fake_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

using namespace twaintest;

namespace {

// Keeps the order of the list, so a comparison with the result checks the order of the sources as
// well as which ones were found.
std::vector<std::string> names(const std::vector<TW_IDENTITY>& list)
{
    std::vector<std::string> out;
    for (const TW_IDENTITY& id : list)
        out.emplace_back(id.ProductName);
    return out;
}

// The parent folders are made first because std::ofstream does not create them. Binary mode and
// the string's own length let bytes hold zeros, and the temporary stream closes at the end of the
// statement, so the file is complete before a DSM looks at the folder.
void writeFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Points the DSM at a temporary folder but does not open it, so that a test can install its
// sources first and then call openDsm. TearDown runs before the members are destroyed, so the
// variable is gone before the folder is.
class DsmSources : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a missing setting shows up
        // once here and not as a row of confusing failures.
        ASSERT_FALSE(fakeSourceLibrary().empty()) << "KESTRIX_FAKE_SOURCE is not set";
        platform::setEnvironment("KESTRIX_TWAIN_DIR", folder.str().c_str());
        ASSERT_TRUE(app.loaded());
    }
    void TearDown() override { platform::unsetEnvironment("KESTRIX_TWAIN_DIR"); }

    TempFolder folder{"dsm"};
    TwainApp app;
};

TEST_F(DsmSources, OpeningTheDsmGivesAnIdAndTheTwain2Flag)
{
    // The return code only says that the call failed. The reason has to be fetched with
    // dsmCondition before another call changes it.
    EXPECT_EQ(app.dsm(DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &app.source), TWRC_FAILURE);
    EXPECT_EQ(app.dsmCondition(), TWCC_SEQERROR) << "triplets before MSG_OPENDSM are out of sequence";

    ASSERT_EQ(app.openDsm(), TWRC_SUCCESS);
    EXPECT_NE(app.app.Id, 0u);
    EXPECT_TRUE(app.app.SupportedGroups & DF_DSM2);
    // The same application may not open the DSM twice without closing it.
    EXPECT_EQ(app.dsm(DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_FAILURE);
    EXPECT_EQ(app.dsmCondition(), TWCC_SEQERROR);
    EXPECT_EQ(app.dsmCondition(), TWCC_SUCCESS) << "reading the status clears it";

    // A second application opens the DSM while the first still has it open, and the two must get
    // different Ids.
    TwainApp second;
    ASSERT_EQ(second.openDsm(), TWRC_SUCCESS);
    EXPECT_NE(second.app.Id, app.app.Id);

    ASSERT_EQ(app.closeDsm(), TWRC_SUCCESS);
    // A second close is out of sequence too, and its condition can still be read although the DSM
    // is closed for this application.
    EXPECT_EQ(app.dsm(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_FAILURE);
    EXPECT_EQ(app.dsmCondition(), TWCC_SEQERROR);
}

TEST_F(DsmSources, MemoryFunctionsForApplications)
{
    ASSERT_EQ(app.openDsm(), TWRC_SUCCESS);
    ASSERT_EQ(app.memory.Size, sizeof(TW_ENTRYPOINT));
    const DSMENTRYPROC given = app.memory.DSM_Entry; // the record is packed: no reference into it
    EXPECT_EQ(given, app.entry());
    // A request for zero bytes gives null, not a handle to an empty block.
    EXPECT_EQ(app.memory.DSM_MemAllocate(0), nullptr);
    TW_HANDLE h = app.memory.DSM_MemAllocate(64);
    ASSERT_NE(h, nullptr);
    auto* bytes = static_cast<unsigned char*>(app.memory.DSM_MemLock(h));
    // The handle and the locked pointer are the same address in this DSM.
    EXPECT_EQ(static_cast<void*>(bytes), h);
    // New memory is zeroed: all 64 bytes count as 0.
    EXPECT_EQ(std::count(bytes, bytes + 64, 0), 64);
    app.memory.DSM_MemUnlock(h);
    app.memory.DSM_MemFree(h);
}

TEST_F(DsmSources, FindsSourcesInSubfoldersAndSkipsWhatIsNoSource)
{
    InstalledFake alpha(folder.str(), "alpha.ds");
    InstalledFake beta(folder.str(), "vendor/model/beta.ds");
    // Links are not followed (where the system can make them: Wine cannot).
    std::error_code noLinks;
    // The overload with an error code does not throw, so a system without links goes on with the
    // rest of the test.
    std::filesystem::create_symlink(alpha.path(), folder / "linked.ds", noLinks);
    if (!noLinks)
        std::filesystem::create_directory_symlink(folder / "vendor", folder / "vendorlink", noLinks);
    if (noLinks)
        std::cout << "[ SKIPPED  ] the link cases: this system cannot make links (" << noLinks.message() << ")\n";
    // The same library that works as alpha.ds must be skipped here, so being loadable is not
    // enough.
    installSource(fakeSourceLibrary(), folder.str(), "other/plugin.so");
    installSource(fakeSourceLibrary(), folder.str(), "broken/widelayout.ds");
    writeFile(folder / "broken/garbage.ds", "this is not a library");
    // The literal is split after \x7f because E is a hex digit and would be read as part of the
    // escape. The length 7 covers the four magic bytes and three ones, the first of which marks a
    // 32-bit ELF file; 64 zeros follow, 71 bytes in all.
    writeFile(folder / "broken/old32.ds", std::string("\x7f" "ELF\x01\x01\x01", 7) + std::string(64, '\0'));

    ASSERT_EQ(app.openDsm(), TWRC_SUCCESS);
    const std::vector<TW_IDENTITY> list = app.sources();
    // Exact equality does two jobs: both real sources are there in path order, and none of the
    // links, the plugin or the files under broken has slipped in.
    EXPECT_EQ(names(list), (std::vector<std::string>{"alpha", "beta"}));
    // A set drops duplicates, so a size of 2 after the loop proves that the two Ids differ.
    std::set<TW_UINT32> ids;
    for (const TW_IDENTITY& id : list) {
        EXPECT_NE(id.Id, 0u);
        EXPECT_NE(id.Id, app.app.Id);
        EXPECT_TRUE(id.SupportedGroups & DF_DS2);
        ids.insert(id.Id);
    }
    EXPECT_EQ(ids.size(), 2u);
    TW_IDENTITY id{};
    // The walk stands at its end after sources(), so one more MSG_GETNEXT reports the end of the
    // list and does not start again.
    EXPECT_EQ(app.dsm(DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id), TWRC_ENDOFLIST);
    EXPECT_EQ(app.sources()[0].Id, list[0].Id) << "a source keeps its Id";

    // The first source in the list is the default, and MSG_USERSELECT answers with the same one.
    ASSERT_EQ(app.dsm(DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &id), TWRC_SUCCESS);
    EXPECT_STREQ(id.ProductName, "alpha");
    ASSERT_EQ(app.dsm(DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &id), TWRC_SUCCESS);
    EXPECT_STREQ(id.ProductName, "alpha");
}

TEST_F(DsmSources, AnEmptyFolderHasNoSources)
{
    ASSERT_EQ(app.openDsm(), TWRC_SUCCESS);
    TW_IDENTITY id{};
    // An empty list is an ordinary end for MSG_GETFIRST, while asking for a default that does not
    // exist is a failure with a condition.
    EXPECT_EQ(app.dsm(DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id), TWRC_ENDOFLIST);
    EXPECT_EQ(app.dsm(DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &id), TWRC_FAILURE);
    EXPECT_EQ(app.dsmCondition(), TWCC_NODS);
    EXPECT_EQ(app.openSource(), TWRC_FAILURE);
    EXPECT_EQ(app.dsmCondition(), TWCC_NODS);
}

TEST_F(DsmSources, OpensATwain2SourceWithEntryPointsFirst)
{
    InstalledFake alpha(folder.str(), "alpha.ds");
    InstalledFake beta(folder.str(), "beta.ds");
    ASSERT_TRUE(alpha.loaded());
    ASSERT_EQ(app.openDsm(), TWRC_SUCCESS);
    const std::vector<TW_IDENTITY> list = app.sources();
    ASSERT_EQ(list.size(), 2u);
    // Cleared after the listing, so the journal checked below holds only the calls made by
    // opening.
    alpha.clearJournal();

    // The fake refuses MSG_OPENDS unless it got DAT_ENTRYPOINT (Size = the record's size) first.
    ASSERT_EQ(app.openSource("alpha"), TWRC_SUCCESS);
    EXPECT_EQ(app.source.Id, list[0].Id);
    EXPECT_STREQ(app.source.ProductName, "alpha");
    EXPECT_EQ(alpha.journal(), "ENTRYPOINT/SET,IDENTITY/OPENDS");

    // Works on a copy, so app.source stays untouched for the closeSource call below.
    TW_IDENTITY again = app.source;
    EXPECT_EQ(app.dsm(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &again), TWRC_FAILURE);
    EXPECT_EQ(app.dsmCondition(), TWCC_MAXCONNECTIONS);

    // By Id, by name, and an unknown name.
    TW_IDENTITY byId{};
    // Only the Id is filled in; the DSM finds the source by it and writes the name back. alpha is
    // still open here, so one application holds two sources at once.
    byId.Id = list[1].Id;
    ASSERT_EQ(app.dsm(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &byId), TWRC_SUCCESS);
    EXPECT_STREQ(byId.ProductName, "beta");
    TW_IDENTITY unknown{};
    setText(unknown.ProductName, sizeof unknown.ProductName, "gamma");
    EXPECT_EQ(app.dsm(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &unknown), TWRC_FAILURE);
    EXPECT_EQ(app.dsmCondition(), TWCC_NODS);

    EXPECT_EQ(app.dsm(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &byId), TWRC_SUCCESS);
    EXPECT_EQ(app.closeSource(), TWRC_SUCCESS);
    // alpha was closed on the line before, so it no longer counts as an open source.
    EXPECT_EQ(app.closeSource(), TWRC_FAILURE);
    EXPECT_EQ(app.dsmCondition(), TWCC_NODS);
}

TEST_F(DsmSources, ATwain1SourceGetsNoEntryPoints)
{
    InstalledFake legacy(folder.str(), "legacy.ds");
    ASSERT_EQ(app.openDsm(), TWRC_SUCCESS);
    ASSERT_EQ(app.sources().size(), 1u);
    legacy.clearJournal();
    ASSERT_EQ(app.openSource("legacy"), TWRC_SUCCESS);
    // Compare alpha.ds, whose journal starts with ENTRYPOINT/SET: here MSG_OPENDS must be the only
    // call.
    EXPECT_EQ(legacy.journal(), "IDENTITY/OPENDS");
    EXPECT_EQ(app.closeSource(), TWRC_SUCCESS);
}

TEST_F(DsmSources, ForwardsTripletsToTheOpenSourceOnly)
{
    InstalledFake alpha(folder.str(), "alpha.ds");
    ASSERT_EQ(app.openDsm(), TWRC_SUCCESS);
    ASSERT_EQ(app.openSource(), TWRC_SUCCESS) << "an empty name opens the default source";

    TW_UINT32 pixelType = 0;
    ASSERT_TRUE(app.current(ICAP_PIXELTYPE, pixelType));
    EXPECT_EQ(pixelType, static_cast<TW_UINT32>(TWPT_GRAY));
    // 99 is no pixel type the source offers. The DSM passes the failure on but keeps its own
    // condition at success; the reason is held by the source and read with sourceCondition.
    EXPECT_EQ(app.set(ICAP_PIXELTYPE, TWTY_UINT16, 99), TWRC_FAILURE);
    EXPECT_EQ(app.dsmCondition(), TWCC_SUCCESS) << "the source's refusal is not the DSM's";
    EXPECT_EQ(app.sourceCondition(), TWCC_BADVALUE);

    // An Id that no open source has. The entry point is called directly because app.ds would
    // address app.source.
    TW_IDENTITY stranger = app.source;
    stranger.Id += 1000;
    TW_STATUS status{};
    EXPECT_EQ(app.entry()(&app.app, &stranger, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_FAILURE);
    EXPECT_EQ(app.dsmCondition(), TWCC_BADDEST);

    ASSERT_EQ(app.closeSource(), TWRC_SUCCESS);
    // A closed source is treated like one that was never open: the DSM itself answers, with the
    // same condition as for the stranger.
    EXPECT_EQ(app.ds(DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_FAILURE);
    EXPECT_EQ(app.dsmCondition(), TWCC_BADDEST);
}

TEST_F(DsmSources, RefusesNullAndUnknownTriplets)
{
    ASSERT_EQ(app.openDsm(), TWRC_SUCCESS);
    struct Case {
        TW_UINT32 DG;
        TW_UINT16 DAT, MSG;
        TW_UINT16 condition;
        const char* why;
    } cases[] = {
        {DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, TWCC_BADVALUE, "identity messages need a record"},
        {DG_CONTROL, DAT_IDENTITY, MSG_ENABLEDS, TWCC_BADPROTOCOL, "not an identity message"},
        {DG_CONTROL, DAT_PARENT, MSG_GET, TWCC_BADPROTOCOL, "not a parent message"},
        {DG_CONTROL, DAT_CAPABILITY, MSG_GET, TWCC_BADPROTOCOL, "the DSM has no capabilities"},
        {DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, TWCC_BADDEST, "a callback needs its source"},
        {DG_IMAGE, DAT_IMAGEINFO, MSG_GET, TWCC_BADPROTOCOL, "image triplets go to a source"},
        {DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, TWCC_BADVALUE, "entry points need a record"},
    };
    // Each triplet is sent with null data. Reading the condition also clears it, so one case
    // cannot lend its result to the next.
    for (const Case& c : cases) {
        EXPECT_EQ(app.dsm(c.DG, c.DAT, c.MSG, nullptr), TWRC_FAILURE) << c.why;
        EXPECT_EQ(app.dsmCondition(), c.condition) << c.why;
    }
    // Without an application identity there is nobody to ask a condition for, so only the return
    // code is checked.
    EXPECT_EQ(app.entry()(nullptr, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_FAILURE);
}

} // namespace
