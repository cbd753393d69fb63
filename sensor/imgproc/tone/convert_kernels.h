// Kernels of Convert_Grey (compiled per instruction set by simd_variants.h).

// Clamped to D's range and truncated toward zero; not-a-number becomes 0. Written as selects
// so that the loops over it vectorise.
template <typename D, typename S>
__attribute__((always_inline)) inline D clampTruncate(S v)
{
    if constexpr (std::is_floating_point<D>::value) {
        return static_cast<D>(v);
    } else {
        using L = std::numeric_limits<D>;
        if constexpr (std::is_floating_point<S>::value) {
            constexpr S low = static_cast<S>(L::min()), high = static_cast<S>(L::max());
            S c = v < high ? v : high;  // not-a-number: high, replaced below
            c = c > low ? c : low;
            c = v == v ? c : S(0);
            return static_cast<D>(static_cast<std::int32_t>(c)); // truncates toward zero
        } else {
            const long long w = static_cast<long long>(v);
            const long long c = w < static_cast<long long>(L::min()) ? static_cast<long long>(L::min()) : w;
            return static_cast<D>(c > static_cast<long long>(L::max()) ? static_cast<long long>(L::max()) : c);
        }
    }
}

// Pixels per block: the blocks' loops have a fixed length (which the compiler vectorises
// without run-time checks) and a block fits the first-level cache.
constexpr std::ptrdiff_t kConvertBlock = 2048;

// Converted block by block through a buffer of the destination type: the source is read
// completely before the block is written, so the destination may be the source's own storage
// when D is not wider than S (block k is written at or before where it was read, and never
// over a later block).
template <typename D, typename S>
void convertBlocks(const S* src, unsigned char* dst, std::ptrdiff_t n)
{
    static_assert(sizeof(D) <= 4, "the block buffer holds at most 4-byte pixels");
    D block[kConvertBlock];
    std::ptrdiff_t i = 0;
    for (; i + kConvertBlock <= n; i += kConvertBlock) {
        for (std::ptrdiff_t k = 0; k < kConvertBlock; ++k)
            block[k] = clampTruncate<D>(src[i + k]);
        std::memcpy(dst + i * std::ptrdiff_t(sizeof(D)), block, sizeof block);
    }
    const std::ptrdiff_t rest = n - i;
    for (std::ptrdiff_t k = 0; k < rest; ++k)
        block[k] = clampTruncate<D>(src[i + k]);
    std::memcpy(dst + i * std::ptrdiff_t(sizeof(D)), block, std::size_t(rest) * sizeof(D));
}

// 16-byte vectors on every path: four floats, four 32-bit integers, eight 16-bit pixels. (The
// selects of 32-byte vectors are split into single lanes on the baseline path; these map to one
// instruction each there, and keep pace with memory on the wider paths too.)
typedef float ConvertFloats __attribute__((vector_size(16)));
typedef float ConvertFloatsUnaligned __attribute__((vector_size(16), aligned(1), may_alias));
typedef std::int32_t ConvertInts __attribute__((vector_size(16)));
typedef std::uint16_t ConvertSixteen __attribute__((vector_size(16)));
typedef std::uint16_t ConvertSixteenUnaligned __attribute__((vector_size(16), aligned(1), may_alias));

// Four floats clamped as clampTruncate does: v > 0 ? v : 0 (not-a-number becomes 0), then
// c < 65535 ? c : 65535 (the selects of the processor's maximum and minimum), truncated to
// 32-bit integers.
__attribute__((always_inline)) inline ConvertInts floatTo16Quad(const float* src)
{
    const ConvertFloats v = *reinterpret_cast<const ConvertFloatsUnaligned*>(src);
    const ConvertFloats zero = {0.0f, 0.0f, 0.0f, 0.0f}, top = {65535.0f, 65535.0f, 65535.0f, 65535.0f};
#if defined(__SSE__)
    // The instructions themselves: maxps(v, 0) is v > 0 ? v : 0, minps(c, top) is c < top ? c : top.
    const ConvertFloats c = __builtin_ia32_minps(__builtin_ia32_maxps(v, zero), top);
#else
    const ConvertFloats positive = v > zero ? v : zero;
    const ConvertFloats c = positive < top ? positive : top;
#endif
    return __builtin_convertvector(c, ConvertInts);
}

// Eight floats to 16-bit: the low 16 bits of each clamped integer (exact, as it lies in
// 0 … 65535). With SSE2 moved down by 32768 into the signed range, packed with signed
// saturation (which then never saturates) and moved back; elsewhere the even 16-bit halves of
// the integers (little-endian).
__attribute__((always_inline)) inline ConvertSixteen floatTo16Lanes(const float* src)
{
    const ConvertInts a = floatTo16Quad(src), b = floatTo16Quad(src + 4);
#if defined(__SSE2__)
    const ConvertInts shift = {32768, 32768, 32768, 32768};
    typedef short Shorts __attribute__((vector_size(16)));
    const Shorts back = {-32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768};
    return (ConvertSixteen)(__builtin_ia32_packssdw128(a - shift, b - shift) ^ back);
#else
    return __builtin_shufflevector((ConvertSixteen)a, (ConvertSixteen)b, 0, 2, 4, 6, 8, 10, 12, 14);
#endif
}

// The pixels [0, n) of a float image to 16-bit, as far as whole groups of eight go. Each group
// of sixteen is read before it is written, and written no later than where it was read, so
// `dst` may be `src`'s own storage. Returns the pixels done.
inline std::ptrdiff_t floatTo16(const float* src, unsigned char* dst, std::ptrdiff_t n)
{
    std::ptrdiff_t i = 0;
#if defined(MIRELO_WIDE_VECTORS)
    // AVX2: eight floats a register, clamped by the same two instructions as floatTo16Quad,
    // truncated, and two registers packed with unsigned saturation (exact, as every value lies
    // in 0 … 65535); the pack interleaves the registers' halves, which one permutation of
    // 64-bit quarters puts back in order.
    {
        typedef float Floats __attribute__((vector_size(32)));
        typedef float FloatsUnaligned __attribute__((vector_size(32), aligned(1), may_alias));
        typedef std::int32_t Ints __attribute__((vector_size(32)));
        typedef long long Quarters __attribute__((vector_size(32)));
        typedef long long QuartersUnaligned __attribute__((vector_size(32), aligned(1), may_alias));
        const Floats zero = {}, top = {65535.0f, 65535.0f, 65535.0f, 65535.0f,
                                       65535.0f, 65535.0f, 65535.0f, 65535.0f};
        auto eight = [&](const float* p) {
            const Floats v = *reinterpret_cast<const FloatsUnaligned*>(p);
            return __builtin_convertvector(__builtin_ia32_minps256(__builtin_ia32_maxps256(v, zero), top), Ints);
        };
        // Single pixels first up to a 32-byte boundary of the source, so that no load
        // straddles two cache lines (a large buffer from the allocator often lies 16 bytes off).
        for (; i < n && (reinterpret_cast<std::uintptr_t>(src + i) & 31) != 0; ++i) {
            const std::uint16_t v = clampTruncate<std::uint16_t>(src[i]);
            std::memcpy(dst + 2 * i, &v, sizeof v);
        }
        for (; i + 16 <= n; i += 16) {
            const Ints a = eight(src + i), b = eight(src + i + 8);
            const Quarters packed = (Quarters)__builtin_ia32_packusdw256(a, b);
            *reinterpret_cast<QuartersUnaligned*>(dst + 2 * i) = __builtin_ia32_permdi256(packed, 0xd8);
        }
    }
#endif
    for (; i + 16 <= n; i += 16) {
        const ConvertSixteen first = floatTo16Lanes(src + i), second = floatTo16Lanes(src + i + 8);
        *reinterpret_cast<ConvertSixteenUnaligned*>(dst + 2 * i) = first;
        *reinterpret_cast<ConvertSixteenUnaligned*>(dst + 2 * i + 16) = second;
    }
    for (; i + 8 <= n; i += 8)
        *reinterpret_cast<ConvertSixteenUnaligned*>(dst + 2 * i) = floatTo16Lanes(src + i);
    return i;
}

// The conversion of pixels [0, n) to D.
template <typename D, typename S>
void convertRun(const S* src, unsigned char* dst, std::ptrdiff_t n)
{
    std::ptrdiff_t done = 0;
    if constexpr (std::is_same<S, float>::value && std::is_same<D, std::uint16_t>::value)
        done = floatTo16(src, dst, n);
    convertBlocks<D>(src + done, dst + done * std::ptrdiff_t(sizeof(D)), n - done);
}
