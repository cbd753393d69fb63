// Enabling, pending transfers and the three transfer mechanisms, driven through DS_Entry of the
// built data source as an application drives it. The windowless bridge acquires the test chart
// at every enable; each case then checks what the application is told and what it receives,
// including the refusals for wrong states and bad buffers.
//
// Without a work directory the sensor-backed scanner delivers the whole chart at its pixel size
// (1300 x 1800), converted to the negotiated pixel type; frame and resolution do not change it.

#include "tests/integration/transfer/ds_client.h"

#include "twain/fix32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using ds_client::Client;

namespace {

// Reads the whole file unchanged, since binary mode stops Windows from translating line ends. A
// file that cannot be opened gives an empty vector, so cases check the size before they index into
// the bytes.
std::vector<unsigned char> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Puts the value together byte by byte, so neither the host's byte order nor the alignment of `p`
// matters: C2 1E 00 00 gives 0x1EC2 = 7874. The top byte is widened to unsigned first, because
// shifting a value of 128 or more by 24 would not fit an int.
std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
// For bitmap fields that carry a sign, such as the height, where the sign tells the row order.
std::int32_t le32s(const unsigned char* p) { return static_cast<std::int32_t>(le32(p)); }
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Gives each case a connection of its own in state 4 and an empty folder for its files. The
// helpers move the source through its states: acquire() goes from 4 to 6, finish() back to 4, and
// close() or TearDownConnection() ends the connection.
class Transfers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The record of notifications belongs to the class, not to one client, so an MSG_XFERREADY
        // from an earlier case would otherwise satisfy this case's first wait.
        Client::clearNotifications();
        ASSERT_TRUE(client->loaded()) << "no " << testsupport::kDataSourceFile << " in " << ds_client::outDir();
        ASSERT_TRUE(client->connect());
        folder = std::filesystem::temp_directory_path() / ("kestrix-transfer-" + std::to_string(client->app.Id) + "-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        std::filesystem::create_directories(folder);
    }
    // Whatever the case left behind, the connection ends: an open one outlives the library.
    void TearDownConnection()
    {
        // Steps down in state order: drop the images, disable, close. The answers are ignored
        // because a case may stop in any state, and in state 4 the first two calls are refused.
        // Setting `closed` makes a second call do nothing, as when close() has succeeded already.
        if (!closed) {
            TW_PENDINGXFERS pending{};
            client->call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
            client->disable();
            client->call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &client->source);
            closed = true;
        }
    }
    void TearDown() override
    {
        // The connection ends before its folder goes, so the source is no longer transferring when
        // the files are removed.
        TearDownConnection();
        std::error_code error;
        // With an error code the removal does not throw, so a folder that cannot be deleted does
        // not fail the case.
        std::filesystem::remove_all(folder, error);
    }

    // Pixel type, then enable and wait for the image.
    void acquire(TW_UINT16 pixelType)
    {
        // The pixel type is negotiated in state 4, so it has to come before the enable. A failed
        // ASSERT leaves only this helper, not the case that called it.
        ASSERT_EQ(client->setOneValue(ICAP_PIXELTYPE, TWTY_UINT16, pixelType), TWRC_SUCCESS);
        ASSERT_EQ(client->enable(), TWRC_SUCCESS);
        // The image may be described or transferred only once it is announced (state 6). Without
        // this wait the calls that follow could come out of sequence.
        ASSERT_TRUE(client->waitFor(MSG_XFERREADY));
    }

    // Usable while an image waits and after its transfer, until the transfer is ended. It checks
    // with EXPECT because ASSERT cannot be used in a function that returns a value; if the call
    // fails, the check is recorded and the case goes on.
    TW_IMAGEINFO imageInfo()
    {
        TW_IMAGEINFO info{};
        EXPECT_EQ(client->call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
        return info;
    }

    // Asks for the next strip. The structure is cleared on each call, so the fields a case checks
    // afterwards do not come from the strip before. `buffer` is an address or a handle, as `flags`
    // says.
    TW_UINT16 memoryStrip(TW_IMAGEMEMXFER& xfer, void* buffer, TW_UINT32 length, TW_UINT32 flags = TWMF_APPOWNS | TWMF_POINTER)
    {
        xfer = TW_IMAGEMEMXFER{};
        xfer.Memory = {flags, length, buffer};
        return client->call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
    }

    // Only sets the name and format for a later DAT_IMAGEFILEXFER. The structure starts zeroed and
    // the copy leaves out the last byte, so the name stays terminated and a longer one is cut.
    TW_UINT16 setupFile(const std::string& name, TW_UINT16 format)
    {
        TW_SETUPFILEXFER setup{};
        std::strncpy(setup.FileName, name.c_str(), sizeof setup.FileName - 1);
        setup.Format = format;
        return client->call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup);
    }

    // Ends the transfers and disables: the source is back in state 4.
    void finish()
    {
        // The reset's own answer is not checked: the disable that must succeed after it is the
        // proof that the source came down properly.
        TW_PENDINGXFERS pending{};
        client->call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
        EXPECT_EQ(client->disable(), TWRC_SUCCESS);
    }

    // For cases that check the close itself. `closed` is set only on success, so after a refusal
    // TearDownConnection() still tries to end the connection.
    TW_UINT16 close()
    {
        const TW_UINT16 rc = client->call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &client->source);
        closed = rc == TWRC_SUCCESS;
        return rc;
    }

    // Another application: a connection whose next enable acquires by itself again.
    void reconnect()
    {
        // The old connection must end here, since a client does not close it when it is destroyed.
        // The notifications are cleared too, or the next acquire() would take the previous image's
        // announcement for its own.
        TearDownConnection();
        Client::clearNotifications();
        client = std::make_unique<Client>();
        closed = false;
        ASSERT_TRUE(client->connect());
    }

    // GoogleTest builds a new fixture object for each case, so this initializer gives each one a
    // new client, which SetUp() then connects.
    std::unique_ptr<Client> client = std::make_unique<Client>();
    std::filesystem::path folder;
    bool closed = false;
};

// ---- Enable, disable, pending transfers ---------------------------------------------------

TEST_F(Transfers, EnableForcesShowUIAndAnnouncesTheImage)
{
    // Asks for no user interface; the source writes its own answer into the application's
    // structure.
    ASSERT_EQ(client->enable(0), TWRC_SUCCESS);
    EXPECT_EQ(client->ui.ShowUI, 1);  // the application sees that the source shows its UI
    ASSERT_TRUE(client->waitFor(MSG_XFERREADY));
    const TW_IMAGEINFO info = imageInfo();  // defaults: grey at 200 dpi
    // The unary plus copies the field. TWAIN structures are packed, and the references that
    // EXPECT_EQ takes cannot bind to a packed field. The width is the chart's 1300 pixels, not the
    // 1700 that 8.5 inches at 200 dpi would give.
    EXPECT_EQ(+info.ImageWidth, 1300);
    EXPECT_EQ(+info.ImageLength, 1800);
    EXPECT_EQ(+info.PixelType, TWPT_GRAY);
    EXPECT_EQ(+info.BitsPerPixel, 8);
    EXPECT_EQ(+info.XResolution.Whole, 200);
    finish();
}

TEST_F(Transfers, SettingsOnlyEnableAcquiresNothing)
{
    TW_USERINTERFACE ui{0, 0, nullptr};
    // This enable leads to state 5 as well, but no image follows, so the description asked for
    // below is out of sequence.
    ASSERT_EQ(client->call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, &ui), TWRC_SUCCESS);
    EXPECT_EQ(ui.ShowUI, 1);
    TW_IMAGEINFO info{};
    EXPECT_EQ(client->call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_FAILURE);
    EXPECT_EQ(client->condition(), TWCC_SEQERROR);
    EXPECT_EQ(client->call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    // A wait of 0 ms looks only at what has already arrived, and asking after the disable covers
    // the whole time the source was enabled.
    EXPECT_FALSE(client->waitFor(MSG_XFERREADY, 0));
    // State 4 again: the source can be closed.
    EXPECT_EQ(close(), TWRC_SUCCESS);
}

TEST_F(Transfers, DisableWithAnImagePendingReturnsToStateFour)
{
    acquire(TWPT_GRAY);
    // Disabling straight from state 6, with no end of transfer or reset before it, must drop the
    // waiting image. The second disable is refused, which proves that the source did not stop in
    // state 5.
    EXPECT_EQ(client->disable(), TWRC_SUCCESS);
    EXPECT_EQ(client->disable(), TWRC_FAILURE);  // state 4 now
    EXPECT_EQ(client->condition(), TWCC_SEQERROR);
    EXPECT_EQ(close(), TWRC_SUCCESS);
}

TEST_F(Transfers, EndOfTransferWithOneTransferRequestedGoesToStateFive)
{
    ASSERT_EQ(client->setOneValue(CAP_XFERCOUNT, TWTY_INT16, 1), TWRC_SUCCESS);
    acquire(TWPT_GRAY);
    TW_HANDLE dib = nullptr;
    ASSERT_EQ(client->call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
    // After a native transfer the bitmap belongs to the application, which has to free it.
    ds_client::memFree(dib);
    TW_PENDINGXFERS pending{};
    // A value the source would not answer, so the 0 expected below must have been written by the
    // call.
    pending.Count = 77;
    ASSERT_EQ(client->endTransfer(pending), TWRC_SUCCESS);
    EXPECT_EQ(+pending.Count, 0);
    EXPECT_EQ(+pending.EOJ, 0u);
    // State 5: nothing to describe or transfer, pending transfers cannot be read.
    TW_IMAGEINFO info{};
    EXPECT_EQ(client->call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_FAILURE);
    // The same request succeeds while an image waits, as the next case shows; in state 5 it is
    // refused.
    EXPECT_EQ(client->call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_FAILURE);
    EXPECT_EQ(client->condition(), TWCC_SEQERROR);
    EXPECT_EQ(client->disable(), TWRC_SUCCESS);
}

TEST_F(Transfers, PendingTransfersWhileAnImageWaits)
{
    acquire(TWPT_GRAY);
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(client->call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_SUCCESS);
    // The count is an unsigned 16-bit field, so -1 reads as 0xFFFF.
    EXPECT_EQ(+pending.Count, 0xFFFF);  // CAP_XFERCOUNT -1: as many as the source has
    // Here a missing structure is answered with TWRC_CHECKSTATUS, while the other null requests in
    // these cases get TWRC_FAILURE. The condition code is the same.
    EXPECT_EQ(client->call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, nullptr), TWRC_CHECKSTATUS);
    EXPECT_EQ(client->condition(), TWCC_BADVALUE);
    ASSERT_EQ(client->call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(+pending.Count, 0);
    TW_HANDLE dib = nullptr;
    EXPECT_EQ(client->call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_FAILURE);  // discarded
    EXPECT_EQ(client->condition(), TWCC_SEQERROR);
    EXPECT_EQ(client->disable(), TWRC_SUCCESS);
}

// Before the enable there is nothing to drop: the reset is out of sequence and changes nothing,
// so the capabilities can still be negotiated.
TEST_F(Transfers, ResetOfPendingTransfersInStateFourIsRefused)
{
    TW_PENDINGXFERS pending{};
    // A refused reset must leave the caller's structure alone, so this 5 has to come back
    // unchanged.
    pending.Count = 5;
    EXPECT_EQ(client->call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_FAILURE);
    EXPECT_EQ(client->condition(), TWCC_SEQERROR);
    EXPECT_EQ(+pending.Count, 5);
    EXPECT_EQ(client->setOneValue(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW), TWRC_SUCCESS);
    EXPECT_EQ(client->disable(), TWRC_FAILURE);  // still state 4
    EXPECT_EQ(client->condition(), TWCC_SEQERROR);
}

// ---- Memory transfer set-up -----------------------------------------------------------------

TEST_F(Transfers, SetupMemXferFromTheCapabilitiesThenFromTheImage)
{
    // In state 4 there is no image yet, so the smallest buffer is one row of the negotiated frame.
    // Once an image waits it is one row of that image, padded to 4 bytes, which is why the value
    // changes below.
    TW_SETUPMEMXFER setup{};
    ASSERT_EQ(client->call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    EXPECT_EQ(+setup.MinBufSize, 1700u);  // grey, 8 bits, 8.5 inches at 200 dpi
    EXPECT_EQ(+setup.MaxBufSize, 65536u);
    EXPECT_EQ(+setup.Preferred, 65536u);
    EXPECT_EQ(client->call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(client->condition(), TWCC_BADVALUE);

    acquire(TWPT_BW);  // 1300 pixels of 1 bit: 163 packed bytes, 164 padded
    ASSERT_EQ(client->call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    EXPECT_EQ(+setup.MinBufSize, 164u);
    finish();
}

// ---- Native transfer ------------------------------------------------------------------------

struct DibCase {
    // What the bitmap header must say for one pixel type. `colours` is the number of palette
    // entries (none at 24 bits) and `padded` the bytes of a row rounded up to a multiple of 4:
    // 1300 x 3 = 3900 needs no filler.
    TW_UINT16 pixelType;
    std::uint16_t bits;
    std::uint32_t colours, padded;
};

TEST_F(Transfers, NativeTransferBitmapLayout)
{
    const DibCase cases[] = {
        {TWPT_GRAY, 8, 256, 1300},
        {TWPT_BW, 1, 2, 164},  // 163 bytes of pixels, padded to 164
        {TWPT_RGB, 24, 0, 3900},
    };
    const std::int32_t width = 1300, length = 1800;
    for (const DibCase& c : cases) {
        SCOPED_TRACE(c.bits);
        // The first case uses the connection from SetUp(). The later ones need a new one, because
        // only a connection's first enable acquires by itself.
        if (&c != cases)
            reconnect();
        acquire(c.pixelType);
        TW_HANDLE dib = nullptr;
        ASSERT_EQ(client->call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
        ASSERT_NE(dib, nullptr);
        // The handle is read directly as the address of a BITMAPINFOHEADER. The offsets below are
        // its fields: 4 width, 8 height, 12 planes, 14 bits per pixel, 16 compression, 20 image
        // size, 24 horizontal resolution, 32 colours used.
        const auto* p = static_cast<const unsigned char*>(dib);
        EXPECT_EQ(le32(p), 40u);
        EXPECT_EQ(le32s(p + 4), width);
        EXPECT_EQ(le32s(p + 8), length);  // positive: bottom-up
        EXPECT_EQ(le16(p + 12), 1);
        EXPECT_EQ(le16(p + 14), c.bits);
        EXPECT_EQ(le32(p + 16), 0u);
        EXPECT_EQ(le32(p + 20), c.padded * length);
        // Bitmaps store dots per metre: 200 / 0.0254 = 7874.02, kept as 7874.
        EXPECT_EQ(le32s(p + 24), 7874);  // 200 dpi
        EXPECT_EQ(le32(p + 32), c.colours);
        // The palette follows the 40-byte header with four bytes an entry: blue, green, red and a
        // zero. With two colours, entry 0 is black and entry 1 white (255 x 1); with 256, entry i
        // is grey level i.
        for (std::uint32_t i = 0; i < c.colours; ++i) {
            const unsigned v = c.colours == 2 ? 255 * i : i;
            ASSERT_TRUE(p[40 + 4 * i] == v && p[41 + 4 * i] == v && p[42 + 4 * i] == v && p[43 + 4 * i] == 0) << i;
        }
        if (c.bits == 8) {
            // The chart's top row is a ramp from black to white, its bottom row black: the top
            // image row is the last bitmap row.
            const unsigned char* last = p + 40 + 1024 + 1300 * 1799;
            // The pixels start after the header and 256 x 4 = 1024 bytes of palette. Rows of 1300
            // bytes need no filler, so the last of the 1800 rows lies 1300 x 1799 bytes further
            // on.
            const unsigned char* first = p + 40 + 1024;
            EXPECT_EQ(last[0], 0);
            EXPECT_EQ(last[1299], 255);
            EXPECT_EQ(first[1299], 0);
        }
        ds_client::memFree(dib);
        TW_PENDINGXFERS pending{};
        ASSERT_EQ(client->endTransfer(pending), TWRC_SUCCESS);
        EXPECT_EQ(+pending.Count, 0);
        EXPECT_EQ(client->disable(), TWRC_SUCCESS);
    }
}

TEST_F(Transfers, TransfersRefusedOutsideTheirStates)
{
    TW_HANDLE dib = nullptr;
    std::vector<unsigned char> buffer(65536);
    TW_IMAGEMEMXFER xfer{};
    TW_IMAGEINFO info{};
    // Run in states 4, 7 and 5. The file transfer takes no data, so its null pointer is normal and
    // the refusal must be about the sequence.
    auto refusedWithSeqError = [&](const char* when) {
        EXPECT_EQ(client->call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_FAILURE) << when;
        EXPECT_EQ(client->condition(), TWCC_SEQERROR) << when;
        EXPECT_EQ(client->call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_FAILURE) << when;
        EXPECT_EQ(client->condition(), TWCC_SEQERROR) << when;
    };
    refusedWithSeqError("state 4");
    EXPECT_EQ(memoryStrip(xfer, buffer.data(), 65536), TWRC_FAILURE);
    EXPECT_EQ(client->condition(), TWCC_SEQERROR);
    EXPECT_EQ(client->call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_FAILURE);
    EXPECT_EQ(client->condition(), TWCC_SEQERROR);
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(client->endTransfer(pending), TWRC_FAILURE);
    EXPECT_EQ(client->condition(), TWCC_SEQERROR);

    acquire(TWPT_GRAY);
    // Tested in state 6, where the sequence is right, so only the null pointer can be the reason.
    // The refusal must not use up the image: the next request still transfers it.
    EXPECT_EQ(client->call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(client->condition(), TWCC_BADVALUE);
    ASSERT_EQ(client->call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
    ds_client::memFree(dib);
    refusedWithSeqError("state 7");  // the image was transferred: end the transfer first
    // Describing the image stays allowed in state 7, although transferring it again does not.
    EXPECT_EQ(client->call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    ASSERT_EQ(client->endTransfer(pending), TWRC_SUCCESS);
    refusedWithSeqError("state 5");
    EXPECT_EQ(client->disable(), TWRC_SUCCESS);
}

// ---- Memory transfer ------------------------------------------------------------------------

TEST_F(Transfers, MemoryStripsOfThreeRows)
{
    acquire(TWPT_BW);  // 1300 x 1800 pixels, rows of 163 bytes padded to 164
    const TW_UINT32 padded = 164;
    // The source is told of 3 x 164 + 1 = 493 bytes, one more than three rows, and must round down
    // to whole rows. The 16 bytes beyond are not announced to it, and the 0xEE filling shows any
    // write there.
    std::vector<unsigned char> buffer(3 * padded + 1 + 16, 0xEE);
    std::vector<TW_UINT32> offsets;
    TW_IMAGEMEMXFER xfer{};
    TW_UINT16 rc = TWRC_SUCCESS;
    // The limit on the number of strips ends the loop even if the source never reports the last
    // one; 600 are expected.
    while (rc == TWRC_SUCCESS && offsets.size() < 1800) {
        rc = memoryStrip(xfer, buffer.data(), 3 * padded + 1);
        ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) << rc;
        offsets.push_back(+xfer.YOffset);
        // The strip has already been added to the list, hence the minus one: the first starts at
        // row 0, the second at row 3.
        EXPECT_EQ(+xfer.YOffset, 3 * (offsets.size() - 1));
        EXPECT_EQ(+xfer.Rows, 3u);
        EXPECT_EQ(+xfer.BytesPerRow, padded);
        EXPECT_EQ(+xfer.BytesWritten, xfer.Rows * padded);
        EXPECT_EQ(+xfer.Columns, 1300u);
        EXPECT_EQ(+xfer.XOffset, 0u);
        EXPECT_EQ(+xfer.Compression, TWCP_NONE);
        // Checked from byte 492, so the spare byte within the announced length must stay untouched
        // too.
        for (std::size_t i = 3 * padded; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xEE) << "written past the strip at " << i;
        // TWRC_XFERDONE has to come with the strip that reaches row 1800 (1797 + 3), neither
        // earlier nor later.
        ASSERT_EQ(rc == TWRC_XFERDONE, xfer.YOffset + xfer.Rows == 1800) << xfer.YOffset;
    }
    EXPECT_EQ(rc, TWRC_XFERDONE);
    EXPECT_EQ(offsets.size(), 600u);
    // All strips delivered: a further request must end the transfer first.
    EXPECT_EQ(memoryStrip(xfer, buffer.data(), 3 * padded + 1), TWRC_FAILURE);
    EXPECT_EQ(client->condition(), TWCC_SEQERROR);
    finish();
}

TEST_F(Transfers, MemoryBuffersThatCannotTakeARowAreRefused)
{
    acquire(TWPT_RGB);  // 1300 x 1800 pixels, 3900-byte rows
    // Large enough for one row of 3900 bytes but not for two.
    std::vector<unsigned char> buffer(5000, 0xEE);
    TW_IMAGEMEMXFER xfer{};
    // One request that must be refused, with `why` naming it in the failure message.
    struct Bad { void* memory; TW_UINT32 length; TW_UINT32 flags; const char* why; };
    const Bad cases[] = {
        {buffer.data(), 3899, TWMF_APPOWNS | TWMF_POINTER, "smaller than one row"},
        {buffer.data(), 0, TWMF_APPOWNS | TWMF_POINTER, "empty"},
        {nullptr, 5000, TWMF_APPOWNS | TWMF_POINTER, "no memory"},
        {nullptr, 5000, TWMF_APPOWNS | TWMF_HANDLE, "no handle"},
        {buffer.data(), 5000, TWMF_APPOWNS, "neither pointer nor handle"},
    };
    for (const Bad& c : cases) {
        EXPECT_EQ(memoryStrip(xfer, c.memory, c.length, c.flags), TWRC_FAILURE) << c.why;
        EXPECT_EQ(client->condition(), TWCC_BADVALUE) << c.why;
    }
    // None of the refused requests may have written anything, not even part of a row.
    for (unsigned char b : buffer)
        ASSERT_EQ(b, 0xEE);
    EXPECT_EQ(client->call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(client->condition(), TWCC_BADVALUE);

    // The image is still there: a handle buffer of exactly one row delivers it row by row.
    TW_HANDLE handle = ds_client::memAllocate(3900);
    TW_UINT16 rc = TWRC_SUCCESS;
    int strips = 0;
    // The limit lies above the 1800 strips expected, so a source that delivers too many shows up
    // in the count below instead of looping on.
    while (rc == TWRC_SUCCESS && strips < 2000) {
        rc = memoryStrip(xfer, handle, 3900, TWMF_APPOWNS | TWMF_HANDLE);
        ++strips;
        ASSERT_EQ(+xfer.Rows, 1u);
    }
    EXPECT_EQ(rc, TWRC_XFERDONE);
    EXPECT_EQ(strips, 1800);
    ds_client::memFree(handle);
    finish();
}

// ---- File transfer --------------------------------------------------------------------------

TEST_F(Transfers, TiffFileOfAGreyImage)
{
    acquire(TWPT_GRAY);
    const std::string path = (folder / "grey.tif").string();
    ASSERT_EQ(setupFile(path, TWFF_TIFF), TWRC_SUCCESS);
    ASSERT_EQ(client->call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
    const auto bytes = fileBytes(path);
    // 174 bytes that are not pixels, then 1800 rows of 1300 bytes without filler.
    ASSERT_EQ(bytes.size(), 174u + 1800 * 1300);
    // The length is given because the mark, "II" and 42 as a little-endian 16-bit number, ends in
    // a zero byte that would otherwise end the string.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("II*\0", 4));
    EXPECT_EQ(le32(&bytes[158]), 200u);  // 200 dpi
    finish();
}

TEST_F(Transfers, BmpFileIsTheBitmapWithAFileHeader)
{
    acquire(TWPT_BW);
    const std::string path = (folder / "bw.bmp").string();
    ASSERT_EQ(setupFile(path, TWFF_BMP), TWRC_SUCCESS);
    ASSERT_EQ(client->call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
    const auto bytes = fileBytes(path);
    // Header, two palette entries of 4 bytes, and 1800 rows padded from 163 to 164 bytes: 295,248
    // bytes in all.
    const std::size_t dib = 40 + 8 + 164 * 1800;
    ASSERT_EQ(bytes.size(), 14 + dib);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    // The 14-byte file header holds the size of the whole file at offset 2 and the start of the
    // pixels at offset 10, here 14 + 40 + 8 = 62. The bitmap's own header follows at 14.
    EXPECT_EQ(le32(&bytes[2]), 14 + dib);
    EXPECT_EQ(le32(&bytes[10]), 14u + 40 + 8);
    EXPECT_EQ(le32(&bytes[14]), 40u);
    finish();
}

// The image description speaks the current unit; bitmaps and TIFF files always store dots per
// inch (200 dpi = 7874 dots per metre), also when the application works in centimetres.
TEST_F(Transfers, FileResolutionsAreDotsPerInchInEveryUnit)
{
    for (const bool tiff : {false, true}) {
        if (tiff)
            reconnect();
        // The unit is set before the enable, and again on the second connection, which has
        // negotiated nothing yet.
        ASSERT_EQ(client->setOneValue(ICAP_UNITS, TWTY_UINT16, TWUN_CENTIMETERS), TWRC_SUCCESS);
        acquire(TWPT_GRAY);
        const TW_IMAGEINFO info = imageInfo();
        // 200 dots per inch are about 78.74 dots per centimetre.
        EXPECT_NEAR(fix32ToDouble(info.XResolution), 200 / 2.54, 0.01);
        if (!tiff) {
            TW_HANDLE dib = nullptr;
            ASSERT_EQ(client->call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
            const auto* p = static_cast<const unsigned char*>(dib);
            EXPECT_EQ(le32s(p + 24), 7874);
            EXPECT_EQ(le32s(p + 28), 7874);
            ds_client::memFree(dib);
        } else {
            const std::string path = (folder / "cm.tif").string();
            ASSERT_EQ(setupFile(path, TWFF_TIFF), TWRC_SUCCESS);
            ASSERT_EQ(client->call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
            const auto bytes = fileBytes(path);
            ASSERT_GE(bytes.size(), 174u);
            EXPECT_EQ(le32(&bytes[158]), 200u);
            // TIFF stores a resolution as a fraction: 200 at offset 158 over 1 at 162, with the
            // second resolution's 200 following at 166.
            EXPECT_EQ(le32(&bytes[162]), 1u);
            EXPECT_EQ(le32(&bytes[166]), 200u);
        }
    }
}

TEST_F(Transfers, FileInAMissingFolderFailsWithAWriteError)
{
    for (const TW_UINT16 format : {TW_UINT16(TWFF_BMP), TW_UINT16(TWFF_TIFF)}) {
        if (format == TWFF_TIFF)
            reconnect();
        acquire(TWPT_GRAY);
        // Setting the name succeeds although its folder does not exist; the error appears only
        // when the transfer tries to write.
        ASSERT_EQ(setupFile((folder / "missing" / "x.img").string(), format), TWRC_SUCCESS);
        EXPECT_EQ(client->call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_FAILURE) << format;
        EXPECT_EQ(client->condition(), TWCC_FILEWRITEERROR) << format;
        EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
        // A failed write must not leave the source stuck: it can still be reset and disabled.
        finish();
    }
}

TEST_F(Transfers, SetupFileXferNamesAndFormats)
{
    TW_SETUPFILEXFER setup{};
    ASSERT_EQ(client->call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GETDEFAULT, &setup), TWRC_SUCCESS);
    EXPECT_STREQ(setup.FileName, "sample.bmp");
    EXPECT_EQ(+setup.Format, TWFF_BMP);

    ASSERT_EQ(setupFile("first.tif", TWFF_TIFF), TWRC_SUCCESS);
    // A format the source cannot write is refused and the name stays.
    EXPECT_EQ(setupFile("second.jpg", TWFF_JFIF), TWRC_CHECKSTATUS);
    EXPECT_EQ(client->condition(), TWCC_BADVALUE);
    // Reads the setting back to show that the refused request changed neither the name nor the
    // format, not just one of them.
    ASSERT_EQ(client->call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &setup), TWRC_SUCCESS);
    EXPECT_STREQ(setup.FileName, "first.tif");
    EXPECT_EQ(+setup.Format, TWFF_TIFF);

    // A name that fills the whole field without a terminator is cut at 255 characters.
    std::memset(setup.FileName, 'n', sizeof setup.FileName);
    setup.Format = TWFF_BMP;
    ASSERT_EQ(client->call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
    // A separate, zeroed structure, so the name compared below comes from the source and not from
    // the bytes sent to it.
    TW_SETUPFILEXFER back{};
    ASSERT_EQ(client->call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &back), TWRC_SUCCESS);
    EXPECT_EQ(std::string(back.FileName), std::string(255, 'n'));

    // The reset also returns the restored defaults in the structure it is given, so no further
    // MSG_GET is needed.
    ASSERT_EQ(client->call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_RESET, &back), TWRC_SUCCESS);
    EXPECT_STREQ(back.FileName, "sample.bmp");
    EXPECT_EQ(+back.Format, TWFF_BMP);
    EXPECT_EQ(client->call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(client->condition(), TWCC_BADVALUE);
}

} // namespace
