#include "persistence/LinearResampler.h"

#include <cmath>

LinearResampler::LinearResampler (int channels, const RateChange& rateChange, int maximumFrames)
    : numChannels (juce::jlimit (1, 2, channels)), change (rateChange), step (rateChange.step()),
      maxFrames (juce::jmax (0, maximumFrames)),
      output (numChannels, 0)
{
}

void LinearResampler::reserve (int frames)
{
    if (frames > output.getNumSamples())
        output.setSize (numChannels, juce::jmin (maxFrames, juce::jmax (frames, 2 * output.getNumSamples(), 1 << 16)),
                        true, false, false);
}

void LinearResampler::push (const float* const* source, int count)
{
    if (count <= 0)
        return;

    const juce::int64 blockStart = pushed;
    const juce::int64 blockEnd = pushed + count;

    if (! change.changesRate())
    {
        const auto frames = (int) juce::jmin ((juce::int64) count, (juce::int64) maxFrames - produced);
        if (frames > 0)
        {
            reserve (produced + frames);
            for (int ch = 0; ch < numChannels; ++ch)
                output.copyFrom (ch, produced, source[ch], frames);
            produced += frames;
        }
    }
    else
    {
        // Every output frame whose two source frames are known by now: the block, and the frame
        // before it kept from the last push.
        while (produced < maxFrames)
        {
            const double position = (double) produced * step;
            const auto i = (juce::int64) position;
            if (i + 1 >= blockEnd)
                break;

            const auto fraction = (float) (position - (double) i);
            reserve (produced + 1);
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float x0 = i < blockStart ? last[ch] : source[ch][i - blockStart];
                const float x1 = source[ch][i + 1 - blockStart];
                output.setSample (ch, produced, x0 + (x1 - x0) * fraction);
            }
            ++produced;
        }
    }

    for (int ch = 0; ch < numChannels; ++ch)
        last[ch] = source[ch][count - 1];
    pushed = blockEnd;
}

juce::AudioBuffer<float> LinearResampler::finish (juce::int64 sourceLength)
{
    const int length = change.length (sourceLength, maxFrames);
    reserve (length);

    if (! change.changesRate())
    {
        // Frames the source holds but were not pushed are silence.
        if (length > produced)
            output.clear (produced, length - produced);
    }
    else
    {
        // What is left reads the last frame pushed and silence after it, then silence alone.
        int j = produced;
        for (; j < length; ++j)
        {
            const double position = (double) j * step;
            const auto i = (juce::int64) position;
            if (i >= pushed)
                break;

            const auto fraction = (float) (position - (double) i);
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float x0 = i == pushed - 1 && i < sourceLength ? last[ch] : 0.0f;
                const float x1 = 0.0f;
                output.setSample (ch, j, x0 + (x1 - x0) * fraction);
            }
        }
        if (j < length)
            output.clear (j, length - j);
    }

    produced = length;
    output.setSize (numChannels, length, true, false, true);
    return std::move (output);
}

juce::int64 LinearResampler::framesToRead (juce::int64 claimedLength, const RateChange& change, int maxFrames) noexcept
{
    if (claimedLength <= 0 || maxFrames <= 0)
        return 0;

    if (! change.changesRate())
        return juce::jmin (claimedLength, (juce::int64) maxFrames);

    // Output frame maxFrames - 1 reads source frames up to floor ((maxFrames - 1) * step) + 1,
    // and a source that goes on past floor (maxFrames * step) + 2 frames gives at least
    // maxFrames output frames whatever its length.
    const double wanted = std::floor ((double) maxFrames * change.step()) + 2.0;
    if (! (wanted < (double) claimedLength))
        return claimedLength;
    return (juce::int64) wanted;
}
