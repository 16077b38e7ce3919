#pragma once

#include <juce_dsp/juce_dsp.h>

#include "engine/FastMath.h"
#include "engine/Float4.h"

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

    // One channel's state as after a long run on the constant input x: the low-pass output is
    // x, the band-pass and high-pass outputs 0, and x goes on through unchanged.
    void settleOn (int channel, float x) noexcept
    {
        s1[(size_t) channel] = 0.0f;
        s2[(size_t) channel] = x;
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

// Four channels of TptFilters side by side: lane l holds the coefficients of one filter and the
// state of one of its channels, and step is that filter's processSample in every lane at once
// (the same operations in the same order, so each lane gives the same samples).
struct TptLanes
{
    Float4 k, h, gh, g, twoG, twoGH, twoGGH, s1, s2;

    // Lane l takes filters[l] and its channel channels[l].
    static TptLanes of (const TptFilter* const (&filters)[4], const int (&channels)[4]) noexcept
    {
        float c[9][4];
        for (int l = 0; l < 4; ++l)
        {
            const auto& f = *filters[l];
            const auto ch = (size_t) channels[l];
            const float values[9] = { f.k, f.h, f.gh, f.g, f.twoG, f.twoGH, f.twoGGH, f.s1[ch], f.s2[ch] };
            for (int j = 0; j < 9; ++j)
                c[j][l] = values[j];
        }
        return { Float4::load (c[0]), Float4::load (c[1]), Float4::load (c[2]), Float4::load (c[3]),
                 Float4::load (c[4]), Float4::load (c[5]), Float4::load (c[6]), Float4::load (c[7]),
                 Float4::load (c[8]) };
    }

    // Hands lane l's state back to its filter channel.
    void storeLane (int lane, TptFilter& filter, int channel) const noexcept
    {
        float a[4], b[4];
        s1.store (a);
        s2.store (b);
        filter.s1[(size_t) channel] = a[lane];
        filter.s2[(size_t) channel] = b[lane];
    }

    forcedinline void step (Float4 x, Float4& lowpass, Float4& highpass) noexcept
    {
        const Float4 v = (x - s2) - k * s1;
        highpass = h * v;
        const Float4 bandpass = gh * v + s1;
        lowpass = g * bandpass + s2;
        s2 = (s2 + twoG * s1) + twoGGH * v;
        s1 = s1 + twoGH * v;
    }

    // step in the lanes where `run` is set; the other lanes keep their state (their outputs are
    // meaningless).
    forcedinline void step (Float4 x, Float4 run, Float4& lowpass, Float4& highpass) noexcept
    {
        const Float4 oldS1 = s1, oldS2 = s2;
        step (x, lowpass, highpass);
        s1 = Float4::select (run, s1, oldS1);
        s2 = Float4::select (run, s2, oldS2);
    }
};
