#pragma once

// Tooth numbers (FDI two-digit or universal 1-32 / A-T) and the dental anatomy codes of the
// DICOM standard's intra-oral context groups (SNOMED, scheme "SRT"): the tooth, its jaw and
// its side of the mouth.

#include <string>
#include <vector>

namespace scan {

struct DentalCode {
    std::string value;    // "T-54210"
    std::string meaning;  // "Maxillary right third molar tooth"
};

struct Tooth {
    int fdi = 0;          // 11 ... 48 permanent, 51 ... 85 deciduous
    DentalCode code;
    bool upper = false;   // maxilla
    bool right = false;   // the patient's right
};

enum class Numbering { Fdi, Universal };

// The tooth of one number, or false for a number that names no tooth in that numbering.
bool toothFromNumber(const std::string& number, Numbering numbering, Tooth& tooth);

// "11,12,21": every tooth of a comma-separated list. False with `error` naming the first
// number that is not a tooth, or a tooth named twice.
bool parseTeeth(const std::string& list, Numbering numbering, std::vector<Tooth>& teeth, std::string& error);

// The region codes of the intra-oral regions: maxilla, mandible, both.
DentalCode maxillaCode();
DentalCode mandibleCode();
DentalCode maxillaAndMandibleCode();

} // namespace scan
