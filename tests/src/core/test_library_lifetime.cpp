// The Linux DSM loads every source, asks its identity and unloads it again, several times per
// application: loading and unloading the library must be quick and leave nothing behind.

#include "platform/platform.h"
#include "tests/support/paths.h"
#include "twain/twain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(LibraryLifetime, IdentityAcrossRepeatedLoads)
{
    const std::string path = platform::environment("KESTRIX_OUT_DIR") + "/" + testsupport::kDataSourceFile;
    for (int round = 0; round < 5; ++round) {
        platform::LibraryHandle library = platform::loadLibrary(path);
        ASSERT_NE(library, nullptr) << platform::lastLibraryError();
        auto entry = reinterpret_cast<DSENTRYPROC>(platform::librarySymbol(library, "DS_Entry"));
        ASSERT_NE(entry, nullptr);
        TW_IDENTITY app{};
        app.Id = 100 + round;
        TW_IDENTITY answer{};
        answer.Id = 500 + round;
        ASSERT_EQ(entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_GET, &answer), TWRC_SUCCESS);
        EXPECT_EQ(+answer.Id, 500u + round);
        EXPECT_STREQ(answer.ProductName, "Tavrendel Kestrix Sensor");
        platform::freeLibrary(library);
    }
}

} // namespace
