#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

TEST(GlobalMemory, ZeroFilledAndLockReturnsTheBlock)
{
    void* h = platform::globalAlloc(64);
    ASSERT_NE(h, nullptr);
    auto* p = static_cast<unsigned char*>(platform::globalLock(h));
    EXPECT_EQ(p, h);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(p[i], 0);
    platform::globalUnlock(h);
    platform::globalFree(h);
}

TEST(Environment, WindowsBufferSemantics)
{
    platform::setEnvironment("KESTRIX_TEST_VAR", "hello");
    char small[3];
    EXPECT_EQ(platform::getEnvironmentVariable("KESTRIX_TEST_VAR", small, sizeof small), 6u);
    char big[16];
    EXPECT_EQ(platform::getEnvironmentVariable("KESTRIX_TEST_VAR", big, sizeof big), 5u);
    EXPECT_STREQ(big, "hello");
    platform::unsetEnvironment("KESTRIX_TEST_VAR");
    EXPECT_EQ(platform::getEnvironmentVariable("KESTRIX_TEST_VAR", big, sizeof big), 0u);
    EXPECT_EQ(platform::environment("KESTRIX_TEST_VAR", "none"), "none");
}

TEST(Folders, SettingsOverrideDefaults)
{
    platform::unsetEnvironment("KESTRIX_DSM_DIR");
    const std::string systemFolder = platform::dsmDirectory();  // /usr/local/lib; the Windows folder
    EXPECT_FALSE(systemFolder.empty());
    platform::setEnvironment("KESTRIX_DSM_DIR", "/opt/dsm");
    EXPECT_EQ(platform::dsmDirectory(), "/opt/dsm");
    platform::unsetEnvironment("KESTRIX_DSM_DIR");
    EXPECT_EQ(platform::dsmDirectory(), systemFolder);
    platform::setEnvironment("KESTRIX_DATA_ROOT", "/data/root");
    EXPECT_EQ(platform::commonAppDataFolder(), "/data/root");
    platform::unsetEnvironment("KESTRIX_DATA_ROOT");
}

TEST(Library, MissingLibraryReportsError)
{
    EXPECT_EQ(platform::loadLibrary("/nonexistent/libnothing.so"), nullptr);
    EXPECT_FALSE(platform::lastLibraryError().empty());
    EXPECT_EQ(platform::loadLibrary("KestrixNoSuchLibrary"), nullptr);
}

TEST(Library, ModulePathOfThisExecutable)
{
    const std::string path = platform::modulePath(reinterpret_cast<const void*>(&platform::globalAlloc));
    EXPECT_NE(path.find("platform_test_platform"), std::string::npos) << path;
}

TEST(Event, AutoResetReleasesOneWaitAndTimesOut)
{
    platform::Event ev(false, false);
    EXPECT_FALSE(ev.wait(10));
    ev.set();
    EXPECT_TRUE(ev.wait(0));
    EXPECT_FALSE(ev.wait(0)); // consumed
}

TEST(Event, ManualResetStaysSignalled)
{
    platform::Event ev(true, true);
    EXPECT_TRUE(ev.wait(0));
    EXPECT_TRUE(ev.wait(0));
    ev.reset();
    EXPECT_FALSE(ev.wait(0));
}

TEST(Event, WaitForAnyWakesOnSetFromAnotherThread)
{
    platform::Event a(false, false), b(false, false);
    platform::Event* both[] = {&a, &b};
    std::thread t([&] { platform::sleepMs(20); b.set(); });
    EXPECT_EQ(platform::waitForAny(both, 2, 5000), 1);
    t.join();
    EXPECT_EQ(platform::waitForAny(both, 2, 5), platform::kWaitTimeout);
}

} // namespace
