// Writes the test chart that the test-image scanner acquires: a 24-bit PNG at a stored
// resolution of 100 dpi, drawn from test_chart.h. Run by the build; usage: make_test_image FILE

#include "test_chart.h"

#include <FreeImage.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_test_image FILE\n");
        return 2;
    }
    FreeImage_Initialise(FALSE);
    FIBITMAP* chart = FreeImage_Allocate(test_chart::kWidth, test_chart::kHeight, 24);
    if (!chart) {
        std::fprintf(stderr, "make_test_image: out of memory\n");
        return 1;
    }
    for (int y = 0; y < test_chart::kHeight; ++y) {
        BYTE* line = FreeImage_GetScanLine(chart, test_chart::kHeight - 1 - y);
        for (int x = 0; x < test_chart::kWidth; ++x) {
            const test_chart::Rgb c = test_chart::pixel(x, y);
            line[3 * x + FI_RGBA_RED] = c.r;
            line[3 * x + FI_RGBA_GREEN] = c.g;
            line[3 * x + FI_RGBA_BLUE] = c.b;
        }
    }
    FreeImage_SetDotsPerMeterX(chart, test_chart::kDotsPerMetre);
    FreeImage_SetDotsPerMeterY(chart, test_chart::kDotsPerMetre);
    const bool saved = FreeImage_Save(FIF_PNG, chart, argv[1], PNG_DEFAULT) != FALSE;
    FreeImage_Unload(chart);
    FreeImage_DeInitialise();
    if (!saved) {
        std::fprintf(stderr, "make_test_image: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
