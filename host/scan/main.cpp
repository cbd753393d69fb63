// kestrix-scan: a command-line TWAIN application for checking a data source through the DSM.

#include "scan/acquire.h"
#include "scan/capabilities.h"
#include "scan/names.h"
#include "scan/options.h"
#include "scan/report.h"
#include "scan/session.h"

#include "platform/platform.h"

#include <FreeImage.h>

#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>

using namespace scan;

namespace {

std::string describeSource(const TW_IDENTITY& id)
{
    return std::string(id.ProductName) + " (" + id.Manufacturer + ", " + id.ProductFamily + "), version " +
           std::to_string(id.Version.MajorNum) + "." + std::to_string(id.Version.MinorNum) + " \"" +
           id.Version.Info + "\", protocol " + std::to_string(id.ProtocolMajor) + "." +
           std::to_string(id.ProtocolMinor) + ((id.SupportedGroups & DF_DS2) ? ", TWAIN 2" : ", TWAIN 1");
}

void printSources(const std::vector<TW_IDENTITY>& sources, const TW_IDENTITY* preferred)
{
    // 12 is the length of the heading "Product name", so the column is never narrower than its
    // title.
    std::size_t width = 12;
    for (const TW_IDENTITY& id : sources)
        width = std::max(width, std::strlen(id.ProductName));
    std::cout << "  " << std::left << std::setw(static_cast<int>(width + 2)) << "Product name"
              << std::setw(28) << "Manufacturer" << std::setw(24) << "Family" << "Version, protocol\n";
    for (const TW_IDENTITY& id : sources) {
        // Sources are matched by the Id the DSM gave them, so preferred must come from the same
        // DSM session as the list.
        const bool isDefault = preferred && preferred->Id == id.Id;
        std::cout << (isDefault ? "* " : "  ") << std::left << std::setw(static_cast<int>(width + 2)) << id.ProductName
                  << std::setw(28) << id.Manufacturer << std::setw(24) << id.ProductFamily << id.Version.MajorNum << "."
                  << id.Version.MinorNum << " \"" << id.Version.Info << "\", " << id.ProtocolMajor << "."
                  << id.ProtocolMinor << ((id.SupportedGroups & DF_DS2) ? " (TWAIN 2)" : " (TWAIN 1)") << "\n";
    }
}

// Prefers a DSM of the same file name lying in the program's own folder over the platform's usual
// one. The address of this very function is what locates that folder.
std::string defaultDsmPath()
{
    const std::string dsm = platform::applicationDsm();
    const std::string beside = platform::moduleDirectory(reinterpret_cast<const void*>(&defaultDsmPath)) +
                               platform::pathSeparator() + std::filesystem::path(dsm).filename().string();
    std::error_code ec;
    if (std::filesystem::exists(beside, ec))
        return beside;
    return dsm;
}

// Decides whether --source text is a file or a product name. "sensor.ds" is a path even without a
// separator, ".ds" alone is not, and the ending is compared with its case. A product name
// containing a separator would be taken for a path.
bool isPath(const std::string& text)
{
    return text.find_first_of(platform::pathSeparator() == '/' ? "/" : "/\\") != std::string::npos ||
           (text.size() > 3 && text.compare(text.size() - 3, 3, ".ds") == 0);
}

// The identity a .ds file answers, asked the way the DSM asks when it lists sources.
bool identityOfFile(const std::string& path, TW_IDENTITY& identity, std::string& error)
{
    void* library = platform::loadPluginLibrary(path);
    if (!library) {
        error = "cannot load " + path + ": " + platform::lastLibraryError();
        return false;
    }
    auto entry = reinterpret_cast<DSENTRYPROC>(platform::librarySymbol(library, "DS_Entry"));
    bool ok = false;
    if (!entry) {
        error = path + " exports no DS_Entry: it is not a TWAIN data source";
    } else {
        Session probe; // only for its application identity
        // A copy, because the entry point takes a writable identity.
        TW_IDENTITY app = probe.app;
        // Cleared first, so fields the source leaves out read as empty strings.
        identity = TW_IDENTITY{};
        ok = entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_GET, &identity) == TWRC_SUCCESS;
        if (!ok)
            error = path + " refused DAT_IDENTITY / MSG_GET";
    }
    // Reached whether or not the entry point was found. The identity holds plain arrays and
    // numbers, so it outlives the library.
    platform::freeLibrary(library);
    return ok;
}

// Compares the three names and not the Id, which the DSM assigns and a file asked directly cannot
// know. The lengths keep the comparison within the fixed fields.
bool sameIdentity(const TW_IDENTITY& a, const TW_IDENTITY& b)
{
    return std::strncmp(a.ProductName, b.ProductName, sizeof a.ProductName) == 0 &&
           std::strncmp(a.Manufacturer, b.Manufacturer, sizeof a.Manufacturer) == 0 &&
           std::strncmp(a.ProductFamily, b.ProductFamily, sizeof a.ProductFamily) == 0;
}

// Takes the session through its steps in TWAIN order: load and open the DSM, choose and open a
// source, set capabilities, list them, acquire, close. Returns the exit code. A failure up to the
// setting of capabilities ends the run at once; later ones only decide the code.
int run(const Options& o)
{
    Report report(o.quiet);

    // Stays empty unless the source was given as a path; the search below then compares each
    // listed source with it.
    TW_IDENTITY fromFile{};
    if (!o.source.empty() && isPath(o.source)) {
        std::error_code ec;
        const std::filesystem::path file = std::filesystem::absolute(o.source, ec);
        if (!std::filesystem::is_regular_file(file, ec)) {
            report.error("no source file " + o.source);
            return kNoSource;
        }
        std::string error;
        if (!identityOfFile(file.string(), fromFile, error)) {
            report.error(error);
            return kNoSource;
        }
        // The DSM finds sources by folder: look in the one that holds this file.
        if (o.twainDir.empty())
            platform::setEnvironment("KESTRIX_TWAIN_DIR", file.parent_path().string());
    }
    // An explicit folder wins over the one derived from the source file. Either must be in the
    // environment before the DSM is loaded and asked for its sources.
    if (!o.twainDir.empty())
        platform::setEnvironment("KESTRIX_TWAIN_DIR", o.twainDir);
    const std::string folder = platform::sourcesFolder();

    Session session;
    std::string error;
    report.phase("load DSM");
    if (!session.loadDsm(o.dsm.empty() ? defaultDsmPath() : o.dsm, error)) {
        report.error(error);
        return kFailed;
    }
    report.phase("open DSM");
    if (!session.openDsm(error)) {
        report.error(error);
        return kFailed;
    }
    // Printed only after opening, because a TWAIN 2 DSM sets the DF_DSM2 flag in the application
    // identity while it opens.
    report.line("DSM", session.dsmPath + ((session.app.SupportedGroups & DF_DSM2) ? " (TWAIN 2)" : " (TWAIN 1)"));

    report.phase("list sources");
    const std::vector<TW_IDENTITY> sources = session.listSources();
    TW_IDENTITY preferred{};
    const bool haveDefault = session.defaultSource(preferred);
    if (o.list) {
        if (sources.empty()) {
            std::cout << "No sources in " << folder << "\n";
        } else {
            std::cout << sources.size() << " source" << (sources.size() == 1 ? "" : "s") << " in " << folder
                      << " (* the default):\n";
            printSources(sources, haveDefault ? &preferred : nullptr);
        }
        // A plain listing ends here without opening a source, and an empty list counts as
        // kNoSource. With capabilities, settings or an acquisition also asked for, the run goes
        // on.
        if (!o.caps && !o.acquire && !o.settingsOnly) {
            report.printPhases();
            return sources.empty() ? kNoSource : kSuccess;
        }
    }

    TW_IDENTITY wanted{};
    if (o.source.empty()) {
        if (!haveDefault) {
            report.error("no sources in " + folder);
            return kNoSource;
        }
        wanted = preferred;
    } else {
        bool found = false;
        for (const TW_IDENTITY& id : sources) {
            // A product name must match exactly, case included. If several sources match, the
            // first in the DSM's order is taken.
            const bool match = isPath(o.source) ? sameIdentity(id, fromFile) : o.source == id.ProductName;
            if (match && !found) {
                wanted = id;
                found = true;
            }
        }
        if (!found) {
            // For a path the message names the product the file reported, since that is what was
            // looked for in the list. A file can answer for itself and still be absent from the
            // DSM's list.
            report.error("no source \"" + (isPath(o.source) ? std::string(fromFile.ProductName) : o.source) +
                         "\" in " + folder + (isPath(o.source) ? " (the DSM did not accept " + o.source + ")" : ""));
            if (!sources.empty()) {
                std::string names;
                for (const TW_IDENTITY& id : sources)
                    names += std::string(names.empty() ? "" : ", ") + "\"" + id.ProductName + "\"";
                report.error("installed: " + names);
            }
            return kNoSource;
        }
    }

    report.phase("open source");
    if (!session.openSource(wanted, error)) {
        report.error(error);
        return kFailed;
    }
    report.line("source", describeSource(session.source));
    if (!session.registerCallback()) {
        // Without a callback, notifications can come only through the event loop. With that
        // switched off too, an acquisition would wait for ever, so it is refused; other work may
        // continue.
        if (!o.events && o.acquiring()) {
            report.error("the DSM takes no callback, and with --no-events no notification could arrive");
            return kFailed;
        }
        report.line("callback", "the DSM takes no callback: waiting for notifications through MSG_PROCESSEVENT");
    }
    session.events = o.events;
    session.queueOnly = o.queueOnly;

    if (!o.sets.empty()) {
        report.phase("set capabilities");
        // Applied in the order given, before the listing and the acquisition, so both see the new
        // values. The first refusal stops the run, and capabilities set before it are not put back
        // here.
        for (const std::string& assignment : o.sets) {
            std::string result;
            if (!setCapability(session, assignment, result, error)) {
                report.error(error);
                // An assignment without "=" is a mistake on the command line; anything else is
                // reported as a failure.
                return assignment.find('=') == std::string::npos ? kUsage : kFailed;
            }
            report.line("set", result);
        }
    }

    int code = kSuccess;
    if (o.caps) {
        report.phase("list capabilities");
        // A failed listing does not prevent the acquisition.
        if (printCapabilities(session, std::cout) > 0)
            code = kFailed;
    }
    if (o.acquiring()) {
        const int acquired = acquire(session, o, report);
        // The first failure decides the exit code: after a failed listing, even a successful
        // acquisition leaves kFailed.
        if (code == kSuccess)
            code = acquired;
    }

    report.phase("close");
    session.shutDown();
    report.printPhases();
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::cerr << "kestrix-scan: " << error << "\n";
        return kUsage;
    }
    if (options.help) {
        std::cout << usageText();
        return kSuccess;
    }
    FreeImage_Initialise(FALSE);
    // The session and images live inside run, so their bitmaps are gone before FreeImage is shut
    // down. Bitmaps must not be kept beyond this call.
    const int code = run(options);
    FreeImage_DeInitialise();
    return code;
}
