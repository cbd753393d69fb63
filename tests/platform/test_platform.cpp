/*
 * Checks the behaviour other code relies on from the platform layer: memory blocks, environment
 * variables, folder lookup, shared libraries, events, child programs and threads. The tests call
 * the real operating system, so the library and program tests need the built FpdSys library and
 * the kestrix-sensor tool in the output folder. Environment variables are shared by the whole
 * process, so the tests clear the ones they set or depend on. The program tests judge a run by the
 * files it leaves in a temporary folder, which they remove at the end.
 */
#include "platform/platform.h"
#include "tests/support/paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace {

TEST(GlobalMemory, ZeroFilledAndLockReturnsTheBlock)
{
    void* h = platform::globalAlloc(64);
    ASSERT_NE(h, nullptr);
    auto* p = static_cast<unsigned char*>(platform::globalLock(h));
    // The handle is itself the address of the block, so locking must give back the same pointer.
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
    // Too small a buffer yields the size needed with the terminator, 5 + 1 = 6; when the value
    // fits, as in the 16 bytes below, the result is the length without it, 5.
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
    // Cleared first, so that the folder read next is the default and not a setting inherited from
    // the caller's environment.
    platform::unsetEnvironment("KESTRIX_DSM_DIR");
    const std::string systemFolder = platform::dsmDirectory();  // /usr/local/lib; the Windows folder
    EXPECT_FALSE(systemFolder.empty());
    platform::setEnvironment("KESTRIX_DSM_DIR", "/opt/dsm");
    EXPECT_EQ(platform::dsmDirectory(), "/opt/dsm");
    platform::unsetEnvironment("KESTRIX_DSM_DIR");
    // The default returns once the variable is gone, so the override must be looked up on each
    // call and not remembered.
    EXPECT_EQ(platform::dsmDirectory(), systemFolder);
    platform::setEnvironment("KESTRIX_DATA_ROOT", "/data/root");
    EXPECT_EQ(platform::commonAppDataFolder(), "/data/root");
    platform::unsetEnvironment("KESTRIX_DATA_ROOT");
}

// Where the system's DSM is and where it looks for sources: a DSM loads only sources of its own
// width, and 64-bit Windows has no TWAIN_32.dll.
TEST(Folders, TheSystemsTwainFoldersFollowTheBuildsWidth)
{
    platform::unsetEnvironment("KESTRIX_DSM_DIR");
    platform::unsetEnvironment("KESTRIX_TWAIN_DIR");
    std::string dsmDir = platform::dsmDirectory();
    std::string sources = platform::sourcesFolder();
    // Windows paths may differ in case from one system to another, so both are lowered before the
    // comparison with lower-case endings.
    for (char& c : dsmDir)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : sources)
        c = char(std::tolower(static_cast<unsigned char>(c)));
#if defined(_WIN32)
    const auto endsWith = [](const std::string& text, const std::string& end) {
        // The length test comes first because the unsigned subtraction would wrap for a shorter
        // text and make compare throw.
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
#endif
#if defined(_WIN64)
    EXPECT_TRUE(endsWith(sources, "\\twain_64")) << sources;
    EXPECT_TRUE(endsWith(dsmDir, "\\system32")) << dsmDir;
    EXPECT_EQ(platform::dsmFileName(), "TWAINDSM.dll");
#elif defined(_WIN32)
    EXPECT_TRUE(endsWith(sources, "\\twain_32")) << sources;
    EXPECT_FALSE(endsWith(dsmDir, "\\system32")) << dsmDir;
    EXPECT_EQ(platform::dsmFileName(), "TWAIN_32.dll");
#else
    EXPECT_EQ(sources, "/usr/local/lib/twain");
    EXPECT_EQ(dsmDir, "/usr/local/lib");
    EXPECT_EQ(platform::dsmFileName(), "libtwaindsm.so");
#endif
}

TEST(Library, MissingLibraryReportsError)
{
    EXPECT_EQ(platform::loadLibrary("/nonexistent/libnothing.so"), nullptr);
    EXPECT_FALSE(platform::lastLibraryError().empty());
    // A bare name, unlike the absolute path above, goes through the system's library search and
    // must fail in the same way.
    EXPECT_EQ(platform::loadLibrary("KestrixNoSuchLibrary"), nullptr);
}

TEST(Library, ModulePathOfThisExecutable)
{
    // The function is linked into this test program, so its address leads back to the program's
    // own file.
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
    // The delay gives the main thread time to block first, so that the wait is normally ended by
    // the set and not by an event already signalled.
    std::thread t([&] { platform::sleepMs(20); b.set(); });
    // The result is the index in the array: b is at 1.
    EXPECT_EQ(platform::waitForAny(both, 2, 5000), 1);
    t.join();
    // The first wait consumed b's signal, as b resets itself, so nothing is left to wake this one.
    EXPECT_EQ(platform::waitForAny(both, 2, 5), platform::kWaitTimeout);
}

using testsupport::outDir;

// Loaded, kept, freed: still there. (Freed without being kept, the virtual detector goes away.)
TEST(Library, KeptLoadedWhateverFreesIt)
{
    const std::string file = outDir() + "/" + platform::libraryFileName("FpdSys");
    platform::LibraryHandle library = platform::loadLibrary(file);
    ASSERT_NE(library, nullptr) << platform::lastLibraryError();
    // An address inside the library is enough to identify it, both for keeping it loaded and for
    // asking later whether it is still there.
    const void* create = platform::librarySymbol(library, "Create");
    ASSERT_NE(create, nullptr);
    // Must come before the free, while the address still belongs to a loaded module.
    EXPECT_TRUE(platform::keepLibraryLoaded(create));
    platform::freeLibrary(library);
    EXPECT_FALSE(platform::modulePath(create).empty()) << "the library was unloaded";
    EXPECT_FALSE(platform::keepLibraryLoaded(nullptr));
}

// Arguments reach the program as they are (spaces, shell characters, empty ones), no shell
// in between; its output goes to the file, its exit code comes back.
TEST(Programs, ArgumentsOutputAndExitCode)
{
    namespace fs = std::filesystem;
    // The random suffix keeps runs at the same time out of each other's folder.
    const fs::path root = fs::temp_directory_path() / ("kestrix-run-" + std::to_string(std::random_device{}()));
    // A shell would split this name at the spaces, act on & and ; or expand the variables, and
    // config.ini would not end up in this folder.
    const fs::path sensor = root / "a folder with spaces & ; $HOME %PATH%";
    fs::create_directories(root);
    platform::ProgramOptions options;
    options.outputFile = (root / "out.txt").string();
    options.workingDirectory = root.string();
    const std::string tool = outDir() + "/kestrix-sensor";
    EXPECT_EQ(platform::runProgram(tool, {"init", sensor.string(), "--size", "1"}, options), 0);
    EXPECT_TRUE(fs::exists(sensor / "config.ini")) << sensor;

    // The empty folder name must arrive as an argument of its own; the tool then refuses the call
    // with exit code 1 and prints its usage.
    EXPECT_EQ(platform::runProgram(tool, {"init", "", "--size", "9"}, options), 1);
    std::stringstream said;
    said << std::ifstream(options.outputFile).rdbuf();
    EXPECT_NE(said.str().find("usage: kestrix-sensor init"), std::string::npos) << said.str();

    // A program that cannot be started gives -1, distinct from the tool's own failure code 1
    // above.
    EXPECT_EQ(platform::runProgram(tool + "-that-does-not-exist", {}, platform::ProgramOptions::quiet()), -1);
    // With an error code, a failed clean-up does not throw and fail the test.
    std::error_code ec;
    fs::remove_all(root, ec);
}

// A detached program runs on by itself with its arguments as they are; a missing one is said so.
TEST(Programs, DetachedProgramRunsOnItsOwn)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("kestrix-detached-" + std::to_string(std::random_device{}()));
    const fs::path sensor = root / "a folder with spaces & ; $HOME";
    fs::create_directories(root);
    const std::string tool = outDir() + "/" + platform::programFileName("kestrix-sensor");
    ASSERT_TRUE(platform::startDetachedProgram(tool, {"init", sensor.string(), "--size", "1"}));
    // A detached start gives no exit code to wait for, so the file is polled for up to 300 × 20
    // ms, about 6 seconds.
    for (int i = 0; i < 300 && !fs::exists(sensor / "Twain.ini"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(sensor / "Twain.ini")) << sensor;
    EXPECT_FALSE(platform::startDetachedProgram(tool + "-that-does-not-exist", {}));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // let it finish writing
    std::error_code ec;
    fs::remove_all(root, ec);
}

// Where the platform has them, such a thread runs its job (and then lets its library go).
TEST(Threads, APinningThreadRunsItsJob)
{
    // Static, because the thread may still set the event after a timed-out wait has ended the
    // test.
    static platform::Event done(true, false);
    // The lambda captures nothing, so it can serve as a plain function pointer; the event reaches
    // it through the void pointer.
    const bool started = platform::startPinningThread([](void* event) { static_cast<platform::Event*>(event)->set(); }, &done);
    if (!started)
        GTEST_SKIP() << "no threads that keep their library loaded on this platform";
    EXPECT_TRUE(done.wait(5000));
}

} // namespace
