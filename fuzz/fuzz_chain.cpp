// Fuzz target of the chain-file reader: the reader itself on the raw bytes, then the whole
// Img_Post_Process_Chain on a small image through a file, with its parameters and steps as the
// input gives them. The joined chain text must equal what the reader saw.

#include "mirelo/chain.h"
#include "platform/platform.h"
#include "sensor/imgproc/chain/chain_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// One thread: the images are tiny, and thread start-up would dominate every run.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    platform::setEnvironment("OMP_NUM_THREADS", "1");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::istringstream in(bytes);
    const mirelo::ChainFile file = mirelo::readChainFile(in);
    for (const auto& block : file.blocks) {
        if (!block.empty())
            (void)mirelo::chainStepName(block[0]);
        for (std::size_t k = 1; k < block.size(); ++k) {
            const std::string value = mirelo::chainValueText(block[k]);
            int i = 0;
            float f = 0;
            (void)mirelo::chainParseInt(value, i);
            (void)mirelo::chainParseFloat(value, f);
        }
    }

    static const std::string path = "/tmp/fuzz_chain_" + std::to_string(platform::processId()) + ".txt";
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
    } else {
        return 0;
    }
    const int w = 9, h = 7;
    std::vector<unsigned short> src(w * h), dst(w * h);
    for (int i = 0; i < w * h; ++i)
        src[i] = static_cast<unsigned short>(i * 1031 % 65536);
    std::string text;
    const int result = Img_Post_Process_Chain(src.data(), dst.data(), w, h, path.c_str(), &text);
    if (text != file.text || (result == -2) != file.blocks.empty())
        __builtin_trap();
    return 0;
}
