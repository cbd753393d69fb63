#include "model/dental_phantom.h"

#include "model/parallel_rows.h"
#include "model/random.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <mutex>
#include <tuple>

namespace sim {

namespace {

// Linear attenuation coefficients per millimetre at the effective energy of a 60 kV
// intraoral tube.
constexpr double kMuEnamel = 0.36;
constexpr double kMuDentin = 0.20;
constexpr double kMuBone = 0.17;
constexpr double kMuSoft = 0.025;
constexpr double kMuMetal = 3.0;

double smoothstep(double e0, double e1, double x)
{
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Chord of an ellipse of half-width a (across the image) and half-depth b (along the beam) at
// the distance u from its centre: the path of a ray through it.
double chord(double u, double a, double b)
{
    if (a <= 0.0 || b <= 0.0)
        return 0.0;
    const double q = 1.0 - (u * u) / (a * a);
    return q > 0.0 ? 2.0 * b * std::sqrt(q) : 0.0;
}

// Smooth value noise on a seeded lattice with cell size `cell` (mm), in [-1, 1].
double valueNoise(std::uint64_t seed, double x, double y, double cell)
{
    const double fx = x / cell, fy = y / cell;
    const double ix = std::floor(fx), iy = std::floor(fy);
    const double tx = fx - ix, ty = fy - iy;
    const double sx = tx * tx * (3.0 - 2.0 * tx), sy = ty * ty * (3.0 - 2.0 * ty);
    const auto X = std::int64_t(ix), Y = std::int64_t(iy);
    const double v00 = latticeValue(seed, X, Y), v10 = latticeValue(seed, X + 1, Y);
    const double v01 = latticeValue(seed, X, Y + 1), v11 = latticeValue(seed, X + 1, Y + 1);
    return (v00 + (v10 - v00) * sx) + ((v01 + (v11 - v01) * sx) - (v00 + (v10 - v00) * sx)) * sy;
}

enum class ToothKind { Canine, Premolar, Molar };

struct Tooth {
    ToothKind kind;
    double cx;      // centre across the image, mm from the middle
    double width;   // mesiodistal width of the crown
    double cuspY;   // occlusal level, mm from the middle (down positive)
    double crown;   // crown height to the cemento-enamel junction
    double root;    // root length
    double depth;   // buccolingual depth / mesiodistal width
    double tilt;    // distal tilt of the root, mm at the apex
};

const Tooth kTeeth[] = {
    {ToothKind::Canine, -12.3, 7.0, -12.6, 10.0, 16.0, 1.05, 0.8},
    {ToothKind::Premolar, -5.4, 7.0, -11.3, 8.2, 14.0, 1.15, 0.6},
    {ToothKind::Premolar, 1.8, 7.2, -11.1, 8.0, 14.5, 1.15, 0.7},
    {ToothKind::Molar, 10.9, 11.0, -10.9, 7.4, 13.0, 1.0, 0.9},
};

// Path lengths (mm) of one ray through the materials of the phantom.
struct Paths {
    double enamel = 0, dentin = 0, socket = 0, ligamentAndRoot = 0, laminaDura = 0, metal = 0;
    double pulp = 0; // pulp chamber and root canals (counted as soft tissue in the attenuation)
};

// Half-width of the crown outline at relative height s (0 occlusal, 1 at the junction).
double crownHalfWidth(const Tooth& t, double s)
{
    const double hw = t.width / 2.0;
    if (s < 0.28)
        return hw * (0.80 + 0.20 * std::sin(1.5707963 * s / 0.28));
    return hw * (1.0 - 0.27 * std::pow((s - 0.28) / 0.72, 1.4));
}

// Depth of the occlusal surface below the occlusal level at u across the crown.
double occlusalDepth(const Tooth& t, double u)
{
    const double r = u / (t.width / 2.0);
    switch (t.kind) {
    case ToothKind::Canine: return 3.2 * std::pow(std::fabs(r), 1.3);
    case ToothKind::Premolar: return 1.7 * r * r + 0.7 * std::exp(-(r * r) / 0.05);
    case ToothKind::Molar:
        return 1.3 * r * r + 0.45 * (0.5 + 0.5 * std::cos(r * 3.14159 * 2.4)) * (1.0 - 0.3 * r * r);
    }
    return 0.0;
}

// Half-width of one root at relative length t (0 junction, 1 apex), dilated by d (mm); the
// dilation closes round the apex.
double rootHalfWidth(double base, double t, double rootLength, double d)
{
    if (t <= 1.0) {
        const double a = base * (1.0 - 0.55 * t) * std::sqrt(std::max(0.0, 1.0 - std::pow(t, 6.0)));
        return a + d;
    }
    const double beyond = (t - 1.0) * rootLength;
    return d > beyond ? std::sqrt(d * d - beyond * beyond) : 0.0;
}

constexpr double kLigament = 0.20;    // periodontal ligament space
constexpr double kLaminaDura = 0.45;  // outer edge of the lamina dura from the root surface

void addRoot(double X, double Y, double centreX, double base, double junctionY, double length, double depthRatio,
             double tilt, double canalBase, Paths& p, double& dentinPulp, double weight)
{
    const double t = (Y - junctionY) / length;
    if (t < 0.0 || t > 1.0 + kLaminaDura / length)
        return;
    const double cx = centreX + tilt * t * t;
    const double u = X - cx;
    const double a = rootHalfWidth(base, t, length, 0.0);
    const double bRatio = depthRatio * (1.0 + 0.25 * smoothstep(0.0, 0.25, t));
    const double root = chord(u, a, a * bRatio);
    const double pdl = chord(u, rootHalfWidth(base, t, length, kLigament), a * bRatio + kLigament);
    const double ld = chord(u, rootHalfWidth(base, t, length, kLaminaDura), a * bRatio + kLaminaDura);
    const double canalA = t < 0.97 ? canalBase * (1.0 - 0.8 * t) : 0.0;
    const double canal = chord(u, canalA, canalA * 1.6);
    dentinPulp += weight * (root - canal);
    p.pulp += weight * canal;
    p.ligamentAndRoot += weight * pdl;
    p.laminaDura += weight * (ld - pdl);
    p.socket += weight * ld;
}

void addTooth(const Tooth& t, double X, double Y, bool restoration, Paths& p)
{
    const double hw = t.width / 2.0;
    const double u = X - t.cx;
    if (std::fabs(u) > hw + 3.0)
        return;
    const double v = Y - t.cuspY;
    const double junctionY = t.cuspY + t.crown;
    double dentin = 0.0;

    if (v >= 0.0 && v <= t.crown) {
        const double s = v / t.crown;
        const double top = occlusalDepth(t, u);
        const double below = v - top;
        if (below > 0.0) {
            const double a = crownHalfWidth(t, s);
            // The crown rounds off towards the occlusal surface along the beam as well.
            const double cap = std::sqrt(std::min(1.0, below / 1.6));
            const double outer = chord(u, a, a * t.depth) * cap;
            const double side = 1.1 * std::pow(1.0 - s, 0.7);
            const double ad = a - side;
            const double belowDentin = below - 1.5 * (1.0 - 0.5 * s);
            double inner = 0.0;
            if (ad > 0.0 && belowDentin > 0.0)
                inner = chord(u, ad, ad * t.depth) * std::sqrt(std::min(1.0, belowDentin / 1.2));
            // Pulp chamber from about half the crown down, wider in the molar, with horns.
            double pulp = 0.0;
            double roof = t.crown * (t.kind == ToothKind::Molar ? 0.55 : 0.48);
            if (t.kind == ToothKind::Molar) {
                // Two pulp horns under the cusps reach up into the crown.
                const double h = (std::fabs(u) - 0.22 * hw) / (0.09 * hw);
                roof -= 1.0 * std::exp(-h * h);
            }
            if (v > roof) {
                const double grow = std::sqrt(std::min(1.0, (v - roof) / 0.9));
                const double shrink = t.kind == ToothKind::Molar
                                          ? 1.0 - smoothstep(t.crown - 0.9, t.crown + 0.1, v)
                                          : 1.0 - 0.45 * smoothstep(roof + 1.0, t.crown + 0.5, v);
                const double ap = hw * (t.kind == ToothKind::Molar ? 0.36 : 0.22) * (t.kind == ToothKind::Molar ? 1.0 : grow) *
                                  shrink;
                pulp = chord(u, ap, ap * 1.4) * (t.kind == ToothKind::Molar ? grow : 1.0);
            }
            p.enamel += outer - inner;
            dentin += std::max(0.0, inner - pulp);
            p.pulp += std::min(pulp, inner);
            if (restoration && t.kind == ToothKind::Molar) {
                // Mesio-occlusal amalgam: a box from the occlusal surface, rounded floor.
                const double mu = u + 0.3 * hw, mw = 0.34 * hw;
                const double floor = top + 2.3 - 1.0 * (mu / mw) * (mu / mw);
                if (std::fabs(mu) < mw && v < floor) {
                    const double m = chord(mu, mw, 3.8) * cap;
                    const double take = std::min(m, outer);
                    const double fromEnamel = std::min(take, std::max(0.0, outer - inner));
                    p.enamel -= fromEnamel;
                    dentin = std::max(0.0, dentin - (take - fromEnamel));
                    p.metal += take;
                }
            }
        }
    }

    const double base = crownHalfWidth(t, 1.0);
    const double canal = t.kind == ToothKind::Molar ? 0.38 : 0.45;
    if (t.kind != ToothKind::Molar) {
        addRoot(X, Y, t.cx, base, junctionY, t.root, t.depth, t.tilt, canal, p, dentin, 1.0);
    } else {
        // Two roots that part a few millimetres below the junction; the trunk bridges them.
        const double rootBase = base * 0.5;
        const double tt = (Y - junctionY) / t.root;
        const double trunk = 1.0 - smoothstep(0.08, 0.30, tt);
        Paths single;
        double singleDentin = 0.0;
        if (trunk > 0.0)
            addRoot(X, Y, t.cx, base, junctionY, t.root * 0.35, t.depth, 0.0, 0.0, single, singleDentin, 1.0);
        Paths pair;
        double pairDentin = 0.0;
        const double spread = 0.6 * smoothstep(0.0, 1.0, std::max(0.0, tt));
        addRoot(X, Y, t.cx - base + rootBase - spread, rootBase, junctionY, t.root, t.depth * 1.5, t.tilt, canal, pair,
                pairDentin, 1.0);
        addRoot(X, Y, t.cx + base - rootBase + spread, rootBase, junctionY, t.root * 0.94, t.depth * 1.5,
                t.tilt + 0.3, canal, pair, pairDentin, 1.0);
        const auto pick = [&](double a, double b) { return std::max(a * trunk, b); };
        dentin += pick(singleDentin, pairDentin);
        p.ligamentAndRoot += pick(single.ligamentAndRoot, pair.ligamentAndRoot);
        p.laminaDura += pick(single.laminaDura, pair.laminaDura);
        p.socket += pick(single.socket, pair.socket);
        p.pulp += pick(single.pulp, pair.pulp);
    }
    p.dentin += dentin;
}

// Level of the alveolar crest: about 1.4 mm below the cemento-enamel junctions, following
// them smoothly from tooth to tooth.
double crestY(double X)
{
    double sum = 0.0, weight = 0.0;
    for (const Tooth& t : kTeeth) {
        const double d = (X - t.cx) / (0.35 * t.width);
        const double w = std::exp(-d * d);
        sum += w * (t.cuspY + t.crown);
        weight += w;
    }
    return sum / std::max(weight, 1e-9) + 1.4;
}

// Rotated coordinates break the lattice of the value noise.
double rotatedNoise(std::uint64_t seed, double X, double Y, double cell, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    return valueNoise(seed, c * X - s * Y, s * X + c * Y, cell);
}

MaterialPaths pixelMaterials(double X, double Y, const PhantomOptions& o, std::uint64_t textureSeed)
{
    Paths p;
    for (const Tooth& t : kTeeth)
        addTooth(t, X, Y, o.restoration, p);

    // Alveolar bone and jaw below the crest: cortical plates on both sides and trabecular bone
    // between them, with the sockets of the roots taken out.
    const double crest = crestY(X) + 0.45 * valueNoise(textureSeed ^ 7, X, 0.0, 1.7) +
                         0.25 * valueNoise(textureSeed ^ 13, X, 0.0, 0.5);
    const double intoBone = Y - crest;
    double bone = 0.0;
    double soft = 15.0 + 2.5 * valueNoise(textureSeed ^ 11, X, Y, 9.0);
    if (intoBone > 0.0) {
        const double ramp = smoothstep(0.0, 3.0, intoBone);
        const double jaw = 10.5 * ramp + 0.08 * intoBone;
        const double cortical = 1.6 * ramp;
        // Trabecular pattern: marrow spaces of half a millimetre to a millimetre between
        // plates and rods of bone.
        const double n1 = rotatedNoise(textureSeed, X, Y, 0.62, 0.52);
        const double n2 = rotatedNoise(textureSeed ^ 3, X, Y, 0.27, -0.35);
        const double n3 = rotatedNoise(textureSeed ^ 5, X, Y, 1.9, 1.1);
        const double n4 = rotatedNoise(textureSeed ^ 9, X, Y, 0.13, 0.2);
        const double ridge = 1.0 - std::fabs(0.5 * n1 + 0.5 * n2);
        const double fraction =
            std::clamp(0.14 + 0.34 * smoothstep(0.45, 0.92, ridge) + 0.07 * n3 + 0.04 * n4, 0.05, 0.85);
        double spongy = std::max(0.0, jaw - cortical - p.socket);
        // Mandibular canal below the apices and the mental foramen between the premolars.
        const double canalY = 13.6 + 0.012 * X * X - 0.05 * X;
        const double dc = Y - canalY;
        const double rc = 1.5;
        const double canalPath = dc * dc < rc * rc ? 2.0 * std::sqrt(rc * rc - dc * dc) * 1.6 : 0.0;
        const double rim = dc * dc < (rc + 0.3) * (rc + 0.3) ? 2.0 * std::sqrt((rc + 0.3) * (rc + 0.3) - dc * dc) * 1.6 - canalPath : 0.0;
        const double fx = X + 2.2, fy = Y - 10.9, rf = 1.3;
        const double foramen = fx * fx + fy * fy < rf * rf ? 2.0 * std::sqrt(rf * rf - fx * fx - fy * fy) * 1.4 : 0.0;
        spongy = std::max(0.0, spongy - canalPath - foramen);
        bone = cortical + spongy * fraction + 0.3 * rim + p.laminaDura * std::min(1.0, intoBone / 0.8);
        soft += jaw * 0.6;
    }
    soft = std::max(0.0, soft - p.enamel - p.dentin - p.metal);
    MaterialPaths m;
    m.enamel = p.enamel;
    m.dentin = p.dentin;
    m.pulp = p.pulp;
    m.bone = bone;
    m.soft = soft;
    m.metal = p.metal;
    return m;
}

float pixelTransmission(double X, double Y, const PhantomOptions& o, std::uint64_t textureSeed)
{
    const MaterialPaths p = pixelMaterials(X, Y, o, textureSeed);
    const double mu = kMuEnamel * p.enamel + kMuDentin * p.dentin + kMuBone * p.bone + kMuSoft * p.soft + kMuMetal * p.metal;
    return float(std::exp(-mu));
}

// The orientation mark: a metal disc of kOrientationMarkThicknessMm, flat with an edge one
// pixel soft, centred kOrientationMarkInsetMm from the first column and from the last row.
void addOrientationMark(Phantom& ph, double pitchMm)
{
    const double radius = kOrientationMarkDiameterMm / 2.0 / pitchMm;
    const double cx = kOrientationMarkInsetMm / pitchMm;
    const double cy = (ph.rows - 1) - kOrientationMarkInsetMm / pitchMm;
    const double attenuation = kMuMetal * kOrientationMarkThicknessMm;
    const int x0 = std::max(0, int(cx - radius - 2)), x1 = std::min(ph.cols - 1, int(cx + radius + 2));
    const int y0 = std::max(0, int(cy - radius - 2)), y1 = std::min(ph.rows - 1, int(cy + radius + 2));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            const double cover = std::clamp(radius + 0.5 - d, 0.0, 1.0);
            if (cover > 0.0)
                ph.transmission[std::size_t(y) * std::size_t(ph.cols) + std::size_t(x)] *=
                    float(std::exp(-attenuation * cover));
        }
}

// Whether the point (x, y), in pixels, lies inside the orientation mark.
struct MarkDisc {
    double cx, cy, radius;
    bool near(double x, double y) const { return std::fabs(x - cx) <= radius + 1.0 && std::fabs(y - cy) <= radius + 1.0; }
    bool inside(double x, double y) const { return (x - cx) * (x - cx) + (y - cy) * (y - cy) < radius * radius; }
};

MarkDisc markDisc(int rows, double pitchMm)
{
    return MarkDisc{kOrientationMarkInsetMm / pitchMm, (rows - 1) - kOrientationMarkInsetMm / pitchMm,
                    kOrientationMarkDiameterMm / 2.0 / pitchMm};
}

// The transmission with the pixel's aperture: the phantom (orientation mark included) sampled
// at the pixel's centre and its four corners, weighted 2/3 and 1/12 each. Along either axis
// this is Simpson's rule over the pixel: its response (4 + 2 cos πf) / 6 (f in cycles per
// pixel) is within 0.5 % of the aperture's sinc up to 0.3 cycles per pixel (15 lp/mm) and 5 %
// above it at the Nyquist frequency. The corners are shared by four pixels.
void integrateApertures(Phantom& ph, const PhantomOptions& o, std::uint64_t textureSeed)
{
    const double x0 = -0.5 * (o.cols - 1) * o.pitchMm, y0 = -0.5 * (o.rows - 1) * o.pitchMm;
    const MarkDisc mark = markDisc(o.rows, o.pitchMm);
    const float markTransmission = float(std::exp(-kMuMetal * kOrientationMarkThicknessMm));
    const auto sample = [&](double x, double y) {
        float t = pixelTransmission(x0 + x * o.pitchMm, y0 + y * o.pitchMm, o, textureSeed);
        if (mark.near(x, y) && mark.inside(x, y))
            t *= markTransmission;
        return t;
    };
    const int cornerCols = o.cols + 1;
    std::vector<float> corners(std::size_t(cornerCols) * std::size_t(o.rows + 1));
    parallelRows(o.rows + 1, [&](int yBegin, int yEnd) {
        for (int y = yBegin; y < yEnd; ++y) {
            float* row = corners.data() + std::size_t(y) * std::size_t(cornerCols);
            for (int x = 0; x < cornerCols; ++x)
                row[x] = sample(x - 0.5, y - 0.5);
        }
    });
    parallelRows(o.rows, [&](int yBegin, int yEnd) {
        for (int y = yBegin; y < yEnd; ++y) {
            float* row = ph.transmission.data() + std::size_t(y) * std::size_t(o.cols);
            const float* top = corners.data() + std::size_t(y) * std::size_t(cornerCols);
            const float* bottom = top + cornerCols;
            for (int x = 0; x < o.cols; ++x)
                row[x] = (2.0f / 3.0f) * sample(x, y) + (1.0f / 12.0f) * (top[x] + top[x + 1] + bottom[x] + bottom[x + 1]);
        }
    });
}

std::shared_ptr<Phantom> makePhantom(const PhantomOptions& o)
{
    auto ph = std::make_shared<Phantom>();
    ph->cols = o.cols;
    ph->rows = o.rows;
    ph->transmission.assign(std::size_t(o.cols) * std::size_t(o.rows), 1.0f);
    if (o.flat)
        return ph;
    const std::uint64_t textureSeed = mix64(o.seed, 0x50484E54ull);
    if (o.aperture) {
        integrateApertures(*ph, o, textureSeed);
        return ph;
    }
    const double x0 = -0.5 * (o.cols - 1) * o.pitchMm, y0 = -0.5 * (o.rows - 1) * o.pitchMm;
    parallelRows(o.rows, [&](int yBegin, int yEnd) {
        for (int y = yBegin; y < yEnd; ++y) {
            float* row = ph->transmission.data() + std::size_t(y) * std::size_t(o.cols);
            const double Y = y0 + y * o.pitchMm;
            for (int x = 0; x < o.cols; ++x)
                row[x] = pixelTransmission(x0 + x * o.pitchMm, Y, o, textureSeed);
        }
    });
    addOrientationMark(*ph, o.pitchMm);
    return ph;
}

} // namespace

double transmissionOf(const MaterialPaths& p)
{
    return std::exp(-(kMuEnamel * p.enamel + kMuDentin * p.dentin + kMuBone * p.bone + kMuSoft * p.soft + kMuMetal * p.metal));
}

MaterialPaths phantomMaterials(const PhantomOptions& o, double x, double y)
{
    if (o.flat)
        return MaterialPaths{};
    const double x0 = -0.5 * (o.cols - 1) * o.pitchMm, y0 = -0.5 * (o.rows - 1) * o.pitchMm;
    return pixelMaterials(x0 + x * o.pitchMm, y0 + y * o.pitchMm, o, mix64(o.seed, 0x50484E54ull));
}

bool fillingFloor(const PhantomOptions& o, double x, double& y, double& slope)
{
    if (o.flat || !o.restoration)
        return false;
    const Tooth& t = kTeeth[3];
    const double x0 = -0.5 * (o.cols - 1) * o.pitchMm, y0 = -0.5 * (o.rows - 1) * o.pitchMm;
    const auto floorMm = [&](double X) {
        const double hw = t.width / 2.0, u = X - t.cx, mu = u + 0.3 * hw, mw = 0.34 * hw;
        return std::make_pair(std::fabs(mu) < 0.5 * mw, t.cuspY + occlusalDepth(t, u) + 2.3 - (mu / mw) * (mu / mw));
    };
    const double X = x0 + x * o.pitchMm;
    const auto [inside, Y] = floorMm(X);
    if (!inside)
        return false;
    const double h = 0.001;
    slope = (floorMm(X + h).second - floorMm(X - h).second) / (2.0 * h);
    y = (Y - y0) / o.pitchMm;
    return true;
}

std::shared_ptr<const Phantom> dentalPhantom(const PhantomOptions& o)
{
    static std::mutex mutex;
    static std::map<std::tuple<int, int, double, std::uint64_t, bool, bool, bool>, std::shared_ptr<const Phantom>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = cache.begin(); it != cache.end();)
        it = it->second.use_count() == 1 ? cache.erase(it) : std::next(it);
    auto& slot = cache[std::make_tuple(o.cols, o.rows, o.pitchMm, o.seed, o.restoration, o.flat, o.aperture)];
    if (!slot)
        slot = makePhantom(o);
    return slot;
}

} // namespace sim
