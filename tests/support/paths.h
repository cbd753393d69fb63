#pragma once

// Where the tests find what the build made, and where they keep what they write.

#include <filesystem>
#include <string>

namespace testsupport {

// The folder with the built libraries and programs: KESTRIX_OUT_DIR as the test runner sets it,
// else the build's own output folder.
std::string outDir();

// The data source's file name in that folder: TWAINDS_Kestrix64.ds in the 64-bit Windows build.
#if defined(_WIN64)
inline constexpr const char* kDataSourceFile = "TWAINDS_Kestrix64.ds";
inline constexpr const char* kBuildText = "1.0.6.12 release 64bit";
#else
inline constexpr const char* kDataSourceFile = "TWAINDS_Kestrix32.ds";
inline constexpr const char* kBuildText = "1.0.6.12 release 32bit";
#endif

// A fresh folder below the system's temporary folder, removed with everything in it when the
// object goes. `tag` becomes part of its name, so that a folder left by a crash says whose it was.
class TempFolder {
public:
    explicit TempFolder(const std::string& tag = "test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // The path of `relative` inside the folder (nothing is created).
    std::string operator/(const std::string& relative) const { return (path_ / relative).string(); }

private:
    std::filesystem::path path_;
};

} // namespace testsupport
