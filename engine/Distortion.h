#pragma once

#include "engine/DspHelpers.h"
#include "engine/FastMath.h"
#include "engine/StageFade.h"
#include "engine/TptFilter.h"

#include <cmath>

// The track's distortion: a 12 kHz low-pass band limit ahead of one of three shapers,
// 1 "Crunch" (driven rational tanh), 2 "Fold" (driven sine fold) and 3 "Bitcrush" (rounding to
// 2^((1 - amount) x 12 + 2) levels per unit). Type 0, or an amount at or below 0.001, bypasses the
// stage, band limit included.
//
// The stage comes in and goes out over 10 ms (StageFade): while it fades, its output is blended
// with the untouched signal, and a stage fading out keeps the shaper it had. A band limit that
// starts after a rest starts from the signal it meets (its low-pass state holding the first
// sample), as if it had been running on it.
//
// Use from the track's render: prepare (sampleRate) from the track's prepare; setup (distType,
// distAmount) once per block; processFrame (left, right) per sample frame after the gains and
// before the track filter. snapToSetting() makes the next setup take the setting at once.
struct Distortion
{
    enum Type { off = 0, crunch = 1, fold = 2, bitcrush = 3 };

    TptFilter distortionFilter;
    StageFade fade;

    void prepare (double sampleRate);
    void reset() { distortionFilter.reset(); }

    // Block constants from the track's type and amount.
    void setup (int distType, float distAmount) noexcept;

    void snapToSetting() noexcept { fade.snapNext(); }

    // The stage runs in this block (in, or fading in or out).
    bool isActive() const noexcept { return active; }

    // A band limit starting after a rest takes the first frame it meets as its state.
    void startBandLimit (float left, float right) noexcept
    {
        if (! startPending)
            return;
        distortionFilter.settleOn (0, left);
        distortionFilter.settleOn (1, right);
        startPending = false;
    }

    void processFrame (float& left, float& right) noexcept
    {
        if (! active)
            return;
        startBandLimit (left, right);
        const float l = shape (distortionFilter.processSample (0, left));
        const float r = shape (distortionFilter.processSample (1, right));
        if (fade.isFullyIn())
        {
            left = l;
            right = r;
            return;
        }
        const float w = fade.next();
        left = StageFade::blend (left, l, w);
        right = StageFade::blend (right, r, w);
    }

    // The fade over n frames already through the band limit and the shaper, interleaved (left,
    // right, left, ...), against the untouched frames in dry0 and dry1.
    void blend (float* shaped, const float* dry0, const float* dry1, int n) noexcept
    {
        if (fade.isFullyIn())
            return;
        for (int i = 0; i < n; ++i)
        {
            const float w = fade.next();
            shaped[2 * i] = StageFade::blend (dry0[i], shaped[2 * i], w);
            shaped[2 * i + 1] = StageFade::blend (dry1[i], shaped[2 * i + 1], w);
        }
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
    Type type = off;              // the shaper in use; kept while the stage fades out
    bool active = false;
    bool startPending = true;
    float drive = 1.0f;
    float makeup = 1.0f;
    float levels = 1.0f;
};
