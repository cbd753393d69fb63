#pragma once

// The three ways kestrix-scan takes an image from a source in state 6. Each returns the
// source's return code: TWRC_XFERDONE with `image` set, TWRC_CANCEL, or TWRC_FAILURE with
// `error` saying what went wrong (the source's code, or what is wrong with what it delivered).
// `detail` describes what came across.

#include "app/transfer.h"
#include "scan/image.h"
#include "scan/session.h"

#include <string>

namespace scan {

struct TransferContext {
    TW_IMAGEINFO info{};
    bool zeroIsWhite = false;        // ICAP_PIXELFLAVOR is TWPF_VANILLA
    double metersPerUnit = 0.0254;   // ICAP_UNITS of the resolutions in `info`
};

TW_UINT16 transferNative(Session& session, const TransferContext& context, Image& image,
                         std::string& detail, std::string& error);
// bufferSize 0: the source's preferred size.
TW_UINT16 transferMemory(Session& session, const TransferContext& context, TW_UINT32 bufferSize,
                         Image& image, std::string& detail, std::string& error);
// DAT_SETUPFILEXFER: the file the source is to write, and its format. Also before the enable,
// so that the source knows from the start what it will be asked for.
TW_UINT16 setUpFile(Session& session, const std::string& path, TW_UINT16 format, std::string& error);
// format TWFF_BMP or TWFF_TIFF; the source writes `path`, which is then read back.
TW_UINT16 transferFile(Session& session, const TransferContext& context, const std::string& path,
                       TW_UINT16 format, Image& image, std::string& detail, std::string& error);

} // namespace scan
