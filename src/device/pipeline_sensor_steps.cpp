// The pipeline steps that run functions of the sensor library: corner fill, CLAHE, the
// enhancement with gamma and the line masks.

#include "device/image_pipeline.h"

#include "mirelo/clahe.h"
#include "mirelo/params.h"
#include "mirelo/regions.h"
#include "mirelo/tone.h"

int fillTopCorners(ImageAccessor& image, int n)
{
    if (image.empty())
        return 1;
    Copy_RightDown_To_LeftUp(image.pixels, image.pixels, image.width, image.height, image.type, 0, 0, n);
    Copy_LeftDown_To_RightUp(image.pixels, image.pixels, image.width, image.height, image.type,
                             image.width - n, 0, n);
    return 1;
}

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
    struAceGammaParam param = record;
    return Ace_Gamma(in.pixels, out.pixels, in.width, in.height, in.type, &param, "");
}

int maskByLine(const ImageAccessor& in, ImageAccessor& out, float x1, float y1, float x2, float y2,
               bool side, std::uint16_t fill)
{
    if (in.empty() || in.type != 4)
        return 1;
    if (!preparePipelineOutput(in, out))
            return kPipelineNoMemory;
    return MakeMaskByLine(in.as<unsigned short>(), out.as<unsigned short>(), in.width, in.height, x1, y1,
                          x2, y2, side, fill);
}
