// Vector operations of the kernels; compiled into each instruction-set namespace by
// simd_variants.h (no include guard, no includes: simd.h provides the types).

template <typename T> __attribute__((always_inline)) inline vec_t<T> vload(const T* p)
{
    return *reinterpret_cast<const vec_unaligned_t<T>*>(p);
}

template <typename T> __attribute__((always_inline)) inline void vstore(T* p, vec_t<T> v)
{
    *reinterpret_cast<vec_unaligned_t<T>*>(p) = v;
}

template <typename T, std::size_t... I>
__attribute__((always_inline)) inline vec_t<T> vsplatLanes(T x, std::index_sequence<I...>)
{
    return vec_t<T>{(static_cast<void>(I), x)...};
}

// Every lane x (a broadcast; adding x to a zero vector would cost an addition, as 0 + x is not
// x for x = -0).
template <typename T> __attribute__((always_inline)) inline vec_t<T> vsplat(T x)
{
    return vsplatLanes(x, std::make_index_sequence<lanes_v<T>>());
}

// Lane-wise minimum and maximum (the comparison result is a mask of all ones or zeros).
template <typename V> __attribute__((always_inline)) inline V vmin(V a, V b)
{
#if defined(__clang__)
    const auto m = b < a;
    return (V)(((decltype(m))b & m) | ((decltype(m))a & ~m));
#else
    return b < a ? b : a;
#endif
}

template <typename V> __attribute__((always_inline)) inline V vmax(V a, V b)
{
#if defined(__clang__)
    const auto m = b < a;
    return (V)(((decltype(m))a & m) | ((decltype(m))b & ~m));
#else
    return b < a ? a : b;
#endif
}


// a * b + c: fused (one rounding) in the AVX2 copy, a product and a sum in the baseline copy.
template <typename V> __attribute__((always_inline)) inline V vfma(V a, V b, V c)
{
#if MIRELO_FUSED_MULTIPLY_ADD
    return __builtin_ia32_vfmaddps256(a, b, c);
#else
    return a * b + c;
#endif
}

// Lane-wise minimum and maximum of float vectors where NaN lanes need no particular answer
// (one instruction each on AVX2).
__attribute__((always_inline)) inline vec_t<float> vminf(vec_t<float> a, vec_t<float> b)
{
#if MIRELO_FUSED_MULTIPLY_ADD
    return __builtin_ia32_minps256(a, b);
#else
    return vmin(a, b);
#endif
}

__attribute__((always_inline)) inline vec_t<float> vmaxf(vec_t<float> a, vec_t<float> b)
{
#if MIRELO_FUSED_MULTIPLY_ADD
    return __builtin_ia32_maxps256(a, b);
#else
    return vmax(a, b);
#endif
}
