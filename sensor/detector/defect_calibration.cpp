// CQuorvane: the defect-pixel calibration. The defect map is read once per session and kept;
// every image then has its marked pixels filled from good neighbours.

#include "mirelo/quorvane.h"

#include "detector/calibration_folder.h"
#include "detector/console.h"
#include "detector/gain_file.h"
#include "mirelo/defect.h"

#include <cstdio>
#include <string>

namespace {

constexpr int kFixRadius = 1;
constexpr int kFixPasses = 200;
constexpr int kFloatPixels = 6;
constexpr int kUnsigned8Raw = 1;

// A defect map that marks more than this share of the pixels is no sensor's: the fill would
// smear the whole image from the few pixels left (a flood of marks, or a file of random bytes).
// Real detectors ship with well under 1 %; the virtual sensor's map marks a few hundred pixels.
constexpr double kMaxDefectFraction = 0.02;

std::string defectMapProblem(const imgmat& map)
{
    if (!map.data)
        return std::string();
    const std::uint64_t n = map.cols * map.rows;
    std::uint64_t marked = 0;
    for (std::uint64_t i = 0; i < n; ++i)
        marked += map.data[i] != 0.0f ? 1 : 0;
    const double fraction = n ? double(marked) / double(n) : 1.0;
    if (fraction <= kMaxDefectFraction)
        return std::string();
    char text[96];
    std::snprintf(text, sizeof text, "marks %.1f %% of the pixels defective (at most %.0f %% allowed)",
                  100.0 * fraction, 100.0 * kMaxDefectFraction);
    return text;
}

} // namespace

int CQuorvane::GetBadPixelInfo()
{
    const std::string path =
        mirelo::findCalibrationFile(mirelo::calibrationFolder(workDirectory), "dft", workDirectory);
    if (defectMap.data) {
        mirelo::say("Success to load defectFile\n");
        return Enm_Cali_Loaded;
    }
    const std::uint64_t cols = std::uint64_t(mirelo::calibrationSensor(sensorSize).cols);
    const std::uint64_t rows = std::uint64_t(mirelo::calibrationSensor(sensorSize).rows);
    std::string problem = path.empty() ? std::string() : mirelo::calibrationFileProblem(path, workDirectory);
    if (problem.empty() && !path.empty()) {
        defectMap.readRawFile(path.c_str(), cols, rows, mirelo::kCalibrationHeaderBytes, kUnsigned8Raw);
        problem = defectMapProblem(defectMap);
        if (!problem.empty())
            defectMap.clearData();
    }
    if (defectMap.data) {
        mirelo::say("Success to load defectFile\n");
        return Enm_Cali_Loaded;
    }
    if (!problem.empty()) {
        calibrationProblem = "Defect file " + path + " " + problem;
        mirelo::say("%s!\n", calibrationProblem.c_str());
    }
    mirelo::say("No defectFile!\n");
    return Enm_Cali_Missing;
}

// The map keeps the size it was first read with; an image of another size (a session switched
// to the other sensor, or a detector that sent a frame of the wrong size) cannot be filled with
// it and is left as it is.
int CQuorvane::DoFixBadPixel(imgmat& target, imgmat& defects)
{
    int r = Enm_Cali_MapSizeDiffers;
    if (!target.data || !defects.data || (target.cols == defects.cols && target.rows == defects.rows))
        r = ImgFix(target.data, target.data, defects.data, static_cast<int>(target.cols),
                   static_cast<int>(target.rows), kFixRadius, kFloatPixels, kFixPasses);
    mirelo::say(r == MIRELO_OK ? "Success to do PixelCorrection!\n" : "Fail to do PixelCorrection!\n");
    return r;
}

void CQuorvane::applyCalibration(imgmat& out)
{
    DoGainCorrection(out);
    DoFixBadPixel(out, defectMap);
}
