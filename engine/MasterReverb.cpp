/*
 * Reverbs one or two channels in place. Each channel runs eight damped comb filters in parallel,
 * whose summed output passes through four all-passes in series; the right channel's lines are each
 * 23 samples longer. process chooses the mono or stereo path by channel count. Each path cuts the
 * block into runs of up to 64 samples that end before any line wraps. For each run it fills
 * per-sample input, damping and feedback arrays from the smoothed values, steps a ChannelRun, then
 * mixes wet into dry. setParameters sets the smoothing targets; setSampleRate resizes the lines
 * and restarts the smoothers.
 */
#include "engine/MasterReverb.h"

#include "engine/Float4.h"

#include <algorithm>

namespace
{
    // JUCE's tunings at 44.1 kHz and the right channel's spread.
    constexpr short combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
    constexpr short allPassTunings[] = { 556, 441, 341, 225 };
    // Added to every right-channel length, so the two channels' echoes do not line up.
    constexpr int stereoSpread = 23;
    // Caps each run so the per-run arrays fit on the stack.
    constexpr int maxRun = 64;

    // JUCE_UNDENORMALISE on Intel: x += 0.1f; x -= 0.1f.
    inline float undenormalise (float x) noexcept { return (x + 0.1f) - 0.1f; }
    // The same offset applied to each of the four lanes.
    inline Float4 undenormalise (Float4 x) noexcept { return (x + Float4::fill (0.1f)) - Float4::fill (0.1f); }
}

void MasterReverb::Line::setSize (int newSize)
{
    // JUCE keeps the position when the size stays and clears the line either way.
    newSize = std::max (1, newSize);
    if (newSize != size())
    {
        buffer.assign ((size_t) newSize, 0.0f);
        index = 0;
    }
    clear();
}

MasterReverb::MasterReverb()
{
    // Parameters first, so the smoothers that setSampleRate restarts begin on these values; the
    // object then works before prepare.
    setParameters (Parameters());
    setSampleRate (44100.0);
}

void MasterReverb::setParameters (const Parameters& newParameters)
{
    const float wetScaleFactor = 3.0f;
    const float dryScaleFactor = 2.0f;

    const float wet = newParameters.wetLevel * wetScaleFactor;
    dryGain.setTargetValue (newParameters.dryLevel * dryScaleFactor);
    // Width sets the stereo split: with wetLevel 0.5 and width 1, wet1 is 1.5 and wet2 is 0; at
    // width 0 both are 0.75.
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParameters.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - newParameters.width));

    // Freeze shuts the input off; with feedback 1 and no damping from updateDamping, the lines
    // then keep circulating what they hold.
    gain = newParameters.freezeMode >= 0.5f ? 0.0f : 0.015f;
    parameters = newParameters;
    updateDamping();
}

void MasterReverb::updateDamping() noexcept
{
    const float roomScaleFactor = 0.28f;
    const float roomOffset = 0.7f;
    const float dampScaleFactor = 0.4f;

    if (parameters.freezeMode >= 0.5f)
    {
        damping.setTargetValue (0.0f);
        feedback.setTargetValue (1.0f);
    }
    else
    {
        damping.setTargetValue (parameters.damping * dampScaleFactor);
        // Room size 0 gives feedback 0.7, and room size 1 gives 0.98.
        feedback.setTargetValue (parameters.roomSize * roomScaleFactor + roomOffset);
    }
}

void MasterReverb::prepare (const juce::dsp::ProcessSpec& spec)
{
    setSampleRate (spec.sampleRate);
}

void MasterReverb::setSampleRate (double sampleRate)
{
    const int intSampleRate = (int) sampleRate;

    for (int c = 0; c < 2; ++c)
    {
        auto& channel = channels[(size_t) c];
        for (int i = 0; i < numCombs; ++i)
        {
            // Lengths scale with the rate and truncate: 1116 at 48 kHz gives 48000 x 1116 / 44100
            // = 1214, and the right channel's 1139 gives 1239.
            channel.combs[(size_t) i].setSize ((intSampleRate * (combTunings[i] + c * stereoSpread)) / 44100);
            // Cleared with its line, since setSize clears the line whether or not its length
            // changes.
            channel.combLast[(size_t) i] = 0.0f;
        }
        for (int i = 0; i < numAllPasses; ++i)
            channel.allPasses[(size_t) i].setSize ((intSampleRate * (allPassTunings[i] + c * stereoSpread)) / 44100);
    }

    // reset snaps each smoother to its target, so a change of rate starts without a ramp.
    const double smoothTime = 0.01;
    damping.reset (sampleRate, smoothTime);
    feedback.reset (sampleRate, smoothTime);
    dryGain.reset (sampleRate, smoothTime);
    wetGain1.reset (sampleRate, smoothTime);
    wetGain2.reset (sampleRate, smoothTime);
}

// Clears the audio held in the lines and the comb states, keeping line sizes, positions and gains.
void MasterReverb::reset() noexcept
{
    for (auto& channel : channels)
    {
        for (auto& comb : channel.combs)
            comb.clear();
        channel.combLast.fill (0.0f);
        for (auto& allPass : channel.allPasses)
            allPass.clear();
    }
}

void MasterReverb::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();
    if (context.isBypassed)
        return;

    // Other channel counts pass through unchanged.
    if (block.getNumChannels() == 1)
        processMono (block.getChannelPointer (0), (int) block.getNumSamples());
    else if (block.getNumChannels() == 2)
        processStereo (block.getChannelPointer (0), block.getChannelPointer (1), (int) block.getNumSamples());
}

int MasterReverb::samplesBeforeAWrap (const Channel& channel) const noexcept
{
    // Returns how far the run can go before some line's index reaches its end, capped at 64; with
    // size 1214 and index 1200 it is 14. It is at least 1, since each index stays below its size.
    int shortest = maxRun;
    for (const auto& comb : channel.combs)
        shortest = std::min (shortest, comb.size() - comb.index);
    for (const auto& allPass : channel.allPasses)
        shortest = std::min (shortest, allPass.size() - allPass.index);
    return shortest;
}

// One channel's lines over a stretch in which none of them wraps: the comb filters four at a
// time, then the all-passes in series.
struct MasterReverb::ChannelRun
{
    explicit ChannelRun (Channel& c) noexcept : channel (c)
    {
        // Pointers to each line's current position; step addresses them at offset k, which stays
        // in range because a run never passes a wrap.
        for (int j = 0; j < numCombs; ++j)
            comb[j] = channel.combs[(size_t) j].buffer.data() + channel.combs[(size_t) j].index;
        for (int j = 0; j < numAllPasses; ++j)
            allPass[j] = channel.allPasses[(size_t) j].buffer.data() + channel.allPasses[(size_t) j].index;
        // The eight comb states as two groups of four lanes.
        lastA = Float4::load (channel.combLast.data());
        lastB = Float4::load (channel.combLast.data() + 4);
    }

    forcedinline float step (int k, Float4 x, Float4 d, Float4 keep, Float4 f) noexcept
    {
        // The comb filters, four at a time: last = out (1 - damp) + last damp, the line takes
        // input + last x feedback.
        const Float4 outA = Float4::of (comb[0][k], comb[1][k], comb[2][k], comb[3][k]);
        const Float4 outB = Float4::of (comb[4][k], comb[5][k], comb[6][k], comb[7][k]);

        lastA = undenormalise (outA * keep + lastA * d);
        lastB = undenormalise (outB * keep + lastB * d);
        float written[8], out[8];
        // Each comb line takes input + state x feedback, in place of the output just read from it.
        undenormalise (x + lastA * f).store (written);
        undenormalise (x + lastB * f).store (written + 4);
        outA.store (out);
        outB.store (out + 4);

        float sum = 0.0f;
        for (int j = 0; j < numCombs; ++j)
        {
            comb[j][k] = written[j];
            sum += out[j];
        }

        // The all-passes in series.
        for (int j = 0; j < numAllPasses; ++j)
        {
            const float buffered = allPass[j][k];
            // Each all-pass stores input + 0.5 x stored and passes on stored - input.
            allPass[j][k] = undenormalise (sum + buffered * 0.5f);
            sum = buffered - sum;
        }

        return sum;
    }

    // Hands the state back and moves the positions on by count.
    void finish (int count) noexcept
    {
        lastA.store (channel.combLast.data());
        lastB.store (channel.combLast.data() + 4);

        for (auto& line : channel.combs)
            line.index = line.index + count >= line.size() ? 0 : line.index + count;
        for (auto& line : channel.allPasses)
            line.index = line.index + count >= line.size() ? 0 : line.index + count;
    }

    Channel& channel;
    float* comb[numCombs];
    float* allPass[numAllPasses];
    Float4 lastA, lastB;
};

void MasterReverb::runChannel (Channel& channel, const float* input, const float* damp, const float* feedbackLevel,
                               float* output, int count) noexcept
{
    ChannelRun run (channel);
    for (int k = 0; k < count; ++k)
        output[k] = run.step (k, Float4::fill (input[k]), Float4::fill (damp[k]), Float4::fill (1.0f - damp[k]),
                              Float4::fill (feedbackLevel[k]));
    run.finish (count);
}

void MasterReverb::runStereo (const float* input, const float* damp, const float* feedbackLevel,
                              float* outLeft, float* outRight, int count) noexcept
{
    // Both channels in one loop, so their recursions overlap.
    ChannelRun left (channels[0]), right (channels[1]);
    // Both channels take the same summed input; only their line lengths differ.
    for (int k = 0; k < count; ++k)
    {
        const Float4 x = Float4::fill (input[k]), d = Float4::fill (damp[k]);
        const Float4 keep = Float4::fill (1.0f - damp[k]), f = Float4::fill (feedbackLevel[k]);
        outLeft[k] = left.step (k, x, d, keep, f);
        outRight[k] = right.step (k, x, d, keep, f);
    }
    left.finish (count);
    right.finish (count);
}

void MasterReverb::processStereo (float* left, float* right, int numSamples) noexcept
{
    float input[maxRun], damp[maxRun], feedbackLevel[maxRun], outLeft[maxRun], outRight[maxRun];

    for (int done = 0; done < numSamples;)
    {
        // The run stops at the earlier wrap of either channel, or at the end of the block.
        const int count = std::min ({ numSamples - done, samplesBeforeAWrap (channels[0]),
                                      samplesBeforeAWrap (channels[1]) });
        float* l = left + done;
        float* r = right + done;

        for (int k = 0; k < count; ++k)
        {
            // The stereo input is the sum of both sides times gain, which is 0.015, or 0 when
            // frozen.
            input[k] = (l[k] + r[k]) * gain;
            damp[k] = damping.getNextValue();
            feedbackLevel[k] = feedback.getNextValue();
        }

        runStereo (input, damp, feedbackLevel, outLeft, outRight, count);

        for (int k = 0; k < count; ++k)
        {
            const float dry = dryGain.getNextValue();
            const float wet1 = wetGain1.getNextValue();
            const float wet2 = wetGain2.getNextValue();
            // Width crossfeeds: wet2 carries the other channel's reverb.
            l[k] = outLeft[k] * wet1 + outRight[k] * wet2 + l[k] * dry;
            r[k] = outRight[k] * wet1 + outLeft[k] * wet2 + r[k] * dry;
        }

        done += count;
    }
}

void MasterReverb::processMono (float* samples, int numSamples) noexcept
{
    float input[maxRun], damp[maxRun], feedbackLevel[maxRun], out[maxRun];

    for (int done = 0; done < numSamples;)
    {
        // Mono uses only the left channel's lines.
        const int count = std::min (numSamples - done, samplesBeforeAWrap (channels[0]));
        float* s = samples + done;

        for (int k = 0; k < count; ++k)
        {
            input[k] = s[k] * gain;
            damp[k] = damping.getNextValue();
            feedbackLevel[k] = feedback.getNextValue();
        }

        runChannel (channels[0], input, damp, feedbackLevel, out, count);

        for (int k = 0; k < count; ++k)
        {
            const float dry = dryGain.getNextValue();
            const float wet1 = wetGain1.getNextValue();
            // Only the first wet gain is applied; mono has no other side to crossfeed.
            s[k] = out[k] * wet1 + s[k] * dry;
        }

        done += count;
    }
}
