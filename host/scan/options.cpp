/*
 * Turns the command line into an Options structure and holds the help text. Parsing runs in two
 * stages: a loop handles the arguments from left to right and checks each value by itself, then a
 * closing block checks combinations once the options are all known, so their order on the command
 * line doesn't matter there. The first problem ends the parse with false and a message for the
 * user. DICOM texts are stored through a name table and judged together at the end.
 */
#include "scan/options.h"

#include "scan/dicom.h"
#include "scan/image.h"

#include <cstdlib>
#include <cstring>

namespace scan {

// The defaults and exit codes in this text are written out by hand. They repeat the initial values
// in DicomOptions and Options, such as 120 seconds, 50 images and scan.png, and the ExitCode
// numbers, so a change there needs the same change here.
const char* usageText()
{
    return R"(Usage: kestrix-scan [OPTION]...
Checks a TWAIN data source the way an imaging program uses it: opens it through the TWAIN
Data Source Manager, lists and sets its capabilities, enables it, waits for its image,
transfers it (native, memory or file), saves it and reports how long each step took.

Choosing the source
  -l, --list               list the installed sources and stop
  -s, --source NAME|PATH   the source by product name, or by the path of its .ds file
                           (default: the DSM's default source)
      --twain-dir DIR      where the DSM looks for sources (sets KESTRIX_TWAIN_DIR;
                           default: that setting, else /usr/local/lib/twain; for
                           Windows managers the Windows folder's twain_32, for 64-bit
                           ones its twain_64)
      --dsm NAME|PATH      the DSM library, by path or by a name the system's loader finds
                           (e.g. TWAIN_32.dll); default: on Windows TWAINDSM.dll, beside
                           this program or in the system folder; elsewhere libtwaindsm.so
                           beside this program, else in KESTRIX_DSM_DIR (/usr/local/lib)

Capabilities
  -c, --caps               print every capability: container, item type, operations,
                           current and default value, the values offered; then stop
                           unless --acquire is given
      --set CAP=VALUE      set a capability before enabling (repeatable, in order); CAP is
                           a name or number, VALUE a constant name, number, TRUE/FALSE,
                           LEFT,TOP,RIGHT,BOTTOM for frames, or text. Examples:
                           --set ICAP_PIXELTYPE=TWPT_GRAY --set ICAP_XRESOLUTION=300

Acquiring (the default action)
  -a, --acquire            acquire also with --list or --caps
      --show-ui            enable with the source's user interface (ShowUI TRUE)
      --settings-only      open the source's settings window only (MSG_ENABLEDSUIONLY)
                           and wait until it is closed
      --no-events          never send DAT_EVENT / MSG_PROCESSEVENT: wait for the callback
                           alone, as Linux TWAIN applications do (on Windows the window's
                           messages are still dispatched)
      --queue-only         hand the source only the messages of the window's queue, as a
                           GetMessage loop does, never an empty event: a source that holds
                           a notification for DAT_EVENT must post a message to be heard
                           (Windows; elsewhere there is no queue and this changes nothing)
      --close-request MS   after the last image, wait up to MS milliseconds for the source's
                           MSG_CLOSEDSREQ (phase "close request"); failure if none comes
  -x, --xfer MECHANISM     native, memory or file (default: the source's ICAP_XFERMECH)
      --file-format FMT    bmp or tiff for file transfers (default: from the output name,
                           tiff for .dcm, else bmp)
      --xfer-file PATH     the file the source writes in a file transfer (default: the
                           output name, with the format's extension when it differs)
      --buffer BYTES       buffer size for memory transfers (default: the source's
                           preferred size)
  -t, --timeout SECONDS    how long to wait for the image (default 120; 0: for ever)
      --max-images N       stop after N images even if more are pending (default 50)
  -o, --output PATH        where to save the image: .png, .tif/.tiff, .bmp or .dcm
                           (default scan.png; further images get -2, -3, ... added)
      --no-save            transfer and check the images, save nothing
  -q, --quiet              print only errors and the result line
  -h, --help               show this text

DICOM (-o x.dcm: a Digital Intra-Oral X-Ray Image, 8 or 16 bits grey as negotiated)
      --patient-name NAME  Family^Given (at most 64 characters)
      --patient-id ID      --birth-date YYYYMMDD    --sex M|F|O    --accession NUMBER
      --study-uid UID      add the image to this study (default: a new study)
      --uid-root UID       the root of the UIDs made (default: DCMTK's site root)
      --tooth N[,N...]     the teeth imaged (needed for DICOM); with --numbering fdi
                           (default: 11-48, 51-85) or universal (1-32, A-T); they give
                           jaw and side
      --region maxilla|mandible   --laterality R|L|B
      --positioner RIGID|CEPHALOSTAT|NONE   the film holder (default NONE)
      --orientation ROW,COLUMN  where rows and columns run in the patient, the image seen
                           facing the patient: A, P, R, L, H, F (default L,F)
      --store HOST:PORT    send each DICOM file by C-STORE (also without -o x.dcm: the
                           file is then kept as <SOP instance UID>.dcm in this folder)
      --aet TITLE          our AE title (default KESTRIXSCAN)
      --called-aet TITLE   the peer's AE title (default ANY-SCP)
      --store-timeout S    seconds to wait for the peer (default 30)

While waiting, the source's notifications arrive through the DSM's callback, and events are
handed to the source with DAT_EVENT / MSG_PROCESSEVENT as an event loop does (not with
--no-events).

Exit status
  0  success                          4  no image within the time-out
  1  a TWAIN operation failed, or     5  cancelled by the source or its window
     the source delivered bad data    6  the image could not be saved
  2  bad command line, or an output   3  no such source
     format that cannot hold the      7  the source failed to acquire (its
     negotiated image                    reason is printed)
  10 the DICOM peer refused the association (or the SOP class)
  11 the peer rejected the store      12 no DICOM peer at HOST:PORT
  13 the DICOM peer did not answer in time
  (the DICOM file stays on disk in each of 10 to 13)
)";
}

namespace {

// The DICOM options that take a text as it stands.
std::string* dicomField(DicomOptions& d, const std::string& arg)
{
    // Pairs each option name with the address of its member in d, so a new plain-text DICOM option
    // needs only a row here. The pointer returned stays valid as long as d does. --store and
    // --store-timeout are absent because their values are parsed into numbers.
    const std::pair<const char*, std::string*> fields[] = {
        {"--patient-name", &d.patientName}, {"--patient-id", &d.patientId}, {"--birth-date", &d.birthDate},
        {"--sex", &d.sex},                  {"--accession", &d.accession},  {"--study-uid", &d.studyUid},
        {"--uid-root", &d.uidRoot},         {"--tooth", &d.teeth},          {"--numbering", &d.numbering},
        {"--region", &d.region},            {"--laterality", &d.laterality}, {"--positioner", &d.positioner},
        {"--orientation", &d.orientation},
        {"--aet", &d.callingAet},           {"--called-aet", &d.calledAet},
    };
    for (const auto& [name, field] : fields)
        if (arg == name)
            return field;
    // Null lets the chain of option tests in parseOptions go on to the names after this one.
    return nullptr;
}

// Accepts a text only when strtod uses all of it: "12" and "1e3" pass, "12x" stops at the x and
// fails, and the empty text fails by the test of its first character. value is overwritten even
// when the result is false.
bool number(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return *text && end && *end == 0;
}

} // namespace

// A store host is enough by itself, whatever the output name and even with --no-save, because what
// is sent is a DICOM file. A .dcm output name counts only while saving is on.
bool Options::writesDicom() const
{
    return (save && isDicomPath(output)) || !dicom.storeHost.empty();
}

// Expects o to hold its defaults, since only the options given are written. A repeated option
// replaces the earlier value, except --set, which adds to a list. After a false result, o keeps
// whatever was set before the problem was met.
bool parseOptions(int argc, char** argv, Options& o, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool inlineValue = false;
        // Only long options are split, and only at the first equals sign:
        // --set=ICAP_XRESOLUTION=300 becomes the option --set with the value ICAP_XRESOLUTION=300.
        // A short option written as -o=x.png stays whole and ends up as an unknown option.
        if (arg.rfind("--", 0) == 0) {
            const std::size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                // The value is cut out before arg is shortened, which would throw it away.
                value = arg.substr(equals + 1);
                arg = arg.substr(0, equals);
                inlineValue = true;
            }
        }
        // Puts the option's value in value, from behind the equals sign or else from the next
        // argument. In the second case it moves the loop's index on, so that the value isn't read
        // as an option. The next argument is taken as it stands, even if it begins with a dash.
        // Call it once per option, before value is read.
        auto needValue = [&]() {
            if (inlineValue)
                return true;
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        // True for a plain switch. A value attached with an equals sign, as in --quiet=1, is
        // refused rather than ignored.
        auto isFlag = [&]() {
            if (inlineValue)
                error = arg + " takes no value";
            return !inlineValue;
        };

        if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (arg == "-l" || arg == "--list") {
            if (!isFlag())
                return false;
            o.list = true;
        } else if (arg == "-c" || arg == "--caps") {
            if (!isFlag())
                return false;
            o.caps = true;
        } else if (arg == "-a" || arg == "--acquire") {
            if (!isFlag())
                return false;
            o.acquire = true;
        } else if (arg == "--show-ui") {
            if (!isFlag())
                return false;
            o.showUI = true;
        } else if (arg == "--settings-only") {
            if (!isFlag())
                return false;
            o.settingsOnly = true;
        } else if (arg == "--no-events") {
            if (!isFlag())
                return false;
            o.events = false;
        } else if (arg == "--queue-only") {
            if (!isFlag())
                return false;
            o.queueOnly = true;
        } else if (arg == "--no-save") {
            if (!isFlag())
                return false;
            o.save = false;
        } else if (arg == "-q" || arg == "--quiet") {
            if (!isFlag())
                return false;
            o.quiet = true;
        } else if (arg == "-s" || arg == "--source") {
            if (!needValue())
                return false;
            o.source = value;
        } else if (arg == "--twain-dir") {
            if (!needValue())
                return false;
            o.twainDir = value;
        } else if (arg == "--dsm") {
            if (!needValue())
                return false;
            o.dsm = value;
        } else if (arg == "--set") {
            if (!needValue())
                return false;
            // The search comes first, so front() is reached only with a text that holds an equals
            // sign and so isn't empty. "=300" is refused for its missing name, while "CAP="
            // passes. The capability's name and value aren't looked up here.
            if (value.find('=') == std::string::npos || value.front() == '=') {
                error = "--set needs CAP=VALUE, not \"" + value + "\"";
                return false;
            }
            // Appended, because the capabilities are to be set in the order given.
            o.sets.push_back(value);
        } else if (arg == "-x" || arg == "--xfer") {
            if (!needValue())
                return false;
            if (value != "native" && value != "memory" && value != "file") {
                error = "--xfer must be native, memory or file, not \"" + value + "\"";
                return false;
            }
            o.xfer = value;
        } else if (arg == "--file-format") {
            if (!needValue())
                return false;
            // Both spellings are stored as tiff, so that later code has a single one to compare
            // with.
            if (value == "tif")
                value = "tiff";
            if (value != "bmp" && value != "tiff") {
                error = "--file-format must be bmp or tiff, not \"" + value + "\"";
                return false;
            }
            o.fileFormat = value;
        } else if (arg == "--xfer-file") {
            if (!needValue())
                return false;
            o.xferFile = value;
        } else if (arg == "--buffer") {
            double v;
            if (!needValue())
                return false;
            // The range is tested before the cast, so a number too large for the integer type
            // never reaches it. Casting there and back finds fractions: 1.5 becomes 1, differs and
            // is refused, while 1e6 passes as 1000000.
            if (!number(value.c_str(), v) || v < 1 || v > 1e9 || v != static_cast<double>(static_cast<long>(v))) {
                error = "--buffer needs a whole number of bytes (1 to 1000000000), not \"" + value + "\"";
                return false;
            }
            o.buffer = static_cast<std::uint32_t>(v);
        } else if (arg == "-t" || arg == "--timeout") {
            double v;
            if (!needValue())
                return false;
            // Fractions are welcome here, so 0.5 waits half a second. Zero must pass too, as it
            // stands for waiting without end.
            if (!number(value.c_str(), v) || v < 0 || v > 1e6) {
                error = "--timeout needs a number of seconds, not \"" + value + "\"";
                return false;
            }
            o.timeoutSeconds = v;
        } else if (arg == "--close-request") {
            double v;
            if (!needValue())
                return false;
            // Zero is a valid wait and differs from the default of -1, which means no wait for the
            // request at all.
            if (!number(value.c_str(), v) || v < 0 || v > 1e9 || v != static_cast<double>(static_cast<int>(v))) {
                error = "--close-request needs a whole number of milliseconds, not \"" + value + "\"";
                return false;
            }
            o.closeRequestMs = static_cast<int>(v);
        } else if (arg == "--max-images") {
            double v;
            if (!needValue())
                return false;
            if (!number(value.c_str(), v) || v < 1 || v > 100000 || v != static_cast<double>(static_cast<int>(v))) {
                error = "--max-images needs a whole number of at least 1, not \"" + value + "\"";
                return false;
            }
            o.maxImages = static_cast<int>(v);
        } else if (arg == "-o" || arg == "--output") {
            if (!needValue())
                return false;
            // The file ending is checked only after the loop, because a later --no-save or --list
            // can make it irrelevant.
            o.output = value;
        } else if (std::string* field = dicomField(o.dicom, arg)) {
            // field points at the member that belongs to this option. The text goes in unchecked,
            // since its meaning can hang on a later option: tooth numbers can't be judged before
            // --numbering is known.
            if (!needValue())
                return false;
            *field = value;
            // Remembered apart from the values, so that the closing checks also notice an option
            // given with an empty text or with its default.
            o.dicomOptionGiven = true;
        } else if (arg == "--store") {
            if (!needValue())
                return false;
            // The last colon separates the port, so the host may hold colons itself: "::1:104"
            // gives the host "::1" and port 104.
            const std::size_t colon = value.rfind(':');
            double port = 0;
            // A colon in first place would leave an empty host, which elsewhere means no sending.
            // A missing port, as in "host:", fails in number because its text is empty.
            if (colon == std::string::npos || colon == 0 || !number(value.c_str() + colon + 1, port) || port < 1 ||
                port > 65535 || port != static_cast<double>(static_cast<int>(port))) {
                error = "--store needs HOST:PORT (port 1 to 65535), not \"" + value + "\"";
                return false;
            }
            o.dicom.storeHost = value.substr(0, colon);
            // The tests above keep the port within 1 to 65535, which fits 16 bits.
            o.dicom.storePort = static_cast<std::uint16_t>(port);
            o.dicomOptionGiven = true;
        } else if (arg == "--store-timeout") {
            double v;
            if (!needValue())
                return false;
            if (!number(value.c_str(), v) || v < 1 || v > 3600) {
                error = "--store-timeout needs a number of seconds from 1 to 3600, not \"" + value + "\"";
                return false;
            }
            o.dicom.storeTimeoutSeconds = v;
            o.dicomOptionGiven = true;
        } else {
            // Arguments without a dash land here too, as the program takes no positional ones: a
            // bare scan.png is refused.
            error = "unknown option \"" + arg + "\" (see --help)";
            return false;
        }
    }
    // The ending matters only when an image will be acquired and saved, so --list alone or
    // --no-save skips this. A .dcm name has its own test because it isn't looked for among the
    // FreeImage formats.
    if (o.save && o.acquiring() && !o.settingsOnly && formatForPath(o.output) == FIF_UNKNOWN && !isDicomPath(o.output)) {
        error = "--output must end in .png, .tif, .tiff, .bmp or .dcm: \"" + o.output + "\"";
        return false;
    }
    // The DICOM values are checked now: after the exposure it would be too late.
    if ((o.dicomOptionGiven || (o.save && isDicomPath(o.output))) && !checkDicomOptions(o.dicom, error))
        return false;
    // The intra-oral image names what it shows: the teeth (a DICOM file without them is invalid).
    if (o.writesDicom() && o.acquiring() && !o.settingsOnly && o.dicom.teeth.empty()) {
        // Sending counts as well: --store with the default scan.png output needs the teeth just as
        // -o x.dcm does. Listing alone or opening only the settings window does not.
        error = "a DICOM intra-oral image names the teeth it shows: give them with --tooth (e.g. --tooth 36)";
        return false;
    }
    // Refuses values that would end up nowhere: --tooth 36 with -o x.png and no --store, or with
    // -o x.dcm and --no-save. A run that acquires no image may carry them, though their values
    // have been checked above.
    if (o.dicomOptionGiven && !o.writesDicom() && o.acquiring() && !o.settingsOnly) {
        error = "the DICOM options are for DICOM files: save to a .dcm file (-o x.dcm) or send with --store";
        return false;
    }
    // The mechanism has to be named on the command line. With --xfer left out, o.xfer is empty and
    // the source's own setting decides, which isn't known yet, so that is refused as well.
    if (!o.xferFile.empty() && o.xfer != "file") {
        error = "--xfer-file is for file transfers (--xfer file)";
        return false;
    }
    return true;
}

} // namespace scan
