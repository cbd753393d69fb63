// What kestrix-scan pays to save the acquired 16-bit image: as a DICOM intra-oral image (the
// dataset built, the pixels copied once into it, the Part 10 file written) next to its TIFF
// (FreeImage, uncompressed), the same image into the same folder. Both include the writing of
// the file; the image is made beforehand.

#include "bench/bench_common.h"

#include "scan/dicom.h"
#include "scan/image.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;

// The folder is made on the first call and every later call returns the same path. The random
// number in its name keeps two runs at the same time from writing into, or deleting, each other's
// files.
const fs::path& folder()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("kestrix-bench-dicom-" + std::to_string(std::random_device{}()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Rows are copied one at a time because FreeImage pads each scanline to a multiple of 4 bytes: a
// width of 1301 takes 2602 bytes of pixels but 2604 in the bitmap, so one copy of the whole block
// would shift every row after the first.
scan::Image bitmap16(const kb::Size& size)
{
    const std::vector<std::uint16_t>& pixels = kb::image16(size);
    FIBITMAP* bitmap = FreeImage_AllocateT(FIT_UINT16, size.width, size.height, 16);
    for (int r = 0; r < size.height; ++r)
        std::memcpy(FreeImage_GetScanLine(bitmap, r), pixels.data() + std::size_t(r) * size.width, 2 * std::size_t(size.width));
    // 50000 dots per metre is a pitch of 1/50000 m = 0.02 mm, the spacing saveDicom also puts in
    // its facts; change them together.
    FreeImage_SetDotsPerMeterX(bitmap, 50000);
    FreeImage_SetDotsPerMeterY(bitmap, 50000);
    return scan::Image(bitmap);
}

void saveDicom(benchmark::State& state, const kb::Size& size)
{
    const scan::Image image = bitmap16(size);
    scan::DicomFacts facts;
    std::strcpy(facts.source.Manufacturer, "Varnel Medical Technology");
    std::strcpy(facts.source.ProductName, "Tavrendel Kestrix Sensor");
    facts.serialNumber = "KX146-000001";
    facts.applicationVersion = "kestrix-scan 1.0";
    facts.pixelSpacingMm = facts.rowSpacingMm = 0.02;
    facts.acquisitionDate = "20240102";
    facts.acquisitionTime = "101112.000000";
    scan::DicomOptions options;
    options.teeth = "36";
    scan::DicomSeries series;
    // Every iteration writes to this one path, so the files do not pile up however many iterations
    // run.
    const std::string path = (folder() / ("x-" + size.name() + ".dcm")).string();
    for (auto _ : state) {
        std::string uid, error;
        if (!scan::writeDicomFile(image, facts, options, series, path, uid, error)) {
            state.SkipWithError(error.c_str());
            // SkipWithError does not leave a range-based loop by itself, hence the break; the
            // removal below still runs.
            break;
        }
    }
    std::remove(path.c_str());
}

void saveTiff(benchmark::State& state, const kb::Size& size)
{
    const scan::Image image = bitmap16(size);
    const std::string path = (folder() / ("x-" + size.name() + ".tif")).string();
    for (auto _ : state) {
        std::string error;
        if (!scan::saveImage(image, path, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    std::remove(path.c_str());
}

void registerAll()
{
    FreeImage_Initialise(FALSE);
    // Both share one operation name, with saveDicom as "ours" and saveTiff as its peer.
    kb::add("save-16bit", "ours", saveDicom);
    kb::add("save-16bit", "tiff", saveTiff);
}

} // namespace

int main(int argc, char** argv)
{
    // Asking for each size here keeps the making of the images out of the benchmarks.
    for (const kb::Size& size : kb::sensorSizes())
        kb::image16(size);
    const int code = kb::run(argc, argv, registerAll);
    // Only after the run, since the benchmarks write here; if none ran, folder() creates the
    // directory just to have it removed.
    fs::remove_all(folder());
    return code;
}
