// Img_Post_Process_Chain: the steps of a chain file applied in order to a 16-bit image.

#include "platform/platform.h"
#include "mirelo/chain.h"
#include "mirelo/clahe.h"
#include "mirelo/denoise.h"
#include "mirelo/filters.h"
#include "mirelo/image_types.h"
#include "mirelo/params.h"
#include "mirelo/tone.h"

#include "detector/console.h"
#include "imgproc/base/image_util.h"
#include "imgproc/chain/chain_file.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace mirelo {
namespace {

enum class ParamKind { Int, Float };

struct ParamValue {
    int i = 0;
    float f = 0.0f;
};

// Converts parameter lines 1..n of a block; false (with a line on standard output) when one of
// them is empty or no number.
bool readParams(const std::vector<std::string>& block, const std::string& name,
                const std::vector<ParamKind>& kinds, std::vector<ParamValue>& values)
{
    values.assign(kinds.size(), ParamValue());
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const std::string text = chainValueText(block[k + 1]);
        const bool ok = kinds[k] == ParamKind::Int ? chainParseInt(text, values[k].i)
                                                   : chainParseFloat(text, values[k].f);
        if (!ok) {
            mirelo::say("Bad Param %d of %s, step skipped\n", static_cast<int>(k + 1), name.c_str());
            return false;
        }
    }
    return true;
}

// The 8-bit round trip of the "FastNLM" step: v / 257 + 0.5 truncated, and back b * 257.
void fastNlmStep(unsigned short* image, int w, int h, const struFastNLMParam& p)
{
    const std::size_t count = pixelCount(w, h);
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(static_cast<float>(image[i]) / 257.0f + 0.5f);
    FastNLM(bytes.data(), bytes.data(), w, h, p.h, p.rd, p.rD);
    for (std::size_t i = 0; i < count; ++i)
        image[i] = static_cast<unsigned short>(bytes[i] * 257);
}

// Applies one block. False when the step name is unknown (the chain stops there). A block with
// the wrong number of lines, or with a value that does not convert, is skipped. The results of
// the steps are not examined.
bool applyBlock(const std::vector<std::string>& block, unsigned short* img, int w, int h)
{
    using K = ParamKind;
    const std::string name = block.empty() ? std::string() : chainStepName(block[0]);
    struct Step {
        const char* name;
        std::vector<ParamKind> kinds;
    };
    static const Step steps[] = {
        {"ACE", {K::Int, K::Float, K::Float, K::Float, K::Int, K::Int}},
        {"CLAHE", {K::Int, K::Int, K::Int, K::Int}},
        {"WLN", {K::Int, K::Int, K::Int, K::Int}},
        {"USM", {K::Int, K::Float, K::Int}},
        {"BC", {K::Int, K::Float}},
        {"Smooth_Med", {K::Int}},
        {"Smooth_Box", {K::Int}},
        {"FastNLM", {K::Int, K::Int, K::Float}},
        {"Inverse", {}},
    };
    const Step* step = nullptr;
    for (const Step& s : steps)
        if (name == s.name) {
            step = &s;
            break;
        }
    if (!step)
        return false;
    if (block.size() != step->kinds.size() + 1)
        return true;
    std::vector<ParamValue> v;
    if (!readParams(block, name, step->kinds, v))
        return true;

    if (name == "ACE") {
        struAceGammaParam p;
        p.param1 = v[0].i;
        p.param2 = v[1].f;
        p.param3 = v[2].f;
        p.param4 = v[3].f;
        p.param5 = v[4].i;
        p.param6 = v[5].i;
        Ace_Gamma(img, img, w, h, MIRELO_16U, &p, "");
    } else if (name == "CLAHE") {
        // Line 3 is the number of tile rows, line 4 the number of tile columns.
        claheParam p;
        p.peak = v[0].i;
        p.histBin = v[1].i;
        p.heightBlockNum = v[2].i;
        p.widthBlockNum = v[3].i;
        clahe_16U(img, img, w, h, &p, "");
    } else if (name == "WLN") {
        struWLNParam p;
        p.wl = v[0].i;
        p.wr = v[1].i;
        p.specifymin = v[2].i;
        p.specifymax = v[3].i;
        WLN(img, img, w, h, &p, "");
    } else if (name == "USM") {
        struUSMParam p;
        p.r = v[0].i;
        p.lam = v[1].f;
        p.isNeedNorm = v[2].i;
        USM_EX(img, img, w, h, MIRELO_16U, &p, "");
    } else if (name == "BC") {
        BrigntAndContrast(img, img, w, h, MIRELO_16U, static_cast<float>(v[0].i), v[1].f);
    } else if (name == "Smooth_Med") {
        Median_Blur(img, img, w, h, v[0].i, MIRELO_16U);
    } else if (name == "Smooth_Box") {
        Box_Filter(img, img, w, h, MIRELO_16U, v[0].i);
    } else if (name == "FastNLM") {
        struFastNLMParam p;
        p.rd = v[0].i;
        p.rD = v[1].i;
        p.h = v[2].f;
        fastNlmStep(img, w, h, p);
    } else {
        Inverse(img, img, w, h, MIRELO_16U);
    }
    return true;
}

} // namespace
} // namespace mirelo

// Every step runs on the destination in place with pixel type 16U. A closing line with nothing
// before it makes a block without header, whose (empty) name stops the chain like any unknown
// name. Source and destination must hold width x height values; they are not checked.
// Results: 0 blocks read and applied (also when an unknown name stopped the chain); -1 the file
// cannot be opened ("NO Post Process Chain File"); -2 no complete block ("Do Not Find Param").
MIRELO_FUNC int Img_Post_Process_Chain(const unsigned short* source, unsigned short* destination,
                                       int width, int height, const char* chainFile,
                                       std::string* chainText)
{
    if (chainText)
        chainText->clear();
    std::ifstream in;
    // Only a regular file: opening a FIFO would wait for a writer.
    if (chainFile && platform::isRegularFile(chainFile))
        in.open(chainFile);
    if (!chainFile || !in.is_open()) {
        mirelo::say("NO Post Process Chain File\n");
        return MIRELO_CHAIN_NO_FILE;
    }
    mirelo::ChainFile file = mirelo::readChainFile(in);
    in.close();
    if (chainText)
        *chainText = std::move(file.text);
    if (file.blocks.empty()) {
        mirelo::say("Do Not Find Param\n");
        return MIRELO_CHAIN_NO_BLOCK;
    }
    const std::size_t count = mirelo::pixelCount(width, height);
    if (source != destination)
        std::copy(source, source + count, destination);
    for (const auto& block : file.blocks)
        if (!mirelo::applyBlock(block, destination, width, height))
            break;
    return MIRELO_CHAIN_APPLIED;
}
