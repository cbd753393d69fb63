// The link to the DSM: memory services with and without the DSM's functions, and loading the
// DSM by path for notifications (the tiny test DSMs of tests/src/core).

#include "common/dsm_link.h"
#include "platform/platform.h"
#include "tests/src/core/test_dsm/test_dsm_record.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each test starts and ends without entry points and without a loaded DSM.
class DsmLink : public ::testing::Test {
protected:
    // The entry points and the loaded DSM belong to the process, not to this fixture, so they are
    // dropped before the test as well, in case something earlier left them set.
    void SetUp() override { forget(); }
    void TearDown() override
    {
        // The order matters: the entry points may hold addresses inside library_, so the link has
        // to let go of them before the library is unloaded.
        forget();
        if (library_)
            platform::freeLibrary(library_);
    }
    static void forget()
    {
        // Both ways to a DSM are cleared, the one loaded by path and the one handed over, so the
        // next DsmCall or DsmAlloc finds neither.
        DsmUnload();
        DsmSetEntryPoints(nullptr);
    }

    // Opens the test DSM of `variant` directly (as the application's DSM would be loaded).
    TestDsmRecord* open(const char* variantDirectory)
    {
        // The argument is the name of an environment variable that holds the directory, not the
        // directory itself.
        library_ = platform::loadLibrary(platform::environment(variantDirectory) + platform::pathSeparator() +
                                         platform::dsmFileName());
        // A fatal assertion cannot be used in a function that returns a value, so callers assert
        // on the returned record themselves.
        EXPECT_NE(library_, nullptr) << platform::lastLibraryError();
        // The record lives inside the library, so the pointer is valid only until TearDown unloads
        // it.
        return static_cast<TestDsmRecord*>(platform::librarySymbol(library_, "testDsmRecord"));
    }
    template <class F>
    F symbol(const char* name)
    {
        // Looks only in library_, so open() must have succeeded first.
        return reinterpret_cast<F>(platform::librarySymbol(library_, name));
    }
    TW_ENTRYPOINT entryPointsWithMemory()
    {
        // Value-initialised, so a field not set below stays null.
        TW_ENTRYPOINT e{};
        e.Size = sizeof e;
        e.DSM_Entry = symbol<DSMENTRYPROC>("DSM_Entry");
        e.DSM_MemAllocate = symbol<DSM_MEMALLOCATE>("testDsmAllocate");
        e.DSM_MemFree = symbol<DSM_MEMFREE>("testDsmFree");
        e.DSM_MemLock = symbol<DSM_MEMLOCK>("testDsmLock");
        e.DSM_MemUnlock = symbol<DSM_MEMUNLOCK>("testDsmUnlock");
        return e;
    }

    // Owned by the fixture and released in TearDown after the link has forgotten its addresses.
    platform::LibraryHandle library_ = nullptr;
};

TEST_F(DsmLink, WithoutEntryPointsMemoryIsZeroFilledGlobalMemory)
{
    TW_HANDLE h = DsmAlloc(256);
    ASSERT_NE(h, nullptr);
    auto* p = static_cast<unsigned char*>(DsmLock(h));
    EXPECT_EQ(static_cast<void*>(p), h); // fixed memory: the handle is the block
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(p[i], 0) << i;
    DsmUnlock(h);
    DsmFree(h);
}

TEST_F(DsmLink, TheDsmsMemoryFunctionsArePreferredAndNullOnesFallBack)
{
    TestDsmRecord* record = open("KESTRIX_TEST_DSM_DIR");
    ASSERT_NE(record, nullptr);
    *record = TestDsmRecord{};
    TW_ENTRYPOINT e = entryPointsWithMemory();
    DsmSetEntryPoints(&e);

    TW_HANDLE h = DsmAlloc(16);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(DsmLock(h), nullptr);
    DsmUnlock(h);
    DsmFree(h);
    // Exactly one of each shows that every Dsm call above went through to the DSM's function once.
    // The unary plus gives the macro a plain value instead of a reference to the record's field.
    EXPECT_EQ(+record->allocations, 1);
    EXPECT_EQ(+record->locks, 1);
    EXPECT_EQ(+record->unlocks, 1);
    EXPECT_EQ(+record->frees, 1);
    // The DSM's allocator answers null for 0 bytes: passed back, never replaced.
    EXPECT_EQ(DsmAlloc(0), nullptr);

    // Entry points without memory functions: global memory again.
    TW_ENTRYPOINT entryOnly{};
    // The four memory pointers stay null here, which is the case under test: a DSM known for its
    // entry function but offering no memory services.
    entryOnly.DSM_Entry = e.DSM_Entry;
    DsmSetEntryPoints(&entryOnly);
    *record = TestDsmRecord{};
    TW_HANDLE g = DsmAlloc(8);
    ASSERT_NE(g, nullptr);
    // A handle equal to its own address is the mark of the fallback memory, as in the test without
    // entry points.
    EXPECT_EQ(DsmLock(g), g);
    DsmUnlock(g);
    DsmFree(g);
    // The counts only rise from zero, so a zero sum means that each of them is zero.
    EXPECT_EQ(record->allocations + record->locks + record->unlocks + record->frees, 0);
}

TEST_F(DsmLink, EntryPointsGivenByTheApplicationCarryTheNotifications)
{
    TestDsmRecord* record = open("KESTRIX_TEST_DSM_DIR");
    ASSERT_NE(record, nullptr);
    *record = TestDsmRecord{};
    TW_ENTRYPOINT e = entryPointsWithMemory();
    DsmSetEntryPoints(&e);
    TW_IDENTITY source{}, application{};
    // Two different ids, so that origin and destination passed in the wrong order would show in
    // the record.
    source.Id = 5;
    application.Id = 6;
    EXPECT_EQ(DsmCall(&source, &application, DG_CONTROL, DAT_NULL, MSG_CLOSEDSREQ, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(+record->entryCalls, 1);
    EXPECT_EQ(+record->originId, 5u);
    EXPECT_EQ(+record->destinationId, 6u);
    EXPECT_EQ(+record->dat, DAT_NULL);
    EXPECT_EQ(+record->msg, MSG_CLOSEDSREQ);
}

TEST_F(DsmLink, LoadsTheDsmByPathOnTheFirstCall)
{
    // The same library the data source will load by path: its record shows the calls.
    TestDsmRecord* record = open("KESTRIX_TEST_DSM_DIR");
    ASSERT_NE(record, nullptr);
    *record = TestDsmRecord{};
    // A trailing separator is not doubled.
    platform::setEnvironment("KESTRIX_DSM_DIR", platform::environment("KESTRIX_TEST_DSM_DIR") + platform::pathSeparator());
    TW_IDENTITY source{}, application{};
    source.Id = 9;
    EXPECT_EQ(DsmCall(&source, &application, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(+record->entryCalls, 1);
    EXPECT_EQ(+record->originId, 9u);
    EXPECT_EQ(+record->msg, MSG_XFERREADY);
    // The count goes on from 1 to 2, so the second call reached the same loaded library with the
    // same record.
    EXPECT_EQ(DsmCall(&source, &application, DG_CONTROL, DAT_NULL, MSG_CLOSEDSOK, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(+record->entryCalls, 2);
}

TEST_F(DsmLink, MissingDsmIsReportedAndRetried)
{
    platform::setEnvironment("KESTRIX_DSM_DIR", "/nonexistent/kestrix");
    TW_IDENTITY source{}, application{};
    platform::setEnvironment("KESTRIX_LOG_CONSOLE", "1");  // the lines reach the console too
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(DsmCall(&source, &application, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr), TWRC_FAILURE);
    // The whole text is compared, which fixes the order too: the loader's reason first, then the
    // caller's summary. The separator is a single char, and adding that to a literal would move a
    // pointer, hence the string of length one.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error - Could not load DSM: /nonexistent/kestrix" + std::string(1, platform::pathSeparator()) +
                  platform::dsmFileName() + "\nCould not load the DSM\n");

    // Nothing was loaded, so the next call tries again.
    platform::setEnvironment("KESTRIX_DSM_DIR", platform::environment("KESTRIX_TEST_DSM_DIR").c_str());
    EXPECT_EQ(DsmCall(&source, &application, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr), TWRC_SUCCESS);
}

TEST_F(DsmLink, DsmWithoutEntryIsReportedOnceThenRefusedAtOnce)
{
    const std::string directory = platform::environment("KESTRIX_TEST_DSM_NO_ENTRY_DIR");
    platform::setEnvironment("KESTRIX_DSM_DIR", directory.c_str());
    TW_IDENTITY source{}, application{};
    platform::setEnvironment("KESTRIX_LOG_CONSOLE", "1");  // the lines reach the console too
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(DsmCall(&source, &application, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr), TWRC_FAILURE);
    EXPECT_EQ(DsmCall(&source, &application, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr), TWRC_FAILURE);
    // Three lines for two calls: the first call gives the loader's reason and the summary, the
    // second only the missing entry point, without searching the library again.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error - Could not find DSM_Entry function in DSM: " + directory + platform::pathSeparator() +
                  platform::dsmFileName() + "\nCould not load the DSM\nNo Entry Point for DSM_Entry\n");
}

// The first notification may come from the acquisition thread while the application's thread
// hands over the DSM's entry points: every call must reach the DSM, loaded once.
TEST_F(DsmLink, FirstCallsFromSeveralThreadsWhileEntryPointsArrive)
{
    TestDsmRecord* record = open("KESTRIX_TEST_DSM_DIR");
    ASSERT_NE(record, nullptr);
    *record = TestDsmRecord{};
    platform::setEnvironment("KESTRIX_DSM_DIR", platform::environment("KESTRIX_TEST_DSM_DIR").c_str());
    // Looked up before any thread starts and then only read, so the threads and the loop below
    // need no lock for it.
    const TW_ENTRYPOINT e = entryPointsWithMemory();
    TW_ENTRYPOINT entryOnly{};
    entryOnly.DSM_Entry = e.DSM_Entry;

    constexpr int kThreads = 4, kCalls = 50;
    std::atomic<int> delivered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Capturing by reference is sound because the threads are joined before these locals go
        // out of scope.
        threads.emplace_back([&] {
            TW_IDENTITY source{}, application{};
            for (int i = 0; i < kCalls; ++i) {
                if (DsmCall(&source, &application, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr) == TWRC_SUCCESS)
                    ++delivered;
                // The entry points may change between the two calls, so a block can be allocated
                // under one set and freed under the other.
                DsmFree(DsmAlloc(32));
            }
        });
    }
    for (int i = 0; i < kCalls; ++i) {
        // Even rounds leave only DSM_Entry, odd ones add the memory functions. DSM_Entry itself is
        // present in both, so notifications have a target throughout.
        DsmSetEntryPoints(i % 2 ? &e : &entryOnly); // memory functions come and go
        std::this_thread::yield();
    }
    // Joining comes before the counts are read, and before TearDown unloads the library the
    // threads call into.
    for (std::thread& t : threads)
        t.join();
    // 4 threads with 50 calls each make 200. The first count is what the callers saw succeed, the
    // second what the DSM received, so a lost or doubled call shows in one of them.
    EXPECT_EQ(delivered.load(), kThreads * kCalls);
    EXPECT_EQ(record->entryCalls, kThreads * kCalls);
}

// Memory functions of an application's DSM whose allocation or lock can be made to fail, over
// memory that is not zero-filled.
struct FailingMemory {
    // The DSM's functions are plain pointers without an object to carry state, so the switches and
    // counters are static and install() resets them.
    static inline bool failAllocate = false;
    static inline bool failLock = false;
    static inline int allocations = 0, frees = 0, locks = 0, unlocks = 0;

    static TW_HANDLE TW_CALLINGSTYLE allocate(TW_UINT32 size)
    {
        // Refused calls return before the counter, so the counts hold successes only.
        if (failAllocate)
            return nullptr;
        ++allocations;
        void* p = std::malloc(size);
        // Filled with a non-zero byte, so zeros read later can only come from the block's own
        // clearing.
        std::memset(p, 0xab, size);
        return p;
    }
    // The qualification is needed: a bare free here would name this function and call itself.
    static void TW_CALLINGSTYLE free(TW_HANDLE h) { ++frees; std::free(h); }
    static TW_MEMREF TW_CALLINGSTYLE lock(TW_HANDLE h)
    {
        if (failLock)
            return nullptr;
        ++locks;
        return h;
    }
    static void TW_CALLINGSTYLE unlock(TW_HANDLE) { ++unlocks; }

    static void install(bool allocateFails, bool lockFails)
    {
        failAllocate = allocateFails;
        failLock = lockFails;
        allocations = frees = locks = unlocks = 0;
        // DSM_Entry stays null, since only memory is exercised with these entry points.
        TW_ENTRYPOINT e{};
        e.Size = sizeof e;
        e.DSM_MemAllocate = allocate;
        e.DSM_MemFree = free;
        e.DSM_MemLock = lock;
        e.DSM_MemUnlock = unlock;
        DsmSetEntryPoints(&e);
    }
};

TEST_F(DsmLink, ABlockIsFreedUnlessReleasedAndNothingStaysWhenItCannotBeHad)
{
    enum End { Destroyed, UnlockedThenDestroyed, Released };
    // The counts follow from the row. When the lock fails, the allocation counts 1, the refused
    // lock and its missing unlock 0, and the block's own free 1, so nothing is left for release()
    // to return.
    struct Row {
        const char* what;
        bool allocateFails, lockFails;
        End end;
        bool usable;
        int allocations, locks, unlocks, frees;  // frees by the block itself
    } const rows[] = {
        {"filled and dropped", false, false, Destroyed, true, 1, 1, 1, 1},
        {"unlocked before use, then dropped", false, false, UnlockedThenDestroyed, true, 1, 1, 1, 1},
        {"handed to its new owner", false, false, Released, true, 1, 1, 1, 0},
        {"allocation fails", true, false, Destroyed, false, 0, 0, 0, 0},
        {"lock fails: freed at once", false, true, Released, false, 1, 0, 0, 1},
    };
    for (const Row& r : rows) {
        FailingMemory::install(r.allocateFails, r.lockFails);
        TW_HANDLE kept = nullptr;
        {
            // The inner scope ends the block's life before the counters are read, so they include
            // what its destructor did.
            DsmBlock block(16, DsmBlock::Zeroed);
            EXPECT_EQ(block.data() != nullptr, r.usable) << r.what;
            if (auto* p = block.data<unsigned char>()) {
                for (int i = 0; i < 16; ++i)
                    ASSERT_EQ(p[i], 0) << r.what << " byte " << i;
            }
            if (r.end == UnlockedThenDestroyed) {
                // Unlocking takes the address away but keeps ownership: the destructor must still
                // free the handle, yet not unlock a second time.
                block.unlock();
                EXPECT_EQ(block.data(), nullptr) << r.what;
                EXPECT_NE(block.handle(), nullptr) << r.what;
            }
            if (r.end == Released)
                kept = block.release();
            // A handle comes out only if it was released and the block was usable; after a failed
            // lock release() gives null.
            EXPECT_EQ(kept != nullptr, r.end == Released && r.usable) << r.what;
        }
        EXPECT_EQ(FailingMemory::allocations, r.allocations) << r.what;
        EXPECT_EQ(FailingMemory::locks, r.locks) << r.what;
        EXPECT_EQ(FailingMemory::unlocks, r.unlocks) << r.what;
        EXPECT_EQ(FailingMemory::frees, r.frees) << r.what;
        // Freed only after the counts are checked, because a released block must show 0 frees of
        // its own. The extra free is wiped by the next install().
        if (kept)
            DsmFree(kept);
    }
}

} // namespace
