#pragma once

// The data source's per-machine folder for one test (KESTRIX_DATA_ROOT): its "datasource.ini"
// says whether the window shows ("Show UI?" off: an enable acquires by itself, as for an
// operator who switched the window off), and a virtual sensor may be registered as its only
// work directory. The bridge reads the file when a connection is created and writes the setting
// back when it ends, so every connection wants a fresh folder: make it before the connection's
// first triplet. KESTRIX_DATA_ROOT points at it from then on; it is removed with the object.

#include "tests/support/paths.h"

#include <filesystem>
#include <string>

namespace testsupport {

class SourceDataFolder {
public:
    explicit SourceDataFolder(bool showUI = false, const std::string& workDirectory = std::string());

    const std::filesystem::path& path() const { return folder_.path(); }
    // Where the source keeps its files: <root>/Kestrix/TwainDS.
    std::filesystem::path sourceFiles() const { return folder_.path() / "Kestrix" / "TwainDS"; }

private:
    TempFolder folder_;
};

} // namespace testsupport
