// The figures of kestrix-iq at level 0, where the virtual sensor's physics is known: the MTF of
// its aperture and light spread at the filling's floor, contrast-to-noise growing as the square
// root of the dose, and the flat-field noise power of its quanta through the light spread.

#include "image_quality.h"
#include "tests/support/virtual_sensor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

double at(const iq::Curve& c, double x)
{
    for (std::size_t k = 1; k < c.x.size(); ++k)
        if (c.x[k] >= x)
            return c.y[k - 1] + (c.y[k] - c.y[k - 1]) * (x - c.x[k - 1]) / (c.x[k] - c.x[k - 1]);
    return c.y.empty() ? 0.0 : c.y.back();
}

TEST(ImageQuality, LevelZeroFollowsTheVirtualSensorsPhysics)
{
    testsupport::SensorOptions options;
    options.size = 2; // the filling lies inside the large sensor's picture
    testsupport::VirtualSensor sensor(options);
    ASSERT_TRUE(sensor.ready()) << sensor.initOutput();
    iq::Measurement measurement(sensor.path());
    const double doses[] = {50.0, 200.0};
    iq::LevelFigures at0[2];
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(std::to_string(doses[k]) + " uGy");
        std::vector<iq::LevelFigures> figures;
        std::string error;
        ASSERT_TRUE(measurement.measure(doses[k], {0}, figures, error)) << error;
        ASSERT_EQ(figures.size(), 1u);
        at0[k] = figures[0];
        const iq::Model model = measurement.model(doses[k]);
        EXPECT_NEAR(at0[k].mtf50, model.mtf50, 0.5);
        for (const double f : {5.0, 10.0, 15.0})
            EXPECT_NEAR(at(at0[k].nnps, f), at(model.nnps, f), 0.10 * at(model.nnps, f)) << f << " lp/mm";
        EXPECT_EQ(at0[k].clippedBlack, 0.0);
        EXPECT_GT(at0[k].distinctLevels, 200) << "the corrected values carry the noise";
    }
    // Four times the dose, twice the contrast-to-noise.
    const struct {
        const char* pair;
        double low, high;
    } ratios[] = {{"enamel/dentin", at0[0].cnrEnamelDentin, at0[1].cnrEnamelDentin},
                  {"dentin/pulp", at0[0].cnrDentinPulp, at0[1].cnrDentinPulp},
                  {"bone/soft tissue", at0[0].cnrBoneSoft, at0[1].cnrBoneSoft}};
    for (const auto& r : ratios) {
        ASSERT_GT(r.low, 1.0) << r.pair;
        EXPECT_NEAR(r.high / r.low, 2.0, 0.2) << r.pair;
    }
}

} // namespace
