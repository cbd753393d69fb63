// The whole acquisition in a process whose address space is limited, from far too little to
// enough: each run ends with an image or with the source's error and its request to be closed,
// never with an abort or a hang. Each limit runs in a child process (this test program again),
// since a limit cannot be lifted once set.

#include "tests/integration/main_job/sensor_job.h"

#include "platform/platform.h"

#include <cstdlib>
#include <string>

namespace {

constexpr int kImage = 0;        // the image was transferred
constexpr int kCleanError = 5;   // the source asked to be closed before an image was ready
constexpr int kNoSetUp = 2;

int acquireUnderLimit(std::uint64_t limitMiB)
{
    sensorjob::SensorJob job(2);
    if (!job.open())
        return kNoSetUp;
    if (!platform::limitAddressSpace(limitMiB << 20))
        return kNoSetUp;
    if (job.app.enable(false) != TWRC_SUCCESS)
        return kCleanError;  // refused with its condition code: also clean
    for (int waited = 0; waited < 60000; waited += 100) {
        if (job.app.waitFor(MSG_XFERREADY, 100)) {
            TW_UINT32 bytesPerRow = 0;
            const std::vector<unsigned char> image = job.memoryTransfer(bytesPerRow);
            if (image.size() != std::size_t(bytesPerRow) * job.height() || image.empty())
                return 4;  // announced, then lost
            job.finish();
            return kImage;
        }
        if (job.app.waitFor(MSG_CLOSEDSREQ, 0)) {
            job.app.disable();
            job.app.closeSource();
            job.app.closeDsm();
            return kCleanError;
        }
    }
    return 3;  // neither an image nor the close request
}

// The child's entry, run by the test below with KESTRIX_MEMORY_LIMIT_MIB naming its limit; its
// exit code is the outcome.
TEST(MemoryLimits, DISABLED_ChildAcquiresUnderTheLimit)
{
    std::exit(acquireUnderLimit(std::stoull(platform::environment("KESTRIX_MEMORY_LIMIT_MIB", "2048"))));
}

TEST(MemoryLimits, EveryAcquisitionEndsWithAnImageOrACleanError)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any of these limits";
#endif
    const std::string self = platform::modulePath(reinterpret_cast<const void*>(&acquireUnderLimit));
    struct Limit {
        std::uint64_t mib;
        bool imageExpected;
    };
    // 2 GiB is what an acquisition of the large sensor needs with room to spare.
    for (const Limit limit : {Limit{256, false}, Limit{384, false}, Limit{448, false}, Limit{512, false},
                              Limit{2048, true}}) {
        platform::ProgramOptions options = platform::ProgramOptions::quiet();
        options.environment = {{"KESTRIX_MEMORY_LIMIT_MIB", std::to_string(limit.mib)}, {"QT_QPA_PLATFORM", "offscreen"}};
        const int code = platform::runProgram(
            self, {"--gtest_also_run_disabled_tests", "--gtest_filter=MemoryLimits.DISABLED_ChildAcquiresUnderTheLimit"},
            options);
        SCOPED_TRACE(self);
        if (limit.imageExpected)
            EXPECT_EQ(code, kImage) << limit.mib << " MiB";
        else
            EXPECT_TRUE(code == kImage || code == kCleanError) << limit.mib << " MiB: exit " << code;
    }
}

} // namespace
