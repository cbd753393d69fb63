// Calibration folders and files that would hang the acquisition, send the search round the
// disk, or give a black or distorted X-ray: each is refused as missing calibration, quickly,
// with the file named for the operator. The virtual sensor's own files stay accepted.

#include "tests/sensor/detector/session_test_support.h"

#include <functional>

namespace {

using namespace detector_test;

constexpr std::uint64_t kCols = 1000, kRows = 1500, kN = kCols * kRows;

// A flat field as a detector gives one: about 4000 with a gentle fall-off and a little noise.
std::uint16_t flat(int, std::uint64_t i)
{
    const std::uint64_t x = i % kCols;
    return std::uint16_t(4000 - x / 2 + (i * 7919) % 40);
}

struct HostileCase {
    const char* name;
    // Sets up Correct/Default of `work` (a defect file of a few marks is written beforehand);
    // `outside` is a folder beside the work directory.
    std::function<void(const fs::path& calibration, const fs::path& outside)> make;
    int gain;              // expected result of the gain load
    int defect;            // expected result of the defect load (after a good gain file)
    const char* problem;   // what the operator's text must hold, after the file's name; "" none
    // Made of FIFOs or symbolic links, which Windows programs cannot make without privileges
    // (and Wine not at all): those cases run on POSIX systems only.
    bool posixFiles = false;
    friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
};

void goodGain(const fs::path& calibration) { writeBytes(calibration / "Gain.gn", gainFile(kCols, kRows, 1, flat)); }
void goodDefects(const fs::path& calibration)
{
    writeBytes(calibration / "Defect.dft", defectFile(kCols, kRows, [](std::uint64_t i) { return i % 10007 == 0; }));
}

class HostileCalibration : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileCalibration, IsRefusedAsMissingCalibrationAndNamed)
{
    const HostileCase& c = GetParam();
#ifdef _WIN32
    if (c.posixFiles)
        GTEST_SKIP() << "needs a FIFO or a symbolic link";
#endif
    const testsupport::TempFolder dir("hostile");
    const testsupport::TempFolder outside("outside");
    const fs::path work = dir.path() / "work";
    const fs::path calibration = calibrationFolder(work);
    fs::create_directories(calibration);
    c.make(calibration, outside.path());

    Probe s(work.string().c_str());
    s.sensorSize = 1;
    int gain = 0, defect = 0;
    const std::string out = captured([&] {
        gain = s.GetAndCaliFile_Gain();
        defect = s.GetBadPixelInfo();
    });
    EXPECT_EQ(gain, c.gain) << out;
    EXPECT_EQ(defect, c.defect) << out;
    if (*c.problem == '\0') {
        EXPECT_EQ(s.GetCalibrationProblem(), "") << out;
    } else {
        EXPECT_NE(s.GetCalibrationProblem().find(c.problem), std::string::npos) << s.GetCalibrationProblem();
        EXPECT_NE(out.find(s.GetCalibrationProblem()), std::string::npos) << out;
    }
    if (gain != 0) {
        EXPECT_TRUE(s.gainMaps.empty());
    }
    if (defect != 0) {
        EXPECT_EQ(s.defectMap.data, nullptr);
    }
}

const HostileCase kCases[] = {
    {"virtual sensor's own files", [](const fs::path& cal, const fs::path&) { goodGain(cal); goodDefects(cal); },
     0, 0, ""},
    {"gain file is a FIFO (would block the open for ever)",
     [](const fs::path& cal, const fs::path&) {
         ASSERT_TRUE(platform::createFifo((cal / "Gain.gn").string()));
         goodDefects(cal);
     },
     -2, 0, "Gain.gn is not a regular file", true},
    {"defect file is a FIFO",
     [](const fs::path& cal, const fs::path&) {
         goodGain(cal);
         ASSERT_TRUE(platform::createFifo((cal / "Defect.dft").string()));
     },
     0, -2, "Defect.dft is not a regular file", true},
    {"gain file is a device",
     [](const fs::path& cal, const fs::path&) {
         fs::create_symlink("/dev/zero", cal / "Gain.gn");
         goodDefects(cal);
     },
     -2, 0, "Gain.gn is not a regular file", true},
    {"folders linked into themselves: each real folder once",
     [](const fs::path& cal, const fs::path&) {
         for (const char* loop : {"loop1", "loop2", "loop3", "loop4"})
             fs::create_directory_symlink(".", cal / loop);
         fs::create_directories(cal / "z");
         for (const char* loop : {"up1", "up2"})
             fs::create_directory_symlink("..", cal / "z" / loop);
         goodDefects(cal);
     },
     -2, 0, "", true},
    {"loops before a real file in a subfolder",
     [](const fs::path& cal, const fs::path&) {
         for (const char* loop : {"loop1", "loop2", "loop3", "loop4"})
             fs::create_directory_symlink(".", cal / loop);
         fs::create_directories(cal / "set");
         goodGain(cal / "set");
         goodDefects(cal);
     },
     0, 0, "", true},
    {"folder link to / is not searched",
     [](const fs::path& cal, const fs::path&) {
         fs::create_directory_symlink("/", cal / "root");
         goodDefects(cal);
     },
     -2, 0, "", true},
    {"folder link out of the work directory is not searched",
     [](const fs::path& cal, const fs::path& outside) {
         goodGain(outside);
         fs::create_directory_symlink(outside, cal / "elsewhere");
         goodDefects(cal);
     },
     -2, 0, "", true},
    {"gain file linked out of the work directory",
     [](const fs::path& cal, const fs::path& outside) {
         goodGain(outside);
         fs::create_symlink(outside / "Gain.gn", cal / "Gain.gn");
         goodDefects(cal);
     },
     -2, 0, "Gain.gn lies outside the work directory", true},
    {"full-size gain file of zeros (a black image)",
     [](const fs::path& cal, const fs::path&) {
         writeBytes(cal / "Gain.gn", gainFile(kCols, kRows, 1, [](int, std::uint64_t) { return std::uint16_t(0); }));
         goodDefects(cal);
     },
     -2, 0, "frame 1 has a mean of 0.0"},
    {"full-size gain file of random bytes (a distorted image)",
     [](const fs::path& cal, const fs::path&) {
         std::mt19937 random(7);
         writeBytes(cal / "Gain.gn", gainFile(kCols, kRows, 1, [&](int, std::uint64_t) {
                        return std::uint16_t(random());
                    }));
         goodDefects(cal);
     },
     -2, 0, "frame 1 is no flat field"},
    {"saturated flat field",
     [](const fs::path& cal, const fs::path&) {
         writeBytes(cal / "Gain.gn", gainFile(kCols, kRows, 1, [](int, std::uint64_t) { return std::uint16_t(65535); }));
         goodDefects(cal);
     },
     -2, 0, "frame 1 has a mean of 65535.0"},
    {"flat field flooded with dead pixels (10 % zeros)",
     [](const fs::path& cal, const fs::path&) {
         writeBytes(cal / "Gain.gn", gainFile(kCols, kRows, 1, [](int f, std::uint64_t i) {
                        return i % 10 == 3 ? std::uint16_t(0) : flat(f, i);
                    }));
         goodDefects(cal);
     },
     -2, 0, "frame 1 has 10.0 % dead pixels"},
    {"fourth frame of four is zeros",
     [](const fs::path& cal, const fs::path&) {
         writeBytes(cal / "Gain.gn", gainFile(kCols, kRows, 4, [](int f, std::uint64_t i) {
                        return f == 3 ? std::uint16_t(0) : flat(f, i);
                    }));
         goodDefects(cal);
     },
     -2, 0, "frame 4 has a mean of 0.0"},
    {"defect map flooded with marks",
     [](const fs::path& cal, const fs::path&) {
         goodGain(cal);
         writeBytes(cal / "Defect.dft", defectFile(kCols, kRows, [](std::uint64_t i) { return i % 3 == 0; }));
     },
     0, -2, "Defect.dft marks 33.3 % of the pixels defective"},
};

INSTANTIATE_TEST_SUITE_P(Files, HostileCalibration, testing::ValuesIn(kCases));

// The virtual sensor's calibration, one and four frames at both sizes, passes every check.
TEST(HostileCalibrationBounds, EveryVirtualSensorCalibrationIsPlausible)
{
    for (int size : {1, 2})
        for (int frames : {1, 4}) {
            VirtualSensor sensor(size, frames);
            ASSERT_TRUE(sensor.ready());
            Probe s(sensor.path().c_str());
            s.sensorSize = size;
            int gain = -1, defect = -1;
            const std::string out = captured([&] {
                gain = s.GetAndCaliFile_Gain();
                defect = s.GetBadPixelInfo();
            });
            EXPECT_EQ(gain, 0) << "size " << size << ", " << frames << " frames: " << out;
            EXPECT_EQ(defect, 0) << "size " << size << ", " << frames << " frames: " << out;
        }
}

} // namespace
