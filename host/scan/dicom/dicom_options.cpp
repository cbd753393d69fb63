// The DICOM options checked before the source is enabled: a value the standard does not allow
// would only be found after the exposure, when the file is written.

#include "scan/dicom.h"
#include "scan/dicom/teeth.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcvrae.h>
#include <dcmtk/dcmdata/dcvrda.h>
#include <dcmtk/dcmdata/dcvrpn.h>
#include <dcmtk/dcmdata/dcvrui.h>
#include <dcmtk/ofstd/ofdate.h>

#include <algorithm>
#include <set>
#include <vector>

namespace scan {
namespace {

// Characters, not bytes: the limits of the standard count characters.
std::size_t characters(const std::string& text)
{
    // In UTF-8 a continuation byte has the bits 10xxxxxx, so counting the bytes that are not of
    // that form counts characters: "é" is 0xC3 0xA9, and only 0xC3 is counted, giving 1.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(),
                                                  [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

bool isAscii(const std::string& text)
{
    // The cast matters where char is signed: 0xC3 would otherwise be negative and pass as less
    // than 0x80.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// No control characters and no backslash (it separates values); valid UTF-8 is the caller's.
bool plainText(const std::string& text)
{
    // Without the cast a signed char would turn each byte of a non-ASCII letter into a negative
    // number, below 0x20, and such names would be refused.
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return c == '\\' || (static_cast<unsigned char>(c) < 0x20); });
}

// YYYYMMDD naming a day that exists (the value representation's pattern alone lets 20230230 by).
bool calendarDate(const std::string& date)
{
    // Length and digits are settled first, so that the substr and stoi calls below cannot throw.
    if (date.size() != 8 || !std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const int year = std::stoi(date.substr(0, 4)), month = std::stoi(date.substr(4, 2)), day = std::stoi(date.substr(6, 2));
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be known to lie in 1 to 12 before it indexes kDays below.
    if (year < 1800 || month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // February gets one more day in a leap year: 20240229 passes as 29 <= 28 + 1, while 20230229
    // fails as 29 > 28. 1900 is not a leap year, 2000 is.
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// "L,F" or "L\\F": two directions, each of up to three letters of which no two are opposite,
// not along the same axes.
bool orientationValue(const std::string& value)
{
    // Only the first separator splits the value. In "L,F,A" the second part becomes "F,A", whose
    // comma is then refused as a letter outside APRLHF.
    const std::size_t split = value.find_first_of(",\\");
    if (split == std::string::npos)
        return false;
    std::set<int> axes[2];
    int index = 0;
    for (const std::string& part : {value.substr(0, split), value.substr(split + 1)}) {
        if (part.empty() || part.size() > 3 || part.find_first_not_of("APRLHF") != std::string::npos)
            return false;
        for (const char* pair : {"AP", "RL", "HF"})
            if (part.find(pair[0]) != std::string::npos && part.find(pair[1]) != std::string::npos)
                return false;
        // A set drops repeated letters, so "LL" shrinks to one element against a length of two and
        // is refused.
        if (std::set<char>(part.begin(), part.end()).size() != part.size())
            return false;
        // Opposite letters share an axis number: A and P give 0, R and L give 1, H and F give 2.
        for (char c : part)
            axes[index].insert(c == 'A' || c == 'P' ? 0 : c == 'R' || c == 'L' ? 1 : 2);
        ++index;
    }
    // Rows and columns cannot run along the same axes.
    return axes[0] != axes[1];
}

// Returns false so that a check can set its message and leave in one statement.
bool fail(std::string& error, const std::string& text)
{
    error = text;
    return false;
}

} // namespace

// Stops at the first option that fails, so `error` names one problem at a time. writeDicomFile
// relies on this having passed: its anatomyOf parses the teeth again and drops the parser's
// message.
bool checkDicomOptions(const DicomOptions& o, std::string& error)
{
    // A backslash here would split the text into several values once it is put into the data set
    // as a string.
    if (!plainText(o.patientName) || !plainText(o.patientId) || !plainText(o.accession))
        return fail(error, "patient name, patient ID and accession number may hold no backslash or control character");
    // PN: up to three component groups (alphabetic, ideographic, phonetic) of 64 characters,
    // each of at most five components.
    {
        std::size_t start = 0;
        int groups = 0;
        // The bound is inclusive, so a trailing '=' still counts as opening one more, empty group.
        // For "A^B=C" (size 5) the groups are "A^B" and "C"; find then returns npos, min clamps it
        // to 5, and start becomes 6, which ends the loop.
        while (start <= o.patientName.size()) {
            const std::size_t end = std::min(o.patientName.find('=', start), o.patientName.size());
            const std::string group = o.patientName.substr(start, end - start);
            if (characters(group) > 64)
                return fail(error, "--patient-name: a name may have at most 64 characters (per component group), not " +
                                       std::to_string(characters(group)));
            // Four carets separate five components, so the fifth caret is one too many.
            if (std::count(group.begin(), group.end(), '^') > 4)
                return fail(error, "--patient-name: at most five components Family^Given^Middle^Prefix^Suffix");
            if (++groups > 3)
                return fail(error, "--patient-name: at most three component groups");
            start = end + 1;
        }
        // A name with characters beyond ASCII is judged by the group checks above alone.
        if (isAscii(o.patientName) && DcmPersonName::checkStringValue(o.patientName.c_str(), "1").bad())
            return fail(error, "--patient-name: \"" + o.patientName + "\" is not a DICOM person name");
    }
    if (characters(o.patientId) > 64)
        return fail(error, "--patient-id: at most 64 characters");
    if (characters(o.accession) > 16)
        return fail(error, "--accession: at most 16 characters");
    if (!o.birthDate.empty()) {
        OFString today;
        OFDate::getCurrentDate().getISOFormattedDate(today, false);
        // Both dates are eight digits with the year first, so comparing them as strings orders
        // them by time. Today itself is accepted.
        if (o.birthDate.size() != 8 || DcmDate::checkStringValue(o.birthDate.c_str(), "1").bad() ||
            !calendarDate(o.birthDate) || o.birthDate > today.c_str())
            return fail(error, "--birth-date: \"" + o.birthDate + "\" is not a date YYYYMMDD (not in the future)");
    }
    if (!o.sex.empty() && o.sex != "M" && o.sex != "F" && o.sex != "O")
        return fail(error, "--sex must be M, F or O, not \"" + o.sex + "\"");
    for (const auto& [name, uid] : {std::pair<const char*, const std::string&>{"--study-uid", o.studyUid},
                                    {"--uid-root", o.uidRoot}}) {
        // Both options are optional; writeDicomFile generates a study UID or uses the default root
        // when they are empty.
        if (uid.empty())
            continue;
        const bool digitsAndDots = std::all_of(uid.begin(), uid.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
        if (!digitsAndDots || uid.size() > 64 || DcmUniqueIdentifier::checkStringValue(uid.c_str(), "1").bad())
            return fail(error, std::string(name) + ": \"" + uid + "\" is not a UID (digits in dot-separated parts, "
                                                                 "no leading zeros, at most 64 characters)");
    }
    // Generated UIDs append host, process, time and a counter (up to 33 characters) to the root.
    if (o.uidRoot.size() > 30)
        return fail(error, "--uid-root: at most 30 characters, so that the UIDs made under it fit in 64");

    // This must come before the teeth are parsed. For an unknown numbering the call below would
    // fall back to Universal but anatomyOf to Fdi, so the teeth checked could differ from the
    // teeth written.
    if (o.numbering != "fdi" && o.numbering != "universal")
        return fail(error, "--numbering must be fdi or universal, not \"" + o.numbering + "\"");
    // Stays empty when no tooth is given, and the region and laterality loops below then have
    // nothing to disagree with.
    std::vector<Tooth> teeth;
    if (!o.teeth.empty() &&
        !parseTeeth(o.teeth, o.numbering == "fdi" ? Numbering::Fdi : Numbering::Universal, teeth, error)) {
        error = "--tooth: " + error;
        return false;
    }
    if (!o.region.empty()) {
        if (o.region != "maxilla" && o.region != "mandible")
            return fail(error, "--region must be maxilla or mandible, not \"" + o.region + "\"");
        // Every tooth must lie in the region's jaw: with "mandible" the right-hand side is false,
        // so an upper tooth is refused.
        for (const Tooth& t : teeth)
            if (t.upper != (o.region == "maxilla"))
                return fail(error, "--region " + o.region + " does not hold tooth " + std::to_string(t.fdi) + " (FDI)");
    }
    if (!o.laterality.empty()) {
        if (o.laterality != "R" && o.laterality != "L" && o.laterality != "B")
            return fail(error, "--laterality must be R, L or B, not \"" + o.laterality + "\"");
        // "B" agrees with teeth on either side; "R" and "L" need every tooth on that side.
        for (const Tooth& t : teeth)
            if (o.laterality != "B" && t.right != (o.laterality == "R"))
                return fail(error, "--laterality " + o.laterality + " does not agree with tooth " + std::to_string(t.fdi) +
                                       " (FDI)");
    }
    // An empty orientation is refused too, since it has no separator.
    if (!orientationValue(o.orientation))
        return fail(error, "--orientation needs ROW,COLUMN, each 1 to 3 of A, P, R, L, H, F without opposites "
                           "(e.g. L,F), not \"" + o.orientation + "\"");
    if (o.positioner != "RIGID" && o.positioner != "CEPHALOSTAT" && o.positioner != "NONE")
        return fail(error, "--positioner must be RIGID, CEPHALOSTAT or NONE, not \"" + o.positioner + "\"");

    // The AE titles matter only for sending, so without a host they are not checked.
    if (!o.storeHost.empty()) {
        for (const auto& [name, aet] : {std::pair<const char*, const std::string&>{"--aet", o.callingAet},
                                        {"--called-aet", o.calledAet}}) {
            // True for an empty title as well as for one made only of spaces, since neither holds
            // another character.
            const bool blank = aet.find_first_not_of(' ') == std::string::npos;
            if (blank || aet.size() > 16 || !isAscii(aet) || !plainText(aet) ||
                DcmApplicationEntity::checkStringValue(aet.c_str(), "1").bad())
                return fail(error, std::string(name) + ": \"" + aet + "\" is not an AE title (1 to 16 characters, no backslash)");
        }
    }
    return true;
}

} // namespace scan
