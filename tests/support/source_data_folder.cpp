/*
 * Writes the settings file and, if a work directory is given, the file naming it into a temporary
 * folder, then points KESTRIX_DATA_ROOT at that folder.
 */
#include "tests/support/source_data_folder.h"

#include "platform/platform.h"

#include <fstream>

namespace testsupport {

SourceDataFolder::SourceDataFolder(bool showUI, const std::string& workDirectory) : folder_("data")
{
    std::filesystem::create_directories(sourceFiles());
    std::ofstream(sourceFiles() / "datasource.ini") << "[Progress]\nShowUI=" << (showUI ? 1 : 0) << "\n";
    if (!workDirectory.empty())
        std::ofstream(sourceFiles() / "workdir_path.txt") << workDirectory << "\n";
    platform::setEnvironment("KESTRIX_DATA_ROOT", folder_.str());
}

} // namespace testsupport
