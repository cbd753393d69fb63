#pragma once

// Helpers of the detector session tests: virtual sensors, calibration files written byte by
// byte, the captured console, and a probe that opens the session's protected members.

#include "mirelo/imgmat.h"
#include "mirelo/quorvane.h"
#include "platform/platform.h"
#include "tests/support/paths.h"
#include "tests/support/virtual_sensor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace detector_test {

namespace fs = std::filesystem;

// Where a work directory keeps the calibration files of its default set.
inline fs::path calibrationFolder(const fs::path& workDirectory) { return workDirectory / "Correct" / "Default"; }

inline void writeBytes(const fs::path& file, const std::vector<unsigned char>& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

constexpr std::size_t kHeader = 1040;

// A gain file: the header (filled with 0xAB, which must never be read as a value) and `frames`
// frames of cols x rows little-endian values value(frame, index), cut or padded to `totalBytes`
// when it is given.
inline std::vector<unsigned char> gainFile(std::uint64_t cols, std::uint64_t rows, int frames,
                                           const std::function<std::uint16_t(int, std::uint64_t)>& value,
                                           std::int64_t totalBytes = -1)
{
    const std::uint64_t n = cols * rows;
    std::vector<unsigned char> bytes(kHeader + n * 2 * frames, 0xAB);
    for (int f = 0; f < frames; ++f) {
        unsigned char* p = bytes.data() + kHeader + f * n * 2;
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint16_t v = value(f, i);
            p[2 * i] = static_cast<unsigned char>(v & 0xFF);
            p[2 * i + 1] = static_cast<unsigned char>(v >> 8);
        }
    }
    if (totalBytes >= 0)
        bytes.resize(std::size_t(totalBytes), 0x11);
    return bytes;
}

// A defect file: the header and one byte per pixel, non-zero where defective(index).
inline std::vector<unsigned char> defectFile(std::uint64_t cols, std::uint64_t rows,
                                             const std::function<bool(std::uint64_t)>& defective)
{
    std::vector<unsigned char> bytes(kHeader + cols * rows, 0);
    for (std::uint64_t i = 0; i < cols * rows; ++i)
        bytes[kHeader + i] = defective(i) ? 1 : 0;
    return bytes;
}

// Opens the protected members of the session to the tests.
class Probe : public CQuorvane {
public:
    using CQuorvane::CQuorvane;
    using CQuorvane::CalcGainMat;
    using CQuorvane::DoFixBadPixel;
    using CQuorvane::DoGainCorrection;
    using CQuorvane::GetAndCaliFile_Gain;
    using CQuorvane::GetBadPixelInfo;
    using CQuorvane::JudgePtrByID;
    using CQuorvane::ReadCaliFile_Gain;
    using CQuorvane::SDKCallbackHandler;
    using CQuorvane::SetDelayTime;
    using CQuorvane::SetTriggerMode;
    using CQuorvane::SetTriggerThreshold;
    using CQuorvane::defectMap;
    using CQuorvane::gainLevels;
    using CQuorvane::gainMaps;
    using CQuorvane::sensorSize;
    using CQuorvane::image;
    using CQuorvane::calibrationProblem;
};

// Runs `f` with standard output captured and returns what it printed.
template <typename F>
std::string captured(F&& f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// Empty when every piece occurs in `text` in the given order; else the first piece missing.
inline std::string missingInOrder(const std::string& text, const std::vector<std::string>& pieces)
{
    std::size_t at = 0;
    for (const std::string& piece : pieces) {
        const std::size_t found = text.find(piece, at);
        if (found == std::string::npos)
            return piece;
        at = found + piece.size();
    }
    return std::string();
}

// A virtual sensor with fast timings, so that an acquisition takes well under a second: the
// small sensor with one gain frame unless a test needs the other.
class VirtualSensor : public testsupport::VirtualSensor {
public:
    explicit VirtualSensor(int size = 1, int gainFrames = 1, const std::string& serial = "")
        : testsupport::VirtualSensor(testsupport::SensorOptions{size, gainFrames, serial, false, {}})
    {
        set("Timing", "Auto_Shot_Ms", "150");
        set("Timing", "Readout_Ms", "30");
        set("Timing", "Connect_Ms", "40");
        set("Timing", "Command_Ms", "20");
    }

    fs::path calibration() const { return calibrationFolder(path()); }
};

} // namespace detector_test
