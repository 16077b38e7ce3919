#include "engine/MasterLimiter.h"

#include <gtest/gtest.h>

// The inline limiter gives exactly JUCE's Limiter samples: through the make-up ramp after the
// threshold change, hard limiting of a loud burst, the release after it, at two rates and block
// sizes, mono and stereo.
TEST (MasterLimiter, GivesTheSameSamplesAsJuceLimiter)
{
    struct Case { double rate; int block; int channels; };
    for (const auto& c : { Case { 48000.0, 512, 2 }, Case { 44100.0, 32, 2 }, Case { 96000.0, 300, 1 } })
    {
        SCOPED_TRACE (c.rate);
        const juce::dsp::ProcessSpec spec { c.rate, (juce::uint32) c.block, (juce::uint32) c.channels };
        juce::dsp::Limiter<float> reference;
        MasterLimiter limiter;
        reference.prepare (spec);
        reference.setThreshold (0.0f);
        reference.setRelease (200.0f);
        limiter.prepare (spec);
        limiter.setThreshold (0.0f);
        limiter.setRelease (200.0f);

        juce::AudioBuffer<float> a (c.channels, c.block), b (c.channels, c.block);
        juce::Random random (7);
        int limited = 0;
        for (int k = 0; k < 60; ++k)
        {
            // Quiet, then a burst up to 4x full scale, then quiet again.
            const float level = k < 10 ? 0.1f : (k < 30 ? 4.0f * (float) (k - 9) / 20.0f : 0.05f);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < c.block; ++i)
                    a.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
            b.makeCopyOf (a);

            juce::dsp::AudioBlock<float> blockA (a), blockB (b);
            reference.process (juce::dsp::ProcessContextReplacing<float> (blockA));
            limiter.process (juce::dsp::ProcessContextReplacing<float> (blockB));

            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < c.block; ++i)
                {
                    ASSERT_EQ (b.getSample (ch, i), a.getSample (ch, i)) << "block " << k << " sample " << i;
                    limited += std::abs (a.getSample (ch, i)) >= 0.999f ? 1 : 0;
                }
        }
        EXPECT_GT (limited, 0); // the burst reached the ceiling
    }
}
