#pragma once

// Image-quality figures of the delivered images, measured on the virtual sensor against the
// phantom's own truth: the regions of enamel, dentin, pulp, bone and soft tissue come from the
// phantom's path lengths, the filling's floor is an edge whose position is known to a fraction
// of a pixel, and a flat field (no object) gives the noise. Every image is what the data source
// delivers: the scanner acquires at level 0 with "Save Raw?" on, then replays the saved image
// offline at each level, and the figures are taken from its 16-bit grey transfer.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace iq {

struct Curve {
    std::vector<double> x;
    std::vector<double> y;
};

struct LevelFigures {
    int level = 0;
    // Contrast-to-noise: the difference of the regions' means over the noise (from the
    // difference of two frames) pooled over both regions.
    double cnrEnamelDentin = 0, cnrDentinPulp = 0, cnrBoneSoft = 0;
    double flatMean = 0;       // flat field, grey levels of the transfer
    double flatNoise = 0;      // its standard deviation (two frames' difference / √2)
    Curve nps;                 // noise power along rows: lp/mm → grey levels² · mm
    Curve nnps;                // the same over (mean − dark level)²: lp/mm → mm
    Curve mtf;                 // at the filling's floor: lp/mm → modulation
    double mtf50 = 0;          // lp/mm, 0 when the modulation stays above 0.5
    Curve edge;                // edge profile: pixels from the floor (metal < 0) → 0 far dentin … 1 metal
    double halo = 0;           // darker than level 0 beside the floor (3 to 12 pixels into the dentin), share of the edge step
    double clippedBlack = 0;   // share of tooth and bone pixels at grey level 0
    double clippedWhite = 0;   // ... at 65535
    int distinctLevels = 0;    // distinct grey levels in the flat field's central 256 × 256 pixels
};

// The physics of the virtual sensor at level 0, for a dose.
struct Model {
    double photonsPerPixel = 0; // absorbed quanta per pixel without object
    Curve mtf;                  // presampling: aperture sinc × light spread
    double mtf50 = 0;
    Curve nnps;                 // along rows, over the mean signal squared (mm)
};

class Measurement {
public:
    // On the virtual sensor of `workDirectory` (a work directory made by `kestrix-sensor init`).
    // The detector's timing is shortened and its dose and phantom set through its environment
    // variables while measuring.
    explicit Measurement(const std::string& workDirectory);
    ~Measurement();
    Measurement(const Measurement&) = delete;
    Measurement& operator=(const Measurement&) = delete;

    // Two frames of the phantom and two flat fields at `doseUGy`, each delivered at `levels`
    // (0 to 5). False with `error` when an acquisition fails.
    bool measure(double doseUGy, const std::vector<int>& levels, std::vector<LevelFigures>& figures,
                 std::string& error);

    Model model(double doseUGy) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Plots `curves` (one per label) as a PNG of `width` × `height`; `logY` draws the values on a
// logarithmic axis. False when the file cannot be written.
bool plotCurves(const std::string& path, const std::string& title, const std::string& xLabel,
                const std::string& yLabel, const std::vector<std::pair<std::string, Curve>>& curves, bool logY,
                int width = 900, int height = 560);

} // namespace iq
