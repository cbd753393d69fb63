// The acquisition step of the user interface, and pulling the acquired rows from the scanner
// into the connection's image buffer at the start of each transfer.

#include "common/console_log.h"
#include "common/dsm_link.h"
#include "core/transfer_format.h"
#include "core/twainds_freeimage.h"
#include "device/acquisition_error_report.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The scanner is asked for at most this many bytes at a time, in whole rows.
constexpr std::uint64_t kReadChunkBytes = 64000;

} // namespace

// Runs on the acquisition thread; the bridge announces the image when this succeeds.
bool CTWAINDS_FreeImage::prepareAndAcquire()
{
    noteAcquisitionFailure(TWCC_SUCCESS, std::string());
    automaticCloseAsked_.store(false); // a new run (Scan again after a close the program ignored)
    if (!prepareScanner()) {
        consoleLog(LogChannel::Error, LogLevel::Always,
                   "There was an error while prepping the image for scanning");
        raiseCondition(TWCC_BADVALUE);
        return false;
    }
    const bool acquired = scanner_.acquireFrame();
    if (!acquired)
        noteScannerFailure();
    return acquired;
}

// The operator's stop (-9) is no failure: the application hears of it as a cancel.
void CTWAINDS_FreeImage::noteScannerFailure()
{
    const int code = scanner_.lastError();
    if (code != 0 && code != -9)
        noteAcquisitionFailure(acquisitionErrorCondition(code), scanner_.failureReport().toUtf8().toStdString());
}

// A cancel by the operator is answered once, with TWRC_CANCEL and nothing else. Rows the
// scanner fails to deliver are zero; the loop ends in every case, also when the scanner
// reports success without delivering a row.
TW_UINT16 CTWAINDS_FreeImage::fetchImageData()
{
    if (cancelRequested_.exchange(false))
        return TWRC_CANCEL;
    if (state_.load() != 6)
        return refuse(TWCC_SEQERROR);

    TW_IMAGEINFO info;
    {
        auto lock = lockTransferInfo();
        rowsTransferred_ = 0;
        info = imageInfo_;
    }
    if (info.ImageWidth < 1 || info.ImageLength < 1 || info.BitsPerPixel < 1)
        return refuse(TWCC_CAPUNSUPPORTED);

    const std::uint64_t rowBytes = transfer_format::rowBytes(static_cast<std::uint32_t>(info.BitsPerPixel),
                                                             static_cast<std::uint32_t>(info.ImageWidth));
    const std::uint64_t total = rowBytes * static_cast<std::uint64_t>(info.ImageLength);
    // The buffer of the previous image is kept when the new one has the same size: a fresh
    // block of several megabytes per transfer costs more than copying the rows into it.
    if (imageData_ && imageDataBytes_ != total) {
        DsmFree(imageData_);
        imageData_ = nullptr;
    }
    if (total > UINT32_MAX)
        return refuse(TWCC_LOWMEMORY);
    if (!imageData_) {
        imageData_ = DsmAlloc(static_cast<TW_UINT32>(total));
        if (!imageData_)
            return refuse(TWCC_LOWMEMORY);
        imageDataBytes_ = total;
    }
    auto* rows = static_cast<unsigned char*>(DsmLock(imageData_));
    if (!rows) {
        DsmFree(imageData_);
        imageData_ = nullptr;
        return refuse(TWCC_LOWMEMORY);
    }

    std::uint64_t remaining = total;
    unsigned char* at = rows;
    while (remaining > 0) {
        // Whole rows, and at least one even when a row is longer than a chunk.
        const std::uint64_t ask = std::max(rowBytes, std::min(remaining, kReadChunkBytes) / rowBytes * rowBytes);
        std::uint32_t written = 0;
        if (!scanner_.readLines(at, static_cast<std::uint32_t>(ask), written))
            break;
        if (written == 0 || written % rowBytes != 0 || written > ask)
            break;
        at += written;
        remaining -= written;
    }
    // Rows the scanner did not deliver are blank, as in a fresh block.
    std::memset(at, 0, static_cast<std::size_t>(remaining));
    DsmUnlock(imageData_);
    return TWRC_SUCCESS;
}
