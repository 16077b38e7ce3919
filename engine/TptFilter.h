#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

// A two-channel topology-preserving state-variable filter with the equations, coefficient
// update and interface of juce::dsp::StateVariableTPTFilter<float>, giving the same samples, but
// with the per-sample step inline: the master and delay stages call it once per sample and
// channel, where JUCE's out-of-line call costs more than the filter itself.
class TptFilter
{
public:
    using Type = juce::dsp::StateVariableTPTFilterType;
    static constexpr int maxChannels = 2;

    TptFilter() noexcept { update(); }

    void prepare (const juce::dsp::ProcessSpec& spec) noexcept
    {
        jassert (spec.sampleRate > 0 && spec.numChannels <= (juce::uint32) maxChannels);
        sampleRate = spec.sampleRate;
        reset();
        update();
    }

    void reset() noexcept
    {
        s1 = {};
        s2 = {};
    }

    void setType (Type newType) noexcept { filterType = newType; }

    void setCutoffFrequency (float hz) noexcept
    {
        jassert (juce::isPositiveAndBelow (hz, (float) (sampleRate * 0.5)));
        cutoffFrequency = hz;
        update();
    }

    void setResonance (float newResonance) noexcept
    {
        jassert (newResonance > 0.0f);
        resonance = newResonance;
        update();
    }

    Type getType() const noexcept { return filterType; }
    float getCutoffFrequency() const noexcept { return cutoffFrequency; }
    float getResonance() const noexcept { return resonance; }

    // channel 0 or 1.
    float processSample (int channel, float x) noexcept
    {
        auto& ls1 = s1[(size_t) channel];
        auto& ls2 = s2[(size_t) channel];

        const float yHP = h * (x - ls1 * (g + R2) - ls2);
        const float yBP = yHP * g + ls1;
        ls1 = yHP * g + yBP;
        const float yLP = yBP * g + ls2;
        ls2 = yBP * g + yLP;

        switch (filterType)
        {
            case Type::bandpass: return yBP;
            case Type::highpass: return yHP;
            case Type::lowpass:
            default:             return yLP;
        }
    }

private:
    void update() noexcept
    {
        g = (float) std::tan (juce::MathConstants<double>::pi * cutoffFrequency / sampleRate);
        R2 = (float) (1.0 / resonance);
        h = (float) (1.0 / (1.0 + R2 * g + g * g));
    }

    float g = 0.0f, h = 0.0f, R2 = 0.0f;
    std::array<float, maxChannels> s1 {}, s2 {};
    double sampleRate = 44100.0;
    Type filterType = Type::lowpass;
    float cutoffFrequency = 1000.0f;
    float resonance = (float) (1.0 / std::sqrt (2.0));
};
