// kestrix-iq: image-quality figures of the images the data source delivers from the virtual
// sensor, per dose and post-processing level, with the virtual sensor's physics beside level 0.
//   kestrix-iq DIR [--dose 50,200,800] [--levels 0,1,2,3,4,5] [--plots PREFIX]
// DIR is a work directory made by `kestrix-sensor init` (the large sensor: the filling lies
// inside its picture). docs/image-quality.md explains every figure.

#include "image_quality.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Command-line front end that checks the arguments, then measures one dose after another and
// prints a Markdown table per dose to standard output. One Measurement serves the whole run: for
// each dose, measure fills the figures per level and model supplies the theoretical curves set
// beside level 0. With a plot prefix, the same figures are regrouped into three named curve sets
// and drawn by plotCurves. The exit code is 1 for bad arguments and 2 when a measurement or a plot
// fails, and tables printed before the failure stay in the output.
bool parseList(const std::string& text, std::vector<double>& out)
{
    out.clear();
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        const double v = std::strtod(item.c_str(), &end);
        // strtod stops at the first character it cannot use, so any leftover text rejects the
        // item. An empty item has to be tested separately because it also ends at the terminator:
        // "50,,200" fails here.
        if (item.empty() || *end != '\0')
            return false;
        out.push_back(v);
    }
    return !out.empty();
}

// Linear interpolation on a curve whose x values ascend. For points (4, 2) and (6, 4), x = 5 gives
// 2 + 2 · 1 / 2 = 3. Beyond the last point the last y is returned, and an empty curve gives 0.
double at(const iq::Curve& c, double x)
{
    for (std::size_t k = 1; k < c.x.size(); ++k)
        if (c.x[k] >= x)
            return c.y[k - 1] + (c.y[k] - c.y[k - 1]) * (x - c.x[k - 1]) / (c.x[k] - c.x[k - 1]);
    return c.y.empty() ? 0.0 : c.y.back();
}

int usage(const char* why)
{
    std::fprintf(stderr, "kestrix-iq: %s\nusage: kestrix-iq DIR [--dose UGY,...] [--levels L,...] [--plots PREFIX]\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before the application object is built, since Qt picks its platform plugin
    // there. "offscreen" lets the plots' text be drawn without a display, and a value already in
    // the environment wins.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    // Counted after QGuiApplication, which takes the options it recognises out of argc and argv.
    if (argc < 2)
        return usage("no work directory");
    const std::string dir = argv[1];
    std::vector<double> doses{50, 200, 800}, levelList{0, 1, 2, 3, 4, 5};
    std::string plots;
    // Options come in pairs: the loop reads the name and the ++k below consumes its value, so a
    // name in last place is an error.
    for (int k = 2; k < argc; ++k) {
        const std::string a = argv[k];
        if (k + 1 >= argc)
            return usage(("no value after " + a).c_str());
        const std::string v = argv[++k];
        if (a == "--dose") {
            if (!parseList(v, doses))
                return usage("--dose takes numbers, e.g. 50,200,800");
            for (const double d : doses)
                if (d <= 0.0 || d > 5000.0)
                    return usage("a dose lies between 0 and 5000 uGy");
        } else if (a == "--levels") {
            if (!parseList(v, levelList))
                return usage("--levels takes levels 0 to 5, e.g. 0,3");
            // The comparison with int(l) rejects fractions: 2.5 becomes 2 and differs.
            for (const double l : levelList)
                if (l < 0 || l > 5 || l != int(l))
                    return usage("--levels takes levels 0 to 5, e.g. 0,3");
        } else if (a == "--plots") {
            plots = v;
        } else {
            return usage(("unknown option " + a).c_str());
        }
    }
    // Order and repeats are kept as typed.
    std::vector<int> levels;
    for (const double l : levelList)
        levels.push_back(int(l));

    // Built only after all arguments have passed, so a typing error ends the run before the work
    // directory is used.
    iq::Measurement measurement(dir);
    for (const double dose : doses) {
        const auto started = std::chrono::steady_clock::now();
        std::vector<iq::LevelFigures> figures;
        std::string error;
        if (!measurement.measure(dose, levels, figures, error)) {
            std::fprintf(stderr, "kestrix-iq: %s\n", error.c_str());
            return 2;
        }
        // Taken before model is called, so the time covers the measurement alone.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const iq::Model model = measurement.model(dose);
        std::printf("\n### %g uGy (%.0f quanta per pixel without object; measured in %.1f s)\n\n", dose,
                    model.photonsPerPixel, seconds);
        std::printf("| Level | CNR enamel/dentin | CNR dentin/pulp | CNR bone/soft | MTF50 (lp/mm) | halo | clipped black | "
                    "clipped white | flat noise | distinct levels |\n");
        std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
        // The model row depends on level 0 being the first entry of the figures, so that the two
        // stand next to each other.
        if (!figures.empty() && figures.front().level == 0)
            std::printf("| model | | | | %.2f | | | | | |\n", model.mtf50);
        // Halo and clipping are shares of 1 and are scaled to per cent here: 0.034 prints as 3.4
        // %.
        for (const iq::LevelFigures& f : figures)
            std::printf("| %d | %.2f | %.2f | %.2f | %.2f | %.1f %% | %.1f %% | %.1f %% | %.1f | %d |\n", f.level,
                        f.cnrEnamelDentin, f.cnrDentinPulp, f.cnrBoneSoft, f.mtf50, 100.0 * f.halo,
                        100.0 * f.clippedBlack, 100.0 * f.clippedWhite, f.flatNoise, f.distinctLevels);
        for (const iq::LevelFigures& f : figures)
            if (f.level == 0) {
                std::printf("\nNormalised noise power along rows at level 0 (mm), measured / model:");
                for (const double x : {5.0, 10.0, 15.0, 20.0})
                    std::printf(" %g lp/mm %.3g / %.3g;", x, at(f.nnps, x), at(model.nnps, x));
                std::printf("\n");
            }
        if (!plots.empty()) {
            // The shortest form of the dose goes into file names and titles: 50 with prefix "out"
            // gives out-50-mtf.png.
            char tag[32];
            std::snprintf(tag, sizeof tag, "%g", dose);
            std::vector<std::pair<std::string, iq::Curve>> mtf, nps, edge;
            // Goes in first and so takes the first colour of the MTF plot, which moves each level
            // one colour further there than in the other two plots.
            if (!figures.empty() && figures.front().level == 0)
                mtf.emplace_back("model", model.mtf);
            for (const iq::LevelFigures& f : figures) {
                const std::string name = "level " + std::to_string(f.level);
                mtf.emplace_back(name, f.mtf);
                nps.emplace_back(name, f.nps);
                edge.emplace_back(name, f.edge);
            }
            const std::string title = std::string(" at ") + tag + " uGy";
            // The && chain stops at the first plot that cannot be written. Only the noise power
            // uses a logarithmic axis.
            const bool ok =
                iq::plotCurves(plots + "-" + tag + "-mtf.png", "MTF at the filling's floor" + title, "lp/mm",
                               "modulation", mtf, false) &&
                iq::plotCurves(plots + "-" + tag + "-nps.png", "Flat-field noise power along rows" + title, "lp/mm",
                               "grey levels^2 mm", nps, true) &&
                iq::plotCurves(plots + "-" + tag + "-edge.png", "Edge profile across the filling's floor" + title,
                               "pixels from the floor (metal < 0 < dentin)", "0 dentin ... 1 metal", edge, false);
            if (!ok) {
                std::fprintf(stderr, "kestrix-iq: cannot write the plots %s-%s-*.png\n", plots.c_str(), tag);
                return 2;
            }
        }
    }
    return 0;
}
