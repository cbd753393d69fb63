#include "scan/dicom_output.h"

#include "scan/capabilities.h"
#include "scan/dicom.h"
#include "twain/fix32.h"

#include <cstring>

namespace scan {
namespace {

// Our source reports the enhancement level of the announced image in a capability of its own,
// CUSTCAP_POSTPROCESS_USED (TWTY_INT16, read only; 0 when not enhanced, -1 before the first
// image). Custom capability numbers mean something else in every source, so it is asked of ours
// alone.

bool isKestrixSource(const TW_IDENTITY& source)
{
    return std::strncmp(source.ProductFamily, "Tavrendel Kestrix", sizeof source.ProductFamily) == 0;
}

// The level of enhancement the source applied to the image it announced: 0 is the detector's
// image itself; -1 when the source does not say, and then it delivered what it shows, the
// enhanced image.
int processingLevel(Session& session)
{
    TW_UINT32 value = 0;
    if (!isKestrixSource(session.source) || !currentValue(session, CUSTCAP_POSTPROCESS_USED, value))
        return -1;
    return static_cast<TW_INT16>(value & 0xffff);
}

double millimetresPerPixel(TW_FIX32 resolution, double metersPerUnit)
{
    const double perUnit = fix32ToDouble(resolution);
    return perUnit > 0 ? metersPerUnit * 1000.0 / perUnit : 0;
}

} // namespace

bool checkDicomNegotiation(Session& session, std::string& error)
{
    TW_UINT32 pixelType = 0, depth = 0, units = TWUN_INCHES;
    if (!currentValue(session, ICAP_PIXELTYPE, pixelType) || !currentValue(session, ICAP_BITDEPTH, depth)) {
        error = "the source does not say its pixel type and bit depth: a DICOM file needs grey at 8 or 16 bits";
        return false;
    }
    if (pixelType != TWPT_GRAY || (depth != 8 && depth != 16)) {
        error = "a DICOM intra-oral image is grey at 8 or 16 bits; the source is set to " +
                std::string(pixelType == TWPT_BW ? "black and white" : pixelType == TWPT_RGB ? "colour" : "grey") +
                " at " + std::to_string(depth) + " bits (use --set ICAP_PIXELTYPE=TWPT_GRAY, ICAP_BITDEPTH=8 or 16)";
        return false;
    }
    if (currentValue(session, ICAP_UNITS, units) && units == TWUN_PIXELS) {
        error = "with ICAP_UNITS in pixels the source gives no physical resolution, and a DICOM image needs its "
                "pixel spacing: choose a unit of length";
        return false;
    }
    return true;
}

void DicomOutput::noteImage(Session& session)
{
    currentDicomDateTime(date_, time_);
    serial_.clear();
    currentText(session, CAP_SERIALNUMBER, serial_);
    level_ = processingLevel(session);
}

int DicomOutput::save(Session& session, const TransferContext& context, const Image& image, int n,
                      const std::string& target, Report& report)
{
    DicomFacts facts;
    facts.source = session.source;
    facts.serialNumber = serial_;
    facts.applicationVersion = std::string(session.app.Version.Info, strnlen(session.app.Version.Info, sizeof session.app.Version.Info));
    // Our source's sensor: a scintillator on a CMOS detector. Of other sources nothing is known.
    if (isKestrixSource(session.source))
        facts.detectorType = "SCINTILLATOR";
    facts.pixelSpacingMm = millimetresPerPixel(context.info.XResolution, context.metersPerUnit);
    facts.rowSpacingMm = millimetresPerPixel(context.info.YResolution, context.metersPerUnit);
    facts.processingLevel = level_;
    facts.acquisitionDate = date_;
    facts.acquisitionTime = time_;
    facts.instanceNumber = n;

    std::string uid, error;
    const bool named = options_.save && isDicomPath(target);
    if (!named)
        uid = newDicomUid(options_.dicom); // the file is named after the instance
    const std::string path = named ? target : uid + ".dcm";
    if (!writeDicomFile(image, facts, options_.dicom, series_, path, uid, error)) {
        report.error(error);
        return kSaveFailed;
    }
    lastFile_ = path;
    report.line("saved", path + ", DICOM " +
                             (facts.processingLevel == 0 ? "intra-oral image for processing" : "intra-oral image for presentation") +
                             ", SOP instance " + uid + ", " + image.describe());
    if (options_.dicom.storeHost.empty())
        return kSuccess;
    if (storeFailed_) {
        report.line("not sent", path + " (the peer failed before)");
        return kSuccess;
    }
    report.phase("store" + (n > 1 ? " " + std::to_string(n) : std::string()));
    const int code = storeDicomFile(path, options_.dicom, report);
    storeFailed_ = code != kSuccess;
    return code;
}

} // namespace scan
