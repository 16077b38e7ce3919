/*
 * Builds every table once in the constructor and then runs forward and inverse over the same re
 * and im scratch arrays, so one instance serves one caller at a time. forward packs the even and
 * odd samples into re and im in bit-reversed order, runs the half-length complex butterflies in
 * transformInPlace, then unpacks that half spectrum into bins 0..n/2. inverse packs the bins the
 * other way, conjugated, so that the same forward butterflies give the inverse transform; it then
 * undoes the conjugation and scales.
 */
#include "engine/RealFft.h"

#include <algorithm>
#include <cmath>

RealFft::RealFft (int order)
{
    // Out-of-range orders are clamped, not rejected. For example, order 10 gives n 1024, half 512
    // and a 9-bit reversal.
    order = std::clamp (order, 2, 16);
    n = 1 << order;
    half = n / 2;
    const int halfOrder = order - 1;
    const double twoPi = 6.283185307179586476925286766559;

    bitReverse.resize ((size_t) half);
    // Reverses the low halfOrder bits of i. With half 8 (3 bits), i 1 (001) maps to 4 (100) and i
    // 3 (011) maps to 6 (110).
    for (int i = 0; i < half; ++i)
    {
        int r = 0;
        for (int b = 0; b < halfOrder; ++b)
            if ((i >> b) & 1)
                r |= 1 << (halfOrder - 1 - b);
        bitReverse[(size_t) i] = r;
    }

    stageCos.assign ((size_t) std::max (1, half), 0.0f);
    stageSin.assign ((size_t) std::max (1, half), 0.0f);
    // Stage h takes entries h-1..2h-2, so stages 1, 2, 4 … half/2 fill entries 0..half-2 without
    // gaps. For example, stage 4 takes entries 3..6 with angles 0, -π/4, -π/2 and -3π/4.
    for (int h = 1; h < half; h *= 2)
        for (int j = 0; j < h; ++j)
        {
            const double angle = -twoPi * (double) j / (double) (2 * h);
            stageCos[(size_t) (h - 1 + j)] = (float) std::cos (angle);
            stageSin[(size_t) (h - 1 + j)] = (float) std::sin (angle);
        }

    splitCos.resize ((size_t) half);
    splitSin.resize ((size_t) half);
    for (int k = 0; k < half; ++k)
    {
        const double angle = -twoPi * (double) k / (double) n;
        splitCos[(size_t) k] = (float) std::cos (angle);
        splitSin[(size_t) k] = (float) std::sin (angle);
    }

    re.assign ((size_t) half, 0.0f);
    im.assign ((size_t) half, 0.0f);
}

void RealFft::transformInPlace() noexcept
{
    float* __restrict xr = re.data();
    float* __restrict xi = im.data();

    // Half-width 1 and 2 together: radix-4 butterflies whose twiddles are 1 and -i.
    if (half >= 4)
    {
        // Because the input is already bit-reversed, each group of four is one complete pair of
        // the first two stages. This is why the loop below starts at half-width 4.
        for (int s = 0; s < half; s += 4)
        {
            const float ar = xr[s] + xr[s + 1], ai = xi[s] + xi[s + 1];
            const float br = xr[s] - xr[s + 1], bi = xi[s] - xi[s + 1];
            const float cr = xr[s + 2] + xr[s + 3], ci = xi[s + 2] + xi[s + 3];
            const float dr = xr[s + 2] - xr[s + 3], di = xi[s + 2] - xi[s + 3];
            xr[s] = ar + cr;
            xi[s] = ai + ci;
            xr[s + 2] = ar - cr;
            xi[s + 2] = ai - ci;
            // d times -i
            xr[s + 1] = br + di;
            xi[s + 1] = bi - dr;
            xr[s + 3] = br - di;
            xi[s + 3] = bi + dr;
        }
    }
    else
    {
        // Since the order is at least 2, this branch runs only for half 2, which has the single
        // stage h = 1.
        for (int h = 1; h < half; h *= 2)
            for (int s = 0; s < half; s += 2 * h)
                for (int j = 0; j < h; ++j)
                {
                    const float wr = stageCos[(size_t) (h - 1 + j)], wi = stageSin[(size_t) (h - 1 + j)];
                    const int a = s + j, b = s + j + h;
                    const float tr = wr * xr[b] - wi * xi[b];
                    const float ti = wr * xi[b] + wi * xr[b];
                    xr[b] = xr[a] - tr;
                    xi[b] = xi[a] - ti;
                    xr[a] += tr;
                    xi[a] += ti;
                }
        return;
    }

    // In each block of 2h, element j of the first half pairs with element j of the second half
    // under twiddle j of stage h.
    for (int h = 4; h < half; h *= 2)
    {
        const float* __restrict wc = stageCos.data() + (h - 1);
        const float* __restrict ws = stageSin.data() + (h - 1);
        for (int s = 0; s < half; s += 2 * h)
        {
            float* __restrict ar = xr + s;
            float* __restrict ai = xi + s;
            float* __restrict br = xr + s + h;
            float* __restrict bi = xi + s + h;
           #if defined (__GNUC__) && ! defined (__clang__)
            #pragma GCC ivdep
           #endif
            // The two halves of a block never overlap. That is what the restrict pointers and
            // ivdep assert, so this loop can vectorise.
            for (int j = 0; j < h; ++j)
            {
                const float tr = wc[j] * br[j] - ws[j] * bi[j];
                const float ti = wc[j] * bi[j] + ws[j] * br[j];
                const float pr = ar[j], pi = ai[j];
                br[j] = pr - tr;
                bi[j] = pi - ti;
                ar[j] = pr + tr;
                ai[j] = pi + ti;
            }
        }
    }
}

void RealFft::forward (float* data) noexcept
{
    // The even samples as the real part, the odd ones as the imaginary part, bit-reversed.
    for (int i = 0; i < half; ++i)
    {
        const int r = bitReverse[(size_t) i];
        re[(size_t) r] = data[2 * i];
        im[(size_t) r] = data[2 * i + 1];
    }

    transformInPlace();

    // X[k] = E[k] + W^k O[k], with E and O taken apart from Z[k] and Z[half - k].
    const float z0r = re[0], z0i = im[0];
    // Bin k needs both Z[k] and Z[half-k]. Bin 0 pairs with itself, so it is handled after the
    // loop from z0.
    for (int k = 1; k < half; ++k)
    {
        const float ar = re[(size_t) k], ai = im[(size_t) k];
        const float br = re[(size_t) (half - k)], bi = im[(size_t) (half - k)];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai - bi);
        const float oR = 0.5f * (ai + bi), oI = -0.5f * (ar - br);
        const float wr = splitCos[(size_t) k], wi = splitSin[(size_t) k];
        data[2 * k] = er + wr * oR - wi * oI;
        data[2 * k + 1] = ei + wr * oI + wi * oR;
    }
    // DC is E0 + O0 and Nyquist is E0 - O0. For the samples 1, 2, 3, 4, Z0 = 4+6i, giving DC 10
    // and Nyquist -2.
    data[0] = z0r + z0i;
    data[1] = 0.0f;
    data[n] = z0r - z0i;
    data[n + 1] = 0.0f;
}

void RealFft::inverse (float* data) noexcept
{
    // Z[k] = E[k] + i O[k], E[k] = (X[k] + conj X[half - k]) / 2, O[k] = (X[k] - conj X[half - k]) / 2 conj W^k;
    // conjugated so that the forward butterflies give the inverse transform.
    const float x0 = data[0], xh = data[n];
    // This reverses the DC/Nyquist step: X0 10 and Xh -2 give re 4 and im -6, the conjugate of Z0.
    // Index 0 needs no reversal.
    re[0] = 0.5f * (x0 + xh);
    im[0] = -0.5f * (x0 - xh);
    for (int k = 1; k < half; ++k)
    {
        const float ar = data[2 * k], ai = data[2 * k + 1];
        const float br = data[2 * (half - k)], bi = -data[2 * (half - k) + 1];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
        const float dr = 0.5f * (ar - br), di = 0.5f * (ai - bi);
        const float wr = splitCos[(size_t) k], wi = -splitSin[(size_t) k];
        const float oR = dr * wr - di * wi, oI = dr * wi + di * wr;
        // Writes straight into bit-reversed slots so the butterflies see the same input order as
        // in forward.
        const int r = bitReverse[(size_t) k];
        re[(size_t) r] = er - oI;
        im[(size_t) r] = -(ei + oR);
    }
    // Index 0 reverses to itself.
    transformInPlace();

    // Negating im undoes the conjugation. Scaling by 1/half on the half-length transform returns
    // the original samples, which is the 1/n-scaled n-point inverse.
    const float scale = 1.0f / (float) half;
    for (int i = 0; i < half; ++i)
    {
        data[2 * i] = re[(size_t) i] * scale;
        data[2 * i + 1] = -im[(size_t) i] * scale;
    }
}
