// C-STORE of one file to a DICOM peer: one association, one presentation context for the
// file's SOP class in explicit VR little endian (what the file holds, so the peer receives the
// very bytes written), the status of the store, release.

#include "scan/dicom.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scu.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace scan {
namespace {

std::string hex(Uint16 value)
{
    // "0x" and four digits take six characters plus the terminator, so any 16-bit value fits.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%04X", value);
    return buffer;
}

// The kinds of status a storage provider answers (PS3.4 B.2.3).
std::string statusMeaning(Uint16 status)
{
    if (status == 0)
        return "success";
    // The mask ignores the low byte, so 0xA700 to 0xA7FF share this meaning. For 0xC000 below only
    // the top four bits count.
    if ((status & 0xff00) == 0xa700)
        return "refused: out of resources";
    if ((status & 0xff00) == 0xa900)
        return "error: data set does not match SOP class";
    if ((status & 0xf000) == 0xc000)
        return "error: cannot understand";
    if (status == 0xb000 || status == 0xb007 || status == 0xb006)
        return "warning";
    if (status == 0x0122)
        return "refused: SOP class not supported";
    if (status == 0x0124)
        return "refused: not authorised";
    return "failure";
}

bool contains(const OFCondition& c, const char* word)
{
    // The match is case-sensitive, which is why classify looks for both "timed out" and "Timeout".
    return std::string(c.text()).find(word) != std::string::npos;
}

// The network's failures by what the operator must do about them.
int classify(const OFCondition& c)
{
    // Tested first, so that a connection failure whose text says it timed out is reported as
    // kStoreTimedOut and not as kStoreNoPeer.
    if (c == DUL_READTIMEOUT || c == DIMSE_NODATAAVAILABLE || contains(c, "timed out") || contains(c, "Timeout"))
        return kStoreTimedOut;
    if (c == DUL_ASSOCIATIONREJECTED || c == NET_EC_NoAcceptablePresentationContexts)
        return kStoreRefused;
    if (c.code() == DULC_TCPINITERROR)
        return kStoreNoPeer;
    // Whatever fits none of the kinds above ends here, so a caller always gets one of the four
    // failure codes.
    return kStoreRejected;
}

std::string peerName(const DicomOptions& o)
{
    return o.calledAet + " at " + o.storeHost + ":" + std::to_string(o.storePort);
}

} // namespace

// The result has two layers: a failed condition means the exchange itself broke down, while
// `response` holds the peer's verdict on the image. Each way out reports one error or the stored
// line.
int storeDicomFile(const std::string& path, const DicomOptions& o, Report& report)
{
    // DCMTK's own log lines would repeat ours in another form.
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);

    DcmFileFormat file;
    OFCondition status = file.loadFile(path.c_str());
    OFString sopClass, sopInstance;
    // Each step runs only if the one before it succeeded, so the single check below covers the
    // load and both UIDs.
    if (status.good())
        status = file.getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPClassUID, sopClass);
    if (status.good())
        status = file.getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPInstanceUID, sopInstance);
    if (status.bad()) {
        report.error("cannot read back " + path + " to send it: " + status.text());
        // No peer has been contacted yet; an unreadable file shares the code of a rejected store.
        return kStoreRejected;
    }

    DcmSCU scu;
    scu.setAETitle(o.callingAet.c_str());
    scu.setPeerAETitle(o.calledAet.c_str());
    scu.setPeerHostName(o.storeHost.c_str());
    scu.setPeerPort(o.storePort);
    // Rounded up to whole seconds and at least one: 2.5 becomes 3, and 0.2 or 0 becomes 1.
    const auto seconds = static_cast<Uint32>(std::max(1.0, std::ceil(o.storeTimeoutSeconds)));
    scu.setConnectionTimeout(static_cast<Sint32>(seconds));
    scu.setACSETimeout(seconds);
    // The DIMSE timeout takes effect only in non-blocking mode; in blocking mode the wait for an
    // answer would have no limit.
    scu.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    scu.setDIMSETimeout(seconds);
    OFList<OFString> syntaxes;
    syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
    // The class comes from the file's own header, so what is proposed matches what is sent, for
    // either kind of image.
    scu.addPresentationContext(sopClass, syntaxes);

    const std::string peer = peerName(o);
    // The second argument is the fallback: a UID that DCMTK has no name for is shown as it is.
    const char* className = dcmFindNameOfUID(sopClass.c_str(), sopClass.c_str());
    status = scu.initNetwork();
    if (status.good())
        status = scu.negotiateAssociation();
    if (status.bad()) {
        const int code = classify(status);
        // DCMTK's text is kept unless one of the two refusals below can be put in clearer words.
        std::string why = status.text();
        if (status == NET_EC_NoAcceptablePresentationContexts)
            why = std::string("it accepts no ") + className + " in explicit VR little endian";
        else if (status == DUL_ASSOCIATIONREJECTED)
            why = "it rejected the association (calling AE " + o.callingAet + ")";
        // The message takes one of three shapes by code: "no DICOM peer X: why", "no answer from
        // X: why", or "X refused the association: why".
        report.error(std::string(code == kStoreNoPeer ? "no DICOM peer " : code == kStoreTimedOut ? "no answer from " : "") +
                     (code == kStoreNoPeer || code == kStoreTimedOut ? peer + ": " + why
                                                                      : peer + " refused the association: " + why) +
                     "; the file stays in " + path);
        return code;
    }
    report.line("association", "accepted by " + peer + " (calling AE " + o.callingAet + "), " + className);

    // Looked up with the same class and syntax as were proposed above, since a context is
    // identified by that pair.
    const T_ASC_PresentationContextID context = scu.findPresentationContextID(sopClass, UID_LittleEndianExplicitTransferSyntax);
    Uint16 response = 0;
    // `status` tells whether an answer came back at all; `response` is meaningful only when it
    // did.
    status = scu.sendSTORERequest(context, OFFilename(path.c_str()), nullptr, response);
    if (status.bad()) {
        // The association was already accepted, so only a timeout keeps its own code; any other
        // breakdown counts as rejected.
        const int code = classify(status) == kStoreTimedOut ? kStoreTimedOut : kStoreRejected;
        report.error(std::string(code == kStoreTimedOut ? "no answer to the C-STORE from " : "the C-STORE to ") + peer +
                     (code == kStoreTimedOut ? "" : " failed") + ": " + status.text() + "; the file stays in " + path);
        // Aborted, not released: after a failed exchange the peer may not be able to answer an
        // orderly release.
        scu.abortAssociation();
        return code;
    }
    // Warnings, 0xB000 to 0xBFFF, count as stored because the peer kept the image: 0xB007
    // succeeds, 0xA700 does not.
    const bool stored = response == 0 || (response & 0xf000) == 0xb000;
    if (!stored) {
        report.error(peer + " rejected the C-STORE of " + std::string(sopInstance.c_str()) + ": status " + hex(response) +
                     " (" + statusMeaning(response) + "); the file stays in " + path);
        // The peer did answer, so the association still works and is closed in the orderly way.
        scu.releaseAssociation();
        return kStoreRejected;
    }
    report.line("stored", std::string(sopInstance.c_str()) + " on " + peer + ": status " + hex(response) + " (" +
                              statusMeaning(response) + ")");
    scu.releaseAssociation();
    return kSuccess;
}

} // namespace scan
