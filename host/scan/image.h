#pragma once

// The image kestrix-scan received, as a FreeImage bitmap (rows bottom-up, colour as B, G, R).

#include <FreeImage.h>

#include <string>

namespace scan {

class Image {
public:
    Image() = default;
    explicit Image(FIBITMAP* bitmap) : bitmap_(bitmap) {}
    ~Image() { reset(); }
    Image(Image&& other) noexcept : bitmap_(other.bitmap_) { other.bitmap_ = nullptr; }
    Image& operator=(Image&& other) noexcept
    {
        if (this != &other) {
            reset();
            bitmap_ = other.bitmap_;
            other.bitmap_ = nullptr;
        }
        return *this;
    }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    FIBITMAP* get() const { return bitmap_; }
    explicit operator bool() const { return bitmap_ != nullptr; }
    void reset(FIBITMAP* bitmap = nullptr)
    {
        if (bitmap_)
            FreeImage_Unload(bitmap_);
        bitmap_ = bitmap;
    }

    // "1300 x 1800, 8 bits per pixel, 300 x 300 dpi"
    std::string describe() const;

private:
    FIBITMAP* bitmap_ = nullptr;
};

// The FreeImage format for a file name's extension (.png, .tif, .tiff, .bmp), or FIF_UNKNOWN.
FREE_IMAGE_FORMAT formatForPath(const std::string& path);
// Saves the image in the format its file name says (16-bit grey as PNG or TIFF only).
bool saveImage(const Image& image, const std::string& path, std::string& error);
// Sets a grey or black-and-white palette; `inverted` when zero is white.
void setGrayPalette(FIBITMAP* bitmap, bool inverted);

} // namespace scan
