// The settings blob of DAT_CUSTOMDSDATA, through DS_Entry in state 4.

#include "tests/src/core/capability_client.h"

#include <cstring>
#include <map>

using namespace testds;

namespace {

// The current value of each of the 21 saved capabilities (frames as four edges in inches).
std::map<TW_UINT16, std::vector<double>> snapshot(Application& app)
{
    // A capability missing from this list would escape every snapshot comparison below. The order
    // does not matter, since the result is keyed by capability.
    const TW_UINT16 caps[] = {
        CAP_FEEDERENABLED, CAP_DUPLEXENABLED, CAP_AUTOFEED, ICAP_BITDEPTH, ICAP_BITORDER,
        ICAP_COMPRESSION, ICAP_FRAMES, ICAP_IMAGEFILEFORMAT, ICAP_PIXELFLAVOR, ICAP_PIXELTYPE,
        ICAP_PLANARCHUNKY, ICAP_SUPPORTEDSIZES, ICAP_ORIENTATION, ICAP_UNITS, ICAP_XRESOLUTION,
        ICAP_YRESOLUTION, ICAP_THRESHOLD, ICAP_CONTRAST, ICAP_BRIGHTNESS, ICAP_GAMMA,
        CUSTCAP_LONGDOCUMENT};
    std::map<TW_UINT16, std::vector<double>> values;
    for (TW_UINT16 cap : caps)
        values[cap] = capability(app, cap, MSG_GETCURRENT).values;
    return values;
}

// The blob as bytes, read from the handle the source answered (which is then freed).
std::string save(Application& app)
{
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
    TW_CUSTOMDSDATA data{};
    EXPECT_EQ(app.control(DAT_CUSTOMDSDATA, MSG_GET, &data), TWRC_SUCCESS);
    // The length is passed explicitly because the blob is binary and may hold zero bytes. The copy
    // has to be made before the handle is freed.
    std::string blob(static_cast<const char*>(data.hData), data.InfoLength);
    platform::globalFree(data.hData);
    return blob;
}

// infoLength is separate from the real size so a test can announce fewer bytes than the handle
// holds. The handle stays ours: it is freed here whether the source accepts the blob or refuses
// it.
TW_UINT16 load(Application& app, const std::string& blob, TW_UINT32 infoLength)
{
    TW_HANDLE h = platform::globalAlloc(blob.size());
    std::memcpy(h, blob.data(), blob.size());
    TW_CUSTOMDSDATA data{infoLength, h};
    const TW_UINT16 rc = app.control(DAT_CUSTOMDSDATA, MSG_SET, &data);
    platform::globalFree(h);
    return rc;
}

// The ordinary case, where the announced length is the real one.
TW_UINT16 load(Application& app, const std::string& blob)
{
    return load(app, blob, static_cast<TW_UINT32>(blob.size()));
}

// Moves 14 settings away from their defaults. The two resolutions differ, and so do the four frame
// edges, so a restore that mixes them up shows.
void changeEverything(Application& app)
{
    ASSERT_EQ(setOne(app, CAP_FEEDERENABLED, TWTY_BOOL, 0), TWRC_SUCCESS);
    ASSERT_EQ(setOne(app, CAP_AUTOFEED, TWTY_BOOL, 0), TWRC_SUCCESS);
    ASSERT_EQ(setOne(app, ICAP_BITORDER, TWTY_UINT16, TWBO_MSBFIRST), TWRC_SUCCESS);
    ASSERT_EQ(setOne(app, ICAP_IMAGEFILEFORMAT, TWTY_UINT16, TWFF_TIFF), TWRC_SUCCESS);
    ASSERT_EQ(setOne(app, ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB), TWRC_SUCCESS);
    ASSERT_EQ(setOne(app, ICAP_XRESOLUTION, TWTY_FIX32, 300), TWRC_SUCCESS);
    ASSERT_EQ(setOne(app, ICAP_YRESOLUTION, TWTY_FIX32, 100), TWRC_SUCCESS);
    ASSERT_EQ(setOne(app, ICAP_FRAMES, TWTY_FRAME, {1, 1.5, 4, 5}), TWRC_SUCCESS);
    ASSERT_EQ(setOne(app, ICAP_THRESHOLD, TWTY_FIX32, 50), TWRC_SUCCESS);
    ASSERT_EQ(setOne(app, ICAP_CONTRAST, TWTY_FIX32, 10), TWRC_SUCCESS);
    ASSERT_EQ(setOne(app, ICAP_BRIGHTNESS, TWTY_FIX32, -5), TWRC_SUCCESS);
    ASSERT_EQ(setOne(app, ICAP_GAMMA, TWTY_FIX32, 2.2), TWRC_SUCCESS);
    ASSERT_EQ(setOne(app, CUSTCAP_LONGDOCUMENT, TWTY_BOOL, 1), TWRC_SUCCESS);
    // Units go last, because the resolutions and the frame above are given in inches; with
    // centimetres set first, 300 would mean dots per centimetre.
    ASSERT_EQ(setOne(app, ICAP_UNITS, TWTY_UINT16, TWUN_CENTIMETERS), TWRC_SUCCESS);
}

// Offset of the record of `cap` in a saved blob.
std::size_t recordOf(const std::string& blob, TW_UINT16 cap)
{
    // Records start after the 16-byte header. Each begins with its length in 4 bytes, then the
    // capability in 2, and the length counts the whole record, so adding it leads to the next one.
    // The walk relies on these lengths being intact, so pass a blob as saved.
    for (std::size_t at = 16; at + 16 <= blob.size();) {
        std::uint32_t length;
        std::uint16_t id;
        std::memcpy(&length, blob.data() + at, 4);
        std::memcpy(&id, blob.data() + at + 4, 2);
        if (id == cap)
            return at;
        at += length;
    }
    // Marks the test as failed but lets it run on, with offset 0 as the answer.
    ADD_FAILURE() << "no record of " << cap;
    return 0;
}

// Copies the bytes instead of casting the pointer, so any offset works whatever its alignment.
std::uint32_t word(const std::string& blob, std::size_t at)
{
    std::uint32_t v;
    std::memcpy(&v, blob.data() + at, 4);
    return v;
}

TEST(SettingsBlob, RoundTripRestoresTheSavedValues)
{
    Application app;
    ASSERT_EQ(app.open(), TWRC_SUCCESS);
    changeEverything(app);
    const auto saved = snapshot(app);
    const std::string blob = save(app);
    // Header of 16 bytes, 20 records of 16 and the longer frames record of 28: 364 bytes for 21
    // capabilities.
    EXPECT_EQ(blob.size(), 16u + 20 * 16 + 28);
    EXPECT_EQ(blob.substr(0, 4), std::string("\xcf\x27\xeb\xcf", 4));

    // Change everything back, then restore.
    TW_CAPABILITY all{0, 0, nullptr};
    ASSERT_EQ(app.control(DAT_CAPABILITY, MSG_RESETALL, &all), TWRC_SUCCESS);
    // Without this check a load that did nothing could pass the comparison below.
    ASSERT_NE(snapshot(app), saved);
    ASSERT_EQ(load(app, blob), TWRC_SUCCESS);
    const auto restored = snapshot(app);
    // Compared within a tolerance, since fractional values may be rounded on the way through the
    // blob.
    for (const auto& [cap, values] : saved) {
        ASSERT_EQ(restored.at(cap).size(), values.size()) << cap;
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR(restored.at(cap)[i], values[i], 1e-3) << cap;
    }
}

TEST(SettingsBlob, SixteenBitGreyIsSavedAndRestored)
{
    Application app;
    ASSERT_EQ(app.open(), TWRC_SUCCESS);
    ASSERT_EQ(setOne(app, ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
    ASSERT_EQ(setOne(app, ICAP_BITDEPTH, TWTY_UINT16, 16), TWRC_SUCCESS);
    const std::string blob = save(app);
    // The value follows the 12-byte head of the record.
    EXPECT_EQ(word(blob, recordOf(blob, ICAP_BITDEPTH) + 12), 16u);
    TW_CAPABILITY all{0, 0, nullptr};
    ASSERT_EQ(app.control(DAT_CAPABILITY, MSG_RESETALL, &all), TWRC_SUCCESS);
    // The reset brings back 8 bits, so the 16 read at the end can only come from the blob.
    ASSERT_EQ(current(app, ICAP_BITDEPTH), 8);
    ASSERT_EQ(load(app, blob), TWRC_SUCCESS);
    EXPECT_EQ(current(app, ICAP_BITDEPTH), 16);
}

TEST(SettingsBlob, RecordsHoldInternalValuesWhateverTheUnits)
{
    Application app;
    ASSERT_EQ(app.open(), TWRC_SUCCESS);
    changeEverything(app); // ends in centimetres
    const std::string blob = save(app);
    const std::size_t x = recordOf(blob, ICAP_XRESOLUTION);
    // The value is stored as a 32-bit float, although the type word of the record says TWTY_FIX32.
    float dpi;
    std::memcpy(&dpi, blob.data() + x + 12, 4);
    EXPECT_EQ(dpi, 300.0f); // dots per inch, not per centimetre
    EXPECT_EQ(word(blob, x), 16u);
    // The low half holds the item type and the high half the container: 7 and 5 give 0x00050007.
    EXPECT_EQ(word(blob, x + 8), static_cast<std::uint32_t>(TWTY_FIX32 | (TWON_ONEVALUE << 16)));
    const std::size_t f = recordOf(blob, ICAP_FRAMES);
    // A 12-byte head and four edges of 4 bytes make 28. The edges are in thousandths of an inch,
    // so a bottom of 5 inches is 5000, and they are stored as bottom, left, right, top.
    EXPECT_EQ(word(blob, f), 28u);
    EXPECT_EQ(word(blob, f + 12), 5000u); // bottom
    EXPECT_EQ(word(blob, f + 16), 1000u); // left
    EXPECT_EQ(word(blob, f + 20), 4000u); // right
    EXPECT_EQ(word(blob, f + 24), 1500u); // top

    // Leaves centimetres first, so that finding them again proves the load restored the units. The
    // switch back to inches then lets the top edge be compared with the 1.5 originally set.
    ASSERT_EQ(setOne(app, ICAP_UNITS, TWTY_UINT16, TWUN_INCHES), TWRC_SUCCESS);
    ASSERT_EQ(load(app, blob), TWRC_SUCCESS);
    EXPECT_EQ(current(app, ICAP_UNITS), TWUN_CENTIMETERS);
    ASSERT_EQ(setOne(app, ICAP_UNITS, TWTY_UINT16, TWUN_INCHES), TWRC_SUCCESS);
    const std::vector<double> frame = currentFrame(app);
    ASSERT_EQ(frame.size(), 4u);
    EXPECT_NEAR(frame[1], 1.5, 1e-3);
}

TEST(SettingsBlob, RefusedBlobsChangeNothing)
{
    Application app;
    ASSERT_EQ(app.open(), TWRC_SUCCESS);
    changeEverything(app);
    const std::string good = save(app);
    TW_CAPABILITY all{0, 0, nullptr};
    // Current settings now differ from those in the blob, so even a partly applied blob would show
    // in the snapshot.
    ASSERT_EQ(app.control(DAT_CAPABILITY, MSG_RESETALL, &all), TWRC_SUCCESS);
    const auto before = snapshot(app);

    // Each call patches its own copy of the good blob, so the cases do not build on one another.
    auto withWord = [&](std::size_t at, std::uint32_t value) {
        std::string b = good;
        std::memcpy(&b[at], &value, 4);
        return b;
    };
    std::string noFrames = good;
    // Removes the whole record, so the lengths of the remaining ones still lead from record to
    // record.
    noFrames.erase(recordOf(good, ICAP_FRAMES), 28);
    std::string wrongHeader = good;
    wrongHeader[3] ^= 0x01;
    const std::size_t last = recordOf(good, CUSTCAP_LONGDOCUMENT);

    struct Case { const char* why; std::string blob; TW_UINT32 infoLength; };
    // Offset 16 is the length field of the first record. A length of 17 for the last record ends
    // one byte past the blob: 348 + 17 = 365 against 364. The cut blob keeps all its bytes in the
    // handle and only announces 355, which falls inside that last record.
    const Case cases[] = {
        {"wrong header", wrongHeader, static_cast<TW_UINT32>(good.size())},
        {"header only", good.substr(0, 16), 16},
        {"no records' worth", good.substr(0, 10), 10},
        {"no frames record: restored up to the frames, then rolled back", noFrames,
         static_cast<TW_UINT32>(noFrames.size())},
        {"first record longer than the blob", withWord(16, 100000), static_cast<TW_UINT32>(good.size())},
        {"last record runs past the end", withWord(last, 17), static_cast<TW_UINT32>(good.size())},
        {"record length below a record head", withWord(16, 0), static_cast<TW_UINT32>(good.size())},
        {"blob cut inside a record", good, static_cast<TW_UINT32>(good.size() - 9)},
        {"frames record shortened to a head", withWord(recordOf(good, ICAP_FRAMES), 16),
         static_cast<TW_UINT32>(good.size())},
    };
    // All cases share one connection and one expected snapshot, so a case that leaves something
    // changed also fails the ones after it.
    for (const Case& c : cases) {
        EXPECT_EQ(load(app, c.blob, c.infoLength), TWRC_FAILURE) << c.why;
        EXPECT_EQ(app.condition(), TWCC_BADVALUE) << c.why;
        EXPECT_EQ(snapshot(app), before) << c.why;
    }

    // A length without a handle must be refused as well.
    TW_CUSTOMDSDATA none{100, nullptr};
    EXPECT_EQ(app.control(DAT_CUSTOMDSDATA, MSG_SET, &none), TWRC_FAILURE);
    EXPECT_EQ(app.condition(), TWCC_BADVALUE);
    // A valid blob still restores after all that.
    EXPECT_EQ(load(app, good), TWRC_SUCCESS);
}

} // namespace
