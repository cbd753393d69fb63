// libFuzzer target for imgmat's raw-file reader: the first 18 bytes choose the sizes, offset
// and element type (the way a file header would), the rest is the file. Sizes from the input
// may be absurd: the reader must refuse them with 0, never throw or overrun. Sizes that can be
// held but would need more memory than a fuzz run has are left out.

#include "mirelo/imgmat.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

namespace {

const std::string& scratchFile()
{
    static const std::string path = [] {
        // A memory file system where there is one: the run rewrites this file every time.
        std::error_code ec;
        const std::filesystem::path shm("/dev/shm");
        const std::filesystem::path dir =
            std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path();
        std::random_device rd;
        return (dir /
                ("mirelo_fuzz_raw_" + std::to_string(rd()) + ".raw")).string();
    }();
    return path;
}

std::uint64_t take(const std::uint8_t*& p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<std::uint64_t>(*p++) << (8 * i);
    return v;
}

bool affordable(std::uint64_t cols, std::uint64_t rows)
{
    // Below 2^16 values a run stays fast (256 KiB); at 2^30 and beyond the reader must refuse.
    if (cols == 0 || rows == 0)
        return true;
    const unsigned __int128 n = static_cast<unsigned __int128>(cols) * rows;
    return n < (1u << 16) || n >= (static_cast<unsigned __int128>(1) << 30);
}

} // namespace

// The reader's diagnostics go to standard output; a fuzz run does not need thousands of them.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 18)
        return 0;
    const std::uint8_t* p = data;
    const int type = static_cast<int>(static_cast<std::int8_t>(take(p, 1)));
    const int sizeBytes = 1 + static_cast<int>(take(p, 1) % 8);
    std::uint64_t cols = take(p, 8) >> (64 - 8 * sizeBytes);
    std::uint64_t rows = take(p, 4);
    const std::uint64_t offset = take(p, 4) % 4096;
    if (!affordable(cols, rows))
        return 0;

    const std::string& path = scratchFile();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(p, 1, size - 18, f);
    std::fclose(f);

    imgmat image(4, 4, 1);
    image = 1.0f;
    const int read = image.readRawFile(path.c_str(), cols, rows, offset, type);
    if (read == 1) {
        if (image.cols != cols || image.rows != rows)
            __builtin_trap();
        if (type == 1 && cols * rows > 0 && offset == 0 && size > 18 && image.data[0] != data[18])
            __builtin_trap();
        // Exercise the members that walk the buffer.
        imgmat copy(image);
        copy * 2.0f;
        copy + image;
        copy.doMul(image);
        // Read again with the same sizes: the buffer is reused.
        image.readRawFile(path.c_str(), cols, rows, offset / 2, (type + 1) % 11);
    } else if (image.cols != 4 || image.rows != 4 || image.data[15] != 1.0f) {
        __builtin_trap();  // a refused read leaves the image as it was
    }
    std::remove(path.c_str());  // leave no file behind when the run ends
    return 0;
}
