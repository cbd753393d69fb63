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
    // An inch has 6 picas, 72 points or 1440 twips, so one point is 0.0254 / 72, about 0.00035 m.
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
    // A dot counts only after the last slash. In "out.d/scan" the dot is at 3 and the slash at 5,
    // so ".bmp" is appended to give "out.d/scan.bmp" instead of cutting inside the folder name.
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? path.substr(0, dot) : path) + extension;
}

std::string describeInfo(const TW_IMAGEINFO& info)
{
    // Resolutions are wrapped in a temporary item so that they print through the same formatter as
    // capability values.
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
    const TW_UINT16 rc = twainapp::endTransfer(session, pending);
    if (rc == TWRC_SUCCESS)
        session.state = pending.Count ? 6 : 5;
    return rc;
}

void discardPending(Session& session)
{
    if (twainapp::discardPending(session) == TWRC_SUCCESS)
        session.state = 5;
}

int disable(Session& session, Report& report, int code)
{
    report.phase("disable");
    const TW_UINT16 rc = twainapp::disable(session);
    if (rc != TWRC_SUCCESS) {
        report.error("MSG_DISABLEDS failed: " + session.sourceFailure(rc));
        return code == kSuccess ? kFailed : code;
    }
    session.state = 4;
    return code;
}

// What the acquisition was set up with before the enable.
struct Plan {
    TW_UINT16 mechanism = TWSX_NATIVE;
    TW_UINT16 fileFormat = TWFF_BMP;
    std::string fileBase;     // the file the source writes in a file transfer (numbered after the first)
    TransferContext context;
};

// What came of the images so far.
struct Tally {
    int images = 0, saved = 0;
    int code = kSuccess;       // the exit code
    int storeCode = kSuccess;  // the first failure to send to the DICOM store, told at the end
    std::string lastSaved;
};

// Before the enable: the transfer mechanism (the one asked for, else whatever the source is set
// to), the file the source is to write, and what the transfers need to know. Refuses what would
// only be found out after the exposure. kSuccess, or the exit code.
int prepare(Session& session, const Options& o, Report& report, Plan& plan)
{
    if (!o.xfer.empty()) {
        plan.mechanism = o.xfer == "memory" ? TWSX_MEMORY : o.xfer == "file" ? TWSX_FILE : TWSX_NATIVE;
        const TW_UINT16 rc = setValue(session, ICAP_XFERMECH, TWTY_UINT16, plan.mechanism);
        if (rc != TWRC_SUCCESS) {
            report.error(std::string("the source refuses ICAP_XFERMECH=") +
                         nameOr(valueNames(ICAP_XFERMECH), plan.mechanism) + ": " + session.sourceFailure(rc));
            return kFailed;
        }
    } else {
        TW_UINT32 value = TWSX_NATIVE;
        if (currentValue(session, ICAP_XFERMECH, value))
            plan.mechanism = static_cast<TW_UINT16>(value);
    }
    const TW_UINT16 mechanism = plan.mechanism;
    if (!o.settingsOnly && mechanism != TWSX_NATIVE && mechanism != TWSX_MEMORY && mechanism != TWSX_FILE) {
        report.error("the source is set to the transfer mechanism " + nameOr(valueNames(ICAP_XFERMECH), mechanism) +
                     ", which kestrix-scan cannot receive; choose one with --xfer");
        return kFailed;
    }
    // A DICOM file is made from TIFF, which holds 16 bits as DICOM does.
    if (o.fileFormat == "tiff" ||
        (o.fileFormat.empty() && (formatForPath(o.output) == FIF_TIFF || isDicomPath(o.output))))
        plan.fileFormat = TWFF_TIFF;
    const bool tiff = plan.fileFormat == TWFF_TIFF;
    plan.fileBase = !o.xferFile.empty()                                   ? o.xferFile
                    : (formatForPath(o.output) == (tiff ? FIF_TIFF : FIF_BMP)) ? o.output
                                                                          : replaceExtension(o.output, tiff ? ".tif" : ".bmp");

    // Refused before the enable: an image that the output file could not hold would cost the
    // patient an exposure for nothing.
    TW_UINT32 bitDepth = 0;
    if (!o.settingsOnly && o.save && formatForPath(o.output) == FIF_BMP && currentValue(session, ICAP_BITDEPTH, bitDepth) &&
        bitDepth == 16) {
        report.error("a 16-bit grey image cannot be saved as BMP: use .png or .tif for " + o.output +
                     " (nothing was acquired)");
        return kUsage;
    }

    TW_UINT32 value = 0;
    plan.context.zeroIsWhite = currentValue(session, ICAP_PIXELFLAVOR, value) && value == TWPF_VANILLA;
    if (currentValue(session, ICAP_UNITS, value))
        plan.context.metersPerUnit = metersPerUnit(value);

    // A DICOM file that cannot hold what was negotiated would be found out after the exposure.
    if (o.writesDicom() && !o.settingsOnly) {
        std::string error;
        if (!checkDicomNegotiation(session, error)) {
            report.error(error + " (nothing was acquired)");
            return kUsage;
        }
    }
    return kSuccess;
}

// MSG_ENABLEDS (MSG_ENABLEDSUIONLY for the settings window): state 5. kSuccess, or the exit code.
int enableSource(Session& session, const Options& o, Report& report)
{
    report.phase(o.settingsOnly ? "enable settings" : "enable");
    TW_USERINTERFACE ui{};
    ui.ShowUI = (o.showUI || o.settingsOnly) ? 1 : 0;
    ui.ModalUI = 0;
    ui.hParent = nullptr;
    const TW_UINT16 rc = twainapp::enable(session, o.settingsOnly ? MSG_ENABLEDSUIONLY : MSG_ENABLEDS, ui);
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
    return kSuccess;
}

// Waits for MSG_XFERREADY (the settings window: MSG_CLOSEDSOK). True in state 6 with an image
// to transfer; false when the wait ended otherwise, the source disabled and `code` the exit code.
bool waitForImage(Session& session, const Options& o, Report& report, int& code)
{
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
            code = kTimedOut;
            return false;
        }
        if (message == MSG_XFERREADY && !o.settingsOnly)
            break;
        if (message == MSG_CLOSEDSOK && o.settingsOnly) {
            report.line("settings", "the source's window was closed with OK");
            code = disable(session, report, kSuccess);
            return false;
        }
        if (message == MSG_CLOSEDSREQ || message == MSG_CLOSEDSOK) {
            std::string reason;
            if (session.sourceFailed(reason)) {
                report.error("the source failed: " + reason);
                code = disable(session, report, kSourceFailed);
                return false;
            }
            report.line("closed", std::string("the source asked to be closed (") + nameOr(messageNames(), message) +
                                      ") before an image was ready");
            code = disable(session, report, kCancelled);
            return false;
        }
        report.line("notified", nameOr(messageNames(), message) + " (ignored)");
    }
    session.state = 6;
    return true;
}

// The next image in state 6: its description, its transfer by the plan's mechanism and the end
// of the transfer. True with `image` and `pending` when it came; false with the tally's code set.
bool takeImage(Session& session, const Options& o, Plan& plan, DicomOutput& dicom, Report& report, Tally& t,
               Image& image, TW_PENDINGXFERS& pending)
{
    const std::string n = t.images > 1 ? " " + std::to_string(t.images) : "";
    report.phase("image info" + n);
    TW_UINT16 rc = session.ds(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &plan.context.info);
    if (rc == TWRC_SUCCESS && o.writesDicom())
        dicom.noteImage(session);
    if (rc != TWRC_SUCCESS) {
        report.error("DAT_IMAGEINFO failed: " + session.sourceFailure(rc));
        discardPending(session);
        t.code = kFailed;
        return false;
    }
    report.line("image" + n, describeInfo(plan.context.info));
    TW_IMAGELAYOUT layout{};
    if (session.ds(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout) == TWRC_SUCCESS)
        report.line("layout", "document " + std::to_string(layout.DocumentNumber) + ", page " +
                                  std::to_string(layout.PageNumber) + ", frame " +
                                  std::to_string(layout.FrameNumber));

    report.phase(std::string(mechanismName(plan.mechanism)) + " transfer" + n);
    std::string detail, error;
    const std::string sourceFile = numberedPath(plan.fileBase, t.images);
    switch (plan.mechanism) {
    case TWSX_MEMORY: rc = transferMemory(session, plan.context, o.buffer, image, detail, error); break;
    case TWSX_FILE:
        rc = transferFile(session, plan.context, sourceFile, plan.fileFormat, image, detail, error);
        break;
    default: rc = transferNative(session, plan.context, image, detail, error); break;
    }
    if (rc == TWRC_XFERDONE)
        report.line("transfer" + n, std::string(mechanismName(plan.mechanism)) + ": " + detail);
    else if (rc == TWRC_CANCEL)
        report.line("transfer" + n, "cancelled by the source");
    else
        report.error(error);

    report.phase("end transfer" + n);
    pending = TW_PENDINGXFERS{};
    if (session.state == 7 || rc == TWRC_CANCEL) {
        const TW_UINT16 end = endTransfer(session, pending);
        if (end != TWRC_SUCCESS) {
            report.error("MSG_ENDXFER failed: " + session.sourceFailure(end));
            discardPending(session);
            t.code = kFailed;
            return false;
        }
    }
    if (rc != TWRC_XFERDONE) {
        if (session.state == 6)
            discardPending(session);
        t.code = rc == TWRC_CANCEL ? kCancelled : kFailed;
        return false;
    }
    report.line("pending", std::to_string(pending.Count == 0xffff ? -1 : pending.Count) + " more");
    return true;
}

// A DICOM file of the image, saved as `target` (empty: under its instance's name) and sent
// where the options say; a failure to send is kept for the end.
void saveDicom(Session& session, const Plan& plan, DicomOutput& dicom, const Image& image, const std::string& target,
               Report& report, Tally& t)
{
    const int written = dicom.save(session, plan.context, image, t.images, target, report);
    if (written == kSaveFailed)
        t.code = kSaveFailed;
    else if (written != kSuccess && t.storeCode == kSuccess)
        t.storeCode = written;
}

// Saves the image as the options say (and the DICOM file of a store without a .dcm name).
void keepImage(Session& session, const Options& o, const Plan& plan, DicomOutput& dicom, const Image& image,
               Report& report, Tally& t)
{
    const std::string n = t.images > 1 ? " " + std::to_string(t.images) : "";
    if (o.save) {
        report.phase("save" + n);
        const std::string target = numberedPath(o.output, t.images);
        std::string error;
        if (isDicomPath(target)) {
            saveDicom(session, plan, dicom, image, target, report, t);
        } else if (plan.mechanism == TWSX_FILE && target == numberedPath(plan.fileBase, t.images)) {
            report.line("saved", target + " (as the source wrote it), " + image.describe());
        } else if (saveImage(image, target, error)) {
            report.line("saved", target + ", " + image.describe());
        } else {
            report.error(error);
            t.code = kSaveFailed;
        }
        if (t.code == kSuccess) {
            ++t.saved;
            t.lastSaved = target;
        }
    }
    // Sending without a .dcm name: the DICOM file is kept under its instance's name.
    if (t.code == kSuccess && !o.dicom.storeHost.empty() && !(o.save && isDicomPath(o.output))) {
        report.phase("save DICOM" + n);
        saveDicom(session, plan, dicom, image, std::string(), report, t);
    }
}

// From state 6: every pending image, up to the options' number, transferred and kept.
void takeImages(Session& session, const Options& o, Plan& plan, DicomOutput& dicom, Report& report, Tally& t)
{
    for (;;) {
        ++t.images;
        Image image;
        TW_PENDINGXFERS pending{};
        if (!takeImage(session, o, plan, dicom, report, t, image, pending))
            break;
        keepImage(session, o, plan, dicom, image, report, t);
        if (t.code != kSuccess || pending.Count == 0)
            break;
        if (t.images >= o.maxImages) {
            report.line("stopped", "after " + std::to_string(t.images) + " images; the pending ones are discarded");
            discardPending(session);
            break;
        }
    }
    if (session.state == 6)
        discardPending(session);
}

// "Show UI?" off: the source asks to be closed once the last image is transferred.
int awaitCloseRequest(Session& session, const Options& o, Report& report)
{
    report.phase("close request");
    TW_UINT16 message = MSG_NULL;
    bool asked = false;
    while (!asked && session.waitForNotification(o.closeRequestMs, message))
        asked = message == MSG_CLOSEDSREQ;
    if (asked) {
        report.line("close", "the source asked to be closed (MSG_CLOSEDSREQ)");
        return kSuccess;
    }
    report.error("no MSG_CLOSEDSREQ within " + std::to_string(o.closeRequestMs) + " ms");
    return kFailed;
}

// The last line: how many images came, by which transfer, and where they were saved.
void summarize(const Plan& plan, const Tally& t, int code)
{
    const int transferred =
        code == kSuccess || code == kSaveFailed || code == t.storeCode ? t.images : t.images - 1;
    std::cout << (code == kSuccess || (t.storeCode != kSuccess && code == t.storeCode) ? "acquired "
                                                                                         : "stopped after ")
              << transferred << " image" << (transferred == 1 ? "" : "s") << " by "
              << mechanismName(plan.mechanism) << " transfer";
    if (t.saved)
        std::cout << ", saved " << (t.saved == 1 ? t.lastSaved : std::to_string(t.saved) + " files");
    std::cout << "\n";
}

} // namespace

std::string numberedPath(const std::string& path, int n)
{
    if (n <= 1)
        return path;
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    // Same rule as in replaceExtension: "a.b/page" has no extension, so its third image is
    // "a.b/page-3".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return hasExtension ? path.substr(0, dot) + "-" + std::to_string(n) + path.substr(dot)
                        : path + "-" + std::to_string(n);
}

int acquire(Session& session, const Options& o, Report& report)
{
    Plan plan;
    if (const int code = prepare(session, o, report, plan); code != kSuccess)
        return code;
    DicomOutput dicom(o);
    if (plan.mechanism == TWSX_FILE && !o.settingsOnly) {
        std::string error;
        if (setUpFile(session, numberedPath(plan.fileBase, 1), plan.fileFormat, error) != TWRC_SUCCESS) {
            report.error(error);
            return kFailed;
        }
    }
    if (const int code = enableSource(session, o, report); code != kSuccess)
        return code;
    int code = kSuccess;
    if (!waitForImage(session, o, report, code))
        return code;

    Tally t;
    takeImages(session, o, plan, dicom, report, t);
    if (t.code == kSuccess && o.closeRequestMs >= 0)
        t.code = awaitCloseRequest(session, o, report);
    code = disable(session, report, t.code);
    // A failed send loses nothing (the files stay); it is told after the images are safe.
    if (code == kSuccess)
        code = t.storeCode;
    summarize(plan, t, code);
    return code;
}

} // namespace scan
