// libFuzzer target for the INI helpers: the input's first line names the section, its second
// the key, the rest is the file. Each run reads the key with every reader, writes it, and
// reads it back; nothing may read or write out of bounds.

#include "mirelo/ini.h"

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
                ("mirelo_fuzz_ini_" + std::to_string(rd()) + ".ini")).string();
    }();
    return path;
}

std::string takeLine(const std::uint8_t*& p, const std::uint8_t* end)
{
    std::string s;
    while (p < end && *p != '\n' && s.size() < 64)
        s.push_back(static_cast<char>(*p++));
    if (p < end && *p == '\n')
        ++p;
    return s;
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
    const std::uint8_t* p = data;
    const std::uint8_t* end = data + size;
    const std::string section = takeLine(p, end);
    const std::string key = takeLine(p, end);

    const std::string& path = scratchFile();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(p, 1, static_cast<std::size_t>(end - p), f);
    std::fclose(f);

    const char* s = section.c_str();
    const char* k = key.c_str();
    volatile int i = ReadInt_INI(s, k, path.c_str(), 7);
    volatile float x = ReadFloat_INI(s, k, path.c_str(), 1.0f);
    volatile double d = ReadDouble_INI(s, k, path.c_str(), 2.0);
    (void)i;
    (void)x;
    (void)d;

    char buf[17];
    std::memset(buf, 'x', sizeof buf);
    const int found = ReadString_INI(s, k, buf, 16, path.c_str(), "default-longer-than-buffer");
    if (found != -1 && std::memchr(buf, '\0', 16) == nullptr)
        __builtin_trap();  // a reader must always terminate within the size
    if (buf[16] != 'x')
        __builtin_trap();  // and never write past it

    if (WriteString_INI(s, k, "v;=1", path.c_str()) == 1) {
        ReadString_INI(s, k, buf, 16, path.c_str(), nullptr);
        WriteNULL_INI(s, "other", path.c_str());
        WriteFloat_INI(s, k, 0.5f, path.c_str());
        ReadFloat_INI(s, k, path.c_str(), 0.0f);
    }
    std::remove(path.c_str());  // leave no file behind when the run ends
    return 0;
}
