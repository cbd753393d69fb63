#include "scan/acquire.h"

#include "scan/capabilities.h"
#include "scan/containers.h"
#include "scan/dicom_output.h"
#include "scan/image.h"
#include "scan/names.h"
#include "scan/transfers.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace scan {
namespace {

const char* mechanismName(TW_UINT16 mechanism)
{
    switch (mechanism) {
    case TWSX_NATIVE: return "native";
    case TWSX_MEMORY: return "memory";
    case TWSX_FILE: return "file";
    default: return "unknown";
    }
}

double metersPerUnit(TW_UINT32 units)
{
    switch (units) {
    case TWUN_CENTIMETERS: return 0.01;
    case TWUN_PICAS: return 0.0254 / 6;
    case TWUN_POINTS: return 0.0254 / 72;
    case TWUN_TWIPS: return 0.0254 / 1440;
    default: return 0.0254; // inches; pixels carry no physical size
    }
}

std::string replaceExtension(const std::string& path, const std::string& extension)
{
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? path.substr(0, dot) : path) + extension;
}

std::string describeInfo(const TW_IMAGEINFO& info)
{
    auto fix = [](const TW_FIX32& value) {
        Item item;
        item.type = TWTY_FIX32;
        item.bits = fix32ToItem(value);
        return formatItem(0, item);
    };
    return std::to_string(info.ImageWidth) + " x " + std::to_string(info.ImageLength) + ", " +
           nameOr(valueNames(ICAP_PIXELTYPE), static_cast<TW_UINT16>(info.PixelType)) + ", " +
           std::to_string(info.BitsPerPixel) + " bits per pixel in " + std::to_string(info.SamplesPerPixel) +
           " sample(s), resolution " + fix(info.XResolution) + " x " +
           fix(info.YResolution) + ", " +
           nameOr(valueNames(ICAP_COMPRESSION), info.Compression) + (info.Planar ? ", planar" : "");
}

TW_UINT16 endTransfer(Session& session, TW_PENDINGXFERS& pending)
{
    pending = TW_PENDINGXFERS{};
    const TW_UINT16 rc = session.ds(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    if (rc == TWRC_SUCCESS)
        session.state = pending.Count ? 6 : 5;
    return rc;
}

void discardPending(Session& session)
{
    TW_PENDINGXFERS pending{};
    if (session.ds(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending) == TWRC_SUCCESS)
        session.state = 5;
}

int disable(Session& session, Report& report, int code)
{
    report.phase("disable");
    TW_USERINTERFACE ui{};
    const TW_UINT16 rc = session.ds(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    if (rc != TWRC_SUCCESS) {
        report.error("MSG_DISABLEDS failed: " + session.sourceFailure(rc));
        return code == kSuccess ? kFailed : code;
    }
    session.state = 4;
    return code;
}

} // namespace

std::string numberedPath(const std::string& path, int n)
{
    if (n <= 1)
        return path;
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return hasExtension ? path.substr(0, dot) + "-" + std::to_string(n) + path.substr(dot)
                        : path + "-" + std::to_string(n);
}

int acquire(Session& session, const Options& o, Report& report)
{
    // The transfer mechanism: the one asked for, else whatever the source is set to.
    TW_UINT16 mechanism = TWSX_NATIVE;
    if (!o.xfer.empty()) {
        mechanism = o.xfer == "memory" ? TWSX_MEMORY : o.xfer == "file" ? TWSX_FILE : TWSX_NATIVE;
        const TW_UINT16 rc = setValue(session, ICAP_XFERMECH, TWTY_UINT16, mechanism);
        if (rc != TWRC_SUCCESS) {
            report.error(std::string("the source refuses ICAP_XFERMECH=") +
                         nameOr(valueNames(ICAP_XFERMECH), mechanism) + ": " + session.sourceFailure(rc));
            return kFailed;
        }
    } else {
        TW_UINT32 value = TWSX_NATIVE;
        if (currentValue(session, ICAP_XFERMECH, value))
            mechanism = static_cast<TW_UINT16>(value);
    }
    if (!o.settingsOnly && mechanism != TWSX_NATIVE && mechanism != TWSX_MEMORY && mechanism != TWSX_FILE) {
        report.error("the source is set to the transfer mechanism " + nameOr(valueNames(ICAP_XFERMECH), mechanism) +
                     ", which kestrix-scan cannot receive; choose one with --xfer");
        return kFailed;
    }
    TW_UINT16 fileFormat = TWFF_BMP;
    // A DICOM file is made from TIFF, which holds 16 bits as DICOM does.
    if (o.fileFormat == "tiff" ||
        (o.fileFormat.empty() && (formatForPath(o.output) == FIF_TIFF || isDicomPath(o.output))))
        fileFormat = TWFF_TIFF;
    const std::string fileBase =
        !o.xferFile.empty() ? o.xferFile
        : (formatForPath(o.output) == (fileFormat == TWFF_TIFF ? FIF_TIFF : FIF_BMP))
            ? o.output
            : replaceExtension(o.output, fileFormat == TWFF_TIFF ? ".tif" : ".bmp");

    // Refused before the enable: an image that the output file could not hold would cost the
    // patient an exposure for nothing.
    TW_UINT32 bitDepth = 0;
    if (!o.settingsOnly && o.save && formatForPath(o.output) == FIF_BMP && currentValue(session, ICAP_BITDEPTH, bitDepth) &&
        bitDepth == 16) {
        report.error("a 16-bit grey image cannot be saved as BMP: use .png or .tif for " + o.output +
                     " (nothing was acquired)");
        return kUsage;
    }

    TransferContext context;
    TW_UINT32 value = 0;
    context.zeroIsWhite = currentValue(session, ICAP_PIXELFLAVOR, value) && value == TWPF_VANILLA;
    if (currentValue(session, ICAP_UNITS, value))
        context.metersPerUnit = metersPerUnit(value);

    // A DICOM file that cannot hold what was negotiated would be found out after the exposure.
    if (o.writesDicom() && !o.settingsOnly) {
        std::string error;
        if (!checkDicomNegotiation(session, error)) {
            report.error(error + " (nothing was acquired)");
            return kUsage;
        }
    }
    DicomOutput dicom(o);
    if (mechanism == TWSX_FILE && !o.settingsOnly) {
        std::string error;
        if (setUpFile(session, numberedPath(fileBase, 1), fileFormat, error) != TWRC_SUCCESS) {
            report.error(error);
            return kFailed;
        }
    }

    report.phase(o.settingsOnly ? "enable settings" : "enable");
    TW_USERINTERFACE ui{};
    ui.ShowUI = (o.showUI || o.settingsOnly) ? 1 : 0;
    ui.ModalUI = 0;
    ui.hParent = nullptr;
    const TW_UINT16 enable = o.settingsOnly ? MSG_ENABLEDSUIONLY : MSG_ENABLEDS;
    TW_UINT16 rc = session.ds(DG_CONTROL, DAT_USERINTERFACE, enable, &ui);
    if (rc == TWRC_CANCEL) {
        report.error("the source cancelled enabling");
        return kCancelled;
    }
    if (rc != TWRC_SUCCESS && rc != TWRC_CHECKSTATUS) {
        report.error(std::string(o.settingsOnly ? "MSG_ENABLEDSUIONLY" : "MSG_ENABLEDS") +
                     " failed: " + session.sourceFailure(rc));
        return kFailed;
    }
    session.state = 5;
    report.line("enabled", std::string(o.settingsOnly ? "settings only" : "to acquire") + ", ShowUI " +
                               ((o.showUI || o.settingsOnly) ? "TRUE" : "FALSE") +
                               (!o.showUI && ui.ShowUI ? " (the source shows its user interface anyway)" : ""));

    report.phase(o.settingsOnly ? "settings window" : "wait for image");
    const int timeoutMs = o.timeoutSeconds > 0 ? static_cast<int>(std::lround(o.timeoutSeconds * 1000)) : -1;
    for (;;) {
        TW_UINT16 message = MSG_NULL;
        if (!session.waitForNotification(timeoutMs, message)) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", o.timeoutSeconds);
            report.error(std::string("no ") + (o.settingsOnly ? "MSG_CLOSEDSOK" : "MSG_XFERREADY") + " within " +
                         seconds + " s");
            disable(session, report, kTimedOut);
            return kTimedOut;
        }
        if (message == MSG_XFERREADY && !o.settingsOnly)
            break;
        if (message == MSG_CLOSEDSOK && o.settingsOnly) {
            report.line("settings", "the source's window was closed with OK");
            return disable(session, report, kSuccess);
        }
        if (message == MSG_CLOSEDSREQ || message == MSG_CLOSEDSOK) {
            std::string reason;
            if (session.sourceFailed(reason)) {
                report.error("the source failed: " + reason);
                return disable(session, report, kSourceFailed);
            }
            report.line("closed", std::string("the source asked to be closed (") + nameOr(messageNames(), message) +
                                      ") before an image was ready");
            return disable(session, report, kCancelled);
        }
        report.line("notified", nameOr(messageNames(), message) + " (ignored)");
    }
    session.state = 6;

    int images = 0, saved = 0, code = kSuccess, storeCode = kSuccess;
    std::string lastSaved;
    for (;;) {
        ++images;
        const std::string n = images > 1 ? " " + std::to_string(images) : "";
        report.phase("image info" + n);
        rc = session.ds(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &context.info);
        if (rc == TWRC_SUCCESS && o.writesDicom())
            dicom.noteImage(session);
        if (rc != TWRC_SUCCESS) {
            report.error("DAT_IMAGEINFO failed: " + session.sourceFailure(rc));
            discardPending(session);
            code = kFailed;
            break;
        }
        report.line("image" + n, describeInfo(context.info));
        TW_IMAGELAYOUT layout{};
        if (session.ds(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout) == TWRC_SUCCESS)
            report.line("layout", "document " + std::to_string(layout.DocumentNumber) + ", page " +
                                      std::to_string(layout.PageNumber) + ", frame " +
                                      std::to_string(layout.FrameNumber));

        report.phase(std::string(mechanismName(mechanism)) + " transfer" + n);
        Image image;
        std::string detail, error;
        const std::string sourceFile = numberedPath(fileBase, images);
        switch (mechanism) {
        case TWSX_MEMORY: rc = transferMemory(session, context, o.buffer, image, detail, error); break;
        case TWSX_FILE: rc = transferFile(session, context, sourceFile, fileFormat, image, detail, error); break;
        default: rc = transferNative(session, context, image, detail, error); break;
        }
        if (rc == TWRC_XFERDONE)
            report.line("transfer" + n, std::string(mechanismName(mechanism)) + ": " + detail);
        else if (rc == TWRC_CANCEL)
            report.line("transfer" + n, "cancelled by the source");
        else
            report.error(error);

        report.phase("end transfer" + n);
        TW_PENDINGXFERS pending{};
        if (session.state == 7 || rc == TWRC_CANCEL) {
            const TW_UINT16 end = endTransfer(session, pending);
            if (end != TWRC_SUCCESS) {
                report.error("MSG_ENDXFER failed: " + session.sourceFailure(end));
                discardPending(session);
                code = kFailed;
                break;
            }
        }
        if (rc != TWRC_XFERDONE) {
            if (session.state == 6)
                discardPending(session);
            code = rc == TWRC_CANCEL ? kCancelled : kFailed;
            break;
        }
        report.line("pending", std::to_string(pending.Count == 0xffff ? -1 : pending.Count) + " more");

        if (o.save) {
            report.phase("save" + n);
            const std::string target = numberedPath(o.output, images);
            if (isDicomPath(target)) {
                const int written = dicom.save(session, context, image, images, target, report);
                if (written == kSaveFailed)
                    code = kSaveFailed;
                else if (written != kSuccess && storeCode == kSuccess)
                    storeCode = written;
            } else if (mechanism == TWSX_FILE && target == sourceFile) {
                report.line("saved", target + " (as the source wrote it), " + image.describe());
            } else if (saveImage(image, target, error)) {
                report.line("saved", target + ", " + image.describe());
            } else {
                report.error(error);
                code = kSaveFailed;
            }
            if (code == kSuccess) {
                ++saved;
                lastSaved = target;
            }
        }
        // Sending without a .dcm name: the DICOM file is kept under its instance's name.
        if (code == kSuccess && !o.dicom.storeHost.empty() && !(o.save && isDicomPath(o.output))) {
            report.phase("save DICOM" + n);
            const int written = dicom.save(session, context, image, images, std::string(), report);
            if (written == kSaveFailed)
                code = kSaveFailed;
            else if (written != kSuccess && storeCode == kSuccess)
                storeCode = written;
        }
        if (code != kSuccess || pending.Count == 0)
            break;
        if (images >= o.maxImages) {
            report.line("stopped", "after " + std::to_string(images) + " images; the pending ones are discarded");
            discardPending(session);
            break;
        }
    }
    if (session.state == 6)
        discardPending(session);
    if (code == kSuccess && o.closeRequestMs >= 0) {
        // "Show UI?" off: the source asks to be closed once the last image is transferred.
        report.phase("close request");
        TW_UINT16 message = MSG_NULL;
        bool asked = false;
        while (!asked && session.waitForNotification(o.closeRequestMs, message))
            asked = message == MSG_CLOSEDSREQ;
        if (asked) {
            report.line("close", "the source asked to be closed (MSG_CLOSEDSREQ)");
        } else {
            report.error("no MSG_CLOSEDSREQ within " + std::to_string(o.closeRequestMs) + " ms");
            code = kFailed;
        }
    }
    code = disable(session, report, code);
    // A failed send loses nothing (the files stay); it is told after the images are safe.
    if (code == kSuccess)
        code = storeCode;
    const int transferred = code == kSuccess || code == kSaveFailed || code == storeCode ? images : images - 1;
    std::cout << (code == kSuccess || (storeCode != kSuccess && code == storeCode) ? "acquired " : "stopped after ") << transferred << " image"
              << (transferred == 1 ? "" : "s") << " by " << mechanismName(mechanism) << " transfer";
    if (saved)
        std::cout << ", saved " << (saved == 1 ? lastSaved : std::to_string(saved) + " files");
    std::cout << "\n";
    return code;
}

} // namespace scan
