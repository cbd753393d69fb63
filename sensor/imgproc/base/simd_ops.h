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

// Lane-wise minimum and maximum of floats as the AVX instructions define them: a < b ? a : b
// and a > b ? a : b, so a NaN in either lane gives b. One instruction each on AVX2, the same
// lane results on the baseline.
__attribute__((always_inline)) inline vec_t<float> vminf(vec_t<float> a, vec_t<float> b)
{
#if defined(MIRELO_WIDE_VECTORS)
    return __builtin_ia32_minps256(a, b);
#else
    auto m = a < b;
    return (vec_t<float>)(((decltype(m))a & m) | ((decltype(m))b & ~m));
#endif
}

__attribute__((always_inline)) inline vec_t<float> vmaxf(vec_t<float> a, vec_t<float> b)
{
#if defined(MIRELO_WIDE_VECTORS)
    return __builtin_ia32_maxps256(a, b);
#else
    auto m = b < a;
    return (vec_t<float>)(((decltype(m))a & m) | ((decltype(m))b & ~m));
#endif
}
