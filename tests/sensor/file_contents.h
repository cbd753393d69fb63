#pragma once

// Small helpers for the files the tests of Mirelo write and read.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `text` as a text-mode stream puts it on disk here, as the INI writer writes its files: each
// "\n" becomes the platform's line end (CRLF on Windows, LF elsewhere).
inline std::string asWrittenText(const std::string& text)
{
    static const std::string lineEnd = [] {
        const auto probe = std::filesystem::temp_directory_path() / ("line-end-" + std::to_string(std::random_device{}()));
        std::ofstream(probe) << '\n';
        std::string bytes = readFile(probe.string());
        std::error_code ec;
        std::filesystem::remove(probe, ec);
        return bytes;
    }();
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += lineEnd;
        else
            out += c;
    }
    return out;
}

inline bool fileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}
