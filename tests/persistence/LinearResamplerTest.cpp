#include "persistence/LinearResampler.h"
#include "tests/support/AudioFiles.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    // Output frame j of the whole source, as the import's definition gives it.
    float reference (const juce::AudioBuffer<float>& source, int channel, const RateChange& change, int j)
    {
        const double position = (double) j * change.step();
        const auto i = (int) position;
        const auto fraction = (float) (position - (double) i);
        const int length = source.getNumSamples();
        const float x0 = i < length ? source.getSample (channel, i) : 0.0f;
        const float x1 = i + 1 < length ? source.getSample (channel, i + 1) : 0.0f;
        return x0 + (x1 - x0) * fraction;
    }
}

// The import reads a source of unknown true length in blocks, as far as framesToRead says, and
// resamples as it goes. Whatever the blocks and the claim, the loop must be the one the whole
// source gives.
TEST (LinearResampler, ReadingInBlocksAsFarAsNeededGivesWhatTheWholeSourceGives)
{
    constexpr int sourceLength = 10000;
    const auto source = test_audio::makeSignal (2, sourceLength, 0.003);
    const juce::int64 unknown = std::numeric_limits<juce::int64>::max();

    const RateChange changes[] = { { 44100.0, 44100.0 }, { 48000.0, 44100.0 }, { 22050.0, 44100.0 }, { 88200.0, 44100.0 },
                                   { 44100.0, 96000.0 }, { 163170.0, 44100.0 }, { 44100000.0, 44100.0 } };
    for (const auto& change : changes)
    {
        const int wholeLength = change.length (sourceLength);
        for (int maxFrames : { 1, 2, 777, wholeLength - 1, wholeLength, wholeLength + 1, wholeLength + 5 })
        {
            for (juce::int64 claimed : { (juce::int64) sourceLength, (juce::int64) sourceLength + 3, (juce::int64) 4 * sourceLength, unknown })
            {
                SCOPED_TRACE (juce::String (change.getFrom()) + " to " + juce::String (change.getTo()) + " Hz, max " + juce::String (maxFrames) + ", claimed " + juce::String (claimed));

                // A reader stops at the frames asked for or at the source's end, and then knows
                // its true length.
                const auto toRead = LinearResampler::framesToRead (claimed, change, maxFrames);
                const auto read = juce::jmin (toRead, (juce::int64) sourceLength);
                const auto knownLength = toRead >= sourceLength ? (juce::int64) sourceLength : claimed;

                LinearResampler resampler (2, change, maxFrames);
                juce::Random blocks (maxFrames);
                for (int done = 0; done < read;)
                {
                    const int count = juce::jmin ((int) read - done, 1 + blocks.nextInt (700));
                    const float* channels[2] = { source.getReadPointer (0, done), source.getReadPointer (1, done) };
                    resampler.push (channels, count);
                    done += count;
                }
                const auto out = resampler.finish (knownLength);

                ASSERT_EQ (out.getNumSamples(), juce::jmin (maxFrames, wholeLength));
                for (int ch = 0; ch < 2; ++ch)
                    for (int j = 0; j < out.getNumSamples(); ++j)
                        ASSERT_EQ (out.getSample (ch, j), reference (source, ch, change, j)) << "frame " << j;
            }
        }
    }
}

// A file cut short: its header's length holds, the frames not read are silence.
TEST (LinearResampler, FramesNotPushedReadAsSilence)
{
    const auto source = test_audio::makeSignal (1, 100);
    for (const RateChange change : { RateChange (44100.0, 44100.0), RateChange (22050.0, 44100.0), RateChange (66150.0, 44100.0) })
    {
        LinearResampler resampler (1, change, 1000);
        const float* channels[1] = { source.getReadPointer (0) };
        resampler.push (channels, 40);
        const auto out = resampler.finish (300);

        juce::AudioBuffer<float> held (1, 40);
        held.copyFrom (0, 0, source, 0, 0, 40);
        ASSERT_EQ (out.getNumSamples(), (int) (300 * change.getTo() / change.getFrom()));
        for (int j = 0; j < out.getNumSamples(); ++j)
            ASSERT_EQ (out.getSample (0, j), reference (held, 0, change, j)) << "from " << change.getFrom() << " frame " << j;
    }
}

TEST (LinearResampler, FramesToReadAtExtremeRatesStayWithinTheClaim)
{
    EXPECT_EQ (LinearResampler::framesToRead (std::numeric_limits<juce::int64>::max(), RateChange (1.0e300, 1.0), 1000),
               std::numeric_limits<juce::int64>::max());
    EXPECT_EQ (LinearResampler::framesToRead (50, RateChange (88200.0, 44100.0), 1000), 50);
}
