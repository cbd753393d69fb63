// kestrix-scan sending its DICOM file to a PACS: DCMTK's storescp, started here on 127.0.0.1 on a
// free port, receives the very object written; a peer that refuses the SOP class or the
// association, one that cannot store, one that does not answer and a port where nothing
// listens each give their error and exit code, and the file stays on disk.

#include "tests/integration/dicom/dicom_tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

namespace {

using dicomtest::SensorScan;
using dicomtest::ToolRun;

// A storage provider that accepts only the general X-ray classes, not the intra-oral ones.
constexpr const char* kNoIntraOral = R"([[TransferSyntaxes]]
[Uncompressed]
TransferSyntax1 = LittleEndianExplicit
[[PresentationContexts]]
[NoIntraOral]
PresentationContext1 = VerificationSOPClass\Uncompressed
PresentationContext2 = DigitalXRayImageStorageForPresentation\Uncompressed
[[Profiles]]
[NoIntraOral]
PresentationContexts = NoIntraOral
)";

int randomPort()
{
    static std::mt19937 random(std::random_device{}());
    return std::uniform_int_distribution<int>(20000, 60000)(random);
}

// Whether something answers at the port: echoscu's attempt is refused by the system only when
// nobody listens.
bool listening(int port, const std::string& folder)
{
    const ToolRun echo = dicomtest::runTool(dicomtest::tool("ECHOSCU"), {"-to", "2", "127.0.0.1", std::to_string(port)}, folder);
    EXPECT_GE(echo.code, 0) << "cannot run " << dicomtest::tool("ECHOSCU") << " (dcmtk)";
    return echo.code >= 0 && echo.output.find("Connection refused") == std::string::npos;
}

// storescp with `arguments` on a free port of 127.0.0.1, listening when the constructor returns.
class StorageProvider {
public:
    StorageProvider(const std::vector<std::string>& arguments, const std::string& folder)
    {
        for (int attempt = 0; attempt < 10 && !program_; ++attempt) {
            const int port = randomPort();
            if (listening(port, folder))
                continue;
            std::vector<std::string> all = arguments;
            all.push_back(std::to_string(port));
            platform::ProgramOptions options;
            options.workingDirectory = folder;
            options.outputFile = folder + "/storescp-" + std::to_string(port) + ".txt";
            auto program = std::make_unique<platform::RunningProgram>(dicomtest::tool("STORESCP"), all, options);
            for (int wait = 0; wait < 100 && program->running() && !listening(port, folder); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (program->running()) {
                port_ = port;
                program_ = std::move(program);
            } else {
                log_ += dicomtest::readText(options.outputFile);
            }
        }
    }
    int port() const { return port_; }
    bool ready() const { return program_ != nullptr; }
    // What storescp said when it would not start.
    const std::string& log() const { return log_; }

private:
    int port_ = 0;
    std::string log_;
    std::unique_ptr<platform::RunningProgram> program_;
};

// The file kestrix-scan said it saved, from its "saved" line.
std::string savedFile(const std::string& output)
{
    const std::size_t dicom = output.find(", DICOM intra-oral image");
    const std::size_t at = dicom == std::string::npos ? dicom : output.rfind("\nsaved       ", dicom);
    if (at == std::string::npos)
        return std::string();
    const std::size_t start = at + 13;
    return output.substr(start, output.find(',', start) - start);
}

TEST(StoreToPacs, ThePeerStoresTheVeryObjectWritten)
{
    SensorScan job(2);
    ASSERT_TRUE(job.ready());
    std::filesystem::create_directory(job.file("pacs"));
    StorageProvider pacs({"-aet", "PACS", "-od", job.file("pacs")}, job.folder());
    ASSERT_TRUE(pacs.ready()) << pacs.log();
    const ToolRun run = job.scan({"--set", "ICAP_PIXELTYPE=TWPT_GRAY", "--set", "ICAP_BITDEPTH=16", "-x", "memory", "-o", "x.dcm", "--tooth", "46",
                                  "--store", "127.0.0.1:" + std::to_string(pacs.port()), "--aet", "OPERATORY1",
                                  "--called-aet", "PACS"});
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("association accepted by PACS at 127.0.0.1:" + std::to_string(pacs.port()) +
                              " (calling AE OPERATORY1), DigitalIntraOralXRayImageStorageForPresentation"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("status 0x0000 (success)"), std::string::npos) << run.output;

    std::vector<std::filesystem::path> stored;
    for (const auto& entry : std::filesystem::directory_iterator(job.file("pacs")))
        stored.push_back(entry.path());
    ASSERT_EQ(stored.size(), 1u);
    const std::vector<char> sent = dicomtest::datasetBytes(job.file("x.dcm"));
    ASSERT_GT(sent.size(), 1300u * 1800u * 2u);
    EXPECT_TRUE(sent == dicomtest::datasetBytes(stored[0].string())) << "the stored object differs from the file";
}

struct Failure {
    const char* name;
    std::vector<std::string> peer;  // storescp's options; empty: nothing listens
    std::vector<std::string> extra; // kestrix-scan's further options
    int code;
    const char* says;
    friend void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }
};

class StoreFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(StoreFailure, GivesItsErrorAndKeepsTheFile)
{
    const Failure& f = GetParam();
    SensorScan job(1);
    ASSERT_TRUE(job.ready());
    std::ofstream(job.file("no-intra-oral.cfg")) << kNoIntraOral;
    std::filesystem::create_directory(job.file("pacs"));
    std::unique_ptr<StorageProvider> peer;
    int port = 0;
    if (!f.peer.empty()) {
        std::vector<std::string> arguments = f.peer;
        for (std::string& a : arguments)
            if (a == "CONFIG")
                a = job.file("no-intra-oral.cfg");
        peer = std::make_unique<StorageProvider>(arguments, job.folder());
        ASSERT_TRUE(peer->ready()) << peer->log();
        port = peer->port();
    } else {
        do
            port = randomPort();
        while (listening(port, job.folder()));
    }
    // A provider whose storage went away after it started answers "out of resources".
    if (std::find(f.peer.begin(), f.peer.end(), "-od") != f.peer.end())
        std::filesystem::remove_all(job.file("pacs"));

    std::vector<std::string> arguments{"--set", "ICAP_PIXELTYPE=TWPT_GRAY", "--store", "127.0.0.1:" + std::to_string(port),
                                       "--store-timeout", "2", "--tooth", "11"};
    arguments.insert(arguments.end(), f.extra.begin(), f.extra.end());
    const ToolRun run = job.scan(arguments);
    EXPECT_EQ(run.code, f.code) << run.output;
    EXPECT_NE(run.output.find(f.says), std::string::npos) << run.output;

    const std::string file = savedFile(run.output);
    ASSERT_FALSE(file.empty()) << run.output;
    EXPECT_NE(run.output.find("the file stays in " + file), std::string::npos) << run.output;
    EXPECT_EQ(dicomtest::validatorErrors(job.file(file), job.folder()), "") << file;
}

INSTANTIATE_TEST_SUITE_P(Peers, StoreFailure, ::testing::Values(
    Failure{"SopClassRefused", {"-xf", "CONFIG", "NoIntraOral"}, {"-o", "x.dcm"}, 10,
            "refused the association: it accepts no DigitalIntraOralXRayImageStorageForPresentation"},
    Failure{"AssociationRefused", {"--refuse"}, {"-o", "x.dcm"}, 10,
            "refused the association: it rejected the association (calling AE KESTRIXSCAN)"},
    Failure{"StoreRejected", {"-od", "pacs"}, {"-o", "x.dcm"}, 11, "status 0xA700 (refused: out of resources)"},
    Failure{"PeerTimesOut", {"--sleep-during", "8"}, {"-o", "x.dcm"}, 13, "no answer to the C-STORE from ANY-SCP"},
    // Without a .dcm name the file is kept under its SOP instance UID, beside the PNG.
    Failure{"NobodyListens", {}, {"-o", "x.png"}, 12, "no DICOM peer ANY-SCP at 127.0.0.1:"}),
    [](const ::testing::TestParamInfo<Failure>& row) { return std::string(row.param.name); });

} // namespace
