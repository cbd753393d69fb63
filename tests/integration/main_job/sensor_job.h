#pragma once

// A virtual sensor registered as the data source's only work directory, with "Show UI?" off so
// that an enable starts the acquisition and the virtual detector exposes by itself; and an
// application that has the source open through our DSM. The work directory keeps the corrected
// detector image of every acquisition as "temp.raw"; the tests compare the transfers with it
// and with its enhancement by the data source's pipeline.

#include "device/image_pipeline.h"
#include "mirelo/imgmat.h"
#include "tests/support/source_data_folder.h"
#include "tests/support/twain_app.h"
#include "tests/support/virtual_sensor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace sensorjob {

using twaintest::TwainApp;

class SensorJob {
public:
    explicit SensorJob(int size, int level = 3)
        : size_(size), level_(level), sensor_(folder_ / "sensor", sensorOptions(size))
    {
        std::ofstream(sensor_.path() + "/Twain.ini")
            << "[Acquisition]\nTrigger_Threshold=2\nTrigger_Mode=6\nDelay_Time=500\n"
               "Sensor_Type=" << size << "\nPost_Process=" << level << "\nSave_Raw=1\n";
        data_ = std::make_unique<testsupport::SourceDataFolder>(false, sensor_.path());
        platform::setEnvironment("KESTRIX_SIM_AUTO_SHOT_MS", "300");
    }

    std::uint32_t width() const { return size_ == 1 ? 1000 : 1300; }
    std::uint32_t height() const { return size_ == 1 ? 1500 : 1800; }
    const std::string& sensor() const { return sensor_.path(); }
    std::string file(const std::string& name) const { return folder_ / name; }

    // The DSM and the source open, the callback registered.
    ::testing::AssertionResult open()
    {
        if (!sensor_.ready() || !app.loaded())
            return ::testing::AssertionFailure() << "no virtual sensor or no DSM";
        if (app.openDsm() != TWRC_SUCCESS || app.openSource("Tavrendel Kestrix Sensor") != TWRC_SUCCESS ||
            app.registerCallback() != TWRC_SUCCESS)
            return ::testing::AssertionFailure() << "cannot open the source";
        return ::testing::AssertionSuccess();
    }

    // Enables without the window: the source acquires by itself and announces the image.
    ::testing::AssertionResult acquire()
    {
        if (app.enable(false) != TWRC_SUCCESS)
            return ::testing::AssertionFailure() << "enable refused";
        if (!app.waitFor(MSG_XFERREADY, 30000))
            return ::testing::AssertionFailure() << "no MSG_XFERREADY";
        return ::testing::AssertionSuccess();
    }

    // Ends the transfer; with one document the source then asks to be closed.
    void finish()
    {
        TW_PENDINGXFERS pending{};
        EXPECT_EQ(app.endTransfer(pending), TWRC_SUCCESS);
        EXPECT_EQ(pending.Count, 0);
        EXPECT_TRUE(app.waitFor(MSG_CLOSEDSREQ, 10000));
        EXPECT_EQ(app.disable(), TWRC_SUCCESS);
        EXPECT_EQ(app.closeSource(), TWRC_SUCCESS);
        EXPECT_EQ(app.closeDsm(), TWRC_SUCCESS);
    }

    // The enhanced image of the last acquisition, as the source saved it.
    std::vector<float> savedImage() const
    {
        std::vector<float> raw(std::size_t(width()) * height());
        std::ifstream in(sensor_.path() + "/temp.raw", std::ios::binary);
        if (!in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size() * sizeof(float))))
            raw.clear();
        return raw;
    }

    // The image the source delivers at `level` (0: the corrected image itself): the saved
    // image through the pipeline; `fineTone` for a 16-bit transfer.
    std::vector<float> deliveredImage(int level, bool fineTone) const
    {
        std::vector<float> raw = savedImage();
        if (level <= 0 || raw.empty())
            return raw;
        imgmat image(width(), height(), 1);
        std::copy(raw.begin(), raw.end(), image.data);
        imgmat out;
        if (!postProcessImage(image, out, level, fineTone) || out.cols != width() || out.rows != height())
            return {};
        return std::vector<float>(out.data, out.data + raw.size());
    }
    std::vector<float> deliveredImage(bool fineTone) const { return deliveredImage(level_, fineTone); }

    // Every strip of a memory transfer, BytesPerRow bytes per row, until TWRC_XFERDONE.
    std::vector<unsigned char> memoryTransfer(TW_UINT32& bytesPerRow)
    {
        TW_SETUPMEMXFER setup{};
        EXPECT_EQ(app.ds(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
        std::vector<unsigned char> strip(setup.Preferred), image;
        TW_UINT16 rc;
        do {
            TW_IMAGEMEMXFER xfer{};
            xfer.Compression = TWON_DONTCARE16;
            xfer.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
            xfer.Memory.Length = TW_UINT32(strip.size());
            xfer.Memory.TheMem = strip.data();
            rc = app.ds(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
            bytesPerRow = xfer.BytesPerRow;
            if (rc == TWRC_SUCCESS || rc == TWRC_XFERDONE)
                image.insert(image.end(), strip.begin(), strip.begin() + xfer.BytesWritten);
        } while (rc == TWRC_SUCCESS);
        EXPECT_EQ(rc, TWRC_XFERDONE);
        return image;
    }

    TwainApp app;

private:
    static testsupport::SensorOptions sensorOptions(int size)
    {
        testsupport::SensorOptions options;
        options.size = size;
        return options;
    }

    testsupport::TempFolder folder_{"sensorjob"};
    int size_;
    int level_;
    testsupport::VirtualSensor sensor_;
    std::unique_ptr<testsupport::SourceDataFolder> data_;
};

} // namespace sensorjob
