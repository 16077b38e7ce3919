#include "engine/TptFilter.h"

#include <gtest/gtest.h>

#include <cmath>

// The engine's state-variable filter against JUCE's: the same coefficients and difference
// equations, its step rearranged for speed. Both are held to the same equations evaluated in
// double precision with the same coefficients: the rearranged step may round differently from
// JUCE's, but must not stray further from the exact values than JUCE's step does.
namespace
{
    struct Case
    {
        juce::dsp::StateVariableTPTFilterType type;
        float cutoff, resonance;
        bool sweep;   // retune every 16 samples across two octaves, as the track filter does
    };

    // JUCE's step in double precision on the float coefficients the filter holds.
    struct ExactStep
    {
        double s1[2] {}, s2[2] {};

        double process (const TptFilter& f, int c, double x)
        {
            const double g = f.g, h = f.h, R2 = f.R2;
            const double yHP = h * (x - s1[c] * (g + R2) - s2[c]);
            const double yBP = yHP * g + s1[c];
            s1[c] = yHP * g + yBP;
            const double yLP = yBP * g + s2[c];
            s2[c] = yBP * g + yLP;
            return f.getType() == juce::dsp::StateVariableTPTFilterType::lowpass    ? yLP
                   : f.getType() == juce::dsp::StateVariableTPTFilterType::highpass ? yHP
                                                                                     : yBP;
        }
    };
}

TEST (TptFilter, MatchesJucesFilterWithinItsOwnRounding)
{
    using Type = juce::dsp::StateVariableTPTFilterType;
    const Case cases[] = {
        { Type::lowpass, 20.0f, 0.707f, false },   { Type::lowpass, 20.0f, 10.0f, false },
        { Type::lowpass, 1000.0f, 0.707f, true },  { Type::lowpass, 12000.0f, 2.0f, false },
        { Type::lowpass, 20000.0f, 10.0f, false }, { Type::highpass, 20.0f, 10.0f, false },
        { Type::highpass, 600.0f, 0.707f, true },  { Type::highpass, 20000.0f, 0.707f, false },
        { Type::bandpass, 2500.0f, 0.1f, false },  { Type::bandpass, 150.0f, 5.0f, true },
    };
    constexpr double rate = 48000.0;
    constexpr int length = 96000;

    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << (int) k.type << " cutoff " << k.cutoff << " resonance " << k.resonance);

        TptFilter ours;
        juce::dsp::StateVariableTPTFilter<float> juces;
        ours.prepare ({ rate, 512, 2 });
        juces.prepare ({ rate, 512, 2 });
        ours.setType (k.type);
        juces.setType (k.type);
        ours.setResonance (k.resonance);
        juces.setResonance (k.resonance);
        ours.setCutoffFrequency (k.cutoff);
        juces.setCutoffFrequency (k.cutoff);

        ExactStep exact;
        juce::Random random (7);
        double largestApart = 0.0, oursOff = 0.0, jucesOff = 0.0, peak = 0.0;

        for (int i = 0; i < length; ++i)
        {
            if (k.sweep && i % 16 == 0)
            {
                const float cutoff = k.cutoff * std::pow (2.0f, 2.0f * std::sin ((float) i * 0.0005f));
                ours.setCutoffFrequency (cutoff);
                juces.setCutoffFrequency (cutoff);
            }

            for (int c = 0; c < 2; ++c)
            {
                const float x = random.nextFloat() - 0.5f + (c == 0 ? 0.3f : -0.2f);
                const float a = ours.processSample (c, x);
                const float b = juces.processSample (c, x);
                const double e = exact.process (ours, c, (double) x);
                largestApart = std::max (largestApart, (double) std::abs (a - b));
                oursOff = std::max (oursOff, std::abs ((double) a - e));
                jucesOff = std::max (jucesOff, std::abs ((double) b - e));
                peak = std::max (peak, std::abs (e));
            }
        }

        EXPECT_GT (peak, 0.01);
        EXPECT_LE (largestApart, 1.0e-5 * std::max (1.0, peak));
        EXPECT_LE (oursOff, 1.5 * jucesOff + 1.0e-7);
    }
}
