#pragma once

#include <juce_dsp/juce_dsp.h>

#include "engine/FastMath.h"

#include <array>
#include <cmath>

// A two-channel topology-preserving-transform state-variable filter whose per-sample step is
// inline, so the render's sample loops can keep it in registers. Its coefficients, settings,
// getters and difference equations are those of juce::dsp::StateVariableTPTFilter; the step is
// the same arithmetic rearranged so that each new state is one multiply and add away from the
// old ones (the band-pass and low-pass states advance by 2 g yHP and 2 g yBP, expanded), which
// halves the chain of dependent operations from one sample to the next. The samples it gives
// differ from JUCE's only by float rounding (no more than JUCE's own rounding differs from the
// exact values). Channels are 0 and 1.
struct TptFilter
{
    using Type = juce::dsp::StateVariableTPTFilterType;

    // Like JUCE's filter, an unprepared one already has the coefficients of its default settings.
    TptFilter() noexcept { update(); }

    void prepare (const juce::dsp::ProcessSpec& spec) noexcept
    {
        sampleRate = spec.sampleRate;
        reset();
        update();
    }

    void reset() noexcept
    {
        s1 = { 0.0f, 0.0f };
        s2 = { 0.0f, 0.0f };
    }

    void setType (Type newType) noexcept { filterType = newType; }

    void setCutoffFrequency (float newCutoff) noexcept
    {
        // The coefficients depend on the settings alone: an unchanged cutoff keeps them.
        if (newCutoff == cutoffFrequency)
            return;
        cutoffFrequency = newCutoff;
        update();
    }

    void setResonance (float newResonance) noexcept
    {
        resonance = newResonance;
        update();
    }

    // Both settings with one coefficient update; the coefficients are those the two setters
    // leave behind.
    void setCutoffAndResonance (float newCutoff, float newResonance) noexcept
    {
        cutoffFrequency = newCutoff;
        resonance = newResonance;
        update();
    }

    float getCutoffFrequency() const noexcept { return cutoffFrequency; }
    float getResonance() const noexcept { return resonance; }
    Type getType() const noexcept { return filterType; }

    // One sample of one channel through the filter, returning the output of its type. Always
    // inline: the render's sample loops keep the state in registers only if the step is theirs.
    forcedinline float processSample (int channel, float x) noexcept
    {
        float& ls1 = s1[(size_t) channel];
        float& ls2 = s2[(size_t) channel];

        // yHP = h (x - (g + R2) s1 - s2); yBP = g yHP + s1; yLP = g yBP + s2;
        // s1 <- g yHP + yBP = s1 + 2 g h v; s2 <- g yBP + yLP = s2 + 2 g s1 + 2 g^2 h v.
        const float v = (x - ls2) - k * ls1;
        const float yHP = h * v;
        const float yBP = gh * v + ls1;
        const float yLP = g * yBP + ls2;
        ls2 = (ls2 + twoG * ls1) + twoGGH * v;
        ls1 = ls1 + twoGH * v;

        switch (filterType)
        {
            case Type::lowpass:  return yLP;
            case Type::bandpass: return yBP;
            case Type::highpass: return yHP;
            default:             return yLP;
        }
    }

    float g = 0.0f, h = 0.0f, R2 = 0.0f;
    // Products of the coefficients the step uses: g + R2, g h, 2 g, 2 g h and 2 g^2 h.
    float k = 0.0f, gh = 0.0f, twoG = 0.0f, twoGH = 0.0f, twoGGH = 0.0f;
    std::array<float, 2> s1 { 0.0f, 0.0f }, s2 { 0.0f, 0.0f };

private:
    void update() noexcept
    {
        g = static_cast<float> (fastmath::tan (juce::MathConstants<double>::pi * cutoffFrequency / sampleRate));
        R2 = static_cast<float> (1.0 / resonance);
        h = static_cast<float> (1.0 / (1.0 + R2 * g + g * g));

        k = g + R2;
        gh = static_cast<float> ((double) g * h);
        twoG = 2.0f * g;
        twoGH = static_cast<float> (2.0 * g * h);
        twoGGH = static_cast<float> (2.0 * g * g * h);
    }

    double sampleRate = 44100.0;
    Type filterType = Type::lowpass;
    float cutoffFrequency = 1000.0f;
    float resonance = static_cast<float> (1.0 / std::sqrt (2.0));
};
