/*
 * Writes the gain and defect files of a detector from its pattern. Both writers open the file, put
 * out the same kind of fixed-size header and then the pixel data, so header() and
 * kCalibrationHeaderSize must stay in step with what readers skip.
 */
#include "model/calibration_files.h"

#include "model/frame_synthesis.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace sim {

namespace {

// Shifting fixes the byte order whatever the host uses: 1300 is 0x0514 and is stored as 14 05 00
// 00.
void put32(char* p, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        p[k] = char((v >> (8 * k)) & 0xFF);
}

std::vector<char> header(const char* magic, const DetectorPattern& pattern, const std::vector<int>& levels,
                         const std::string& serial)
{
    std::vector<char> h(kCalibrationHeaderSize, 0);
    std::memcpy(h.data(), magic, std::min<std::size_t>(std::strlen(magic), 16));
    put32(&h[16], 1); // header version
    put32(&h[20], std::uint32_t(pattern.cols));
    put32(&h[24], std::uint32_t(pattern.rows));
    put32(&h[28], std::uint32_t(levels.size()));
    // Eight levels fill bytes 32 to 63; a ninth would run into the serial at 64.
    for (std::size_t k = 0; k < levels.size() && k < 8; ++k)
        put32(&h[32 + 4 * k], std::uint32_t(levels[k]));
    // Cuts a long serial to 63 characters plus the terminating zero.
    std::snprintf(&h[64], 64, "%s", serial.c_str());
    return h;
}

} // namespace

std::vector<int> gainLevels(int frameCount)
{
    // Any count other than 4 gets the single level.
    if (frameCount == 4)
        return {1000, 2000, 4000, 8000};
    return {4000};
}

bool writeGainFile(const std::string& path, const DetectorPattern& pattern, const std::vector<int>& levels,
                   const std::string& serial)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    const std::vector<char> h = header("KESTRIX-GAIN", pattern, levels, serial);
    out.write(h.data(), std::streamsize(h.size()));
    std::vector<std::uint16_t> frame;
    std::vector<char> bytes;
    for (int level : levels) {
        flatFieldFrame(pattern, level, frame);
        bytes.resize(frame.size() * 2);
        for (std::size_t i = 0; i < frame.size(); ++i) {
            // Low byte first: 4000 is 0x0FA0 and becomes A0 0F.
            bytes[2 * i] = char(frame[i] & 0xFF);
            bytes[2 * i + 1] = char(frame[i] >> 8);
        }
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    // Flushing first lets a late write error, such as a full disk, show in the result.
    return bool(out.flush());
}

bool writeDefectFile(const std::string& path, const DetectorPattern& pattern, const std::string& serial)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    const std::vector<char> h = header("KESTRIX-DEFECT", pattern, {}, serial);
    out.write(h.data(), std::streamsize(h.size()));
    std::vector<char> map(pattern.defect.size());
    for (std::size_t i = 0; i < map.size(); ++i)
        map[i] = pattern.defect[i] != kGoodPixel ? 1 : 0;
    // The pattern never marks pixel 0 as defective, so it has to be set here.
    if (!map.empty())
        map[0] = 1;
    out.write(map.data(), std::streamsize(map.size()));
    return bool(out.flush());
}

} // namespace sim
