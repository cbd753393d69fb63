// Defect fill, gain map and the image arithmetic of imgmat, on float frames of both sensor sizes.
//
// ImgFix and FixBadPixel have no OpenCV peer (cv::inpaint solves another problem): beside them,
// as baselines, one pass that reads frame and map and writes the output, the least any fill
// must do. ImgFix runs with the detector session's settings (radius 1, up to 200 passes).
// ImgGainCorrect's peer is mean, max and divide; imgmat's operators are set against the OpenCV
// calls on a Mat of the same size (setTo, multiply and add by a scalar, add, multiply), in place
// as ours.

#include "bench/bench_common.h"

#include "mirelo/defect.h"
#include "mirelo/imgmat.h"

#include <cstring>

namespace {

void done(const void* out)
{
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
}

// 0.1 % scattered defects and `clusters` 5 x 5 blocks; the same seed at every size.
const std::vector<float>& defectMap(const kb::Size& s, int clusters)
{
    static std::map<std::tuple<int, int, int>, std::vector<float>> cache;
    auto& m = cache[{s.width, s.height, clusters}];
    if (m.empty()) {
        m.assign(s.pixels(), 0.0f);
        std::mt19937 rng(2);
        std::uniform_int_distribution<std::size_t> at(0, s.pixels() - 1);
        for (std::size_t i = 0; i < s.pixels() / 1000; ++i)
            m[at(rng)] = 1.0f;
        std::uniform_int_distribution<int> cx(0, s.width - 5), cy(0, s.height - 5);
        for (int c = 0; c < clusters; ++c) {
            const int x0 = cx(rng), y0 = cy(rng);
            for (int y = y0; y < y0 + 5; ++y)
                for (int x = x0; x < x0 + 5; ++x)
                    m[static_cast<std::size_t>(y) * s.width + x] = 1.0f;
        }
    }
    return m;
}

void defectBenchmarks()
{
    // Scattered defects and eight clusters, as a worn sensor has.
    kb::add("ImgFix r1 200 passes", "ours", [](benchmark::State& state, const kb::Size& s) {
        const std::vector<float>& map = defectMap(s, 8);
        std::vector<float> out(s.pixels());
        for (auto _ : state) {
            ImgFix(kb::imageF(s).data(), out.data(), map.data(), s.width, s.height, 1, MIRELO_32F, 200);
            done(out.data());
        }
    });
    kb::add("FixBadPixel", "ours", [](benchmark::State& state, const kb::Size& s) {
        const std::vector<float>& map = defectMap(s, 8);
        std::vector<float> out(s.pixels());
        for (auto _ : state) {
            FixBadPixel(kb::imageF(s).data(), out.data(), map.data(), s.width, s.height);
            done(out.data());
        }
    });
    for (const char* op : {"ImgFix r1 200 passes", "FixBadPixel"}) {
        kb::add(op, "base", [](benchmark::State& state, const kb::Size& s) {
            const std::vector<float>& map = defectMap(s, 8);
            const float* in = kb::imageF(s).data();
            std::vector<float> out(s.pixels());
            for (auto _ : state) {
                for (std::size_t i = 0; i < s.pixels(); ++i)
                    out[i] = map[i] >= 1.0f ? 0.0f : in[i];
                done(out.data());
            }
        });
    }

    kb::add("ImgGainCorrect", "ours", [](benchmark::State& state, const kb::Size& s) {
        std::vector<float> gain(s.pixels());
        for (auto _ : state) {
            ImgGainCorrect(kb::imageF(s).data(), gain.data(), s.width, s.height);
            done(gain.data());
        }
    });
    kb::add("ImgGainCorrect", "opencv", [](benchmark::State& state, const kb::Size& s) {
        const cv::Mat flat = kb::matF(s);
        cv::Mat floor, gain;
        for (auto _ : state) {
            const double g = cv::mean(flat)[0];
            cv::max(flat, 0.001, floor);
            cv::divide(g, floor, gain);
            done(gain.data);
        }
    });
}

// An imgmat and a Mat holding the test frame, and a second pair of ones to combine them with
// (so that repeated products and sums leave the values unchanged).
struct Frames {
    imgmat image, other;
    cv::Mat mat, otherMat;
    explicit Frames(const kb::Size& s, float otherValue)
        : image(s.width, s.height, 1), other(s.width, s.height, 1)
    {
        std::memcpy(image.data, kb::imageF(s).data(), s.pixels() * sizeof(float));
        other = otherValue;
        kb::matF(s).copyTo(mat);
        otherMat = cv::Mat(s.height, s.width, CV_32F, cv::Scalar(otherValue));
    }
};

void imgmatBenchmarks()
{
    kb::add("imgmat operator=(float)", "ours", [](benchmark::State& state, const kb::Size& s) {
        Frames f(s, 0.0f);
        for (auto _ : state) {
            f.image = 1.0f;
            done(f.image.data);
        }
    });
    kb::add("imgmat operator=(float)", "opencv", [](benchmark::State& state, const kb::Size& s) {
        Frames f(s, 0.0f);
        for (auto _ : state) {
            f.mat.setTo(1.0f);
            done(f.mat.data);
        }
    });
    kb::add("imgmat operator*(float)", "ours", [](benchmark::State& state, const kb::Size& s) {
        Frames f(s, 0.0f);
        for (auto _ : state) {
            f.image * 1.0f;
            done(f.image.data);
        }
    });
    kb::add("imgmat operator*(float)", "opencv", [](benchmark::State& state, const kb::Size& s) {
        Frames f(s, 0.0f);
        for (auto _ : state) {
            cv::multiply(f.mat, 1.0, f.mat);
            done(f.mat.data);
        }
    });
    kb::add("imgmat operator+(float)", "ours", [](benchmark::State& state, const kb::Size& s) {
        Frames f(s, 0.0f);
        for (auto _ : state) {
            f.image + 0.0f;
            done(f.image.data);
        }
    });
    kb::add("imgmat operator+(float)", "opencv", [](benchmark::State& state, const kb::Size& s) {
        Frames f(s, 0.0f);
        for (auto _ : state) {
            cv::add(f.mat, 0.0, f.mat);
            done(f.mat.data);
        }
    });
    kb::add("imgmat operator+(imgmat)", "ours", [](benchmark::State& state, const kb::Size& s) {
        Frames f(s, 0.0f);
        for (auto _ : state) {
            f.image + f.other;
            done(f.image.data);
        }
    });
    kb::add("imgmat operator+(imgmat)", "opencv", [](benchmark::State& state, const kb::Size& s) {
        Frames f(s, 0.0f);
        for (auto _ : state) {
            cv::add(f.mat, f.otherMat, f.mat);
            done(f.mat.data);
        }
    });
    // The gain correction of every frame.
    kb::add("imgmat doMul", "ours", [](benchmark::State& state, const kb::Size& s) {
        Frames f(s, 1.0f);
        for (auto _ : state) {
            if (f.image.doMul(f.other) != 1)
                state.SkipWithError("doMul failed");
            done(f.image.data);
        }
    });
    kb::add("imgmat doMul", "opencv", [](benchmark::State& state, const kb::Size& s) {
        Frames f(s, 1.0f);
        for (auto _ : state) {
            cv::multiply(f.mat, f.otherMat, f.mat);
            done(f.mat.data);
        }
    });
}

} // namespace

void registerBenchmarks()
{
    // The test images are made before timing starts.
    for (const kb::Size& s : kb::sensorSizes()) {
        kb::imageF(s);
        defectMap(s, 8);
    }
    defectBenchmarks();
    imgmatBenchmarks();
}

KB_MAIN()
