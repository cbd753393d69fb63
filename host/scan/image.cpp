/*
 * Describes and saves received bitmaps, picks file formats from name extensions, and writes grey
 * palettes. Saving goes by formatForPath, so an unknown extension is refused before FreeImage is
 * called; DICOM names have a test of their own and are not among the formats saved here.
 */
#include "scan/image.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace scan {

std::string Image::describe() const
{
    if (!bitmap_)
        return "no image";
    // FreeImage keeps whole dots per metre, so the result is rounded: 11811 / 39.3701 is 299.999,
    // shown as 300 dpi.
    const double xdpi = FreeImage_GetDotsPerMeterX(bitmap_) / 39.3701;
    const double ydpi = FreeImage_GetDotsPerMeterY(bitmap_) / 39.3701;
    return std::to_string(FreeImage_GetWidth(bitmap_)) + " x " + std::to_string(FreeImage_GetHeight(bitmap_)) +
           ", " + std::to_string(FreeImage_GetBPP(bitmap_)) + " bits per pixel, " +
           std::to_string(std::lround(xdpi)) + " x " + std::to_string(std::lround(ydpi)) + " dpi";
}

FREE_IMAGE_FORMAT formatForPath(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    // A dot followed by a slash belongs to a folder, as in "scans.png/image", and gives no
    // extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return FIF_UNKNOWN;
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == "png")
        return FIF_PNG;
    if (ext == "tif" || ext == "tiff")
        return FIF_TIFF;
    if (ext == "bmp")
        return FIF_BMP;
    return FIF_UNKNOWN;
}

bool isDicomPath(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return false;
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == "dcm" || ext == "dicom";
}

bool saveImage(const Image& image, const std::string& path, std::string& error)
{
    const FREE_IMAGE_FORMAT format = formatForPath(path);
    if (format == FIF_UNKNOWN) {
        error = "cannot tell the image format from \"" + path + "\" (use .png, .tif or .bmp)";
        return false;
    }
    // BMP has no 16-bit grey, so this is caught here for a message that names the way out instead
    // of a bare write failure.
    if (image && format == FIF_BMP && FreeImage_GetImageType(image.get()) == FIT_UINT16) {
        error = "a 16-bit grey image cannot be saved as BMP: use .png or .tif for " + path;
        return false;
    }
    // An empty image ends here too, as "cannot write". TIFF_NONE writes the TIFF uncompressed.
    if (!image || !FreeImage_Save(format, image.get(), path.c_str(), format == FIF_TIFF ? TIFF_NONE : 0)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

void setGrayPalette(FIBITMAP* bitmap, bool inverted)
{
    RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    const unsigned colours = FreeImage_GetColorsUsed(bitmap);
    // Bitmaps without a palette, such as 16-bit grey, are left alone; fewer than two entries would
    // make the division below divide by zero.
    if (!palette || colours < 2)
        return;
    for (unsigned i = 0; i < colours; ++i) {
        // Spreads the entries evenly from 0 to 255: two colours give 0 and 255, and 256 colours
        // give each index itself. Pixel values stay as they are, only their meaning changes.
        const unsigned level = i * 255 / (colours - 1);
        const auto v = static_cast<BYTE>(inverted ? 255 - level : level);
        palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = v;
        palette[i].rgbReserved = 0;
    }
}

} // namespace scan
