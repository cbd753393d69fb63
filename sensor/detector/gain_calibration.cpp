// CQuorvane: the gain (flat-field) calibration. The gain file is read afresh for every image;
// with four frames the map whose level is nearest the brightest pixels of the image is used.

#include "mirelo/quorvane.h"

#include "detector/calibration_folder.h"
#include "detector/console.h"
#include "detector/gain_file.h"

#include <cstdint>
#include <vector>

namespace {

constexpr int kBrightestPixels = 5000;
constexpr int kHistogramBins = 65536;

// Mean of the brightest pixels: from the top bin downwards until more than 4999 pixels are in
// (whole bins), over the values truncated toward zero; values outside 0..65535 do not count.
double brightLevel(const imgmat& image)
{
    std::vector<std::uint32_t> histogram(kHistogramBins, 0);
    const std::uint64_t n = image.data ? image.cols * image.rows : 0;
    const float* v = image.data;
    for (std::uint64_t i = 0; i < n; ++i) {
        const float x = v[i];
        if (x > -1.0f && x < 65536.0f)
            ++histogram[static_cast<int>(x)];
    }
    std::uint64_t count = 0;
    std::uint64_t sum = 0;
    for (int bin = kHistogramBins - 1; bin >= 0 && count < kBrightestPixels; --bin) {
        count += histogram[bin];
        sum += std::uint64_t(bin) * histogram[bin];
    }
    return static_cast<double>(sum) / static_cast<double>(count);
}

// Index of the level nearest `m`; the first of equal candidates wins.
std::size_t nearestLevel(double m, const std::vector<int>& levels)
{
    double best = 4294967296.0;
    std::size_t chosen = 0;
    for (std::size_t k = 0; k < levels.size(); ++k) {
        const double d = (m - levels[k]) * (m - levels[k]);
        if (d < best) {
            best = d;
            chosen = k;
        }
    }
    return chosen;
}

} // namespace

int CQuorvane::GetAndCaliFile_Gain()
{
    const std::uint64_t cols = std::uint64_t(mirelo::calibrationSensor(sensorSize).cols);
    const std::uint64_t rows = std::uint64_t(mirelo::calibrationSensor(sensorSize).rows);
    const std::uint64_t frameBytes = cols * rows * 2;
    calibrationProblem.clear();
    const std::string path =
        mirelo::findCalibrationFile(mirelo::calibrationFolder(workDirectory), "gn", workDirectory);
    // A FIFO or device would hold the acquisition in its open; a link out of the work directory
    // reads somebody else's file.
    std::string problem = path.empty() ? std::string() : mirelo::calibrationFileProblem(path, workDirectory);
    const std::uint64_t size = problem.empty() ? mirelo::calibrationFileSize(path) : 0;
    const int frames = size > 0 ? mirelo::gainFrameCount(size, frameBytes) : 0;
    // A file cut short, or made for the other sensor, would give gains of G / 0.001 where its
    // bytes are missing: a black or distorted image. Only a file that holds exactly its frames
    // at this sensor's size is used, so the operator learns that the sensor needs calibrating.
    const bool whole = size == mirelo::kCalibrationHeaderBytes + std::uint64_t(frames) * frameBytes;
    if (size > 0 && !whole) {
        mirelo::say("Gain file %s holds %llu bytes: not one or four frames of %llu x %llu!\n", path.c_str(),
                    static_cast<unsigned long long>(size), static_cast<unsigned long long>(cols),
                    static_cast<unsigned long long>(rows));
        problem = "holds " + std::to_string(size) + " bytes: not one or four frames of " + std::to_string(cols) +
                  " x " + std::to_string(rows);
    }
    if (whole) {
        gainMaps.resize(frames);
        gainLevels.resize(frames, 0);
        if (mirelo::readGainFrames(path, cols, rows, frames, gainMaps, gainLevels, problem)) {
            mirelo::say("Success to load GainFile!\n");
            return Enm_Cali_Loaded;
        }
    }
    if (!problem.empty()) {
        calibrationProblem = "Gain file " + path + " " + problem;
        if (whole || size == 0)  // a wrong size was reported above already
            mirelo::say("%s!\n", calibrationProblem.c_str());
    }
    gainMaps.clear();
    gainLevels.clear();
    mirelo::say("No Gain CaliFile!\n");
    return Enm_Cali_Missing;
}

void CQuorvane::CalcGainMat(imgmat& flat, imgmat& gain)
{
    if (!flat.data)
        return;
    const std::uint64_t n = flat.cols * flat.rows;
    if (!gain.data || gain.cols != flat.cols || gain.rows != flat.rows) {
        gain.callMemory(n);
        gain.cols = flat.cols;
        gain.rows = flat.rows;
        gain.channels = 1;
    }
    double sum = 0.0;
    for (std::uint64_t i = 0; i < n; ++i)
        sum += flat.data[i];
    const float mean = n ? static_cast<float>(sum / static_cast<double>(n)) : 0.0f;
    mirelo::gainFromFlat(flat.data, gain.data, n, mean);
}

int CQuorvane::ReadCaliFile_Gain(imgmat& gain, int& level, const char* path, std::uint64_t cols,
                                 std::uint64_t rows, std::uint64_t offset, int pixelType)
{
    imgmat flat;
    if (!path || flat.readRawFile(path, cols, rows, offset, pixelType) != 1 || !flat.data)
        return Enm_Cali_Unreadable;
    level = static_cast<int>(flat.data[0]);
    CalcGainMat(flat, gain);
    return Enm_Cali_Read;
}

int CQuorvane::DoGainCorrection(imgmat& target)
{
    std::size_t chosen = 0;
    if (gainMaps.size() == 4 && gainLevels.size() == 4) {
        chosen = nearestLevel(brightLevel(target), gainLevels);
    } else if (gainMaps.size() != 1) {
        mirelo::say("Fail to do GainCorrection!\n");
        return Enm_Cali_NoGainMaps;
    }
    const int r = target.doMul(gainMaps[chosen]);
    mirelo::say(r == MIRELO_OK ? "Success to do GainCorrection\n" : "Fail to do GainCorrection!\n");
    return r;
}
