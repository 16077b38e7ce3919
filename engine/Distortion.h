#pragma once

#include "engine/DspHelpers.h"
#include "engine/FastMath.h"
#include "engine/TptFilter.h"

#include <cmath>

// The track's distortion: a 12 kHz low-pass band limit ahead of one of three shapers,
// 1 "Crunch" (driven rational tanh), 2 "Fold" (driven sine fold) and 3 "Bitcrush" (rounding to
// 2^((1 - amount) x 12 + 2) levels per unit). Type 0, or an amount at or below 0.001, bypasses the
// stage, band limit included.
//
// Use from the track's render: prepare (sampleRate) from the track's prepare; setup (distType,
// distAmount) once per block; y = processSample (channel, y) per channel sample after the gains
// and before the track filter.
struct Distortion
{
    enum Type { off = 0, crunch = 1, fold = 2, bitcrush = 3 };

    TptFilter distortionFilter;

    void prepare (double sampleRate);
    void reset() { distortionFilter.reset(); }

    // Block constants from the track's type and amount.
    void setup (int distType, float distAmount) noexcept;

    bool isActive() const noexcept { return type != off; }

    float processSample (int channel, float y) noexcept
    {
        if (type == off)
            return y;
        return shape (distortionFilter.processSample (channel, y));
    }

    // The shaper alone, on a sample already through the band limit (call while active).
    float shape (float y) const noexcept
    {
        switch (type)
        {
            case crunch:   return tanhApprox (drive * y) * makeup;
            case fold:     return fastmath::sin (drive * y) * makeup;
            case bitcrush: return std::round (levels * y) / levels;
            case off:      break;
        }
        return y;
    }

    // shape over n samples in place.
    void shape (float* samples, int n) const noexcept
    {
        switch (type)
        {
            case crunch:
                for (int i = 0; i < n; ++i)
                    samples[i] = tanhApprox (drive * samples[i]) * makeup;
                break;
            case fold:
                for (int i = 0; i < n; ++i)
                    samples[i] = drive * samples[i];
                fastmath::sin (samples, samples, n);
                for (int i = 0; i < n; ++i)
                    samples[i] *= makeup;
                break;
            case bitcrush:
                for (int i = 0; i < n; ++i)
                    samples[i] = std::round (levels * samples[i]) / levels;
                break;
            case off:
                break;
        }
    }

    // Block constants, for inspection.
    float getDrive() const noexcept { return drive; }
    float getMakeup() const noexcept { return makeup; }
    float getLevels() const noexcept { return levels; }

private:
    Type type = off;
    float drive = 1.0f;
    float makeup = 1.0f;
    float levels = 1.0f;
};
