#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/Float4.h"

// Cheaper forms of the sine, cosine, tangent, power and exponential functions that the render
// calls per sample or per retune, each within a proven bound of the exact function over the
// whole range where the render uses it (tests/engine/FastMathTest.cpp sweeps those ranges):
//
//   sine and cosine (float)      absolute error below 2e-7 for |x| <= 65536; beyond that the
//                                exact function is called. sinPrecise, for modulated delay
//                                times, works in double precision: below 3e-8, the float
//                                rounding of the exact value.
//   tangent (double)             relative error below 1e-12 on [0, 0.495 pi]; outside it the exact
//                                function is called
//   2^x, log2, power (double)    relative error below 1e-12 (the power for positive bases)
//
// The float functions come in a scalar form and an array form; the array form is a plain loop
// over an inline polynomial, which the compiler vectorises.
//
// `useExactFunctions` switches every one of them to the standard library's function. It exists
// for the test that measures what the approximations change in a whole render; the render itself
// never sets it.
namespace fastmath
{
    inline bool useExactFunctions = false;

    // Sets the switch for its lifetime (tests only; never while another thread renders).
    struct ScopedExactFunctions
    {
        explicit ScopedExactFunctions (bool exact = true) noexcept : previous (useExactFunctions)
        {
            useExactFunctions = exact;
        }
        ~ScopedExactFunctions() { useExactFunctions = previous; }
        ScopedExactFunctions (const ScopedExactFunctions&) = delete;
        ScopedExactFunctions& operator= (const ScopedExactFunctions&) = delete;

    private:
        bool previous;
    };

    // Largest magnitude the float sine and cosine reduce by themselves.
    constexpr float trigLimit = 65536.0f;

    namespace detail
    {
        // 2 pi in three parts, the first two with few enough significant bits that k times them
        // is exact for every k the reduction below meets (|k| < 2^14).
        constexpr float twoPiA = 6.28125f;
        constexpr float twoPiB = 0.001934051513671875f;
        constexpr float twoPiC = 1.2556659146020256e-06f;
        constexpr float inverseTwoPi = 0.15915494309189535f;
        constexpr float piHigh = 3.14159274101257324f;       // float (pi), above pi
        constexpr float piLow = -8.742278000372485e-08f;      // pi - piHigh
        constexpr float halfPiHigh = 1.57079637050628662f;
        constexpr float halfPiLow = -4.3711390001862426e-08f;
        constexpr float halfPi = 1.57079632679489662f;

        // x - 2 pi k, with k the nearest whole number to x / (2 pi): a value in [-pi, pi] give or
        // take a rounding. Adding and taking away 1.5 x 2^23 rounds a float of magnitude below
        // 2^22 to a whole number.
        inline float reduceTurn (float x) noexcept
        {
            constexpr float roundingShift = 12582912.0f;
            const float k = (x * inverseTwoPi + roundingShift) - roundingShift;
            return ((x - k * twoPiA) - k * twoPiB) - k * twoPiC;
        }

        // sin r for |r| <= pi / 2: the Taylor polynomial to degree 11 (its remainder is below
        // (pi / 2)^13 / 13! = 5.7e-8; with the roundings of the evaluation the error stays below
        // 2e-7).
        inline float sinPolynomial (float r) noexcept
        {
            const float r2 = r * r;
            return r + r * r2 * (-0.16666666666666666f
                                 + r2 * (0.0083333333333333333f
                                         + r2 * (-1.9841269841269841e-4f
                                                 + r2 * (2.7557319223985891e-6f + r2 * -2.5052108385441719e-8f))));
        }

        inline float sinReduced (float x) noexcept
        {
            const float r = reduceTurn (x);
            const float a = std::abs (r);
            // sin (r) = sin (pi - r) folds the outer quarters onto the inner ones (pi - a is
            // exact there). Selects, not copysign, so that loops over this vectorise.
            const float f = (piHigh - a) + piLow;
            const float folded = r < 0.0f ? -f : f;
            return sinPolynomial (a > halfPi ? folded : r);
        }

        // cos r = sin (pi / 2 - |r|).
        inline float cosReduced (float x) noexcept
        {
            return sinPolynomial ((halfPiHigh - std::abs (reduceTurn (x))) + halfPiLow);
        }
    }

    namespace detail
    {
        // The same reduction and fold in double precision with the Taylor polynomial to degree 15
        // (remainder below 6e-12): the only sizeable error left is the final rounding to float.
        constexpr double turn = 6.283185307179586477, inverseTurn = 0.15915494309189533577;
        constexpr double halfTurn = 3.14159265358979323846, quarterTurn = 1.57079632679489661923;

        inline double reduceTurnPrecise (double x) noexcept
        {
            constexpr double shift = 6755399441055744.0;   // 1.5 x 2^52
            const double k = (x * inverseTurn + shift) - shift;
            return x - k * turn;
        }

        inline double sinPolynomialPrecise (double t) noexcept
        {
            const double t2 = t * t;
            double p = -1.0 / 1307674368000.0;
            p = p * t2 + 1.0 / 6227020800.0;
            p = p * t2 - 1.0 / 39916800.0;
            p = p * t2 + 1.0 / 362880.0;
            p = p * t2 - 1.0 / 5040.0;
            p = p * t2 + 1.0 / 120.0;
            p = p * t2 - 1.0 / 6.0;
            return t + t * t2 * p;
        }

        inline double sinReducedPrecise (double x) noexcept
        {
            const double r = reduceTurnPrecise (x);
            const double a = std::abs (r);
            const double f = halfTurn - a;
            const double folded = r < 0.0 ? -f : f;
            return sinPolynomialPrecise (a > quarterTurn ? folded : r);
        }

        inline double cosReducedPrecise (double x) noexcept
        {
            return sinPolynomialPrecise (quarterTurn - std::abs (reduceTurnPrecise (x)));
        }
    }

    inline float sin (float x) noexcept
    {
        if (useExactFunctions || ! (std::abs (x) <= trigLimit))
            return std::sin (x);
        return detail::sinReduced (x);
    }

    inline float cos (float x) noexcept
    {
        if (useExactFunctions || ! (std::abs (x) <= trigLimit))
            return std::cos (x);
        return detail::cosReduced (x);
    }

    // Whether every one of n values has a magnitude within trigLimit (a NaN counts as within: the
    // polynomial gives NaN for it as the library does).
    inline bool withinTrigLimit (const float* values, int n) noexcept
    {
        int outside = 0;
        for (int i = 0; i < n; ++i)
            outside |= std::abs (values[i]) > trigLimit ? 1 : 0;
        return outside == 0;
    }

    namespace detail
    {
        // out[i] = approximation (in[i]) for n values, or the exact function for all of them when
        // the switch asks for it or a value lies beyond the reduction's range.
        template <typename Exact, typename Approximation>
        inline void applyTrig (const float* in, float* out, int n, Exact exact, Approximation approximation) noexcept
        {
            if (useExactFunctions || ! withinTrigLimit (in, n))
            {
                for (int i = 0; i < n; ++i)
                    out[i] = exact (in[i]);
                return;
            }

            for (int i = 0; i < n; ++i)
                out[i] = approximation (in[i]);
        }
    }

    // out[i] = sin (in[i]) for n values; in and out may be the same array.
    inline void sin (const float* in, float* out, int n) noexcept
    {
        detail::applyTrig (in, out, n, [] (float x) { return std::sin (x); }, [] (float x) { return detail::sinReduced (x); });
    }

    // out[i] = cos (in[i]) for n values; in and out may be the same array.
    inline void cos (const float* in, float* out, int n) noexcept
    {
        detail::applyTrig (in, out, n, [] (float x) { return std::cos (x); }, [] (float x) { return detail::cosReduced (x); });
    }

    // out[i] = sin (in[i]) for n values, within 3e-8 (the float rounding of the exact value),
    // for modulated delay times, where the error of the sine is multiplied by a depth of up to
    // some hundred samples.
    inline void sinPrecise (const float* in, float* out, int n) noexcept
    {
        detail::applyTrig (in, out, n, [] (float x) { return std::sin (x); },
                           [] (float x) { return (float) detail::sinReducedPrecise ((double) x); });
    }

    // sinPrecise for values that all lie within 0.25 of the first (give or take the rounding of
    // that test; the phases of a slowly turning oscillator): the sine and cosine of the first, then
    // each value from the Taylor series around it to degree 7 (remainder below 0.26^8 / 8! = 6e-10).
    // Values further apart take sinPrecise.
    inline void sinPreciseNear (const float* in, float* out, int n) noexcept
    {
        if (n < 1)
            return;

        int apart = 0;
        for (int i = 0; i < n; ++i)
            apart |= std::abs (in[i] - in[0]) > 0.25f ? 1 : 0;

        if (useExactFunctions || apart != 0 || ! (std::abs (in[0]) <= trigLimit))
        {
            sinPrecise (in, out, n);
            return;
        }

        const double x0 = in[0];
        const double s = detail::sinReducedPrecise (x0), c = detail::cosReducedPrecise (x0);
        const double c2 = -s / 2.0, c3 = -c / 6.0, c4 = s / 24.0, c5 = c / 120.0, c6 = -s / 720.0, c7 = -c / 5040.0;

        for (int i = 0; i < n; ++i)
        {
            const double d = (double) in[i] - x0;
            out[i] = (float) (s + d * (c + d * (c2 + d * (c3 + d * (c4 + d * (c5 + d * (c6 + d * c7)))))));
        }
    }

    // The sine and cosine of x in double precision (within 1e-11 for |x| <= trigLimit): the
    // expansion points of sinNear.
    struct SinCos
    {
        double sin, cos;
    };

    inline SinCos sinCosPrecise (double x) noexcept
    {
        return { detail::sinReducedPrecise (x), detail::cosReducedPrecise (x) };
    }

    namespace detail
    {
        // sin (x0 + d) for each d = in[i] - x0 from the Taylor series around x0 to the given degree,
        // its coefficients c[j] = sin^(j) (x0) / j! in float, four values at a time. The sine of x0
        // enters as its float rounding sHi plus the rest sLo, so that the rounding of sin (x0) is
        // not added to the error: the sum is rounded once, at the end.
        template <int degree>
        inline void sinSeries (const float* in, float* out, int n, float x0, float sHi, float sLo, const float (&c)[8]) noexcept
        {
            for (int i = 0; i < n; ++i)
            {
                const float d = in[i] - x0;
                float p = c[degree];
                for (int j = degree - 1; j >= 1; --j)
                    p = p * d + c[j];
                out[i] = sHi + (sLo + d * p);
            }
        }
    }

    // sinPreciseNear summed in float: for values that all lie within 0.25 of the first, given the
    // sine and cosine of the first (as sinCosPrecise gives them). The series around the first value
    // takes as few terms as the largest distance d from it asks for (its remainder below 1e-9: degree
    // 2 up to d = 1.8e-3, 3 up to 0.0124, 4 up to 0.041, 5 up to 0.094, else 7), four values at a
    // time. Error below 6e-8: the float rounding of the result (3e-8), the remainder (1e-9) and
    // the float roundings of the series terms, a few times 6e-8 of the terms' size, which is at
    // most the largest distance (below 2.5e-8 for distances up to 0.25, below 6e-9 for those up to
    // 0.041 that the flutters of a run take).
    // Values further apart take sinPrecise.
    inline void sinNear (const float* in, float* out, int n, SinCos first) noexcept
    {
        if (n < 1)
            return;

        // The largest distance, four lanes at a time (a NaN distance counts as none: it gives NaN
        // through the series as through the library).
        const Float4 first0 = Float4::fill (in[0]);
        Float4 lanes = Float4::fill (0.0f);
        int i = 0;
        for (; i + 4 <= n; i += 4)
            lanes = Float4::max (Float4::abs (Float4::load (in + i) - first0), lanes);
        float largest = lanes.largestLane();
        for (; i < n; ++i)
            largest = std::max (largest, std::abs (in[i] - in[0]));

        if (useExactFunctions || ! (largest <= 0.25f) || ! (std::abs (in[0]) <= trigLimit))
        {
            sinPrecise (in, out, n);
            return;
        }

        const double s = first.sin, co = first.cos;
        const float sHi = (float) s;
        const float sLo = (float) (s - (double) sHi);
        const float c[8] = { 0.0f, (float) co, (float) (-s / 2.0), (float) (-co / 6.0), (float) (s / 24.0),
                             (float) (co / 120.0), (float) (-s / 720.0), (float) (-co / 5040.0) };
        const float x0 = in[0];

        if (largest <= 1.8e-3f)
            detail::sinSeries<2> (in, out, n, x0, sHi, sLo, c);
        else if (largest <= 0.0124f)
            detail::sinSeries<3> (in, out, n, x0, sHi, sLo, c);
        else if (largest <= 0.041f)
            detail::sinSeries<4> (in, out, n, x0, sHi, sLo, c);
        else if (largest <= 0.094f)
            detail::sinSeries<5> (in, out, n, x0, sHi, sLo, c);
        else
            detail::sinSeries<7> (in, out, n, x0, sHi, sLo, c);
    }

    // sinNear with the first value's sine and cosine computed here.
    inline void sinNear (const float* in, float* out, int n) noexcept
    {
        if (n >= 1 && ! useExactFunctions && std::abs (in[0]) <= trigLimit)
            sinNear (in, out, n, sinCosPrecise ((double) in[0]));
        else
            sinPrecise (in, out, n);
    }

    //==========================================================================================
    namespace detail
    {
        // 2^k for a whole k in the normal range of doubles.
        inline double powerOfTwo (int k) noexcept
        {
            const auto bits = (std::uint64_t) (k + 1023) << 52;
            double result;
            std::memcpy (&result, &bits, sizeof (result));
            return result;
        }

        // 2^f for 0 <= f < 1: the Taylor series of e^(f ln 2) to degree 14 (remainder below
        // (ln 2)^15 / 15! = 3.2e-15).
        inline double exp2Fraction (double f) noexcept
        {
            const double y = f * 0.69314718055994531;
            double sum = 1.0 / 87178291200.0;
            sum = sum * y + 1.0 / 6227020800.0;
            sum = sum * y + 1.0 / 479001600.0;
            sum = sum * y + 1.0 / 39916800.0;
            sum = sum * y + 1.0 / 3628800.0;
            sum = sum * y + 1.0 / 362880.0;
            sum = sum * y + 1.0 / 40320.0;
            sum = sum * y + 1.0 / 5040.0;
            sum = sum * y + 1.0 / 720.0;
            sum = sum * y + 1.0 / 120.0;
            sum = sum * y + 1.0 / 24.0;
            sum = sum * y + 1.0 / 6.0;
            sum = sum * y + 0.5;
            sum = sum * y + 1.0;
            return sum * y + 1.0;
        }
    }

    // 2^x. Outside [-1000, 1000] (and for NaN) the exact function.
    inline double exp2 (double x) noexcept
    {
        if (useExactFunctions || ! (std::abs (x) <= 1000.0))
            return std::exp2 (x);

        const double whole = std::floor (x);
        return detail::exp2Fraction (x - whole) * detail::powerOfTwo ((int) whole);
    }

    // log2 x for a positive, finite, normal x; anything else goes to the exact function.
    inline double log2 (double x) noexcept
    {
        if (useExactFunctions || ! (x >= 2.2250738585072014e-308 && x <= 1.7976931348623157e308))
            return std::log2 (x);

        std::uint64_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        int exponent = (int) ((bits >> 52) & 0x7ff) - 1023;
        bits = (bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL;
        double m;
        std::memcpy (&m, &bits, sizeof (m));   // 1 <= m < 2
        if (m > 1.4142135623730951)
        {
            m *= 0.5;
            ++exponent;
        }

        // ln m = 2 atanh (s) with s = (m - 1) / (m + 1), |s| <= 0.1716: the series to s^21
        // (remainder below 1e-18).
        const double s = (m - 1.0) / (m + 1.0);
        const double s2 = s * s;
        double sum = 1.0 / 21.0;
        sum = sum * s2 + 1.0 / 19.0;
        sum = sum * s2 + 1.0 / 17.0;
        sum = sum * s2 + 1.0 / 15.0;
        sum = sum * s2 + 1.0 / 13.0;
        sum = sum * s2 + 1.0 / 11.0;
        sum = sum * s2 + 1.0 / 9.0;
        sum = sum * s2 + 1.0 / 7.0;
        sum = sum * s2 + 1.0 / 5.0;
        sum = sum * s2 + 1.0 / 3.0;
        sum = sum * s2 + 1.0;
        return (double) exponent + 2.0 * s * sum * 1.4426950408889634;
    }

    // base^exponent for a positive base, as 2^(exponent log2 base); other bases go to the exact
    // function.
    inline double pow (double base, double exponent) noexcept
    {
        if (useExactFunctions || ! (base > 0.0))
            return std::pow (base, exponent);
        return fastmath::exp2 (exponent * fastmath::log2 (base));
    }

    // tan x on [0, 0.495 pi] as the ratio of the Taylor polynomials of sine (to degree 21) and
    // cosine (to degree 22); elsewhere the exact function.
    inline double tan (double x) noexcept
    {
        if (useExactFunctions || ! (x >= 0.0 && x <= 1.5550883635269477))
            return std::tan (x);

        const double x2 = x * x;
        double s = -1.0 / 51090942171709440000.0;
        s = s * x2 + 1.0 / 121645100408832000.0;
        s = s * x2 - 1.0 / 355687428096000.0;
        s = s * x2 + 1.0 / 1307674368000.0;
        s = s * x2 - 1.0 / 6227020800.0;
        s = s * x2 + 1.0 / 39916800.0;
        s = s * x2 - 1.0 / 362880.0;
        s = s * x2 + 1.0 / 5040.0;
        s = s * x2 - 1.0 / 120.0;
        s = s * x2 + 1.0 / 6.0;
        const double sine = x - x * x2 * s;

        double c = -1.0 / 1124000727777607680000.0;
        c = c * x2 + 1.0 / 2432902008176640000.0;
        c = c * x2 - 1.0 / 6402373705728000.0;
        c = c * x2 + 1.0 / 20922789888000.0;
        c = c * x2 - 1.0 / 87178291200.0;
        c = c * x2 + 1.0 / 479001600.0;
        c = c * x2 - 1.0 / 3628800.0;
        c = c * x2 + 1.0 / 40320.0;
        c = c * x2 - 1.0 / 720.0;
        c = c * x2 + 1.0 / 24.0;
        c = c * x2 - 0.5;
        const double cosine = 1.0 + x2 * c;

        return sine / cosine;
    }
}
