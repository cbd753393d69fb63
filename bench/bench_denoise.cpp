// Median, non-local means, bilateral and window-level filters next to OpenCV's, on the shared
// test images at both sensor sizes.
//
// What is equal and what cannot be:
//  - Median_Blur: OpenCV's medianBlur takes 16-bit and float images only for 3 x 3 and 5 x 5
//    windows (8-bit for any odd size), so those are the windows compared. Both are exact medians.
//  - FastNLM: the same patch (3 x 3) and search (7 x 7) windows and the same h on 8 bits, and the
//    same weight, exp(-(mean squared patch difference) / h^2); OpenCV reads it from a table.
//  - bilateralFilter: ours weighs a k x k square, OpenCV a disc of radius d / 2, and no d gives a
//    disc of the square's taps: the 5 x 5 square has 25 taps, the discs of d 5 and d 7 have 13
//    and 29. The 7 x 7 square and the disc of d 9 both have 49 taps: that pair is the one equal
//    amount of work ("taps" counter), with the same spatial and grey sigmas. OpenCV's float
//    filter reads its grey weights from a table (interpolated) where ours computes each
//    exponential: "opencv" flatters the peer. "opencv-exp" is like for like: ours's very square
//    and border, each weight exp(spatial + grey term) computed by OpenCV's vectorised exp32f,
//    row by row in the cache, on OpenCV's threads (ours computes the weight of an offset and its
//    mirror once, as its own method).
//    bilateralFilter_16U has no OpenCV peer (OpenCV filters 8-bit and float images only); its
//    peer converts to float, filters and converts back.
//  - WLN: OpenCV's form clamps with max and min and stretches with normalize NORM_MINMAX.

#include "bench/bench_common.h"

#include "mirelo/denoise.h"
#include "mirelo/image_types.h"
#include "mirelo/params.h"

#include <opencv2/core/hal/hal.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

namespace {

// Grey values span about 2000..40000: a grey sigma of 1000 and a spatial sigma of 2 pixels for
// both libraries (the sigColor pair of ours scales the spatial distance, its sigSpace pair the
// grey difference).
constexpr double kSigmaGrey = 1000.0;
constexpr double kSigmaSpace = 2.0;

template <typename T>
void done(const T* out)
{
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
}

struBilatralParam bilateralParam(int k)
{
    struBilatralParam p;
    p.k_w = p.k_h = k;
    p.sigColor_x = p.sigColor_y = static_cast<float>(kSigmaSpace);
    p.sigSpace_x = p.sigSpace_y = static_cast<float>(kSigmaGrey);
    return p;
}

void medianBenchmarks()
{
    struct Case {
        const char* name;
        int type, radius;
    };
    for (const Case c : {Case{"16U 3x3", MIRELO_16U, 1}, Case{"16U 5x5", MIRELO_16U, 2},
                         Case{"8U 5x5", MIRELO_8U, 2}, Case{"32F 5x5", MIRELO_32F, 2}}) {
        const std::string op = std::string("Median_Blur ") + c.name;
        auto image = [c](const kb::Size& s) {
            return c.type == MIRELO_8U ? kb::mat8(s) : c.type == MIRELO_16U ? kb::mat16(s) : kb::matF(s);
        };
        kb::add(op, "ours", [c, image](benchmark::State& state, const kb::Size& s) {
            const cv::Mat src = image(s);
            cv::Mat dst(src.size(), src.type());
            for (auto _ : state) {
                Median_Blur(src.data, dst.data, s.width, s.height, c.radius, c.type);
                done(dst.data);
            }
        });
        kb::add(op, "opencv", [c, image](benchmark::State& state, const kb::Size& s) {
            const cv::Mat src = image(s);
            cv::Mat dst;
            for (auto _ : state) {
                cv::medianBlur(src, dst, 2 * c.radius + 1);
                done(dst.data);
            }
        });
    }
}

void nlmBenchmarks()
{
    kb::add("FastNLM 8U h3 patch 3x3 search 7x7", "ours", [](benchmark::State& state, const kb::Size& s) {
        std::vector<std::uint8_t> out(s.pixels());
        const std::uint8_t* in = kb::image8(s).data();
        for (auto _ : state) {
            FastNLM(in, out.data(), s.width, s.height, 3.0f, 1, 3);
            done(out.data());
        }
    });
    kb::add("FastNLM 8U h3 patch 3x3 search 7x7", "opencv", [](benchmark::State& state, const kb::Size& s) {
        const cv::Mat src = kb::mat8(s);
        cv::Mat dst;
        for (auto _ : state) {
            cv::fastNlMeansDenoising(src, dst, 3.0f, 3, 7);
            done(dst.data);
        }
    });
}

// One tap of a row of CvBilateralExp: the exponents, their exponentials, the sums. At -O3 (the
// benchmarks build at -O2, which leaves such loops scalar), as OpenCV's own loops are built.
__attribute__((optimize("O3"))) void bilateralExpTap(const float* __restrict v, const float* __restrict c,
                                                     float* __restrict arg, float* __restrict wt,
                                                     float* __restrict num, float* __restrict den, int w,
                                                     float cg, float sp)
{
    for (int x = 0; x < w; ++x) {
        const float d = v[x] - c[x];
        arg[x] = cg * d * d + sp;
    }
    cv::hal::exp32f(arg, wt, w);
    for (int x = 0; x < w; ++x) {
        num[x] += wt[x] * v[x];
        den[x] += wt[x];
    }
}

// The k x k bilateral filter with every weight computed, from OpenCV's primitives: a mirror
// border (reflect 101, as ours), per output row and tap the exponent
// -(dx^2 + dy^2) / (2 sigma_space^2) - d^2 / (2 sigma_grey^2) of each pixel, exp32f over the row,
// and out = sum of w v / sum of w.
struct CvBilateralExp {
    int k;
    cv::Mat ext;
    void run(const cv::Mat& src, cv::Mat& dst)
    {
        const int r = k / 2;
        cv::copyMakeBorder(src, ext, r, r, r, r, cv::BORDER_REFLECT_101);
        dst.create(src.size(), CV_32F);
        const float cs = float(-0.5 / (kSigmaSpace * kSigmaSpace)), cg = float(-0.5 / (kSigmaGrey * kSigmaGrey));
        cv::parallel_for_(cv::Range(0, src.rows), [&](const cv::Range& rows) {
            const int w = src.cols;
            std::vector<float> buffers(4 * std::size_t(w));
            float* arg = buffers.data();
            float* wt = arg + w;
            float* num = wt + w;
            float* den = num + w;
            for (int y = rows.start; y < rows.end; ++y) {
                const float* c = src.ptr<float>(y);
                std::fill(num, num + w, 0.0f);
                std::fill(den, den + w, 0.0f);
                for (int dy = -r; dy <= r; ++dy) {
                    const float* e = ext.ptr<float>(y + r + dy) + r;
                    for (int dx = -r; dx <= r; ++dx) {
                        const float sp = cs * float(dx * dx + dy * dy);
                        bilateralExpTap(e + dx, c, arg, wt, num, den, w, cg, sp);
                    }
                }
                float* o = dst.ptr<float>(y);
                for (int x = 0; x < w; ++x)
                    o[x] = num[x] / den[x];
            }
        });
    }
};

// The like-for-like peer of a k x k filter of ours, its largest difference to ours counted.
void addBilateralExp(const std::string& operation, int k)
{
    kb::add(operation, "opencv-exp", [k](benchmark::State& state, const kb::Size& s) {
        const cv::Mat src = kb::matF(s);
        CvBilateralExp peer{k, {}};
        cv::Mat dst;
        peer.run(src, dst);
        std::vector<float> ours(s.pixels());
        const struBilatralParam p = bilateralParam(k);
        bilateralFilter_32F(kb::imageF(s).data(), ours.data(), s.width, s.height, &p);
        cv::Mat d;
        cv::absdiff(dst, cv::Mat(s.height, s.width, CV_32F, ours.data()), d);
        double mx = 0;
        cv::minMaxLoc(d, nullptr, &mx);
        state.counters["max_diff"] = mx;
        for (auto _ : state) {
            peer.run(src, dst);
            done(dst.data);
        }
        state.counters["taps"] = k * k;
    });
}

void bilateralBenchmarks()
{
    // The equal-work pair: 49 taps each.
    kb::add("bilateralFilter_32F 49 taps", "ours", [](benchmark::State& state, const kb::Size& s) {
        const struBilatralParam p = bilateralParam(7);
        std::vector<float> out(s.pixels());
        const float* in = kb::imageF(s).data();
        for (auto _ : state) {
            bilateralFilter_32F(in, out.data(), s.width, s.height, &p);
            done(out.data());
        }
        state.counters["taps"] = 49;
    });
    kb::add("bilateralFilter_32F 49 taps", "opencv", [](benchmark::State& state, const kb::Size& s) {
        const cv::Mat src = kb::matF(s);
        cv::Mat dst;
        for (auto _ : state) {
            cv::bilateralFilter(src, dst, 9, kSigmaGrey, kSigmaSpace, cv::BORDER_REFLECT_101);
            done(dst.data);
        }
        state.counters["taps"] = 49;
    });

    addBilateralExp("bilateralFilter_32F 49 taps", 7);

    // The 5 x 5 window of the records' default, beside the two discs that bracket it.
    kb::add("bilateralFilter_32F 5x5", "ours", [](benchmark::State& state, const kb::Size& s) {
        const struBilatralParam p = bilateralParam(5);
        std::vector<float> out(s.pixels());
        const float* in = kb::imageF(s).data();
        for (auto _ : state) {
            bilateralFilter_32F(in, out.data(), s.width, s.height, &p);
            done(out.data());
        }
        state.counters["taps"] = 25;
    });
    for (const int d : {5, 7}) {
        kb::add("bilateralFilter_32F 5x5", "opencv-d" + std::to_string(d), [d](benchmark::State& state, const kb::Size& s) {
            const cv::Mat src = kb::matF(s);
            cv::Mat dst;
            for (auto _ : state) {
                cv::bilateralFilter(src, dst, d, kSigmaGrey, kSigmaSpace, cv::BORDER_REFLECT_101);
                done(dst.data);
            }
            state.counters["taps"] = d == 5 ? 13 : 29;
        });
    }

    addBilateralExp("bilateralFilter_32F 5x5", 5);

    kb::add("bilateralFilter_16U 49 taps", "ours", [](benchmark::State& state, const kb::Size& s) {
        const struBilatralParam p = bilateralParam(7);
        std::vector<std::uint16_t> out(s.pixels());
        const std::uint16_t* in = kb::image16(s).data();
        for (auto _ : state) {
            bilateralFilter_16U(in, out.data(), s.width, s.height, &p);
            done(out.data());
        }
        state.counters["taps"] = 49;
    });
    kb::add("bilateralFilter_16U 49 taps", "opencv-float", [](benchmark::State& state, const kb::Size& s) {
        const cv::Mat src = kb::mat16(s);
        cv::Mat srcF, dstF, dst;
        for (auto _ : state) {
            src.convertTo(srcF, CV_32F);
            cv::bilateralFilter(srcF, dstF, 9, kSigmaGrey, kSigmaSpace, cv::BORDER_REFLECT_101);
            dstF.convertTo(dst, CV_16U);
            done(dst.data);
        }
        state.counters["taps"] = 49;
    });
}

// Window 5000..35000 stretched onto 0..65535.
void wlnBenchmarks()
{
    kb::add("WLN 16U", "ours", [](benchmark::State& state, const kb::Size& s) {
        struWLNParam p;
        p.wl = 5000;
        p.wr = 35000;
        p.specifymin = 0;
        p.specifymax = 65535;
        std::vector<std::uint16_t> out(s.pixels());
        const std::uint16_t* in = kb::image16(s).data();
        for (auto _ : state) {
            WLN(in, out.data(), s.width, s.height, &p, "");
            done(out.data());
        }
    });
    kb::add("WLN 16U", "opencv", [](benchmark::State& state, const kb::Size& s) {
        const cv::Mat src = kb::mat16(s);
        cv::Mat clamped, dst;
        for (auto _ : state) {
            cv::max(src, 5000, clamped);
            cv::min(clamped, 35000, clamped);
            cv::normalize(clamped, dst, 0, 65535, cv::NORM_MINMAX);
            done(dst.data);
        }
    });
}

} // namespace

void registerBenchmarks()
{
    // The test images are made before timing starts.
    for (const kb::Size& s : kb::sensorSizes()) {
        kb::image8(s);
        kb::imageF(s);
    }
    medianBenchmarks();
    nlmBenchmarks();
    bilateralBenchmarks();
    wlnBenchmarks();
}

KB_MAIN()
