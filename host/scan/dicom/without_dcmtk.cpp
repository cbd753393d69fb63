// kestrix-scan built without DCMTK (the Windows build): every DICOM option is refused with the
// reason, before the source is opened.

#include "scan/dicom.h"

namespace scan {

bool dicomAvailable() { return false; }

bool checkDicomOptions(const DicomOptions&, std::string& error)
{
    error = "this kestrix-scan was built without DICOM (DCMTK): it cannot write .dcm files or send them";
    return false;
}

bool writeDicomFile(const Image&, const DicomFacts&, const DicomOptions& options, DicomSeries&, const std::string&,
                    std::string&, std::string& error)
{
    return checkDicomOptions(options, error);
}

std::string newDicomUid(const DicomOptions&) { return std::string(); }

void currentDicomDateTime(std::string& date, std::string& time)
{
    date.clear();
    time.clear();
}

int storeDicomFile(const std::string&, const DicomOptions& options, Report& report)
{
    std::string error;
    checkDicomOptions(options, error);
    report.error(error);
    return kStoreRefused;
}

} // namespace scan
