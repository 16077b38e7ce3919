#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define QUINDAREL_FLOAT4_SSE2 1
#else
 #define QUINDAREL_FLOAT4_SSE2 0
#endif

// Four floats side by side for the render's recursions that run several independent filters
// in step (both channels, both filter halves, the input chain alongside). Each operation is the
// IEEE single-precision operation lane by lane, so a lane computes exactly what the same
// expression computes on one float. SSE2 (part of every x86-64 processor) or, elsewhere, plain
// loops over the four lanes.
struct Float4
{
#if QUINDAREL_FLOAT4_SSE2
    __m128 v;

    static Float4 fill (float x) noexcept                          { return { _mm_set1_ps (x) }; }
    static Float4 of (float a, float b, float c, float d) noexcept { return { _mm_setr_ps (a, b, c, d) }; }
    static Float4 load (const float* p) noexcept                   { return { _mm_loadu_ps (p) }; }
    void store (float* p) const noexcept                           { _mm_storeu_ps (p, v); }

    friend Float4 operator+ (Float4 a, Float4 b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend Float4 operator- (Float4 a, Float4 b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend Float4 operator* (Float4 a, Float4 b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
    friend Float4 operator/ (Float4 a, Float4 b) noexcept { return { _mm_div_ps (a.v, b.v) }; }
    static Float4 sqrt (Float4 a) noexcept                { return { _mm_sqrt_ps (a.v) }; }

    // Masks: all bits set in a lane where the comparison holds (false for NaN).
    static Float4 lessThan (Float4 a, Float4 b) noexcept { return { _mm_cmplt_ps (a.v, b.v) }; }
    // mask ? a : b, lane by lane.
    static Float4 select (Float4 mask, Float4 a, Float4 b) noexcept
    {
        return { _mm_or_ps (_mm_and_ps (mask.v, a.v), _mm_andnot_ps (mask.v, b.v)) };
    }
    static Float4 abs (Float4 a) noexcept { return { _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v) }; }
    // min / max of a finite a with b (for NaN the result is b).
    static Float4 min (Float4 a, Float4 b) noexcept { return { _mm_min_ps (a.v, b.v) }; }
    static Float4 max (Float4 a, Float4 b) noexcept { return { _mm_max_ps (a.v, b.v) }; }

    // Pairs of lanes: (p[0], p[1], 0, 0) from memory, lanes 0 and 1 to memory, (a0, a1, b0, b1),
    // (a0, a1, b2, b3) and (a2, a3, b2, b3).
    static Float4 loadPair (const float* p) noexcept
    {
        return { _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p))) };
    }
    void storePair (float* p) const noexcept { _mm_storel_pi (reinterpret_cast<__m64*> (p), v); }
    static Float4 lowPairs (Float4 a, Float4 b) noexcept { return { _mm_movelh_ps (a.v, b.v) }; }
    static Float4 lowHigh (Float4 a, Float4 b) noexcept { return { _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (3, 2, 1, 0)) }; }
    static Float4 highPairs (Float4 a, Float4 b) noexcept { return { _mm_movehl_ps (b.v, a.v) }; }
#else
    float v[4];

    static Float4 fill (float x) noexcept                          { return { { x, x, x, x } }; }
    static Float4 of (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }
    static Float4 load (const float* p) noexcept                   { return { { p[0], p[1], p[2], p[3] } }; }
    void store (float* p) const noexcept                           { std::memcpy (p, v, sizeof (v)); }

    template <typename Op>
    static Float4 each (Float4 a, Float4 b, Op op) noexcept
    {
        return { { op (a.v[0], b.v[0]), op (a.v[1], b.v[1]), op (a.v[2], b.v[2]), op (a.v[3], b.v[3]) } };
    }

    friend Float4 operator+ (Float4 a, Float4 b) noexcept { return each (a, b, [] (float x, float y) { return x + y; }); }
    friend Float4 operator- (Float4 a, Float4 b) noexcept { return each (a, b, [] (float x, float y) { return x - y; }); }
    friend Float4 operator/ (Float4 a, Float4 b) noexcept { return each (a, b, [] (float x, float y) { return x / y; }); }
    static Float4 sqrt (Float4 a) noexcept { return each (a, a, [] (float x, float) { return std::sqrt (x); }); }
    friend Float4 operator* (Float4 a, Float4 b) noexcept { return each (a, b, [] (float x, float y) { return x * y; }); }

    static float maskOf (bool b) noexcept
    {
        const std::uint32_t bits = b ? 0xffffffffu : 0u;
        float f;
        std::memcpy (&f, &bits, sizeof (f));
        return f;
    }
    static bool isSet (float m) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &m, sizeof (bits));
        return bits != 0;
    }

    static Float4 lessThan (Float4 a, Float4 b) noexcept { return each (a, b, [] (float x, float y) { return maskOf (x < y); }); }
    static Float4 select (Float4 mask, Float4 a, Float4 b) noexcept
    {
        Float4 r;
        for (int l = 0; l < 4; ++l)
            r.v[l] = isSet (mask.v[l]) ? a.v[l] : b.v[l];
        return r;
    }
    static Float4 abs (Float4 a) noexcept { return each (a, a, [] (float x, float) { return std::fabs (x); }); }
    static Float4 min (Float4 a, Float4 b) noexcept { return each (a, b, [] (float x, float y) { return x < y ? x : y; }); }
    static Float4 max (Float4 a, Float4 b) noexcept { return each (a, b, [] (float x, float y) { return x > y ? x : y; }); }

    static Float4 loadPair (const float* p) noexcept                { return { { p[0], p[1], 0.0f, 0.0f } }; }
    void storePair (float* p) const noexcept                        { p[0] = v[0]; p[1] = v[1]; }
    static Float4 lowPairs (Float4 a, Float4 b) noexcept  { return { { a.v[0], a.v[1], b.v[0], b.v[1] } }; }
    static Float4 lowHigh (Float4 a, Float4 b) noexcept   { return { { a.v[0], a.v[1], b.v[2], b.v[3] } }; }
    static Float4 highPairs (Float4 a, Float4 b) noexcept { return { { a.v[2], a.v[3], b.v[2], b.v[3] } }; }
#endif

    // The largest of the four lanes, (l0 max l1) max (l2 max l3) with std::max.
    float largestLane() const noexcept
    {
        float lanes[4];
        store (lanes);
        return std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
    }
};
