// The post-processing chain on a 16-bit sensor image, next to the same four steps from OpenCV:
// a 5 x 5 box mean ("Smooth_Box", radius 2), a 5 x 5 median ("Smooth_Med", radius 2),
// brightness and contrast ("BC", v * 1.5 + 20, saturated) and the inversion ("Inverse",
// 65535 - v). The chain reads its file on every call (a few lines from the page cache), which
// OpenCV's sequence does not; its matrices are kept between iterations as ours are.

#include "bench/bench_common.h"

#include "mirelo/chain.h"

#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::string& chainFile()
{
    static const std::string path = [] {
        const auto file = std::filesystem::temp_directory_path() / "kestrix-bench-chain.txt";
        std::ofstream(file) << "[Smooth_Box]\nparam1=2;\nend\n"
                               "[Smooth_Med]\nparam1=2;\nend\n"
                               "[BC]\nbrightness=20;\ncontrast=1.5;\nend\n"
                               "[Inverse]\nend\n";
        return file.string();
    }();
    return path;
}

void registerBenchmarks()
{
    kb::add("Img_Post_Process_Chain box median BC inverse", "ours", [](benchmark::State& state, const kb::Size& s) {
        std::vector<unsigned short> out(s.pixels());
        std::string text;
        for (auto _ : state) {
            if (Img_Post_Process_Chain(kb::image16(s).data(), out.data(), s.width, s.height, chainFile().c_str(), &text) != 0) {
                state.SkipWithError("the chain file was not read");
                return;
            }
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    });
    kb::add("Img_Post_Process_Chain box median BC inverse", "opencv", [](benchmark::State& state, const kb::Size& s) {
        const cv::Mat in = kb::mat16(s);
        cv::Mat box, median, bc, inverse;
        for (auto _ : state) {
            cv::boxFilter(in, box, -1, cv::Size(5, 5), cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
            cv::medianBlur(box, median, 5);
            median.convertTo(bc, CV_16U, 1.5, 20);
            cv::bitwise_not(bc, inverse);
            benchmark::DoNotOptimize(inverse.data);
            benchmark::ClobberMemory();
        }
    });
}

} // namespace

KB_MAIN()
