// The memory transfer: the image in strips of whole padded rows, top row first, into the
// application's buffer, as many rows per strip as the buffer holds.

#include "core/capability_values.h"
#include "common/dsm_link.h"
#include "core/transfer_format.h"
#include "core/twainds_base.h"

#include <algorithm>

// Nothing is written beyond rows x paddedRowBytes of the buffer, and only when Memory.Length
// holds at least one row. Once the last strip is delivered the transfer is complete: a further
// request is refused until MSG_ENDXFER, instead of delivering the same image again.
TW_UINT16 CTWAINDS_Base::transferMemoryStrip(pTW_IMAGEMEMXFER pData)
{
    if (!stateIn({6, 7}))
        return refuse(TWCC_SEQERROR);
    if (!pData)
        return refuse(TWCC_BADVALUE);

    TW_IMAGEINFO info;
    TW_INT32 done;
    {
        auto lock = lockTransferInfo();
        info = imageInfo_;
        done = rowsTransferred_;
    }
    // State 6: the first strip of this image, whatever an abandoned transfer of an earlier
    // image left in rowsTransferred_. State 7 with nothing left: the image is complete.
    const bool firstStrip = state_.load() == 6;
    if (!firstStrip && done == 0)
        return refuse(TWCC_SEQERROR);
    const auto bits = static_cast<std::uint32_t>(info.BitsPerPixel);
    const auto width = static_cast<std::uint32_t>(info.ImageWidth);
    const std::uint64_t padded = transfer_format::paddedRowBytes(bits, width);
    if (pData->Memory.Length < padded || padded == 0)
        return refuse(TWCC_BADVALUE);

    if (firstStrip) {
        // A cancelled or failed fetch must not hand out the rows of an earlier image.
        const TW_UINT16 fetched = fetchImageData();
        if (fetched != TWRC_SUCCESS)
            return fetched;
        done = 0;
    }
    const auto* rows = imageData_ ? static_cast<const unsigned char*>(DsmLock(imageData_)) : nullptr;
    if (!rows)
        return refuse(TWCC_BADVALUE);

    const bool isHandle = (pData->Memory.Flags & TWMF_HANDLE) != 0;
    unsigned char* target = nullptr;
    if (pData->Memory.Flags & TWMF_POINTER)
        target = static_cast<unsigned char*>(pData->Memory.TheMem);
    else if (isHandle && pData->Memory.TheMem)
        target = static_cast<unsigned char*>(DsmLock(pData->Memory.TheMem));
    if (!target) {
        DsmUnlock(imageData_);
        return refuse(TWCC_BADVALUE);
    }

    state_.store(7);
    const auto length = static_cast<std::uint32_t>(info.ImageLength);
    const auto first = static_cast<std::uint32_t>(done);
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(pData->Memory.Length / padded, length - first));
    const std::uint64_t packed = transfer_format::rowBytes(bits, width);
    // Memory strips carry red first; the scanner's rows are blue first.
    const bool swap = info.PixelType == TWPT_RGB && !bitOrderMsbFirst();
    for (std::uint32_t i = 0; i < count; ++i)
        transfer_format::copyRow(target + i * padded, rows + (first + i) * packed,
                                 static_cast<std::size_t>(packed), swap);

    pData->Compression = info.Compression;
    pData->BytesPerRow = static_cast<TW_UINT32>(padded);
    pData->Columns = width;
    pData->Rows = count;
    pData->XOffset = 0;
    pData->YOffset = first;
    pData->BytesWritten = static_cast<TW_UINT32>(count * padded);

    TW_UINT16 result = TWRC_SUCCESS;
    {
        auto lock = lockTransferInfo();
        rowsTransferred_ = static_cast<TW_INT32>(first + count);
        if (static_cast<std::uint32_t>(rowsTransferred_) >= length) {
            rowsTransferred_ = 0;
            result = TWRC_XFERDONE;
        }
    }
    DsmUnlock(imageData_);
    if (isHandle && !(pData->Memory.Flags & TWMF_POINTER))
        DsmUnlock(pData->Memory.TheMem);
    return result;
}
