#pragma once

// How many X-ray quanta a pixel of the virtual detector absorbs per µGy at the sensor, and how
// many digital numbers one of them gives: the beam's photon fluence per air kerma (a table of
// standard beam qualities, interpolated in tube voltage), the pixel's area and the
// scintillator's absorption. simulator/README.md gives the constants and their sources.

namespace sim {

// A standard radiation quality: tube voltage, added aluminium filtration and the photon fluence
// per air kerma that goes with it.
struct BeamQuality {
    const char* name;
    double kV;
    double addedAluminiumMm;
    double photonsPerMm2PerUGy;
};

// RQA3 and RQA5 of IEC 62220-1, the beam qualities that bracket intraoral tubes (60 to 70 kV).
constexpr BeamQuality kBeamQualities[] = {
    {"RQA3", 50.0, 10.0, 21759.0},
    {"RQA5", 70.0, 21.0, 29653.0},
};

constexpr double kMinTubeKV = 50.0;
constexpr double kMaxTubeKV = 70.0;
constexpr double kDefaultTubeKV = 60.0;

// Fraction of the incident quanta the scintillator absorbs.
constexpr double kScintillatorAbsorption = 0.60;

// The detector's sensitivity: digital numbers per µGy at gain 1, whatever the beam (its
// calibration relates signal to dose; the calibration files are computed from it).
constexpr double kDigitsPerUGy = 72.5;

// The idealised detector of the clean setting: 725 absorbed quanta per pixel and µGy at 0.1
// digital numbers each, the phantom sampled at pixel centres.
constexpr double kCleanPhotonsPerUGy = 725.0;
constexpr double kCleanDigitsPerPhoton = 0.1;

struct Quanta {
    double photonsPerUGy = kCleanPhotonsPerUGy;   // absorbed per pixel, no object
    double digitsPerPhoton = kCleanDigitsPerPhoton; // at gain 1
};

// Photon fluence (per mm² per µGy) of a beam at `kV`: linear between the table's qualities,
// the nearest one outside them.
double photonFluencePerUGy(double kV);

// The quanta of a pixel of `pitchMm` under a beam at `kV`; the clean setting's for `clean`.
Quanta pixelQuanta(double kV, double pitchMm, bool clean);

} // namespace sim
