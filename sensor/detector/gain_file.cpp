#include "detector/gain_file.h"

#include "platform/platform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace mirelo {
namespace {

constexpr std::size_t kChunkValues = 64 * 1024;  // 128 KiB of file per read: stays in cache

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Makes `map` a cols x rows image, keeping its buffer when it already has that size.
void shape(imgmat& map, std::uint64_t cols, std::uint64_t rows)
{
    if (map.data && map.cols == cols && map.rows == rows)
        return;
    map.callMemory(cols * rows);
    map.cols = cols;
    map.rows = rows;
    map.channels = 1;
}

// Streams one frame into `out` as floats; returns the sum of its values. The frame starts at
// `offset`; what lies beyond the end of the file reads as 0 and clears `complete`.
std::uint64_t readFrame(std::FILE* file, std::uint64_t offset, float* out, std::uint64_t n,
                        unsigned char* chunk, bool& complete)
{
    bool atEnd = std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0;
    std::uint64_t sum = 0;
    for (std::uint64_t done = 0; done < n;) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkValues, n - done));
        const std::size_t bytes = count * 2;
        const std::size_t got = atEnd ? 0 : std::fread(chunk, 1, bytes, file);
        if (got < bytes) {
            std::memset(chunk + got, 0, bytes - got);
            atEnd = true;
            complete = false;
        }
        float* dst = out + done;
        std::uint32_t partial = 0;  // at most 65535 x 65536: no overflow within one chunk
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t v = std::uint32_t(chunk[2 * i]) | (std::uint32_t(chunk[2 * i + 1]) << 8);
            partial += v;
            dst[i] = static_cast<float>(v);
        }
        sum += partial;
        done += count;
    }
    return sum;
}

} // namespace

std::uint64_t calibrationFileSize(const std::string& path)
{
    if (path.empty())
        return 0;
    File file(platform::openRegularFile(path));
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0)
        return 0;
    const long size = std::ftell(file.get());
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

int gainFrameCount(std::uint64_t fileSize, std::uint64_t frameBytes)
{
    return fileSize > 2 * frameBytes ? 4 : 1;
}

void gainFromFlat(const float* flat, float* gain, std::uint64_t n, float mean)
{
    // Written so that it becomes vector code: max(v, 0.001) as a select, no branch.
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(n);
#pragma omp simd
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        const float v = flat[i];
        gain[i] = mean / (v < 0.001f ? 0.001f : v);
    }
}

std::string flatFieldProblem(const float* values, std::uint64_t n, std::uint64_t cols, float mean)
{
    char text[160];
    if (!(mean >= kMinFlatMean && mean <= kMaxFlatMean)) {
        std::snprintf(text, sizeof text, "has a mean of %.1f, outside the flat-field range %.0f to %.0f",
                      double(mean), double(kMinFlatMean), double(kMaxFlatMean));
        return text;
    }
    const float deadBelow = static_cast<float>(kDeadRelative * mean);
    std::uint64_t dead = 0;
    double roughness = 0.0;
    // Row by row, so that the loops become vector code: a row's sums are exact enough in single
    // precision (at most a few thousand differences below 65536 each), the rows' in double.
    const std::uint64_t width = cols > 0 ? cols : n;
    for (std::uint64_t row = 0; row < n; row += width) {
        const float* line = values + row;
        const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(std::min(width, n - row));
        int rowDead = 0;
#pragma omp simd reduction(+ : rowDead)
        for (std::ptrdiff_t x = 0; x < count; ++x)
            rowDead += (line[x] < deadBelow) | (line[x] >= 65535.0f);
        float rowRoughness = 0.0f;
#pragma omp simd reduction(+ : rowRoughness)
        for (std::ptrdiff_t x = 1; x < count; ++x)
            rowRoughness += std::fabs(line[x] - line[x - 1]);
        dead += static_cast<std::uint64_t>(rowDead);
        roughness += cols > 1 ? double(rowRoughness) : 0.0;
    }
    const double deadFraction = n ? double(dead) / double(n) : 1.0;
    if (deadFraction > kMaxDeadFraction) {
        std::snprintf(text, sizeof text, "has %.1f %% dead pixels (at most %.0f %% allowed)", 100.0 * deadFraction,
                      100.0 * kMaxDeadFraction);
        return text;
    }
    const std::uint64_t pairs = cols > 1 ? n - n / cols : 0;
    const double relative = pairs ? roughness / double(pairs) / double(mean) : 0.0;
    if (relative > kMaxRoughness) {
        std::snprintf(text, sizeof text,
                      "is no flat field: neighbouring pixels differ by %.0f %% of the mean (at most %.0f %%)",
                      100.0 * relative, 100.0 * kMaxRoughness);
        return text;
    }
    return std::string();
}

bool readGainFrames(const std::string& path, std::uint64_t cols, std::uint64_t rows, int frames,
                    std::vector<imgmat>& maps, std::vector<int>& levels, std::string& problem)
{
    problem.clear();
    File file(platform::openRegularFile(path));
    if (!file) {
        problem = "cannot be opened as a regular file";
        return false;
    }
    const std::uint64_t n = cols * rows;
    std::unique_ptr<unsigned char[]> chunk(new unsigned char[kChunkValues * 2]);
    for (int i = 0; i < frames; ++i) {
        imgmat& map = maps[i];
        shape(map, cols, rows);
        const std::uint64_t offset = kCalibrationHeaderBytes + std::uint64_t(i) * n * 2;
        bool complete = true;
        const std::uint64_t sum = readFrame(file.get(), offset, map.data, n, chunk.get(), complete);
        if (!complete) {
            problem = "became shorter while it was read";
            return false;
        }
        levels[i] = static_cast<int>(map.data[0]);
        // The sum of integers below 2^53 is exact, so this is the double-precision mean.
        const float mean = static_cast<float>(static_cast<double>(sum) / static_cast<double>(n));
        const std::string wrong = flatFieldProblem(map.data, n, cols, mean);
        if (!wrong.empty()) {
            problem = "frame " + std::to_string(i + 1) + " " + wrong;
            return false;
        }
        gainFromFlat(map.data, map.data, n, mean);
    }
    return true;
}

} // namespace mirelo
