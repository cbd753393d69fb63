// Tone and point operations next to the OpenCV calls that do the same work, on the shared test
// images at both sensor sizes.
//
// What is equal and what cannot be:
//  - The adaptive enhancements: OpenCV's local statistics run on the 16-bit input itself
//    (boxFilter and sqrBoxFilter over the same 41 x 41 window, mirror border without the edge
//    pixel), in the precision of ours (float for the Quick variant, double for the other), then
//    the same per-pixel gain formula and the conversion back to 16 bits. OpenCV rounds where ours
//    truncates; the counter "max_diff" shows how far the two images are apart.
//  - Ace_Gamma with the data source's record (Quick, radius 20, gain 1, limit 3, gamma 0.8): the
//    same chain with the gamma in float (OpenCV has no 16-bit table), after clamping to 16 bits.
//  - GammaCorrect 8-bit against cv::LUT with a table built once; 16-bit against cv::pow in float,
//    since cv::LUT takes only 8-bit indices; float against min/max, the stretch to [0, 1], pow
//    and the stretch back, in float and (ours computes the power in double) in double.
//  - EquHist: OpenCV equalises only 8-bit images; the 16-bit member has no peer.
//  - Normalize_TruncMinMax: OpenCV's saturating convertTo clamps and stretches in the one call.

#include "bench/bench_common.h"

#include "mirelo/image_types.h"
#include "mirelo/params.h"
#include "mirelo/tone.h"

#include <opencv2/imgproc.hpp>

namespace {

constexpr int kRadius = 20;      // the data source's window radius
constexpr float kGain = 1.0f;
constexpr float kLimit = 3.0f;
constexpr float kGamma = 0.8f;

template <typename T>
void done(const T* out)
{
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
}

// Largest absolute difference of two 16-bit images.
int maxDiff(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat d;
    cv::absdiff(a, b, d);
    double hi = 0.0;
    cv::minMaxLoc(d, nullptr, &hi);
    return static_cast<int>(hi);
}

// OpenCV's form of the adaptive enhancement, with every matrix kept between calls.
struct CvAce {
    cv::Mat mean, sq, var, dev, gain, srcF, diff, outF, out;
    bool quick = true;
    double global = 0.0;  // the deviation (Quick) or the mean of the whole image

    void run(const cv::Mat& src16, int depth)
    {
        const cv::Size window(2 * kRadius + 1, 2 * kRadius + 1);
        cv::boxFilter(src16, mean, depth, window, cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
        cv::sqrBoxFilter(src16, sq, depth, window, cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
        cv::Scalar m, s;
        cv::meanStdDev(src16, m, s);
        global = quick ? s[0] : m[0];
        cv::multiply(mean, mean, var);
        cv::subtract(sq, var, var);
        cv::sqrt(var, dev);
        cv::divide(global, dev, gain);
        if (quick) {
            cv::min(gain, kLimit, gain);
            gain *= kGain;
        } else {
            gain *= kGain;
            cv::min(gain, kLimit, gain);
        }
        src16.convertTo(srcF, depth);
        cv::subtract(srcF, mean, diff);
        cv::multiply(gain, diff, diff);
        cv::add(mean, diff, outF);
        outF.convertTo(out, CV_16U);
    }
};

void aceBenchmarks()
{
    kb::add("AdaptiveContrastEnhancementQuick 16U r20", "ours", [](benchmark::State& state, const kb::Size& s) {
        std::vector<std::uint16_t> out(s.pixels());
        CvAce peer;
        peer.run(kb::mat16(s), CV_32F);
        for (auto _ : state) {
            AdaptiveContrastEnhancementQuick(kb::image16(s).data(), out.data(), s.width, s.height, MIRELO_16U,
                                             kRadius, kGain, kLimit);
            done(out.data());
        }
        state.counters["max_diff"] = maxDiff(peer.out, cv::Mat(s.height, s.width, CV_16U, out.data()));
    });
    kb::add("AdaptiveContrastEnhancementQuick 16U r20", "opencv", [](benchmark::State& state, const kb::Size& s) {
        CvAce peer;
        const cv::Mat src = kb::mat16(s);
        for (auto _ : state) {
            peer.run(src, CV_32F);
            done(peer.out.data);
        }
    });
    kb::add("AdaptiveContrastEnhancement 16U r20", "ours", [](benchmark::State& state, const kb::Size& s) {
        std::vector<std::uint16_t> out(s.pixels());
        CvAce peer;
        peer.quick = false;
        peer.run(kb::mat16(s), CV_64F);
        for (auto _ : state) {
            AdaptiveContrastEnhancement(kb::image16(s).data(), out.data(), s.width, s.height, MIRELO_16U, kRadius,
                                        kGain, kLimit);
            done(out.data());
        }
        state.counters["max_diff"] = maxDiff(peer.out, cv::Mat(s.height, s.width, CV_16U, out.data()));
    });
    kb::add("AdaptiveContrastEnhancement 16U r20", "opencv", [](benchmark::State& state, const kb::Size& s) {
        CvAce peer;
        peer.quick = false;
        const cv::Mat src = kb::mat16(s);
        for (auto _ : state) {
            peer.run(src, CV_64F);
            done(peer.out.data);
        }
    });

    kb::add("Ace_Gamma 16U default", "ours", [](benchmark::State& state, const kb::Size& s) {
        std::vector<std::uint16_t> out(s.pixels());
        struAceGammaParam param;  // Quick, radius 20, gain 1, limit 3, gamma 0.8
        for (auto _ : state) {
            Ace_Gamma(kb::image16(s).data(), out.data(), s.width, s.height, MIRELO_16U, &param, "");
            done(out.data());
        }
    });
    kb::add("Ace_Gamma 16U default", "opencv", [](benchmark::State& state, const kb::Size& s) {
        CvAce peer;
        cv::Mat unit, dst;
        const cv::Mat src = kb::mat16(s);
        for (auto _ : state) {
            peer.run(src, CV_32F);
            peer.out.convertTo(unit, CV_32F, 1.0 / 65535.0);
            cv::pow(unit, kGamma, unit);
            unit.convertTo(dst, CV_16U, 65535.0);
            done(dst.data);
        }
    });
}

void gammaBenchmarks()
{
    kb::add("GammaCorrect 8U", "ours", [](benchmark::State& state, const kb::Size& s) {
        std::vector<std::uint8_t> out(s.pixels());
        for (auto _ : state) {
            GammaCorrect(kb::image8(s).data(), out.data(), s.width, s.height, kGamma, MIRELO_8U);
            done(out.data());
        }
    });
    kb::add("GammaCorrect 8U", "opencv", [](benchmark::State& state, const kb::Size& s) {
        cv::Mat table(1, 256, CV_8U), dst;
        for (int v = 0; v < 256; ++v)
            table.at<std::uint8_t>(v) = cv::saturate_cast<std::uint8_t>(255.0 * std::pow(v / 255.0, kGamma));
        const cv::Mat src = kb::mat8(s);
        for (auto _ : state) {
            cv::LUT(src, table, dst);
            done(dst.data);
        }
    });
    kb::add("GammaCorrect 16U", "ours", [](benchmark::State& state, const kb::Size& s) {
        std::vector<std::uint16_t> out(s.pixels());
        for (auto _ : state) {
            GammaCorrect(kb::image16(s).data(), out.data(), s.width, s.height, kGamma, MIRELO_16U);
            done(out.data());
        }
    });
    kb::add("GammaCorrect 16U", "opencv-float", [](benchmark::State& state, const kb::Size& s) {
        cv::Mat unit, dst;
        const cv::Mat src = kb::mat16(s);
        for (auto _ : state) {
            src.convertTo(unit, CV_32F, 1.0 / 65535.0);
            cv::pow(unit, kGamma, unit);
            unit.convertTo(dst, CV_16U, 65535.0);
            done(dst.data);
        }
    });
    kb::add("GammaCorrect 32F", "ours", [](benchmark::State& state, const kb::Size& s) {
        std::vector<float> out(s.pixels());
        for (auto _ : state) {
            GammaCorrect(kb::imageF(s).data(), out.data(), s.width, s.height, kGamma, MIRELO_32F);
            done(out.data());
        }
    });
    // Ours computes the power in double precision: the same chain in double beside the float one.
    for (const auto& [route, depth] : {std::pair{"opencv", CV_32F}, std::pair{"opencv-64f", CV_64F}}) {
        const int d = depth;
        kb::add("GammaCorrect 32F", route, [d](benchmark::State& state, const kb::Size& s) {
            cv::Mat unit, dst;
            const cv::Mat src = kb::matF(s);
            for (auto _ : state) {
                double m = 0.0, n = 0.0;
                cv::minMaxLoc(src, &m, &n);
                src.convertTo(unit, d, 1.0 / (n - m), -m / (n - m));
                cv::pow(unit, kGamma, unit);
                unit.convertTo(dst, CV_32F, n - m, m);
                done(dst.data);
            }
        });
    }
}

void pointBenchmarks()
{
    kb::add("BrigntAndContrast 16U", "ours", [](benchmark::State& state, const kb::Size& s) {
        std::vector<std::uint16_t> out(s.pixels());
        for (auto _ : state) {
            BrigntAndContrast(kb::image16(s).data(), out.data(), s.width, s.height, MIRELO_16U, 20.0f, 1.5f);
            done(out.data());
        }
    });
    kb::add("BrigntAndContrast 16U", "opencv", [](benchmark::State& state, const kb::Size& s) {
        cv::Mat dst;
        const cv::Mat src = kb::mat16(s);
        for (auto _ : state) {
            src.convertTo(dst, CV_16U, 1.5, 20.0);
            done(dst.data);
        }
    });

    kb::add("EquHist 8U", "ours", [](benchmark::State& state, const kb::Size& s) {
        std::vector<std::uint8_t> out(s.pixels());
        for (auto _ : state) {
            EquHist(kb::image8(s).data(), out.data(), static_cast<int>(s.pixels()), MIRELO_8U);
            done(out.data());
        }
    });
    kb::add("EquHist 8U", "opencv", [](benchmark::State& state, const kb::Size& s) {
        cv::Mat dst;
        const cv::Mat src = kb::mat8(s);
        for (auto _ : state) {
            cv::equalizeHist(src, dst);
            done(dst.data);
        }
    });
    // OpenCV has no 16-bit equalisation: ours alone.
    kb::add("EquHist 16U", "ours", [](benchmark::State& state, const kb::Size& s) {
        std::vector<std::uint16_t> out(s.pixels());
        for (auto _ : state) {
            EquHist(kb::image16(s).data(), out.data(), static_cast<int>(s.pixels()), MIRELO_16U);
            done(out.data());
        }
    });

    kb::add("Image_Square_NoTrunc 16U", "ours", [](benchmark::State& state, const kb::Size& s) {
        std::vector<double> out(s.pixels());
        for (auto _ : state) {
            Image_Square_NoTrunc(kb::image16(s).data(), out.data(), s.width, s.height, MIRELO_16U);
            done(out.data());
        }
    });
    kb::add("Image_Square_NoTrunc 16U", "opencv", [](benchmark::State& state, const kb::Size& s) {
        cv::Mat wide, dst;
        const cv::Mat src = kb::mat16(s);
        for (auto _ : state) {
            src.convertTo(wide, CV_64F);
            cv::multiply(wide, wide, dst);
            done(dst.data);
        }
    });

    kb::add("Inverse 16U", "ours", [](benchmark::State& state, const kb::Size& s) {
        std::vector<std::uint16_t> out(s.pixels());
        for (auto _ : state) {
            Inverse(kb::image16(s).data(), out.data(), s.width, s.height, MIRELO_16U);
            done(out.data());
        }
    });
    kb::add("Inverse 16U", "opencv", [](benchmark::State& state, const kb::Size& s) {
        cv::Mat dst;
        const cv::Mat src = kb::mat16(s);
        for (auto _ : state) {
            cv::bitwise_not(src, dst);  // 65535 - v for 16-bit values
            done(dst.data);
        }
    });

    for (const auto& [name, type] : {std::pair{"8U", MIRELO_8U}, std::pair{"16U", MIRELO_16U}}) {
        const std::string op = std::string("ThresholdBinary ") + name + " mode 0";
        const int t = type;
        kb::add(op, "ours", [t](benchmark::State& state, const kb::Size& s) {
            std::vector<std::uint16_t> out(s.pixels());
            const void* in = t == MIRELO_8U ? static_cast<const void*>(kb::image8(s).data()) : kb::image16(s).data();
            const double threshold = t == MIRELO_8U ? 100.0 : 25700.0;
            for (auto _ : state) {
                ThresholdBinary(in, out.data(), t, s.width, s.height, threshold, 0);
                done(out.data());
            }
        });
        kb::add(op, "opencv", [t](benchmark::State& state, const kb::Size& s) {
            cv::Mat dst;
            const cv::Mat src = t == MIRELO_8U ? kb::mat8(s) : kb::mat16(s);
            const double threshold = t == MIRELO_8U ? 100.0 : 25700.0;
            const double max = t == MIRELO_8U ? 255.0 : 65535.0;
            for (auto _ : state) {
                cv::threshold(src, dst, threshold, max, cv::THRESH_BINARY);
                done(dst.data);
            }
        });
    }

    // Band 5000..35000 stretched onto 0..65535.
    kb::add("Normalize_TruncMinMax 16U", "ours", [](benchmark::State& state, const kb::Size& s) {
        std::vector<std::uint16_t> out(s.pixels());
        for (auto _ : state) {
            Normalize_TruncMinMax(kb::image16(s).data(), out.data(), static_cast<int>(s.pixels()), 5000.0, 35000.0,
                                  MIRELO_16U);
            done(out.data());
        }
    });
    kb::add("Normalize_TruncMinMax 16U", "opencv", [](benchmark::State& state, const kb::Size& s) {
        cv::Mat dst;
        const cv::Mat src = kb::mat16(s);
        const double scale = 65535.0 / 30000.0;
        for (auto _ : state) {
            src.convertTo(dst, CV_16U, scale, -5000.0 * scale);
            done(dst.data);
        }
    });
}

// One normalize_* member against cv::normalize NORM_MINMAX on the same type and bounds.
template <typename T, typename Fn>
void addNormalize(const std::string& name, int cvType, const std::vector<T>& (*image)(const kb::Size&), Fn fn,
                  double lower, double upper)
{
    kb::add("normalize_" + name, "ours", [=](benchmark::State& state, const kb::Size& s) {
        std::vector<T> out(s.pixels());
        for (auto _ : state) {
            fn(image(s).data(), out.data(), s.width, s.height, lower, upper);
            done(out.data());
        }
    });
    kb::add("normalize_" + name, "opencv", [=](benchmark::State& state, const kb::Size& s) {
        const cv::Mat src(s.height, s.width, cvType, const_cast<T*>(image(s).data()));
        cv::Mat dst;
        for (auto _ : state) {
            cv::normalize(src, dst, lower, upper, cv::NORM_MINMAX);
            done(dst.data);
        }
    });
}

const std::vector<double>& imageD(const kb::Size& s)
{
    static std::map<std::pair<int, int>, std::vector<double>> cache;
    auto& img = cache[{s.width, s.height}];
    if (img.empty())
        img.assign(kb::image16(s).begin(), kb::image16(s).end());
    return img;
}

void normalizeBenchmarks()
{
    addNormalize<std::uint8_t>("8U", CV_8U, kb::image8, [](auto in, auto out, int w, int h, double lo, double hi) {
        normalize_8U(in, out, w, h, static_cast<int>(lo), static_cast<int>(hi));
    }, 0.0, 255.0);
    addNormalize<std::uint16_t>("16U", CV_16U, kb::image16, [](auto in, auto out, int w, int h, double lo, double hi) {
        normalize_16U(in, out, w, h, static_cast<int>(lo), static_cast<int>(hi));
    }, 0.0, 65535.0);
    addNormalize<float>("32F", CV_32F, kb::imageF, [](auto in, auto out, int w, int h, double lo, double hi) {
        normalize_32F(in, out, w, h, static_cast<float>(lo), static_cast<float>(hi));
    }, 0.0, 1.0);
    addNormalize<double>("64F", CV_64F, imageD, [](auto in, auto out, int w, int h, double lo, double hi) {
        normalize_64F(in, out, w, h, lo, hi);
    }, 0.0, 1.0);
}

} // namespace

void registerBenchmarks()
{
    // The test images are made before timing starts.
    for (const kb::Size& s : kb::sensorSizes()) {
        kb::image8(s);
        kb::imageF(s);
        imageD(s);
    }
    aceBenchmarks();
    gammaBenchmarks();
    pointBenchmarks();
    normalizeBenchmarks();
}

KB_MAIN()
