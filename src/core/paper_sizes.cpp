/*
 * Finds a paper size code in a fixed table and turns its dimensions into a frame at the origin.
 * The table keeps each size in the unit it is defined in, and InternalFrame::fromFloats receives
 * that unit along with the numbers. Adding a size takes one more row and no other change.
 */
#include "core/paper_sizes.h"

namespace {
struct PaperSize {
    TW_UINT16 code;
    float width;
    float height;
    // TWUN_* unit of width and height, held per row so that metric and inch sizes can share one
    // table.
    int unit;
};

constexpr int CM = TWUN_CENTIMETERS;
constexpr int IN = TWUN_INCHES;

// ISO A, B and C and JIS B sizes in centimetres to one decimal; US sizes in inches.
const PaperSize kPaperSizes[] = {
    {TWSS_4A0, 168.2f, 237.8f, CM}, {TWSS_2A0, 118.9f, 168.2f, CM},
    {TWSS_A0, 84.1f, 118.9f, CM},   {TWSS_A1, 59.4f, 84.1f, CM},
    {TWSS_A2, 42.0f, 59.4f, CM},    {TWSS_A3, 29.7f, 42.0f, CM},
    {TWSS_A4, 21.0f, 29.7f, CM},    {TWSS_A5, 14.8f, 21.0f, CM},
    {TWSS_A6, 10.5f, 14.8f, CM},    {TWSS_A7, 7.4f, 10.5f, CM},
    {TWSS_A8, 5.2f, 7.4f, CM},      {TWSS_A9, 3.7f, 5.2f, CM},
    {TWSS_A10, 2.6f, 3.7f, CM},
    {TWSS_ISOB0, 100.0f, 141.4f, CM}, {TWSS_ISOB1, 70.7f, 100.0f, CM},
    {TWSS_ISOB2, 50.0f, 70.7f, CM},   {TWSS_ISOB3, 35.4f, 50.0f, CM},
    {TWSS_ISOB4, 25.0f, 35.4f, CM},   {TWSS_ISOB5, 17.6f, 25.0f, CM},
    {TWSS_ISOB6, 12.5f, 17.6f, CM},   {TWSS_ISOB7, 8.8f, 12.5f, CM},
    {TWSS_ISOB8, 6.2f, 8.8f, CM},     {TWSS_ISOB9, 4.4f, 6.2f, CM},
    {TWSS_ISOB10, 3.1f, 4.4f, CM},
    {TWSS_C0, 91.7f, 129.7f, CM}, {TWSS_C1, 64.8f, 91.7f, CM},
    {TWSS_C2, 45.8f, 64.8f, CM},  {TWSS_C3, 32.4f, 45.8f, CM},
    {TWSS_C4, 22.9f, 32.4f, CM},  {TWSS_C5, 16.2f, 22.9f, CM},
    {TWSS_C6, 11.4f, 16.2f, CM},  {TWSS_C7, 8.1f, 11.4f, CM},
    {TWSS_C8, 5.7f, 8.1f, CM},    {TWSS_C9, 4.0f, 5.7f, CM},
    {TWSS_C10, 2.8f, 4.0f, CM},
    {TWSS_JISB0, 103.0f, 145.6f, CM}, {TWSS_JISB1, 72.8f, 103.0f, CM},
    {TWSS_JISB2, 51.5f, 72.8f, CM},   {TWSS_JISB3, 36.4f, 51.5f, CM},
    {TWSS_JISB4, 25.7f, 36.4f, CM},   {TWSS_JISB5, 18.2f, 25.7f, CM},
    {TWSS_JISB6, 12.8f, 18.2f, CM},   {TWSS_JISB7, 9.1f, 12.8f, CM},
    {TWSS_JISB8, 6.4f, 9.1f, CM},     {TWSS_JISB9, 4.5f, 6.4f, CM},
    {TWSS_JISB10, 3.2f, 4.5f, CM},
    {TWSS_USLETTER, 8.5f, 11.0f, IN},   {TWSS_USLEGAL, 8.5f, 14.0f, IN},
    {TWSS_USLEDGER, 11.0f, 17.0f, IN},  {TWSS_USEXECUTIVE, 7.25f, 10.5f, IN},
    {TWSS_USSTATEMENT, 5.5f, 8.5f, IN}, {TWSS_BUSINESSCARD, 3.5f, 2.0f, IN},
};
} // namespace

// TWSS_USLETTER, 8.5 by 11 inches, gives {0, 0, 8500, 11000}.
InternalFrame frameForPaperSize(TW_UINT16 size)
{
    for (const PaperSize& p : kPaperSizes)
        if (p.code == size)
            return InternalFrame::fromFloats(0, 0, p.width, p.height, p.unit);
    // TWSS_NONE has no row, so it ends here like an unknown code; callers must read the zero frame
    // as "no size".
    return InternalFrame();
}
