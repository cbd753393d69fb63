// Drives DS_Entry with arbitrary triplets and application containers: capability sets with
// any container and item type, image layouts, settings blobs of any content, in any order and
// state. Containers are built as an application builds them: a TWAIN handle carries no size, so
// an enumeration holds as many items as it claims; everything inside is arbitrary.
//
// It also enables the source for real: with "Show UI?" off the source acquires its test chart
// by itself and announces it (state 6) through the entry points given here, and the input then
// picks the transfers (native, memory strips of any length, BMP or TIFF files), their ends and
// resets (states 7, 6, 5), the disable and the close, in any order.

#include "platform/platform.h"
#include "twain/twain.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

extern "C" TW_UINT16 TW_CALLINGSTYLE DS_Entry(pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF);

namespace {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : p_(data), left_(size) {}
    bool empty() const { return left_ == 0; }
    std::size_t left() const { return left_; }
    template <class T>
    T take()
    {
        T v{};
        const std::size_t n = left_ < sizeof v ? left_ : sizeof v;
        if (n)
            std::memcpy(&v, p_, n);
        p_ += n;
        left_ -= n;
        return v;
    }
    std::vector<std::uint8_t> bytes(std::size_t n)
    {
        if (n > left_)
            n = left_;
        std::vector<std::uint8_t> out(p_, p_ + n);
        p_ += n;
        left_ -= n;
        return out;
    }

private:
    const std::uint8_t* p_;
    std::size_t left_;
};

std::size_t itemSize(TW_UINT16 type)
{
    static const std::size_t sizes[] = {1, 2, 4, 1, 2, 4, 2, 4, 16, 34, 66, 130, 256, 1026, 1024};
    return type < sizeof sizes / sizeof sizes[0] ? sizes[type] : 0;
}

// The capabilities worth aiming at; any other identifier is fuzzed as well.
const TW_UINT16 kCaps[] = {
    CAP_XFERCOUNT, ICAP_UNITS, ICAP_PIXELTYPE, ICAP_XFERMECH, ICAP_BITDEPTH, ICAP_FRAMES,
    ICAP_XRESOLUTION, ICAP_YRESOLUTION, ICAP_SUPPORTEDSIZES, ICAP_MAXFRAMES, ICAP_GAMMA,
    ICAP_THRESHOLD, ICAP_BRIGHTNESS, ICAP_CONTRAST, CAP_FEEDERENABLED, CUSTCAP_DOCS_IN_ADF,
    CUSTCAP_LONGDOCUMENT, CAP_SUPPORTEDCAPS, CAP_CUSTOMINTERFACEGUID, ICAP_PHYSICALWIDTH};

TW_HANDLE container(Input& in, TW_UINT16 conType, TW_UINT16 itemType)
{
    std::size_t size = 2 + 1026; // a one-value of any item type
    TW_UINT32 count = 0;
    if (conType == TWON_ENUMERATION || conType == TWON_ARRAY) {
        count = in.take<std::uint8_t>();
        size = 14 + count * itemSize(itemType) + 1;
    } else if (conType == TWON_RANGE) {
        size = sizeof(TW_RANGE);
    }
    auto* h = static_cast<std::uint8_t*>(platform::globalAlloc(size));
    const std::vector<std::uint8_t> body = in.bytes(size);
    if (!body.empty())
        std::memcpy(h, body.data(), body.size());
    std::memcpy(h, &itemType, 2);
    if (conType == TWON_ENUMERATION || conType == TWON_ARRAY)
        std::memcpy(h + 2, &count, 4);
    return h;
}

// The notifications the source sends through the entry points, from whichever thread.
std::mutex notificationMutex;
std::condition_variable notified;
int transferReady = 0;

TW_UINT16 TW_CALLINGSTYLE recordNotification(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16 DAT, TW_UINT16 MSG,
                                             TW_MEMREF)
{
    if (DAT == DAT_NULL && MSG == MSG_XFERREADY) {
        std::lock_guard<std::mutex> lock(notificationMutex);
        ++transferReady;
        notified.notify_all();
    }
    return TWRC_SUCCESS;
}

// Waits (bounded) for the image the enable announces.
bool waitForImage()
{
    std::unique_lock<std::mutex> lock(notificationMutex);
    const bool ready = notified.wait_for(lock, std::chrono::seconds(10), [] { return transferReady > 0; });
    if (ready)
        --transferReady;
    return ready;
}

std::string workFolder;

void transfer(Input& in, TW_IDENTITY& app, std::uint8_t kind)
{
    switch (kind % 4) {
    case 0: {
        TW_HANDLE bitmap = nullptr;
        if (DS_Entry(&app, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &bitmap) == TWRC_XFERDONE && bitmap)
            platform::globalFree(bitmap);
        break;
    }
    case 1: { // strips of any length, pointer or handle
        std::vector<std::uint8_t> strip(std::size_t(in.take<std::uint16_t>()) * 8 + 1);
        for (int k = 0; k < 4096; ++k) {
            TW_IMAGEMEMXFER xfer{};
            xfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, TW_UINT32(strip.size()), strip.data()};
            if (DS_Entry(&app, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer) != TWRC_SUCCESS)
                break;
        }
        break;
    }
    case 2: { // a file, BMP or TIFF (or a format it refuses)
        TW_SETUPFILEXFER setup{};
        const std::string name = workFolder + "/image" + std::to_string(kind % 3) + ".img";
        std::snprintf(setup.FileName, sizeof setup.FileName, "%s", name.c_str());
        setup.Format = static_cast<TW_UINT16>(in.take<std::uint8_t>() % 3 == 0 ? TWFF_BMP : TWFF_TIFF);
        DS_Entry(&app, DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup);
        DS_Entry(&app, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
        break;
    }
    default: {
        TW_IMAGEINFO info{};
        DS_Entry(&app, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
        break;
    }
    }
}

} // namespace

// The source's data folder with "Show UI?" off, so that an enable acquires by itself; the
// windows on the offscreen platform; a folder for the transferred files.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("kestrix-fuzz-" + std::to_string(platform::processId()));
    fs::create_directories(root / "Kestrix" / "TwainDS");
    fs::create_directories(root / "files");
    std::ofstream(root / "Kestrix" / "TwainDS" / "datasource.ini") << "[Progress]\nShowUI=0\n";
    platform::setEnvironment("KESTRIX_DATA_ROOT", root.string());
    if (!platform::hasEnvironment("QT_QPA_PLATFORM"))
        platform::setEnvironment("QT_QPA_PLATFORM", "offscreen");
    workFolder = (root / "files").string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    TW_IDENTITY app{};
    app.Id = 4242;
    app.SupportedGroups = DG_CONTROL | DG_IMAGE | (in.take<std::uint8_t>() & 1 ? DF_APP2 : 0);
    TW_IDENTITY source{};
    source.Id = 7;
    TW_ENTRYPOINT points{};
    points.Size = sizeof points;
    points.DSM_Entry = recordNotification;  // the memory functions: the source's own
    DS_Entry(&app, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &points);
    DS_Entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source);
    {
        std::lock_guard<std::mutex> lock(notificationMutex);
        transferReady = 0;
    }

    for (int step = 0; step < 64 && !in.empty(); ++step) {
        const std::uint8_t op = in.take<std::uint8_t>();
        const TW_UINT16 msg = static_cast<TW_UINT16>(in.take<std::uint8_t>() % 12 + (op & 0x80 ? 0x0a00 : 0));
        switch (op % 8) {
        case 0: { // capability with an application container
            const std::uint8_t which = in.take<std::uint8_t>();
            TW_CAPABILITY cap{};
            cap.Cap = which < 200 ? kCaps[which % (sizeof kCaps / sizeof kCaps[0])] : in.take<TW_UINT16>();
            cap.ConType = static_cast<TW_UINT16>(3 + in.take<std::uint8_t>() % 4);
            const TW_UINT16 itemType = in.take<std::uint8_t>() % 16;
            cap.hContainer = container(in, cap.ConType, itemType);
            TW_HANDLE mine = cap.hContainer;
            DS_Entry(&app, DG_CONTROL, DAT_CAPABILITY, msg, &cap);
            if (cap.hContainer != mine)
                platform::globalFree(cap.hContainer);
            platform::globalFree(mine);
            break;
        }
        case 1: { // settings blob: the real header most of the time, then anything
            std::vector<std::uint8_t> blob = {0xcf, 0x27, 0xeb, 0xcf, 0xf6, 0xdd, 0xfb, 0x46,
                                              0xb0, 0xe5, 0x71, 0x2a, 0x5d, 0xf5, 0x1f, 0x2f};
            if (op & 0x40)
                blob.clear();
            const std::vector<std::uint8_t> rest = in.bytes(in.take<std::uint16_t>() % 1024);
            blob.insert(blob.end(), rest.begin(), rest.end());
            TW_HANDLE h = platform::globalAlloc(blob.size());
            if (!blob.empty())
                std::memcpy(h, blob.data(), blob.size());
            TW_CUSTOMDSDATA custom{static_cast<TW_UINT32>(blob.size()), h};
            DS_Entry(&app, DG_CONTROL, DAT_CUSTOMDSDATA, MSG_SET, &custom);
            platform::globalFree(h);
            TW_CUSTOMDSDATA saved{};
            if (DS_Entry(&app, DG_CONTROL, DAT_CUSTOMDSDATA, MSG_GET, &saved) == TWRC_SUCCESS)
                platform::globalFree(saved.hData);
            break;
        }
        case 2: { // image layout
            TW_IMAGELAYOUT layout = in.take<TW_IMAGELAYOUT>();
            DS_Entry(&app, DG_IMAGE, DAT_IMAGELAYOUT, msg, &layout);
            break;
        }
        case 3: { // a state change: pending reset (to 5), disable (to 4), status
            TW_PENDINGXFERS pending{};
            TW_USERINTERFACE ui{};
            TW_STATUS status{};
            if (msg & 1)
                DS_Entry(&app, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
            else
                DS_Entry(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
            DS_Entry(&app, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
            break;
        }
        case 4: { // any triplet with a zeroed record, or none
            alignas(8) std::uint8_t buffer[512] = {};
            const TW_UINT32 dg = in.take<std::uint8_t>() % 3 + 1;
            const TW_UINT16 dat = in.take<TW_UINT16>() % 0x420;
            // Triplets that start transfers or the user interface need an acquired image or
            // windows: those are left to their own tests.
            if (dat == DAT_USERINTERFACE || dat == DAT_ENTRYPOINT || dat == DAT_IDENTITY)
                break;
            DS_Entry(&app, dg, dat, msg, (op & 0x20) ? nullptr : buffer);
            break;
        }
        case 5: { // reset all
            TW_CAPABILITY all{};
            DS_Entry(&app, DG_CONTROL, DAT_CAPABILITY, MSG_RESETALL, &all);
            break;
        }
        case 6: { // enable: the source acquires and announces its image (state 6)
            TW_USERINTERFACE ui{};
            ui.ShowUI = msg & 1;
            if (DS_Entry(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) == TWRC_SUCCESS)
                waitForImage();
            break;
        }
        default: { // a transfer (state 7), then perhaps its end (state 6 or 5)
            transfer(in, app, in.take<std::uint8_t>());
            if (msg & 1) {
                TW_PENDINGXFERS pending{};
                DS_Entry(&app, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
            }
            break;
        }
        }
    }

    // Leave nothing behind: back to state 4 and closed.
    TW_PENDINGXFERS pending{};
    TW_USERINTERFACE ui{};
    DS_Entry(&app, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
    DS_Entry(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    DS_Entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source);
    DS_Entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source);
    return 0;
}
