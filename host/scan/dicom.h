#pragma once

// kestrix-scan's DICOM output: each acquired image as a Digital Intra-Oral X-Ray Image (modality
// IO) in a Part 10 file, explicit VR little endian, and optionally sent to a peer by C-STORE.
// Built with DCMTK; a build without it (Windows) refuses every DICOM option with a clear error.

#include "scan/image.h"
#include "scan/options.h"
#include "scan/report.h"

#include "twain/twain.h"

#include <string>

namespace scan {

// Whether this kestrix-scan was built with DICOM.
bool dicomAvailable();

// Whether a file name asks for DICOM (.dcm, .dicom; any case).
bool isDicomPath(const std::string& path);

// Checks the patient, study, anatomy and network options against what the standard allows:
// lengths and characters of each value representation, a real calendar date, a tooth number
// of the numbering chosen, a region or laterality that agrees with the teeth, a port and AE
// titles. False with `error` saying which option and why.
bool checkDicomOptions(const DicomOptions& options, std::string& error);

// What the source reported about the image and itself.
struct DicomFacts {
    TW_IDENTITY source{};
    std::string serialNumber;        // CAP_SERIALNUMBER; empty when the source has none
    std::string detectorType;        // SCINTILLATOR, DIRECT ...; empty when not known
    std::string applicationVersion;  // "kestrix-scan 1.0"
    double pixelSpacingMm = 0;       // from DAT_IMAGEINFO's resolution; > 0
    double rowSpacingMm = 0;         // between rows (from the Y resolution)
    // The processing level the source reports for this image: 0 the unenhanced detector
    // image ("For Processing"); above 0 enhanced ("For Presentation"); -1 not reported (taken
    // as enhanced, which is what a TWAIN source delivers unless told otherwise).
    int processingLevel = -1;
    std::string acquisitionDate;     // YYYYMMDD, local time of MSG_XFERREADY
    std::string acquisitionTime;     // HHMMSS.ffffff
    int instanceNumber = 1;
};

// The identifiers shared by every image of one run: one study, one series.
struct DicomSeries {
    std::string studyUid;
    std::string seriesUid;
    std::string studyDate, studyTime;
};

// Writes `image` (8- or 16-bit grey) as an IO image to `path`. Makes the study and series UIDs
// on first use (the study's from --study-uid when given). `sopInstanceUid` is the instance's
// UID: a new one when it comes empty. False with `error` when the image cannot be held or the file not written.
bool writeDicomFile(const Image& image, const DicomFacts& facts, const DicomOptions& options,
                    DicomSeries& series, const std::string& path, std::string& sopInstanceUid,
                    std::string& error);

// Now, local time, as DICOM writes it: YYYYMMDD and HHMMSS.ffffff.
void currentDicomDateTime(std::string& date, std::string& time);

// A new UID under the root of --uid-root, else of kestrix-scan.
std::string newDicomUid(const DicomOptions& options);

// Sends the file at `path` by C-STORE to options.storeHost:storePort, reporting the association
// and the status. Returns kSuccess or one of kStoreRefused, kStoreRejected, kStoreNoPeer,
// kStoreTimedOut; the file is never removed.
int storeDicomFile(const std::string& path, const DicomOptions& options, Report& report);

} // namespace scan
