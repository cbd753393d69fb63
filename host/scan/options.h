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

    // Acquire unless only listing or showing capabilities was asked for.
    bool acquiring() const { return acquire || settingsOnly || (!list && !caps); }
};

bool parseOptions(int argc, char** argv, Options& options, std::string& error);
const char* usageText();

} // namespace scan
