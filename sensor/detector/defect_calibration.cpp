// CQuorvane: the defect-pixel calibration. The defect map is read once per session and kept;
// every image then has its marked pixels filled from good neighbours.

#include "mirelo/quorvane.h"

#include "detector/calibration_folder.h"
#include "detector/console.h"
#include "detector/gain_file.h"
#include "mirelo/defect.h"

namespace {

constexpr int kFixRadius = 1;
constexpr int kFixPasses = 200;
constexpr int kFloatPixels = 6;
constexpr int kUnsigned8Raw = 1;
constexpr int kMapSizeDiffers = -5;

} // namespace

int CQuorvane::GetBadPixelInfo()
{
    const std::string path =
        mirelo::findCalibrationFile(mirelo::calibrationFolder(workDirectory), "dft");
    if (defectMap.data) {
        mirelo::say("Success to load defectFile\n");
        return 0;
    }
    const std::uint64_t cols = std::uint64_t(mirelo::calibrationSensor(sensorSize).cols);
    const std::uint64_t rows = std::uint64_t(mirelo::calibrationSensor(sensorSize).rows);
    defectMap.readRawFile(path.c_str(), cols, rows, mirelo::kCalibrationHeaderBytes, kUnsigned8Raw);
    if (defectMap.data) {
        mirelo::say("Success to load defectFile\n");
        return 0;
    }
    mirelo::say("No defectFile!\n");
    return -2;
}

// The map keeps the size it was first read with; an image of another size (a session switched
// to the other sensor, or a detector that sent a frame of the wrong size) cannot be filled with
// it and is left as it is.
int CQuorvane::DoFixBadPixel(imgmat& target, imgmat& defects)
{
    int r = kMapSizeDiffers;
    if (!target.data || !defects.data || (target.cols == defects.cols && target.rows == defects.rows))
        r = ImgFix(target.data, target.data, defects.data, static_cast<int>(target.cols),
                   static_cast<int>(target.rows), kFixRadius, kFloatPixels, kFixPasses);
    mirelo::say(r == 1 ? "Success to do PixelCorrection!\n" : "Fail to do PixelCorrection!\n");
    return r;
}

void CQuorvane::applyCalibration(imgmat& out)
{
    DoGainCorrection(out);
    DoFixBadPixel(out, defectMap);
}
