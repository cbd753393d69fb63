// Kernels of the quarter turns (compiled per instruction set by simd_variants.h).
//
// A quarter turn of an h × w image (rows `pitch` apart) into the turned image (rows
// `turnedPitch` apart): kind 1 clockwise, (row i, column j) → (row j, column h − 1 − i) of an
// h-wide image; kind 3 counter-clockwise, → (row w − 1 − j, column i). Each kernel turns the
// input rows [rowBegin, rowEnd): the turned image's columns of those rows, which no other band
// writes.

// Pixel by pixel, tile by tile: a tile reads kTile rows and writes kTile rows of the turned
// image, which all stay in the cache. The turned pixels may be of a wider type D (the 16-bit
// to float turn).
template <typename T, typename D = T>
void turnTiles(const T* src, std::size_t pitch, int h, int w, D* turned, std::size_t turnedPitch, int kind,
               int rowBegin, int rowEnd, int colBegin, int colEnd)
{
    constexpr int kTile = 64 / int(sizeof(T)) < 16 ? 16 : 64 / int(sizeof(T));
    for (int i0 = rowBegin; i0 < rowEnd; i0 += kTile) {
        const int i1 = i0 + kTile < rowEnd ? i0 + kTile : rowEnd;
        for (int j0 = colBegin; j0 < colEnd; j0 += kTile) {
            const int j1 = j0 + kTile < colEnd ? j0 + kTile : colEnd;
            for (int j = j0; j < j1; ++j) {
                const T* column = src + std::size_t(i0) * pitch + j;
                if (kind == 1) {
                    D* d = turned + std::size_t(j) * turnedPitch + (h - 1 - i0);
                    for (int i = i0; i < i1; ++i, column += pitch, --d)
                        *d = D(*column);
                } else {
                    D* d = turned + std::size_t(w - 1 - j) * turnedPitch + i0;
                    for (int i = i0; i < i1; ++i, column += pitch, ++d)
                        *d = D(*column);
                }
            }
        }
    }
}

// Eight 16-bit pixels in one 16-byte register (on every path: the transposition works on eight
// rows of eight), and the same bits seen as four 32-bit or two 64-bit lanes.
typedef std::uint16_t TurnRow __attribute__((vector_size(16)));
typedef std::uint32_t TurnPairs __attribute__((vector_size(16)));
typedef std::uint64_t TurnQuads __attribute__((vector_size(16)));
typedef std::uint16_t TurnRowUnaligned __attribute__((vector_size(16), aligned(1), may_alias));
typedef std::int32_t TurnInts __attribute__((vector_size(16)));
typedef float TurnFloats __attribute__((vector_size(16)));
typedef float TurnFloatsUnaligned __attribute__((vector_size(16), aligned(1), may_alias));

// Transposes eight rows of eight 16-bit pixels: r[c] becomes column c. Three rounds of
// interleaving the low and high halves of pairs of rows, as 16-, 32- and 64-bit lanes.
__attribute__((always_inline)) inline void transpose8x8(TurnRow r[8])
{
    TurnRow a[8];
    for (int k = 0; k < 4; ++k) {
        a[2 * k] = __builtin_shufflevector(r[2 * k], r[2 * k + 1], 0, 8, 1, 9, 2, 10, 3, 11);
        a[2 * k + 1] = __builtin_shufflevector(r[2 * k], r[2 * k + 1], 4, 12, 5, 13, 6, 14, 7, 15);
    }
    // b0 = lo32(a0, a2), b1 = hi32(a0, a2), b2 = lo32(a1, a3), b3 = hi32(a1, a3), and the same
    // for a4 … a7.
    TurnPairs b[8];
    for (int half = 0; half < 2; ++half) {
        const TurnPairs a0 = (TurnPairs)a[4 * half], a1 = (TurnPairs)a[4 * half + 1];
        const TurnPairs a2 = (TurnPairs)a[4 * half + 2], a3 = (TurnPairs)a[4 * half + 3];
        b[4 * half] = __builtin_shufflevector(a0, a2, 0, 4, 1, 5);
        b[4 * half + 1] = __builtin_shufflevector(a0, a2, 2, 6, 3, 7);
        b[4 * half + 2] = __builtin_shufflevector(a1, a3, 0, 4, 1, 5);
        b[4 * half + 3] = __builtin_shufflevector(a1, a3, 2, 6, 3, 7);
    }
    for (int k = 0; k < 4; ++k) {
        const TurnQuads lo = (TurnQuads)b[k], hi = (TurnQuads)b[k + 4];
        r[2 * k] = (TurnRow)__builtin_shufflevector(lo, hi, 0, 2);
        r[2 * k + 1] = (TurnRow)__builtin_shufflevector(lo, hi, 1, 3);
    }
}

// The quarter turn of the 16-bit input rows [rowBegin, rowEnd) (a multiple of eight apart from
// the last band's end) into `turned`, 16-bit or float, eight by eight pixels at a time; the
// edges that do not fill a block of eight go pixel by pixel. Clockwise, the eight rows are read
// bottom up, so that each column of the block is already in the order of the turned row.
template <typename D>
void turn16(const std::uint16_t* src, int w, int h, D* turned, int kind, int rowBegin, int rowEnd)
{
    const int blockEnd = rowBegin + (rowEnd - rowBegin) / 8 * 8;
    const int blockCols = w / 8 * 8;
    for (int i0 = rowBegin; i0 < blockEnd; i0 += 8)
        for (int j0 = 0; j0 < blockCols; j0 += 8) {
            TurnRow r[8];
            for (int k = 0; k < 8; ++k) {
                const int row = kind == 1 ? i0 + 7 - k : i0 + k;
                r[k] = *reinterpret_cast<const TurnRowUnaligned*>(src + std::size_t(row) * w + j0);
            }
            transpose8x8(r);
            for (int c = 0; c < 8; ++c) {
                // Column j0 + c of rows i0 … i0 + 7 goes to turned row j0 + c from column
                // h − 8 − i0 (clockwise), or to turned row w − 1 − j0 − c from column i0.
                D* d = kind == 1 ? turned + std::size_t(j0 + c) * h + (h - 8 - i0)
                                 : turned + std::size_t(w - 1 - j0 - c) * h + i0;
                if constexpr (std::is_same<D, float>::value) {
                    // Each pixel widened with zeros to a 32-bit integer, then made a float.
                    const TurnRow zero = {0, 0, 0, 0, 0, 0, 0, 0};
                    const TurnRow low = __builtin_shufflevector(r[c], zero, 0, 8, 1, 9, 2, 10, 3, 11);
                    const TurnRow high = __builtin_shufflevector(r[c], zero, 4, 12, 5, 13, 6, 14, 7, 15);
                    *reinterpret_cast<TurnFloatsUnaligned*>(d) = __builtin_convertvector((TurnInts)low, TurnFloats);
                    *reinterpret_cast<TurnFloatsUnaligned*>(d + 4) = __builtin_convertvector((TurnInts)high, TurnFloats);
                } else {
                    *reinterpret_cast<TurnRowUnaligned*>(d) = r[c];
                }
            }
        }
    // The right edge of the block rows, then the rows below them.
    turnTiles(src, std::size_t(w), h, w, turned, std::size_t(h), kind, rowBegin, blockEnd, blockCols, w);
    turnTiles(src, std::size_t(w), h, w, turned, std::size_t(h), kind, blockEnd, rowEnd, 0, w);
}

// The half turn of pixels [begin, end) of n: out[n − 1 − i] = in[i]. In place the band swaps the
// pairs (i, n − 1 − i) for i in [begin, end), begin and end at most n / 2, and the middle pixel
// of an odd count stays.
template <typename T>
void halfTurn(const T* in, T* out, std::size_t n, std::size_t begin, std::size_t end)
{
    if (in == out) {
        for (std::size_t i = begin; i < end; ++i) {
            const T a = out[i];
            out[i] = out[n - 1 - i];
            out[n - 1 - i] = a;
        }
    } else {
        for (std::size_t i = begin; i < end; ++i)
            out[n - 1 - i] = in[i];
    }
}
