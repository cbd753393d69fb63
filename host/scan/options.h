#pragma once

// kestrix-scan's command line.

#include <cstdint>
#include <string>
#include <vector>

namespace scan {

enum ExitCode {
    kSuccess = 0,
    kFailed = 1,      // a TWAIN operation failed, or the source delivered something wrong
    kUsage = 2,       // bad command line
    kNoSource = 3,    // no such source (or none installed)
    kTimedOut = 4,    // no image within the time-out
    kCancelled = 5,   // the source's user interface was closed, or the transfer cancelled
    kSaveFailed = 6,  // the image came, but could not be saved
    kSourceFailed = 7, // the source ended the acquisition with an error (its text is printed)
    // Sending to a DICOM peer (--store) failed; the file stays on disk.
    kStoreRefused = 10,   // the peer refused the association, or accepted no presentation context
    kStoreRejected = 11,  // the peer answered the C-STORE with a failure status
    kStoreNoPeer = 12,    // nobody listens there, or the host is unknown
    kStoreTimedOut = 13,  // the peer stopped answering
};

// What goes into a DICOM file besides the image and what the source reports: patient, study,
// anatomy, and where to send it. Every text is as given (UTF-8); checkDicomOptions refuses what
// the DICOM standard does not allow, before anything is enabled.
struct DicomOptions {
    std::string patientName;   // PN: Family^Given^Middle^Prefix^Suffix
    std::string patientId;
    std::string birthDate;     // YYYYMMDD
    std::string sex;           // M, F, O
    std::string accession;
    std::string studyUid;      // empty: a new study
    std::string uidRoot;       // empty: the default root of kestrix-scan
    std::string teeth;         // comma-separated tooth numbers
    std::string numbering = "fdi"; // fdi or universal
    std::string region;        // maxilla, mandible; empty: from the teeth
    std::string laterality;    // R, L, B; empty: from the teeth
    std::string positioner = "NONE"; // RIGID, CEPHALOSTAT, NONE
    // Where the rows and the columns run in the patient, as the image is seen facing the
    // patient (the labial view): to the patient's left, and down.
    std::string orientation = "L,F";
    // C-STORE: empty host means no sending.
    std::string storeHost;
    std::uint16_t storePort = 0;
    std::string callingAet = "KESTRIXSCAN";
    std::string calledAet = "ANY-SCP";
    double storeTimeoutSeconds = 30;
};

struct Options {
    bool help = false;
    bool list = false;
    bool caps = false;
    bool acquire = false;   // explicitly asked for
    std::string source;     // product name or path of a .ds file; empty: the default source
    std::string twainDir;
    std::string dsm;
    std::vector<std::string> sets;
    bool showUI = false;
    bool events = true;     // hand the source DAT_EVENT / MSG_PROCESSEVENT while waiting
    bool queueOnly = false; // with events: only the messages of the window's queue (Windows)
    int closeRequestMs = -1; // after the images: wait this long for MSG_CLOSEDSREQ (-1: not)
    bool settingsOnly = false;
    std::string xfer;       // native, memory, file; empty: the source's ICAP_XFERMECH
    std::string fileFormat; // bmp, tiff; empty: from the output name, else bmp
    std::string xferFile;
    std::uint32_t buffer = 0;
    double timeoutSeconds = 120;
    int maxImages = 50;
    std::string output = "scan.png";
    bool save = true;
    bool quiet = false;
    DicomOptions dicom;
    bool dicomOptionGiven = false; // any of the DICOM options above was on the command line

    // Acquire unless only listing or showing capabilities was asked for.
    bool acquiring() const { return acquire || settingsOnly || (!list && !caps); }
    // Whether acquired images become DICOM files: saved as .dcm, or sent to a peer.
    bool writesDicom() const;
};

bool parseOptions(int argc, char** argv, Options& options, std::string& error);
const char* usageText();

} // namespace scan
