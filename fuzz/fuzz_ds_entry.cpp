// Drives DS_Entry with arbitrary triplets and application containers: capability sets with
// any container and item type, image layouts, settings blobs of any content, in any order and
// state. Containers are built as an application builds them: a TWAIN handle carries no size, so
// an enumeration holds as many items as it claims; everything inside is arbitrary.

#include "platform/platform.h"
#include "twain/twain.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    TW_IDENTITY app{};
    app.Id = 4242;
    app.SupportedGroups = DG_CONTROL | DG_IMAGE | (in.take<std::uint8_t>() & 1 ? DF_APP2 : 0);
    TW_IDENTITY source{};
    source.Id = 7;
    DS_Entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source);

    for (int step = 0; step < 64 && !in.empty(); ++step) {
        const std::uint8_t op = in.take<std::uint8_t>();
        const TW_UINT16 msg = static_cast<TW_UINT16>(in.take<std::uint8_t>() % 12 + (op & 0x80 ? 0x0a00 : 0));
        switch (op % 6) {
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
        default: { // reset all
            TW_CAPABILITY all{};
            DS_Entry(&app, DG_CONTROL, DAT_CAPABILITY, MSG_RESETALL, &all);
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
