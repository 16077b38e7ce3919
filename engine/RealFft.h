#pragma once

#include <vector>

// Real-input FFT of a power-of-two length n, computed as a complex FFT of half the length
// (radix 2, split real and imaginary arrays so the butterflies vectorise, precomputed twiddles)
// plus the usual split of the even and odd halves. Gives the same transform as JUCE's
// performRealOnlyForwardTransform / performRealOnlyInverseTransform within float rounding, for
// the non-negative frequencies only.
class RealFft
{
public:
    // n = 2^order, order 2..16. Allocates; call off the audio thread.
    explicit RealFft (int order);

    int getSize() const noexcept { return n; }

    // n real samples in data[0..n-1] become the bins 0..n/2 as (re, im) pairs in data[0..n+1];
    // data must hold n + 2 floats.
    void forward (float* data) noexcept;

    // The bins 0..n/2 as (re, im) pairs in data[0..n+1] become the n real samples of the inverse
    // transform (scaled by 1/n) in data[0..n-1]. The imaginary parts of bins 0 and n/2 do not
    // affect a real signal and are ignored.
    void inverse (float* data) noexcept;

private:
    void transformInPlace() noexcept;

    int n = 0, half = 0;
    std::vector<int> bitReverse;
    // Twiddles of the butterfly stages, the stage of half-width h at offset h - 1.
    std::vector<float> stageCos, stageSin;
    // exp(-2 pi i k / n) for k < n/2, used to split and join the even and odd halves.
    std::vector<float> splitCos, splitSin;
    std::vector<float> re, im;
};
