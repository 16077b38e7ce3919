#pragma once

#include <algorithm>
#include <cmath>

// The one saturation curve of the plug-in: a rational approximation of tanh, unclamped.
inline float tanhApprox (float x) noexcept
{
    const float x2 = x * x;
    return x * (135135.0f + x2 * (17325.0f + x2 * (378.0f + x2)))
             / (135135.0f + x2 * (62370.0f + x2 * (3150.0f + 28.0f * x2)));
}

// Catmull-Rom interpolation at fraction mu between x0 and x1, from the four samples around it.
inline float catmullRom (float xm1, float x0, float x1, float x2, float mu) noexcept
{
    return (((1.5f * (x0 - x1) + 0.5f * (x2 - xm1)) * mu + (xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2)) * mu
            + 0.5f * (x1 - xm1)) * mu
           + x0;
}

// std::fmod (x, length) for length > 0, without the division when x is within a length or two
// of the range [0, length) (the result of fmod is exact, so the one subtraction gives the same).
inline double remainderOf (double x, double length) noexcept
{
    if (x >= 0.0)
    {
        if (x < length)
            return x;
        if (x < 2.0 * length)
            return x - length;
    }
    else if (x > -length)
    {
        return x;
    }
    return std::fmod (x, length);
}

// One-pole DC blocker: y = x - x1 + coefficient * y1, flushed to 0 below 1e-9.
struct DcBlocker
{
    float x1 = 0.0f;
    float y1 = 0.0f;
    float coefficient = 0.995f;

    static float coefficientFor (double sampleRate) noexcept
    {
        return (float) (1.0 - 2.0 * 3.14159265358979323846 * 35.0 / sampleRate);
    }

    void prepare (double sampleRate) noexcept
    {
        coefficient = coefficientFor (sampleRate);
        reset();
    }

    void reset() noexcept
    {
        x1 = 0.0f;
        y1 = 0.0f;
    }

    float process (float x) noexcept
    {
        float y = x - x1 + coefficient * y1;
        if (std::abs (y) < 1.0e-9f)
            y = 0.0f;
        x1 = x;
        y1 = y;
        return y;
    }
};

// Highest cutoff handed to a state-variable filter: just under half the sample rate, so a fixed
// 12 kHz or 20 kHz corner stays stable at low rates. At 44.1 kHz and above nothing is limited.
inline float limitCutoff (float cutoffHz, double sampleRate) noexcept
{
    return std::min (cutoffHz, (float) (0.49 * sampleRate));
}

// One step of the per-sample crossfades (filter halves, grains, stretch): 5 % of the way to the
// target, snapping onto it within 1e-5.
inline float stepCrossfade (float current, float target) noexcept
{
    current += (target - current) * 0.05f;
    return std::abs (target - current) < 1.0e-5f ? target : current;
}
