#pragma once

#include "engine/DspHelpers.h"
#include "engine/StageFade.h"

// The master tube warmth: tanhApprox ((1 + 2.5 t) x) / (1 + 0.4 t) on every sample for a tube
// amount t above 0.001, the signal untouched at or below it. The stage comes in and goes out over
// 10 ms (StageFade), blended with the untouched signal meanwhile; going out it keeps the curve it
// had.
//
// Use from the master chain: prepare (sampleRate) from prepareToPlay; process (channels, c, n, t)
// once per block with the block's smoothed amount; snapToSetting() after a state load.
struct MasterTube
{
    StageFade fade;
    float push = 1.0f;
    float level = 1.0f;

    void prepare (double sampleRate) noexcept
    {
        fade.prepare (sampleRate);
        push = 1.0f;
        level = 1.0f;
    }

    void snapToSetting() noexcept { fade.snapNext(); }

    // The first n samples of channels[0 .. numChannels - 1] in place.
    void process (float* const* channels, int numChannels, int n, float t) noexcept
    {
        const bool in = t > 0.001f;
        fade.switchTo (in);
        if (! fade.isRunning())
            return;

        if (in)
        {
            push = 1.0f + 2.5f * t;
            level = 1.0f / (1.0f + 0.4f * t);
        }

        if (fade.isFullyIn())
        {
            for (int k = 0; k < numChannels; ++k)
            {
                float* samples = channels[k];
                for (int i = 0; i < n; ++i)
                    samples[i] = tanhApprox (push * samples[i]) * level;
            }
            return;
        }

        for (int i = 0; i < n; ++i)
        {
            const float w = fade.next();
            for (int k = 0; k < numChannels; ++k)
            {
                const float x = channels[k][i];
                channels[k][i] = StageFade::blend (x, tanhApprox (push * x) * level, w);
            }
        }
    }
};
