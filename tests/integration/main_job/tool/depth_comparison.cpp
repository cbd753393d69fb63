// depth-comparison: puts the 8-bit and the 16-bit transfer of one sensor image side by side,
// as saved by kestrix-scan, so that what the extra bits carry can be seen.
//
//   depth-comparison EIGHT.png SIXTEEN.png FULL.png WINDOW.png [--crop X,Y,W,H] [--levels N] [--low L]
//
// FULL.png: both whole images next to each other, shrunk three times (the 16-bit one shown by
// its upper 8 bits): on a screen they look alike. WINDOW.png: the same crop of both (top-left
// corner X, Y in the picture, W x H pixels, enlarged twice), both shown through one narrow
// window of N 16-bit levels (default 2048; one 8-bit step is 257 of them) from L, or centred on
// the crop's median: the 8-bit image falls apart into a few flat bands, the 16-bit one keeps
// its gradation. Both inputs must be grey images of the same size, 8 and 16 bits.

#include <FreeImage.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: depth-comparison EIGHT.png SIXTEEN.png FULL.png WINDOW.png "
                         "[--crop X,Y,W,H] [--levels N] [--low L]\n");
    return 2;
}

// The picture as 16-bit values, top row first; 8-bit values v count as v x 257.
bool load(const char* path, int bits, std::vector<std::uint16_t>& values, int& width, int& height)
{
    FIBITMAP* image = FreeImage_Load(FreeImage_GetFileType(path, 0), path, 0);
    if (!image)
        return false;
    const bool ok = bits == 16 ? FreeImage_GetImageType(image) == FIT_UINT16
                               : FreeImage_GetImageType(image) == FIT_BITMAP && FreeImage_GetBPP(image) == 8;
    width = int(FreeImage_GetWidth(image));
    height = int(FreeImage_GetHeight(image));
    values.resize(std::size_t(width) * height);
    for (int y = 0; ok && y < height; ++y) {
        const BYTE* line = FreeImage_GetScanLine(image, height - 1 - y);
        for (int x = 0; x < width; ++x)
            values[std::size_t(y) * width + x] =
                bits == 16 ? reinterpret_cast<const std::uint16_t*>(line)[x] : std::uint16_t(line[x] * 257);
    }
    FreeImage_Unload(image);
    return ok;
}

FIBITMAP* greyBitmap(int width, int height)
{
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 8);
    if (!bitmap)
        return nullptr;
    RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    for (int g = 0; g < 256; ++g)
        palette[g].rgbRed = palette[g].rgbGreen = palette[g].rgbBlue = BYTE(g);
    BYTE* bits = FreeImage_GetBits(bitmap);
    std::memset(bits, 255, std::size_t(FreeImage_GetPitch(bitmap)) * height);  // white gaps
    return bitmap;
}

void put(FIBITMAP* bitmap, int x, int y, BYTE v)
{
    FreeImage_GetScanLine(bitmap, int(FreeImage_GetHeight(bitmap)) - 1 - y)[x] = v;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        return usage();
    int cx = 350, cy = 650, cw = 300, ch = 300, levels = 2048, start = -1;
    for (int i = 5; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--crop" && i + 1 < argc && std::sscanf(argv[++i], "%d,%d,%d,%d", &cx, &cy, &cw, &ch) == 4)
            continue;
        if (a == "--levels" && i + 1 < argc && (levels = std::atoi(argv[++i])) > 0)
            continue;
        if (a == "--low" && i + 1 < argc && (start = std::atoi(argv[++i])) >= 0)
            continue;
        return usage();
    }
    FreeImage_Initialise();
    std::vector<std::uint16_t> eight, sixteen;
    int w8 = 0, h8 = 0, w16 = 0, h16 = 0;
    if (!load(argv[1], 8, eight, w8, h8) || !load(argv[2], 16, sixteen, w16, h16) || w8 != w16 || h8 != h16 ||
        cx < 0 || cy < 0 || cw < 1 || ch < 1 || cx + cw > w8 || cy + ch > h8) {
        std::fprintf(stderr, "depth-comparison: need an 8-bit and a 16-bit grey image of one size, and a crop inside\n");
        return 1;
    }
    const int width = w8, height = h8, gap = 12;
    const std::vector<std::uint16_t>* images[] = {&eight, &sixteen};

    // Both whole, shrunk three times by taking every third pixel.
    const int sw = width / 3, sh = height / 3;
    FIBITMAP* full = greyBitmap(2 * sw + gap, sh);
    for (int k = 0; k < 2; ++k)
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x)
                put(full, k * (sw + gap) + x, y, BYTE((*images[k])[std::size_t(3 * y) * width + 3 * x] >> 8));

    // The crop through one narrow window around the 16-bit crop's median, enlarged twice.
    std::vector<std::uint16_t> crop;
    for (int y = cy; y < cy + ch; ++y)
        crop.insert(crop.end(), sixteen.begin() + std::ptrdiff_t(y) * width + cx,
                    sixteen.begin() + std::ptrdiff_t(y) * width + cx + cw);
    std::nth_element(crop.begin(), crop.begin() + std::ptrdiff_t(crop.size() / 2), crop.end());
    const double low = start >= 0 ? start : double(crop[crop.size() / 2]) - levels / 2.0;
    FIBITMAP* window = greyBitmap(4 * cw + gap, 2 * ch);
    for (int k = 0; k < 2; ++k)
        for (int y = 0; y < 2 * ch; ++y)
            for (int x = 0; x < 2 * cw; ++x) {
                const double v = (*images[k])[std::size_t(cy + y / 2) * width + cx + x / 2];
                const double g = std::clamp((v - low) * 255.0 / levels, 0.0, 255.0);
                put(window, k * (2 * cw + gap) + x, y, BYTE(g));
            }
    const bool saved = FreeImage_Save(FIF_PNG, full, argv[3], 0) && FreeImage_Save(FIF_PNG, window, argv[4], 0);
    FreeImage_Unload(full);
    FreeImage_Unload(window);
    FreeImage_DeInitialise();
    if (!saved) {
        std::fprintf(stderr, "depth-comparison: cannot write %s or %s\n", argv[3], argv[4]);
        return 1;
    }
    return 0;
}
