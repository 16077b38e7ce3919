/*
 * Limits up to two channels in place. prepare stores the rate, lets each stage work out its time
 * constants, configures both stages through update, then calls reset; process needs that first.
 * setThreshold and setRelease may be called at any time; each reruns update, which retunes the
 * second stage and retargets the make-up gain, ramping it over 1 ms. Each stage keeps one envelope
 * per channel across blocks, and process carries each through its own channel's samples.
 */
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

// The output limiter: juce::dsp::Limiter<float> (JUCE 7) step for step (a 4:1 compressor at
// -10 dB with 2 ms attack and 200 ms release, then a 1000:1 compressor at the threshold, both
// with peak ballistics, then the make-up gain ramped over 1 ms and a clip to +-1), giving the
// same samples. Its per-sample steps are inline and the two compressors run in one pass per
// channel (each sample's second stage needs only that sample's first stage), where JUCE calls
// two out-of-line functions per compressor and sample. Two channels at most.
class MasterLimiter
{
public:
    static constexpr int maxChannels = 2;

    void prepare (const juce::dsp::ProcessSpec& spec) noexcept
    {
        // A debug check only; in release, extra channels still reach process, which compresses
        // just the first two.
        jassert (spec.sampleRate > 0 && spec.numChannels > 0 && spec.numChannels <= (juce::uint32) maxChannels);
        sampleRate = spec.sampleRate;
        first.prepare (sampleRate);
        second.prepare (sampleRate);
        update();
        // After update, so resetting the smoothed volume snaps it straight to the new make-up gain
        // instead of ramping up from its default.
        reset();
    }

    void reset() noexcept
    {
        first.reset();
        second.reset();
        outputVolume.reset (sampleRate, 0.001);
    }

    void setThreshold (float newThresholdDb) noexcept
    {
        thresholdDb = newThresholdDb;
        update();
    }

    void setRelease (float newReleaseMs) noexcept
    {
        releaseMs = newReleaseMs;
        update();
    }

    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
    {
        auto& block = context.getOutputBlock();
        const auto numChannels = juce::jmin (block.getNumChannels(), (size_t) maxChannels);
        const auto numSamples = block.getNumSamples();

        // A bypassed block leaves both the samples and the envelopes and gain ramp as they were.
        if (context.isBypassed)
            return;

        for (size_t channel = 0; channel < numChannels; ++channel)
        {
            auto* samples = block.getChannelPointer (channel);
            // Copied into locals for the inner loop and stored back after it, so each channel
            // keeps its own envelope into the next block.
            float envelope1 = first.envelope[channel], envelope2 = second.envelope[channel];
            for (size_t i = 0; i < numSamples; ++i)
                samples[i] = second.processSample (envelope2, first.processSample (envelope1, samples[i]));
            first.envelope[channel] = envelope1;
            second.envelope[channel] = envelope2;
        }

        // The smoothed gain advances once per sample, giving every channel the same value at that
        // sample.
        block.multiplyBy (outputVolume);

        for (size_t channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::clip (block.getChannelPointer (channel), block.getChannelPointer (channel),
                                               -1.0f, 1.0f, (int) numSamples);
    }

private:
    // juce::dsp::Compressor<float> with its BallisticsFilter in peak mode.
    struct Stage
    {
        void prepare (double rate) noexcept
        {
            // Coefficients are exp(expFactor / timeMs); for 2 ms at 48 kHz, -6283.2 / 48000 / 2 =
            // -0.0654, giving about 0.937.
            expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / rate;
            update();
        }

        void reset() noexcept { envelope = {}; }

        void set (float newThresholdDb, float newRatio, float newAttackMs, float newReleaseMs) noexcept
        {
            thresholdDb = newThresholdDb;
            ratio = newRatio;
            attackMs = newAttackMs;
            releaseMs = newReleaseMs;
            update();
        }

        void update() noexcept
        {
            threshold = juce::Decibels::decibelsToGain (thresholdDb, -200.0f);
            thresholdInverse = 1.0f / threshold;
            ratioInverse = 1.0f / ratio;
            attackCoefficient = limitedCoefficient (attackMs);
            releaseCoefficient = limitedCoefficient (releaseMs);
        }

        float limitedCoefficient (float timeMs) const noexcept
        {
            // Only times below 0.001 ms give 0 here; the second stage's 0.001 ms attack at 48 kHz
            // gives exp(-130.9), which underflows to 0 in float.
            return timeMs < 1.0e-3f ? 0.0f : (float) std::exp (expFactor / timeMs);
        }

        float processSample (float& state, float x) const noexcept
        {
            const float level = std::abs (x);
            const float cte = level > state ? attackCoefficient : releaseCoefficient;
            // The envelope moves from its old value toward the level by (1 - cte) of the gap.
            const float env = level + cte * (state - level);
            state = env;
            // Above the threshold, the gain is (env / threshold)^(1 / ratio - 1); with ratio 4 and
            // env at twice the threshold, 2^-0.75 is about 0.595.
            const float gain = env < threshold ? 1.0f : std::pow (env * thresholdInverse, ratioInverse - 1.0f);
            return gain * x;
        }

        std::array<float, maxChannels> envelope {};
        float threshold = 1.0f, thresholdInverse = 1.0f, ratioInverse = 1.0f;
        float attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
        float thresholdDb = 0.0f, ratio = 1.0f, attackMs = 1.0f, releaseMs = 100.0f;
        double expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / 44100.0;
    };

    void update() noexcept
    {
        first.set (-10.0f, 4.0f, 2.0f, 200.0f);
        // Ratio 1000 with a near-instant attack holds peaks at the set threshold.
        second.set (thresholdDb, 1000.0f, 0.001f, releaseMs);

        const auto ratioInverse = (float) (1.0 / 4.0);
        // Make-up for the first stage: 10^(10 x 0.75 / 40), about 1.540 (3.75 dB).
        auto gain = (float) std::pow (10.0, 10.0 * (1.0 - ratioInverse) / 40.0);
        // Then lifts the threshold back to full scale; at -10 dB, 1.540 x 3.162 gives about 4.87.
        gain *= juce::Decibels::decibelsToGain (-thresholdDb, -100.0f);
        outputVolume.setTargetValue (gain);
    }

    Stage first, second;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputVolume;
    double sampleRate = 44100.0;
    float thresholdDb = -10.0f, releaseMs = 100.0f;
};
