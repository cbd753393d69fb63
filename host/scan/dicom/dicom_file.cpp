// An acquired image as a Digital Intra-Oral X-Ray Image: the modules of the IO image object
// (patient, study, series, equipment, image, pixels, anatomy, detector, intra-oral image, VOI
// window for the presented image, acquisition context, SOP common), in a Part 10 file with
// explicit VR little endian.

#include "scan/dicom.h"
#include "scan/dicom/teeth.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcvrda.h>
#include <dcmtk/dcmdata/dcvrtm.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace scan {
namespace {

// The default root of the UIDs kestrix-scan makes: DCMTK's site root, under which its
// generator keeps UIDs unique by host, process, time and counter. A practice or integrator
// with a root of its own gives it with --uid-root.
constexpr const char* kDefaultUidRoot = SITE_INSTANCE_UID_ROOT;

std::string text(const char* chars, std::size_t size)
{
    return std::string(chars, strnlen(chars, size));
}

std::string decimal(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.10g", value);
    return buffer;
}

bool put(DcmItem& item, const DcmTagKey& tag, const std::string& value, std::string& error)
{
    const OFCondition status = item.putAndInsertString(tag, value.c_str());
    if (status.bad()) {
        error = std::string("cannot set ") + DcmTag(tag).getTagName() + ": " + status.text();
        return false;
    }
    return true;
}

bool putCode(DcmItem& parent, const DcmTagKey& sequence, const std::vector<DentalCode>& codes, std::string& error)
{
    parent.insertEmptyElement(sequence);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        DcmItem* item = nullptr;
        if (parent.findOrCreateSequenceItem(sequence, item, -2).bad() || !item) {
            error = std::string("cannot create ") + DcmTag(sequence).getTagName();
            return false;
        }
        if (!put(*item, DCM_CodeValue, codes[i].value, error) || !put(*item, DCM_CodingSchemeDesignator, "SRT", error) ||
            !put(*item, DCM_CodeMeaning, codes[i].meaning, error))
            return false;
    }
    return true;
}

bool isAscii(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The anatomy from --tooth, --region and --laterality (checked to agree before enabling): the
// jaw and side of the named teeth, else what was given, else both jaws and both sides.
struct Anatomy {
    std::vector<Tooth> teeth;
    DentalCode region;
    std::string laterality;
};

Anatomy anatomyOf(const DicomOptions& o)
{
    Anatomy a;
    std::string ignored;
    if (!o.teeth.empty())
        parseTeeth(o.teeth, o.numbering == "universal" ? Numbering::Universal : Numbering::Fdi, a.teeth, ignored);
    bool upper = false, lower = false, right = false, left = false;
    for (const Tooth& t : a.teeth) {
        (t.upper ? upper : lower) = true;
        (t.right ? right : left) = true;
    }
    if (o.region == "maxilla" || (o.region.empty() && upper && !lower))
        a.region = maxillaCode();
    else if (o.region == "mandible" || (o.region.empty() && lower && !upper))
        a.region = mandibleCode();
    else
        a.region = maxillaAndMandibleCode();
    a.laterality = !o.laterality.empty() ? o.laterality : right && !left ? "R" : left && !right ? "L" : "B";
    return a;
}

// The pixels top row first, as the standard stores them (FreeImage keeps them bottom-up), and
// their range. 8-bit grey whose palette runs from white to black is turned round so that the
// file's MONOCHROME2 shows what the bitmap showed.
template <class T>
void copyRows(FIBITMAP* bitmap, T* out, bool invert, unsigned& low, unsigned& high)
{
    const unsigned width = FreeImage_GetWidth(bitmap), height = FreeImage_GetHeight(bitmap);
    T lo = static_cast<T>(~T(0)), hi = 0;
    for (unsigned r = 0; r < height; ++r) {
        const T* row = reinterpret_cast<const T*>(FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - r)));
        T* target = out + std::size_t(r) * width;
        if (invert) {
            for (unsigned c = 0; c < width; ++c)
                target[c] = static_cast<T>(~row[c]);
        } else {
            std::memcpy(target, row, width * sizeof(T));
        }
        for (unsigned c = 0; c < width; ++c) {
            lo = std::min(lo, target[c]);
            hi = std::max(hi, target[c]);
        }
    }
    low = lo;
    high = hi;
}

// "L,F" as the standard writes it: "L\\F".
std::string orientation(std::string value)
{
    std::replace(value.begin(), value.end(), ',', '\\');
    return value;
}

std::string generateUid(const DicomOptions& o)
{
    char uid[100];
    dcmGenerateUniqueIdentifier(uid, o.uidRoot.empty() ? kDefaultUidRoot : o.uidRoot.c_str());
    return uid;
}

} // namespace

bool dicomAvailable() { return true; }

std::string newDicomUid(const DicomOptions& options) { return generateUid(options); }

void currentDicomDateTime(std::string& date, std::string& time)
{
    OFString d, t;
    DcmDate::getCurrentDate(d);
    DcmTime::getCurrentTime(t, OFTrue, OFTrue);
    date = d.c_str();
    time = t.c_str();
}

bool writeDicomFile(const Image& image, const DicomFacts& f, const DicomOptions& o, DicomSeries& series,
                    const std::string& path, std::string& sopInstanceUid, std::string& error)
{
    FIBITMAP* bitmap = image.get();
    const bool sixteen = bitmap && FreeImage_GetImageType(bitmap) == FIT_UINT16;
    const bool eight = bitmap && FreeImage_GetImageType(bitmap) == FIT_BITMAP && FreeImage_GetBPP(bitmap) == 8 &&
                       FreeImage_GetColorType(bitmap) != FIC_PALETTE;
    if (!sixteen && !eight) {
        error = "DICOM holds 8- or 16-bit grey images only: " + image.describe() + " cannot be saved as " + path;
        return false;
    }
    if (!(f.pixelSpacingMm > 0) || !(f.rowSpacingMm > 0)) {
        error = "the source reported no physical resolution: the image's pixel spacing is unknown";
        return false;
    }
    const bool inverted = eight && FreeImage_GetColorType(bitmap) == FIC_MINISWHITE;
    const bool forProcessing = f.processingLevel == 0;
    if (series.studyUid.empty())
        series.studyUid = o.studyUid.empty() ? generateUid(o) : o.studyUid;
    if (series.seriesUid.empty()) {
        series.seriesUid = generateUid(o);
        if (o.studyUid.empty()) {
            series.studyDate = f.acquisitionDate;
            series.studyTime = f.acquisitionTime;
        }
    }
    if (sopInstanceUid.empty())
        sopInstanceUid = generateUid(o);
    const Anatomy anatomy = anatomyOf(o);

    DcmFileFormat file;
    DcmDataset& ds = *file.getDataset();
    const std::string sopClass = forProcessing ? UID_DigitalIntraOralXRayImageStorageForProcessing
                                               : UID_DigitalIntraOralXRayImageStorageForPresentation;
    const bool ascii = isAscii(o.patientName) && isAscii(o.patientId) && isAscii(o.accession) &&
                       isAscii(text(f.source.Manufacturer, sizeof f.source.Manufacturer)) &&
                       isAscii(text(f.source.ProductName, sizeof f.source.ProductName)) && isAscii(f.serialNumber);
    const std::string softwareSource = text(f.source.ProductFamily, sizeof f.source.ProductFamily) + " " +
                                       text(f.source.Version.Info, sizeof f.source.Version.Info);
    const char* const grey = "MONOCHROME2";
    const std::pair<DcmTagKey, std::string> strings[] = {
        // SOP common
        {DCM_SpecificCharacterSet, ascii ? "" : "ISO_IR 192"},
        {DCM_SOPClassUID, sopClass},
        {DCM_SOPInstanceUID, sopInstanceUid},
        {DCM_InstanceCreationDate, f.acquisitionDate},
        {DCM_InstanceCreationTime, f.acquisitionTime},
        // Patient
        {DCM_PatientName, o.patientName},
        {DCM_PatientID, o.patientId},
        {DCM_PatientBirthDate, o.birthDate},
        {DCM_PatientSex, o.sex},
        // General study
        {DCM_StudyInstanceUID, series.studyUid},
        {DCM_StudyDate, series.studyDate},
        {DCM_StudyTime, series.studyTime},
        {DCM_ReferringPhysicianName, ""},
        {DCM_StudyID, ""},
        {DCM_AccessionNumber, o.accession},
        // General, DX and intra-oral series
        {DCM_Modality, "IO"},
        {DCM_SeriesInstanceUID, series.seriesUid},
        {DCM_SeriesNumber, "1"},
        {DCM_PresentationIntentType, forProcessing ? "FOR PROCESSING" : "FOR PRESENTATION"},
        // General equipment: the source, the sensor and both programs
        {DCM_Manufacturer, text(f.source.Manufacturer, sizeof f.source.Manufacturer)},
        {DCM_ManufacturerModelName, text(f.source.ProductName, sizeof f.source.ProductName)},
        {DCM_DeviceSerialNumber, f.serialNumber},
        {DCM_SoftwareVersions, softwareSource + "\\" + f.applicationVersion},
        // General image
        {DCM_InstanceNumber, std::to_string(f.instanceNumber)},
        {DCM_PatientOrientation, orientation(o.orientation)},
        {DCM_ContentDate, f.acquisitionDate},
        {DCM_ContentTime, f.acquisitionTime},
        {DCM_AcquisitionDate, f.acquisitionDate},
        {DCM_AcquisitionTime, f.acquisitionTime},
        {DCM_ImageType, "ORIGINAL\\PRIMARY"},
        {DCM_BurnedInAnnotation, "NO"},
        {DCM_LossyImageCompression, "00"},
        // Image pixel and DX image
        {DCM_PhotometricInterpretation, grey},
        {DCM_PixelIntensityRelationship, forProcessing ? "LIN" : "LOG"},
        {DCM_RescaleIntercept, "0"},
        {DCM_RescaleSlope, "1"},
        {DCM_RescaleType, "US"},
        // DX detector
        {DCM_DetectorType, f.detectorType},
        {DCM_DetectorID, f.serialNumber},
        {DCM_ImagerPixelSpacing, decimal(f.rowSpacingMm) + "\\" + decimal(f.pixelSpacingMm)},
        // DX anatomy imaged and intra-oral image
        {DCM_ImageLaterality, anatomy.laterality},
        {DCM_PositionerType, o.positioner},
    };
    for (const auto& [tag, value] : strings) {
        if (tag == DCM_SpecificCharacterSet && value.empty())
            continue;
        if ((tag == DCM_DeviceSerialNumber || tag == DCM_DetectorID) && value.empty())
            continue; // optional: absent rather than empty
        if (!put(ds, tag, value, error))
            return false;
    }
    // Enhanced: the values fall as the X-ray intensity rises (the log image is negated);
    // unenhanced: the detector's counts, rising with it.
    if (ds.putAndInsertSint16(DCM_PixelIntensityRelationshipSign, forProcessing ? 1 : -1).bad() ||
        !putCode(ds, DCM_AnatomicRegionSequence, {anatomy.region}, error))
        return false;
    if (!anatomy.teeth.empty()) {
        std::vector<DentalCode> codes;
        for (const Tooth& t : anatomy.teeth)
            codes.push_back(t.code);
        if (!putCode(ds, DCM_PrimaryAnatomicStructureSequence, codes, error))
            return false;
    }
    ds.insertEmptyElement(DCM_AcquisitionContextSequence);

    const unsigned width = FreeImage_GetWidth(bitmap), height = FreeImage_GetHeight(bitmap);
    const int bits = sixteen ? 16 : 8;
    ds.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(height));
    ds.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(width));
    ds.putAndInsertUint16(DCM_BitsAllocated, static_cast<Uint16>(bits));
    ds.putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(bits));
    ds.putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(bits - 1));
    ds.putAndInsertUint16(DCM_PixelRepresentation, 0);

    // The pixels go straight into the element's own buffer: no second copy of a 4.7 MB image.
    auto pixels = std::make_unique<DcmPixelData>(DCM_PixelData);
    const std::size_t count = std::size_t(width) * height;
    unsigned low = 0, high = 0;
    OFCondition status;
    if (sixteen) {
        Uint16* words = nullptr;
        status = pixels->createUint16Array(static_cast<Uint32>(count), words);
        if (status.good())
            copyRows(bitmap, words, false, low, high);
    } else {
        pixels->setVR(EVR_OB);
        Uint8* bytes = nullptr;
        status = pixels->createUint8Array(static_cast<Uint32>(count), bytes);
        if (status.good())
            copyRows(bitmap, bytes, inverted, low, high);
    }
    if (status.bad() || ds.insert(pixels.release(), true).bad()) {
        error = std::string("cannot hold the pixel data: ") + status.text();
        return false;
    }
    if (!forProcessing) {
        // The window spans the image's values: the lowest is black, the highest white.
        const double span = double(high) - double(low) + 1;
        const double centre = double(low) + span / 2;
        if (!put(ds, DCM_WindowCenter, decimal(centre), error) || !put(ds, DCM_WindowWidth, decimal(span), error) ||
            !put(ds, DCM_WindowCenterWidthExplanation, "Range of the image", error))
            return false;
    }
    // MONOCHROME2 shown as it stands, in both kinds.
    if (!put(ds, DCM_PresentationLUTShape, "IDENTITY", error))
        return false;

    status = file.saveFile(path.c_str(), EXS_LittleEndianExplicit, EET_ExplicitLength, EGL_recalcGL, EPD_noChange, 0, 0,
                           EWM_fileformat);
    if (status.bad()) {
        error = "cannot write " + path + ": " + status.text();
        return false;
    }
    return true;
}

} // namespace scan
