// imgmat raw files: reading the ten element types, writing raw floats.

#include "mirelo/imgmat.h"

#include "detector/console.h"
#include "platform/platform.h"
#include "image/imgmat_alloc.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <limits>

namespace {

int elementBytes(int type)
{
    switch (type) {
    case 0: case 1: return 1;
    case 2: case 3: return 2;
    case 4: case 5: case 8: return 4;
    default: return 8;   // 6, 7, 9 and every unknown type
    }
}

// Little-endian unsigned integer of `bytes` bytes.
std::uint64_t littleEndian(const unsigned char* p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

float fromDouble(double d)
{
    constexpr double kMax = std::numeric_limits<float>::max();
    if (d > kMax)
        return std::numeric_limits<float>::infinity();
    if (d < -kMax)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

float convert(const unsigned char* p, int type)
{
    switch (type) {
    case 0: return static_cast<float>(static_cast<std::int8_t>(p[0]));
    case 1: return static_cast<float>(p[0]);
    case 2: return static_cast<float>(static_cast<std::int16_t>(littleEndian(p, 2)));
    case 3: return static_cast<float>(static_cast<std::uint16_t>(littleEndian(p, 2)));
    case 4: return static_cast<float>(static_cast<std::int32_t>(littleEndian(p, 4)));
    case 5: return static_cast<float>(static_cast<std::uint32_t>(littleEndian(p, 4)));
    case 6: return static_cast<float>(static_cast<double>(static_cast<std::int64_t>(littleEndian(p, 8))));
    case 7: return static_cast<float>(static_cast<double>(littleEndian(p, 8)));
    case 8: {
        const std::uint32_t bits = static_cast<std::uint32_t>(littleEndian(p, 4));
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    case 9: {
        const std::uint64_t bits = littleEndian(p, 8);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return fromDouble(d);
    }
    default:
        return 0.0f;  // an unknown type has no conversion; its values read as 0
    }
}

// Skips `offset` bytes by reading them (portable for any offset; stops at the end of the
// file). True when the file still has bytes after them.
bool skipBytes(std::FILE* f, std::uint64_t offset)
{
    unsigned char scratch[65536];
    while (offset > 0) {
        const std::size_t want = offset < sizeof scratch ? static_cast<std::size_t>(offset)
                                                         : sizeof scratch;
        const std::size_t got = std::fread(scratch, 1, want, f);
        if (got < want)
            return false;
        offset -= got;
    }
    return true;
}

} // namespace

int imgmat::readRawFile(const char* path, std::uint64_t c, std::uint64_t r, std::uint64_t offset,
                        int type)
{
    std::FILE* f = path != nullptr ? platform::openRegularFile(path) : nullptr;
    if (f == nullptr) {
        mirelo::say("fail to open file\n");
        return 0;
    }

    // The size comes from the caller, often from a file's own header: refuse what no image
    // may hold instead of letting the product wrap round or the allocation throw.
    const std::size_t n = mirelo::imageValueCount(c, r, 1);
    float* target = nullptr;
    bool fresh = false;
    if (n != mirelo::kTooManyValues) {
        if (c == cols && r == rows && data != nullptr && capacity_ >= n) {
            target = data;
        } else {
            target = mirelo::allocateValues(n);
            fresh = true;
        }
    }
    if (target == nullptr) {
        mirelo::say("fail to read file: %llu x %llu values cannot be held\n",
                static_cast<unsigned long long>(c), static_cast<unsigned long long>(r));
        std::fclose(f);
        return 0;
    }

    const int bytes = elementBytes(type);
    std::size_t done = 0;
    if (skipBytes(f, offset)) {
        unsigned char chunk[65536];
        const std::size_t perChunk = sizeof chunk / bytes;
        while (done < n) {
            const std::size_t want = n - done < perChunk ? n - done : perChunk;
            const std::size_t got = std::fread(chunk, 1, want * bytes, f);
            const std::size_t whole = got / bytes;
            for (std::size_t i = 0; i < whole; ++i)
                target[done + i] = convert(chunk + i * bytes, type);
            done += whole;
            if (got < want * bytes) {
                // A last, partial element: its missing bytes count as 0.
                const std::size_t tail = got % bytes;
                if (tail > 0) {
                    std::memset(chunk + whole * bytes + tail, 0, bytes - tail);
                    target[done++] = convert(chunk + whole * bytes, type);
                }
                break;
            }
        }
    }
    for (std::size_t i = done; i < n; ++i)
        target[i] = 0.0f;
    std::fclose(f);

    if (fresh)
        adopt(target, n);
    cols = c;
    rows = r;
    return 1;
}

int imgmat::writeRawFile(const char* path, const float* values, std::uint64_t count)
{
    // Written beside the file and renamed over it when complete: never through a link at its
    // name (a work directory may be shared), never half a file under the name.
    std::unique_ptr<platform::ReplacingFile> file;
    if (path != nullptr)
        file = std::make_unique<platform::ReplacingFile>(path);
    if (!file || !file->stream()) {
        mirelo::say("fail to open file\n");
        return 0;
    }
    bool ok = true;
    if (values != nullptr) {
        // In pieces, so that no byte count overflows on a 32-bit build.
        constexpr std::uint64_t kPiece = std::uint64_t(1) << 24;
        for (std::uint64_t at = 0; ok && at < count; at += kPiece) {
            const std::size_t m = static_cast<std::size_t>(count - at < kPiece ? count - at : kPiece);
            ok = file->write(values + at, m * sizeof(float));
        }
    }
    if (!ok || !file->commit()) {
        mirelo::say("fail to write file\n");
        return 0;
    }
    return 1;
}
