/*
 * Turns tube voltage and pixel size into quanta per pixel and digits per quantum, by interpolating
 * between beam qualities.
 */
#include "model/quanta.h"

#include <iterator>

namespace sim {

double photonFluencePerUGy(double kV)
{
    const BeamQuality* first = std::begin(kBeamQualities);
    const BeamQuality* last = std::end(kBeamQualities) - 1;
    if (kV <= first->kV)
        return first->photonsPerMm2PerUGy;
    if (kV >= last->kV)
        return last->photonsPerMm2PerUGy;
    for (const BeamQuality* q = first; q != last; ++q) {
        const BeamQuality* next = q + 1;
        if (kV <= next->kV) {
            // At 60 kV, t is 0.5 and the fluence is 25706 per mm² and µGy.
            const double t = (kV - q->kV) / (next->kV - q->kV);
            return q->photonsPerMm2PerUGy + t * (next->photonsPerMm2PerUGy - q->photonsPerMm2PerUGy);
        }
    }
    return last->photonsPerMm2PerUGy;
}

Quanta pixelQuanta(double kV, double pitchMm, bool clean)
{
    if (clean)
        return Quanta{};
    Quanta q;
    q.photonsPerUGy = photonFluencePerUGy(kV) * pitchMm * pitchMm * kScintillatorAbsorption;
    // Dividing by the quanta keeps the signal per µGy at kDigitsPerUGy for any beam; voltage
    // changes the noise, not the level. A 0.02 mm pixel at 60 kV absorbs about 6.17 quanta, each
    // worth about 11.75 digits.
    q.digitsPerPhoton = q.photonsPerUGy > 0.0 ? kDigitsPerUGy / q.photonsPerUGy : 0.0;
    return q;
}

} // namespace sim
