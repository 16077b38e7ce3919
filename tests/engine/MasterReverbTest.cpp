#include "engine/MasterReverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

// The master reverb against juce::dsp::Reverb, which it stands in for: the same samples, bit for
// bit, for each room type and a change of room mid-stream (the smoothed damping and feedback),
// freeze mode, mono and stereo, blocks of every length, and at several rates.
TEST (MasterReverb, GivesJucesReverbSamplesExactly)
{
    struct Case { double rate; int channels; };
    const Case cases[] = { { 44100.0, 2 }, { 48000.0, 2 }, { 96000.0, 2 }, { 48000.0, 1 }, { 22050.0, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        const juce::dsp::ProcessSpec spec { c.rate, 512, (juce::uint32) c.channels };

        MasterReverb ours;
        juce::dsp::Reverb juces;
        juce::Reverb::Parameters room;
        room.roomSize = 0.85f;
        room.damping = 0.0f;
        room.wetLevel = 1.0f;
        room.dryLevel = 0.0f;
        ours.setParameters (room);
        ours.prepare (spec);
        ours.reset();
        juces.setParameters (room);
        juces.prepare (spec);
        juces.reset();

        juce::Random random (11);
        juce::AudioBuffer<float> a (c.channels, 700), b (c.channels, 700);
        int compared = 0;
        float loudest = 0.0f;

        for (int block = 0; block < 400; ++block)
        {
            // Blocks of 1 to 700 samples; the room changes now and then, freeze for a while.
            const int n = 1 + random.nextInt (700);
            if (block % 50 == 25)
            {
                room.roomSize = random.nextFloat();
                room.damping = random.nextFloat();
                room.wetLevel = 0.5f + 0.5f * random.nextFloat();
                room.dryLevel = 0.3f * random.nextFloat();
                room.width = random.nextFloat();
                room.freezeMode = block % 200 == 125 ? 1.0f : 0.0f;
                ours.setParameters (room);
                juces.setParameters (room);
            }

            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < n; ++i)
                    a.setSample (ch, i, block % 100 < 60 ? 0.5f * (random.nextFloat() - 0.5f) : 0.0f);
            b.makeCopyOf (a, true);

            auto blockA = juce::dsp::AudioBlock<float> (a).getSubBlock (0, (size_t) n);
            auto blockB = juce::dsp::AudioBlock<float> (b).getSubBlock (0, (size_t) n);
            ours.process (juce::dsp::ProcessContextReplacing<float> (blockA));
            juces.process (juce::dsp::ProcessContextReplacing<float> (blockB));

            for (int ch = 0; ch < c.channels; ++ch)
                ASSERT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) n), 0)
                    << "block " << block << " channel " << ch;
            compared += n;
            loudest = std::max (loudest, a.getMagnitude (0, n));
        }

        EXPECT_GT (compared, 100000);
        EXPECT_GT (loudest, 0.05f);
    }
}
