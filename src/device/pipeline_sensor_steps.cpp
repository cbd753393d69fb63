// The pipeline's steps on ImageAccessor images: each checks the image, prepares the output and
// runs the function of the sensor library that does the work, whose result it returns.

#include "device/image_pipeline.h"

#include "mirelo/clahe.h"
#include "mirelo/denoise.h"
#include "mirelo/geometry.h"
#include "mirelo/params.h"
#include "mirelo/regions.h"
#include "mirelo/tone.h"

#include <algorithm>
#include <cstdint>
#include <new>

// Steps that validate an image, make the output match its size and type, and hand both to the
// sensor library. Most steps call preparePipelineOutput, which copies the input when the output
// does not match; the log and stretch steps use prepareFreshOutput, which allocates without
// copying. Passing one image as both input and output works in place. Callers compare the result
// with 1 for success, while rotateImage returns nothing and shows its outcome in the image's size.
bool preparePipelineOutput(const ImageAccessor& in, ImageAccessor& out)
{
    if (&in == &out)
        return true;
    // A matching output keeps its old pixels here; only a mismatch brings the input's pixels
    // across.
    if (out.empty() || out.width != in.width || out.height != in.height || out.type != in.type)
        return out.copyFrom(in) == 1;
    return true;
}

// A newly allocated buffer is left uninitialised, so this suits only steps that write every output
// pixel. The caller must have checked the type and that the input is not empty.
bool prepareFreshOutput(const ImageAccessor& in, ImageAccessor& out)
{
    if (&in == &out)
        return true;
    if (!out.empty() && out.width == in.width && out.height == in.height && out.type == in.type)
        return true;
    const int bytes = accessorPixelBytes(in.type);
    // Widening each factor to size_t keeps the product from overflowing int. Nothing in the output
    // has changed yet, so a failed allocation leaves it as it was.
    auto* fresh = new (std::nothrow) std::uint8_t[std::size_t(in.width) * std::size_t(in.height) * std::size_t(bytes)];
    if (!fresh)
        return false;
    out.replacePixels(fresh);
    out.type = in.type;
    out.width = in.width;
    out.height = in.height;
    // Rows are packed without padding: 1000 pixels of a 2-byte type give a stride of 2000.
    out.stride = in.width * bytes;
    return true;
}

// Fills both top corners in place with squares of side n, which must not exceed the width. An
// empty image counts as success.
int fillTopCorners(ImageAccessor& image, int n)
{
    if (image.empty())
        return 1;
    const int left = Copy_RightDown_To_LeftUp(image.pixels, image.pixels, image.width, image.height, image.type, 0, 0, n);
    const int right = Copy_LeftDown_To_RightUp(image.pixels, image.pixels, image.width, image.height, image.type,
                                               image.width - n, 0, n);
    // Both fills run in either case; the left one's failure code takes precedence over the right
    // one's.
    return left != 1 ? left : right;
}

int logTransform(const ImageAccessor& in, ImageAccessor& out, bool negate)
{
    if (in.empty())
        return -1;
    if (in.type != 6)
        return -2;
    // Image_Log writes every pixel of its output.
    if (!prepareFreshOutput(in, out))
        return kPipelineNoMemory;
    // Any library result other than 1 is folded into -1, the same code as for an empty input.
    return Image_Log(in.as<float>(), out.as<float>(), in.width, in.height, negate ? 1 : 0) == 1 ? 1 : -1;
}

int normalizeRange(const ImageAccessor& in, ImageAccessor& out, std::optional<double> low,
                   std::optional<double> high)
{
    if (in.empty())
        return -1;
    if (in.type != 3 && in.type != 4 && in.type != 6)
        return -3;
    // The default upper bound is 255 for type 3 and 65535 for types 4 and 6, so float images also
    // default to the 16-bit range.
    const double top = in.type == 3 ? 255.0 : 65535.0;
    if (!preparePipelineOutput(in, out))
        return kPipelineNoMemory;
    return Normalize_Range(in.pixels, out.pixels, in.width, in.height, in.type, low.value_or(0.0),
                           high.value_or(top));
}

// Quarter turns go into a buffer of their own, which then replaces the image's. The half turn
// is done in place.
void rotateImage(ImageAccessor& image, int kind)
{
    if (image.empty() || kind < 1 || kind > 3 || accessorPixelBytes(image.type) == 0)
        return;
    if (kind == 2) {
        Rotate_Image(image.pixels, image.pixels, image.width, image.height, image.type, kind);
        return;
    }
    const std::size_t bytes = std::size_t(image.width) * std::size_t(image.height) * std::size_t(accessorPixelBytes(image.type));
    auto* fresh = new (std::nothrow) std::uint8_t[bytes];
    if (!fresh)
        return; // the image stays as it was: its size tells the caller
    // The library gets the size from before the turn. On failure the new buffer is still owned
    // here and must be freed; on success replacePixels takes it over.
    if (Rotate_Image(image.pixels, fresh, image.width, image.height, image.type, kind) != 1) {
        delete[] fresh;
        return;
    }
    image.replacePixels(fresh);
    std::swap(image.width, image.height);
    // The stride must follow the swap: a 1000 by 800 image with 2-byte pixels becomes 800 by 1000
    // with a stride of 1600.
    image.stride = image.width * accessorPixelBytes(image.type);
}

int windowStretch(const ImageAccessor& in, ImageAccessor& out, const StretchParams& p)
{
    if (in.empty())
        return -1;
    if (in.type != 3 && in.type != 4)
        return -3;
    // Window_Stretch writes every pixel of its output on images of these types.
    if (!prepareFreshOutput(in, out))
        return kPipelineNoMemory;
    return Window_Stretch(in.pixels, out.pixels, in.width, in.height, in.type, p.steps, p.inLow, p.inHigh,
                          p.outLow, p.outHigh);
}

// An empty image or an unsupported type returns 1 and leaves the output untouched, so a result of
// 1 alone does not prove that the output was written. The betweenBins choice affects type 4 only.
int claheStep(const ImageAccessor& in, ImageAccessor& out, const struClaheParam& record, bool betweenBins)
{
    if (in.empty())
        return 1;
    claheParam param;
    param.widthBlockNum = record.widthBlockNum;
    param.heightBlockNum = record.heightBlockNum;
    param.histBin = record.histBin;
    param.peak = record.peak;
    switch (in.type) {
    case 3:
        if (!preparePipelineOutput(in, out))
            return kPipelineNoMemory;
        return clahe_8U(in.as<unsigned char>(), out.as<unsigned char>(), in.width, in.height, &param, "");
    case 4:
        if (!preparePipelineOutput(in, out))
            return kPipelineNoMemory;
        return (betweenBins ? clahe_16U_BetweenBins : clahe_16U)(in.as<unsigned short>(), out.as<unsigned short>(),
                                                                 in.width, in.height, &param, "");
    case 6:
        if (!preparePipelineOutput(in, out))
            return kPipelineNoMemory;
        return clahe_32F(in.as<float>(), out.as<float>(), in.width, in.height, &param, "");
    default:
        return 1;
    }
}

int aceGammaStep(const ImageAccessor& in, ImageAccessor& out, const struAceGammaParam& record)
{
    if (in.empty() || in.type < 3 || in.type > 6)
        return 1;
    if (!preparePipelineOutput(in, out))
        return kPipelineNoMemory;
    // The library receives a pointer to a local copy, so the caller's const record cannot be
    // altered.
    struAceGammaParam param = record;
    return Ace_Gamma(in.pixels, out.pixels, in.width, in.height, in.type, &param, "");
}

// The exact median of the sensor library, which uses the same mirror border (row −1 is row 1)
// and selects without sorting each window.
int medianFilter(const ImageAccessor& in, ImageAccessor& out, int radius)
{
    if (in.empty())
        return -1;
    if (in.type < 3 || in.type > 6)
        return 1;
    if (!preparePipelineOutput(in, out))
        return kPipelineNoMemory;
    // A negative radius is raised to 0, so -3 is passed on as 0.
    return Median_Blur(in.pixels, out.pixels, in.width, in.height, std::max(radius, 0), in.type);
}

int maskByLine(const ImageAccessor& in, ImageAccessor& out, float x1, float y1, float x2, float y2,
               bool side, std::uint16_t fill)
{
    // Only type 4 is masked; anything else returns 1 with the output unchanged.
    if (in.empty() || in.type != 4)
        return 1;
    if (!preparePipelineOutput(in, out))
        return kPipelineNoMemory;
    return MakeMaskByLine(in.as<unsigned short>(), out.as<unsigned short>(), in.width, in.height, x1, y1,
                          x2, y2, side, fill);
}

// The caller provides room for width times height floats. A quarter turn swaps the sides, so the
// result is b.height wide and b.width high.
int rotateClockwiseToFloat(const ImageAccessor& b, float* out)
{
    if (b.empty() || b.type != 4)
        return -1;
    return Rotate_Image_16U_To_32F(b.as<std::uint16_t>(), out, b.width, b.height, 1);
}
