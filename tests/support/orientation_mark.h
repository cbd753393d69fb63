#pragma once

// Finds the virtual sensor's orientation mark in a picture as an application sees it (top row
// first): a disc of 2 mm (100 pixels of 20 µm) centred 3 mm (150 pixels) from two edges. At
// each corner's place of the mark, the contrast is the difference between the mean inside the
// disc and the mean of a ring around it, relative to the picture's range; the mark's corner is
// the one whose contrast stands out (at least a fifth of the range, and twice any other).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace orientation {

enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight, None };

constexpr int kInsetPixels = 150;
constexpr int kRadiusPixels = 50;

class GreyImage {
public:
    GreyImage(int width, int height) : width_(width), height_(height), values_(std::size_t(width) * std::size_t(height)) {}
    int width() const { return width_; }
    int height() const { return height_; }
    double& at(int x, int y) { return values_[std::size_t(y) * std::size_t(width_) + std::size_t(x)]; }
    double at(int x, int y) const { return values_[std::size_t(y) * std::size_t(width_) + std::size_t(x)]; }
    const std::vector<double>& values() const { return values_; }

private:
    int width_, height_;
    std::vector<double> values_;
};

inline double contrastAt(const GreyImage& image, int cx, int cy)
{
    double inside = 0, ring = 0;
    int nInside = 0, nRing = 0;
    const int reach = 2 * kRadiusPixels;
    for (int y = std::max(0, cy - reach); y <= std::min(image.height() - 1, cy + reach); ++y)
        for (int x = std::max(0, cx - reach); x <= std::min(image.width() - 1, cx + reach); ++x) {
            const double d = std::hypot(x - cx, y - cy);
            if (d < 0.6 * kRadiusPixels) {
                inside += image.at(x, y);
                ++nInside;
            } else if (d > 1.3 * kRadiusPixels && d < 1.8 * kRadiusPixels) {
                ring += image.at(x, y);
                ++nRing;
            }
        }
    const auto [lo, hi] = std::minmax_element(image.values().begin(), image.values().end());
    if (!nInside || !nRing || *hi <= *lo)
        return 0;
    return std::fabs(inside / nInside - ring / nRing) / (*hi - *lo);
}

inline std::vector<double> cornerContrasts(const GreyImage& image)
{
    const int left = kInsetPixels, right = image.width() - 1 - kInsetPixels;
    const int top = kInsetPixels, bottom = image.height() - 1 - kInsetPixels;
    return {contrastAt(image, left, top), contrastAt(image, right, top), contrastAt(image, left, bottom),
            contrastAt(image, right, bottom)};
}

inline Corner markedCorner(const GreyImage& image)
{
    const std::vector<double> c = cornerContrasts(image);
    const auto best = std::size_t(std::max_element(c.begin(), c.end()) - c.begin());
    for (std::size_t i = 0; i < c.size(); ++i)
        if (i != best && c[i] * 2 > c[best])
            return Corner::None;
    return c[best] >= 0.2 ? Corner(best) : Corner::None;
}

// "contrast top left 0.61, top right 0.04, ..." for the failure messages.
inline std::string describeMarks(const GreyImage& image)
{
    const std::vector<double> c = cornerContrasts(image);
    std::ostringstream s;
    s << "contrast top left " << c[0] << ", top right " << c[1] << ", bottom left " << c[2] << ", bottom right "
      << c[3];
    return s.str();
}

} // namespace orientation
