/*
 * Turns tooth numbers into Tooth records carrying a SNOMED code, its text, the jaw and the side.
 * Both numberings meet in the FDI number: a universal number is first converted to FDI, and
 * toothFromFdi alone fills the record from quadrant and position. parseTeeth runs each item of a
 * list through the same path and uses the FDI number to recognise a tooth named twice.
 */
#include "scan/dicom/teeth.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace scan {
namespace {

const char* const kQuadrant[] = {"Maxillary right", "Maxillary left", "Mandibular left", "Mandibular right"};
const char* const kPermanent[] = {"central incisor", "lateral incisor", "canine", "first premolar",
                                  "second premolar", "first molar", "second molar", "third molar"};
const char* const kDeciduous[] = {"central incisor", "lateral incisor", "canine", "first molar", "second molar"};

// The SNOMED codes of the permanent teeth run in universal order, T-54210 (1, the upper right
// third molar) to T-54520 (32); those of the deciduous teeth by quadrant, central incisor
// first: upper right T-54610.., upper left T-54660.., lower right T-54710.., lower left T-54760...
int universalOfPermanent(int quadrant, int position)
{
    // Universal numbers run round the mouth, so they fall with the position in quadrants 1 and 3
    // and rise in 2 and 4. FDI 18 gives 9 - 8 = 1 and FDI 48 gives 24 + 8 = 32.
    switch (quadrant) {
    case 1: return 9 - position;
    case 2: return 8 + position;
    case 3: return 25 - position;
    default: return 24 + position;
    }
}

int deciduousCode(int quadrant, int position)
{
    // Each base lies ten below the central incisor because positions start at 1. The lower
    // quadrants swap order: FDI 71 gives 54750 + 10 = 54760, FDI 81 gives 54710.
    const int base[] = {54600, 54650, 54750, 54700}; // quadrants 5, 6, 7, 8
    return base[quadrant - 5] + 10 * position;
}

bool toothFromFdi(int fdi, Tooth& tooth)
{
    const int quadrant = fdi / 10, position = fdi % 10;
    const bool permanent = quadrant >= 1 && quadrant <= 4 && position >= 1 && position <= 8;
    const bool deciduous = quadrant >= 5 && quadrant <= 8 && position >= 1 && position <= 5;
    // Refused before anything is written, so tooth keeps its old contents on false. This check
    // also keeps the table indexes below in range.
    if (!permanent && !deciduous)
        return false;
    // Folds deciduous quadrants 5 to 8 onto 1 to 4, which share jaw, side and name. FDI 85 becomes
    // q 4, code T-54750, "Deciduous mandibular right second molar tooth".
    const int q = permanent ? quadrant : quadrant - 4;
    tooth.fdi = fdi;
    tooth.upper = q == 1 || q == 2;
    tooth.right = q == 1 || q == 4;
    const int code = permanent ? 54200 + 10 * universalOfPermanent(quadrant, position) : deciduousCode(quadrant, position);
    tooth.code.value = "T-" + std::to_string(code);
    std::string side = kQuadrant[q - 1];
    if (deciduous)
        side = "Deciduous " + std::string(1, char(std::tolower(side[0]))) + side.substr(1);
    tooth.code.meaning = side + " " + (permanent ? kPermanent[position - 1] : kDeciduous[position - 1]) + " tooth";
    return true;
}

// Universal 1-32 to FDI: 1-8 upper right (18 .. 11), 9-16 upper left (21 .. 28), 17-24 lower
// left (38 .. 31), 25-32 lower right (41 .. 48). A-T the same way over the twenty deciduous teeth.
int fdiOfUniversal(const std::string& number)
{
    if (number.size() == 1 && std::isalpha(static_cast<unsigned char>(number[0]))) {
        // Either case is accepted. A is 1 and gives 55, K is 11 and gives 75, T is 20 and gives
        // 85.
        const int n = std::toupper(static_cast<unsigned char>(number[0])) - 'A' + 1;
        if (n < 1 || n > 20)
            return 0;
        if (n <= 5) return 50 + (6 - n);
        if (n <= 10) return 60 + (n - 5);
        if (n <= 15) return 70 + (16 - n);
        return 80 + (n - 15);
    }
    // Two digits at most, so atoi cannot overflow; a leading zero passes, and "08" is tooth 8.
    if (number.empty() || number.size() > 2 || !std::all_of(number.begin(), number.end(), ::isdigit))
        return 0;
    const int n = std::atoi(number.c_str());
    if (n < 1 || n > 32)
        return 0;
    if (n <= 8) return 10 + (9 - n);
    if (n <= 16) return 20 + (n - 8);
    if (n <= 24) return 30 + (25 - n);
    return 40 + (n - 24);
}

} // namespace

bool toothFromNumber(const std::string& number, Numbering numbering, Tooth& tooth)
{
    if (numbering == Numbering::Universal) {
        const int fdi = fdiOfUniversal(number);
        return fdi != 0 && toothFromFdi(fdi, tooth);
    }
    if (number.size() != 2 || !std::all_of(number.begin(), number.end(), ::isdigit))
        return false;
    return toothFromFdi(std::atoi(number.c_str()), tooth);
}

bool parseTeeth(const std::string& list, Numbering numbering, std::vector<Tooth>& teeth, std::string& error)
{
    teeth.clear();
    std::size_t start = 0;
    // The <= lets an empty list or a trailing comma yield one empty number, which is then refused.
    // After the last item start is size + 1 and the loop ends. Blanks are not trimmed.
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string number = list.substr(start, comma - start);
        Tooth tooth;
        if (!toothFromNumber(number, numbering, tooth)) {
            error = "\"" + number + "\" is no tooth in " +
                    (numbering == Numbering::Fdi ? "FDI numbering (11-18, 21-28, 31-38, 41-48; 51-55 ... 81-85)"
                                                 : "universal numbering (1-32; A-T)");
            return false;
        }
        // Comparing FDI numbers rather than text also catches "8" with "08" and "a" with "A".
        for (const Tooth& t : teeth)
            if (t.fdi == tooth.fdi) {
                error = "tooth \"" + number + "\" is named twice";
                return false;
            }
        teeth.push_back(tooth);
        start = comma + 1;
    }
    return true;
}

DentalCode maxillaCode() { return {"T-11170", "Maxilla"}; }
DentalCode mandibleCode() { return {"T-11180", "Mandible"}; }
DentalCode maxillaAndMandibleCode() { return {"T-D1217", "Maxilla and mandible"}; }

} // namespace scan
