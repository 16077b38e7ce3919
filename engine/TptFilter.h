#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

// A two-channel topology-preserving-transform state-variable filter whose per-sample step is
// inline, so the render's sample loops can keep it in registers. Its equations, coefficients and
// state update are those of juce::dsp::StateVariableTPTFilter (same expressions in the same
// order and precision), so it produces the same samples; it also keeps that class's setters and
// getters. Channels are 0 and 1.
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

    // One sample of one channel through the filter, returning the output of its type.
    float processSample (int channel, float x) noexcept
    {
        float& ls1 = s1[(size_t) channel];
        float& ls2 = s2[(size_t) channel];

        const float yHP = h * (x - ls1 * (g + R2) - ls2);
        const float yBP = yHP * g + ls1;
        ls1 = yHP * g + yBP;
        const float yLP = yBP * g + ls2;
        ls2 = yBP * g + yLP;

        switch (filterType)
        {
            case Type::lowpass:  return yLP;
            case Type::bandpass: return yBP;
            case Type::highpass: return yHP;
            default:             return yLP;
        }
    }

    float g = 0.0f, h = 0.0f, R2 = 0.0f;
    std::array<float, 2> s1 { 0.0f, 0.0f }, s2 { 0.0f, 0.0f };

private:
    void update() noexcept
    {
        g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffFrequency / sampleRate));
        R2 = static_cast<float> (1.0 / resonance);
        h = static_cast<float> (1.0 / (1.0 + R2 * g + g * g));
    }

    double sampleRate = 44100.0;
    Type filterType = Type::lowpass;
    float cutoffFrequency = 1000.0f;
    float resonance = static_cast<float> (1.0 / std::sqrt (2.0));
};
