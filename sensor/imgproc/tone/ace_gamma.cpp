// Ace_Gamma: the adaptive contrast enhancement of the image pipeline, followed by gamma and,
// when asked, histogram equalisation. Every step works in place on the output, and the
// enhancement itself copes with input and output being one buffer, so no extra copy is made.

#include "mirelo/tone.h"

#include "mirelo/image_types.h"

#include "imgproc/base/arg_check.h"

MIRELO_FUNC int Ace_Gamma(const void* input, void* output, int width, int height, int type,
                          struAceGammaParam* param, const char* path)
{
    if (const int rc = mirelo::checkImages(input, output).record(param).result(); rc != MIRELO_OK)
        return rc;
    if (path && *path)
        *param = struAceGammaParam(path, 0);

    if (param->param5 != 0)
        AdaptiveContrastEnhancement(input, output, width, height, type, param->param1,
                                    param->param2, param->param3);
    else
        AdaptiveContrastEnhancementQuick(input, output, width, height, type, param->param1,
                                         param->param2, param->param3);
    if (param->param4 != 1.0f)
        GammaCorrect(output, output, width, height, param->param4, type);
    if (param->param6 == 1 && (type == MIRELO_8U || type == MIRELO_16U) && width > 0 && height > 0 &&
        static_cast<long long>(width) * height <= 0x7fffffffLL)
        EquHist(output, output, width * height, type);
    return MIRELO_OK;
}
