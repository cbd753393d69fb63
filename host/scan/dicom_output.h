#pragma once

// What acquire() does for DICOM: checks before enabling that the negotiated image can be a
// DICOM image, and after each transfer writes the file from what the source reports and sends
// it when --store asks.

#include "scan/dicom.h"
#include "scan/options.h"
#include "scan/report.h"
#include "scan/session.h"
#include "scan/transfers.h"

#include <string>

namespace scan {

// Grey at 8 or 16 bits, in a unit with a physical size: the only images an IO object holds
// with its pixel spacing. False with the reason otherwise.
bool checkDicomNegotiation(Session& session, std::string& error);

class DicomOutput {
public:
    explicit DicomOutput(const Options& options) : options_(options) {}

    // Call for each announced image (state 6, before its transfer ends): the acquisition's date
    // and time, the sensor's serial and the level of enhancement the source reports.
    void noteImage(Session& session);
    // Writes image n (1, 2, ...) as DICOM: to `target` when it is a .dcm name, else (for
    // --store) to "<SOP instance UID>.dcm" in the working folder; then sends it unless an
    // earlier send failed. Returns kSuccess, kSaveFailed, or a store failure (10 to 13).
    int save(Session& session, const TransferContext& context, const Image& image, int n, const std::string& target,
             Report& report);
    // The last file written.
    const std::string& lastFile() const { return lastFile_; }

private:
    const Options& options_;
    DicomSeries series_;
    std::string date_, time_;
    std::string serial_;
    int level_ = -1;
    std::string lastFile_;
    bool storeFailed_ = false;
};

} // namespace scan
