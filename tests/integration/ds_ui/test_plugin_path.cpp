// Installed in a Windows-style TWAIN folder ("twain_32" / "twain_64", any letter case), the
// source adds its folder to Qt's library paths when it creates the application; elsewhere not.

#include "platform/platform.h"
#include "tests/support/paths.h"

#include "twain/twain.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>


namespace {

namespace fs = std::filesystem;

TW_UINT16 TW_CALLINGSTYLE silentDsm(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF)
{
    return TWRC_SUCCESS;
}

// Copies the source and the libraries it needs beside it into `folder`, loads it from there,
// enables it (the source creates its QApplication) and returns Qt's library paths.
QStringList libraryPathsWhenInstalledIn(const fs::path& folder)
{
    const fs::path out = platform::environment("KESTRIX_OUT_DIR", ".");
    fs::create_directories(folder);
    for (const std::string& file : {std::string(testsupport::kDataSourceFile), platform::libraryFileName("Mirelo"),
                                    platform::libraryFileName("FpdSys")})
        fs::copy_file(out / file, folder / file, fs::copy_options::overwrite_existing);
    auto library = platform::loadLibrary((folder / testsupport::kDataSourceFile).string());
    EXPECT_NE(library, nullptr) << platform::lastLibraryError();
    auto entry = reinterpret_cast<DSENTRYPROC>(platform::librarySymbol(library, "DS_Entry"));
    TW_IDENTITY app{};
    app.Id = 3;
    app.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
    TW_ENTRYPOINT points{};
    points.Size = sizeof points;
    points.DSM_Entry = silentDsm;
    entry(&app, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &points);
    TW_IDENTITY source{};
    entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source);
    TW_USERINTERFACE ui{};
    ui.ShowUI = 1;
    EXPECT_EQ(entry(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    const QStringList paths = QCoreApplication::libraryPaths();
    entry(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source);
    platform::freeLibrary(library);  // as the DSM does; a loaded library's file cannot be removed
    return paths;
}

// A folder as Qt keeps it in its library paths.
QString asQtKeepsIt(const fs::path& folder)
{
    return QFileInfo(QString::fromStdString(folder.string())).canonicalFilePath();
}

TEST(PluginPath, AddedForATwainFolderInAnyCase)
{
    if (platform::hasEnvironment("KESTRIX_PLUGIN_PATH_ELSEWHERE"))
        GTEST_SKIP() << "run by ds_ui.test_plugin_path";
    const fs::path root = fs::temp_directory_path() / ("kestrix-plugin-" + std::to_string(std::random_device{}()));
    const fs::path folder = root / "TWAIN_32";
    const QStringList paths = libraryPathsWhenInstalledIn(folder);
    EXPECT_TRUE(paths.contains(asQtKeepsIt(folder))) << paths.join(";").toStdString();
    std::error_code ec;
    fs::remove_all(root, ec);
}

TEST(PluginPath, NotAddedElsewhere)
{
    // (Run in a process of its own: Qt's paths are process-wide.)
    if (!platform::hasEnvironment("KESTRIX_PLUGIN_PATH_ELSEWHERE"))
        GTEST_SKIP() << "run by ds_ui.test_plugin_path_elsewhere";
    const fs::path root = fs::temp_directory_path() / ("kestrix-plugin-" + std::to_string(std::random_device{}()));
    const fs::path folder = root / "twain_drivers";
    const QStringList paths = libraryPathsWhenInstalledIn(folder);
    EXPECT_FALSE(paths.contains(asQtKeepsIt(folder))) << paths.join(";").toStdString();
    std::error_code ec;
    fs::remove_all(root, ec);
}

} // namespace
