#pragma once

// What the DICOM tests share: the outside tools run as programs (their path from the test's
// environment), a DICOM file's pixels and meta header read with DCMTK, and kestrix-scan run
// against the built source with a virtual sensor registered as its work directory.

#include "tests/support/paths.h"
#include "tests/support/source_data_folder.h"
#include "tests/support/virtual_sensor.h"

#include "platform/platform.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace dicomtest {

struct ToolRun {
    int code = -1;
    std::string output;
};

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<char> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tool named by the environment variable (set by the build from where it found it).
inline std::string tool(const char* variable)
{
    const char* path = std::getenv(variable);
    return path ? path : variable;
}

inline ToolRun runTool(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
                   const std::vector<std::pair<std::string, std::string>>& environment = {})
{
    platform::ProgramOptions options;
    options.workingDirectory = folder;
    options.outputFile = folder + "/tool-output.txt";
    options.environment = environment;
    ToolRun run;
    run.code = platform::runProgram(program, arguments, options);
    run.output = readText(options.outputFile);
    return run;
}

// dciodvfy's findings that are errors ("Error - ..."), one per line; empty when it found none.
inline std::string validatorErrors(const std::string& file, const std::string& folder)
{
    const ToolRun run = runTool(tool("DCIODVFY"), {file}, folder);
    if (run.code < 0)
        return "cannot run " + tool("DCIODVFY") + " (dicom3tools)\n";
    std::istringstream lines(run.output);
    std::string line, errors;
    while (std::getline(lines, line))
        if (line.rfind("Error", 0) == 0)
            errors += line + "\n";
    return errors;
}

// dcmdump's line for a tag ("(0018,1164) DS [0.02\0.02] ..."), or empty.
inline std::string dumpLine(const std::string& dump, const std::string& tag)
{
    const std::size_t at = dump.find("\n" + tag);
    if (at == std::string::npos)
        return std::string();
    return dump.substr(at + 1, dump.find('\n', at + 1) - at - 1);
}

// The value between the brackets of a dcmdump line.
inline std::string dumpValue(const std::string& dump, const std::string& tag)
{
    const std::string line = dumpLine(dump, tag);
    const std::size_t open = line.find('['), close = line.find(']');
    return open == std::string::npos || close == std::string::npos ? line : line.substr(open + 1, close - open - 1);
}

// The pixel data of a DICOM file as 16-bit values (8-bit data widened), rows top first.
inline std::vector<unsigned> dicomPixels(const std::string& path, unsigned& width, unsigned& height)
{
    std::vector<unsigned> pixels;
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad())
        return pixels;
    DcmDataset* ds = file.getDataset();
    Uint16 rows = 0, columns = 0, bits = 0;
    ds->findAndGetUint16(DCM_Rows, rows);
    ds->findAndGetUint16(DCM_Columns, columns);
    ds->findAndGetUint16(DCM_BitsAllocated, bits);
    width = columns;
    height = rows;
    const std::size_t n = std::size_t(rows) * columns;
    if (bits == 16) {
        const Uint16* words = nullptr;
        if (ds->findAndGetUint16Array(DCM_PixelData, words).good() && words)
            pixels.assign(words, words + n);
    } else {
        const Uint8* bytes = nullptr;
        if (ds->findAndGetUint8Array(DCM_PixelData, bytes).good() && bytes)
            pixels.assign(bytes, bytes + n);
    }
    return pixels;
}

// The bytes of a Part 10 file after its meta header: the object itself.
inline std::vector<char> datasetBytes(const std::string& path)
{
    const std::vector<char> bytes = readBytes(path);
    // Preamble (128), "DICM", then (0002,0000) UL with the length of the rest of the group.
    if (bytes.size() < 144 || std::string(bytes.data() + 128, 4) != "DICM")
        return {};
    std::uint32_t group = 0;
    for (int i = 3; i >= 0; --i)
        group = group << 8 | static_cast<unsigned char>(bytes[140 + i]);
    const std::size_t start = 144 + group;
    return start <= bytes.size() ? std::vector<char>(bytes.begin() + long(start), bytes.end()) : std::vector<char>{};
}

// A virtual sensor registered as the source's work directory ("Show UI?" off, so that an
// enable acquires by itself and the sensor exposes after 300 ms) and kestrix-scan run in a
// folder of its own against the built source through our DSM.
class SensorScan {
public:
    explicit SensorScan(int size, const std::string& serial = "KX-DCM-4711", int level = 3)
        : sensor_(folder_ / "sensor", options(size, serial))
    {
        std::ofstream(sensor_.path() + "/Twain.ini")
            << "[Acquisition]\nTrigger_Threshold=2\nTrigger_Mode=6\nDelay_Time=500\nSensor_Type=" << size
            << "\nPost_Process=" << level << "\nSave_Raw=0\n";
        data_ = std::make_unique<testsupport::SourceDataFolder>(false, sensor_.path());
        platform::setEnvironment("KESTRIX_SIM_AUTO_SHOT_MS", "300");
    }

    bool ready() const { return sensor_.ready(); }
    std::string folder() const { return folder_.str(); }
    std::string file(const std::string& name) const { return folder_ / name; }

    // kestrix-scan with the source and these arguments, in the scan's folder.
    ToolRun scan(const std::vector<std::string>& arguments)
    {
        const std::string out = testsupport::outDir();
        std::vector<std::string> all{"--twain-dir", out, "--dsm", out + "/libtwaindsm.so", "--source",
                                     "Tavrendel Kestrix Sensor", "--timeout", "60"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        platform::ProgramOptions options;
        options.workingDirectory = folder_.str();
        options.outputFile = folder_ / "scan-output.txt";
        ToolRun run;
        run.code = platform::runProgram(out + "/kestrix-scan", all, options);
        run.output = readText(options.outputFile);
        return run;
    }

private:
    static testsupport::SensorOptions options(int size, const std::string& serial)
    {
        testsupport::SensorOptions o;
        o.size = size;
        o.serial = serial;
        return o;
    }

    testsupport::TempFolder folder_{"dicom-scan"};
    testsupport::VirtualSensor sensor_;
    std::unique_ptr<testsupport::SourceDataFolder> data_;
};

} // namespace dicomtest
