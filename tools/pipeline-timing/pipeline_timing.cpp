// Times the data source's whole enhancement pipeline (postProcessImage, level 3) at both sensor
// sizes on the benchmarks' radiograph-like test image, and prints for each size the median and
// the fastest of RUNS runs after two warm-up runs, with a checksum of the result (equal results
// on every build are part of the comparison).
//   kestrix-pipeline-timing [RUNS] [THREADS]    THREADS 0 (default): Mirelo's own setting

#include "device/image_pipeline.h"
#include "mirelo/imgmat.h"
#include "mirelo/settings.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Smooth structure from about 2000 to 40000, a few edges and Gaussian noise, seed 7: the
// benchmarks' 16-bit test image, as floats.
std::vector<float> testImage(int width, int height)
{
    std::vector<float> img(std::size_t(width) * height);
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, 300.0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double teeth = std::sin(x * 0.011) * std::cos(y * 0.006);
            const double s = 21000 + 12000 * teeth + 6000.0 * y / height +
                             (((x / 180) + (y / 260)) % 2 ? 3000 : 0) + noise(gen);
            img[std::size_t(y) * width + x] = float(std::uint16_t(std::clamp(s, 0.0, 65535.0)));
        }
    return img;
}

std::uint64_t checksum(const imgmat& m)
{
    std::uint64_t h = 1469598103934665603ull;
    const auto* bytes = reinterpret_cast<const unsigned char*>(m.data);
    for (std::size_t i = 0; i < std::size_t(m.cols) * m.rows * sizeof(float); ++i)
        h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    if (argc > 2 && std::atoi(argv[2]) > 0)
        Mirelo_SetConcurrency(std::atoi(argv[2]));
    std::printf("pipeline of the %d-bit build, %d runs, %d threads\n", int(sizeof(void*) * 8), runs,
                Mirelo_GetConcurrency());
    for (const auto& [width, height] : {std::pair{1000, 1500}, std::pair{1300, 1800}}) {
        imgmat input(std::uint64_t(width), std::uint64_t(height), 1);
        const std::vector<float> pixels = testImage(width, height);
        std::memcpy(input.data, pixels.data(), pixels.size() * sizeof(float));
        std::vector<double> ms;
        std::uint64_t sum = 0;
        for (int i = 0; i < runs + 2; ++i) {
            imgmat out;
            const auto start = std::chrono::steady_clock::now();
            postProcessImage(input, out, 3);
            const auto end = std::chrono::steady_clock::now();
            if (out.cols != std::uint64_t(width) && out.cols != std::uint64_t(height)) {
                std::fprintf(stderr, "no pipeline result at %d x %d\n", width, height);
                return 1;
            }
            sum = checksum(out);
            if (i >= 2)
                ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        std::sort(ms.begin(), ms.end());
        std::printf("%d x %d: median %.1f ms, fastest %.1f ms, checksum %016llx\n", width, height,
                    ms[ms.size() / 2], ms.front(), static_cast<unsigned long long>(sum));
    }
    return 0;
}
