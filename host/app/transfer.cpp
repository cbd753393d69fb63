/*
 * Sends one TWAIN triplet per operation through the caller's SourceLink and hands back the
 * source's return code. Nothing here tracks the TWAIN state or chains the steps: the caller
 * enables, transfers, and then ends or discards. Only the memory transfer loops, since its image
 * arrives in strips.
 */
#include "app/transfer.h"

#include <algorithm>
#include <cstring>

namespace twainapp {

TW_UINT16 enable(SourceLink& link, TW_UINT16 msg, TW_USERINTERFACE& ui)
{
    return link.ds(DG_CONTROL, DAT_USERINTERFACE, msg, &ui);
}

TW_UINT16 disable(SourceLink& link)
{
    TW_USERINTERFACE ui{};
    return link.ds(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
}

TW_UINT16 endTransfer(SourceLink& link, TW_PENDINGXFERS& pending)
{
    pending = TW_PENDINGXFERS{};
    return link.ds(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
}

TW_UINT16 discardPending(SourceLink& link)
{
    TW_PENDINGXFERS pending{};
    return link.ds(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
}

TW_UINT16 transferNative(SourceLink& link, TW_HANDLE& bitmap)
{
    // Cleared first, so a handle seen afterwards can only have come from this call.
    bitmap = nullptr;
    return link.ds(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &bitmap);
}

TW_UINT32 memoryBufferSize(const TW_SETUPMEMXFER& setup)
{
    TW_UINT32 size = setup.Preferred;
    // Zero and "don't care" both count as no preference: Preferred 0, MaxBufSize 0 and MinBufSize
    // 100000 give 65536, then 100000.
    if (size == 0 || size == TWON_DONTCARE32)
        size = setup.MaxBufSize != TWON_DONTCARE32 && setup.MaxBufSize ? setup.MaxBufSize : 65536;
    return std::max(size, setup.MinBufSize);
}

TW_UINT16 transferMemory(SourceLink& link, void* buffer, TW_UINT32 size, const StripReceiver& receive,
                         int& strips)
{
    strips = 0;
    for (;;) {
        TW_IMAGEMEMXFER strip{};
        strip.Compression = TWON_DONTCARE16;
        strip.BytesPerRow = strip.Columns = strip.Rows = TWON_DONTCARE32;
        strip.XOffset = strip.YOffset = strip.BytesWritten = TWON_DONTCARE32;
        // Every strip lands in the same caller-owned buffer, so `receive` must use or copy the
        // bytes before returning.
        strip.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        strip.Memory.Length = size;
        strip.Memory.TheMem = buffer;
        const TW_UINT16 rc = link.ds(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip);
        if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE)
            return rc;
        ++strips;
        // The refused strip is already counted, and no MSG_ENDXFER is sent here; ending the
        // transfer stays with the caller.
        if (!receive(strip, rc))
            return TWRC_FAILURE;
        if (rc == TWRC_XFERDONE)
            return rc;
    }
}

bool fitsFileName(const std::string& path)
{
    // Strictly less, to leave room for the terminating null.
    return path.size() < sizeof(TW_STR255);
}

TW_UINT16 setUpFileTransfer(SourceLink& link, const std::string& path, TW_UINT16 format)
{
    if (!fitsFileName(path))
        return TWRC_FAILURE;
    TW_SETUPFILEXFER setup{};
    std::strncpy(setup.FileName, path.c_str(), sizeof setup.FileName - 1);
    setup.Format = format;
    return link.ds(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup);
}

TW_UINT16 transferFile(SourceLink& link)
{
    return link.ds(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
}

} // namespace twainapp
