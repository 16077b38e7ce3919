// Ten minutes of audio through the block road with everything moving at random: every parameter
// automated, MIDI notes, block sizes up to the prepared size, tempo and transport changes, the
// message thread's requests, bad input. No sample may come out non-finite and no block may
// allocate.
//
// QUINDAREL_SOAK_SECONDS sets the length of audio; the sanitizer build, which runs many times
// slower, defaults to one minute.
#include "tests/support/AllocationCounter.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
#if defined(__SANITIZE_ADDRESS__)
    // GCC defines __SANITIZE_ADDRESS__ under AddressSanitizer, while Clang reports it only through
    // __has_feature, so both branches lead to the same 60 seconds.
    constexpr double defaultSoakSeconds = 60.0;
#elif defined(__has_feature)
  #if __has_feature(address_sanitizer)
    constexpr double defaultSoakSeconds = 60.0;
  #else
    constexpr double defaultSoakSeconds = 600.0;
  #endif
#else
    constexpr double defaultSoakSeconds = 600.0;
#endif

    // The environment value is read with atof, so text that is not a number gives 0 and, like zero
    // or a negative value, falls back to the default: "30" gives 30 s of audio, "abc" gives 600 s
    // (60 s under the sanitizer).
    double soakSeconds()
    {
        if (const char* text = std::getenv ("QUINDAREL_SOAK_SECONDS"))
            if (const double seconds = std::atof (text); seconds > 0.0)
                return seconds;
        return defaultSoakSeconds;
    }
}

TEST (BlockRoadSoak, TenMinutesOfRandomAutomationMidiAndBlockSizes)
{
    constexpr double rate = 48000.0;
    constexpr int preparedBlock = 1024;
    // The harness is built at the same rate and block size that prepareToPlay receives below, and
    // 1024 is the largest block the loop ever sends.
    ProcessorHarness harness (rate, preparedBlock);
    auto& p = *harness.processor;

    // Every track output on, as a host may ask.
    auto layout = p.getBusesLayout();
    // Buses 1 to 8 on the output side are switched to stereo, and prepareToPlay runs only after
    // the layout is accepted, so the processor prepares for that channel count.
    for (int t = 1; t <= 8; ++t)
        layout.getChannelSet (false, t) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (p.setBusesLayout (layout));
    p.prepareToPlay (rate, preparedBlock);

    const auto& parameters = p.getParameters();
    // Only parameters that carry an ID are collected, because setModulationDepth is addressed by
    // ID.
    juce::StringArray modulatedIds;
    for (auto* parameter : parameters)
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            modulatedIds.add (withId->getParameterID());

    // A fixed seed makes every run draw the same sequence, so a failing block comes back on the
    // next run.
    juce::Random random (20260101);
    // At the default this is 600 × 48000 = 28,800,000 samples. The loop stops at the first block
    // that reaches or passes the total.
    const auto totalSamples = (juce::int64) (soakSeconds() * rate);
    // The block is made once at the prepared size. setSize below shrinks it with avoidReallocating
    // set, so no block in the loop needs new memory.
    auto block = harness.makeBlock (preparedBlock);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    std::size_t allocatingBlocks = 0, nonFiniteBlocks = 0;
    juce::int64 blocks = 0;
    double ppq = 0.0;

    for (juce::int64 done = 0; done < totalSamples; ++blocks)
    {
        // nextInt (1024) gives 0 to 1023, so n runs from 1 to 1024 and never exceeds the prepared
        // block.
        const int n = 1 + random.nextInt (preparedBlock);
        block.setSize (block.getNumChannels(), n, false, false, true);

        // Input: noise of a random level, now and then silence, a loud burst or bad numbers.
        const int kind = random.nextInt (40);
        // kind 0 (1 in 40) gives a burst at level 8, kinds 1 to 3 give silence, and the rest give
        // noise up to 0.5. Kind 5 is also noise and then gets bad numbers.
        const float level = kind == 0 ? 8.0f : (kind < 4 ? 0.0f : random.nextFloat() * 0.5f);
        block.clear();
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < n; ++i)
                block.setSample (ch, i, level * (2.0f * random.nextFloat() - 1.0f));
        // Every fifth sample goes on a random channel, NaN at even i and −infinity at odd i: i = 0
        // gets NaN, 5 gets −inf, 10 gets NaN.
        if (kind == 5)
            for (int i = 0; i < n; i += 5)
                block.setSample (random.nextInt (block.getNumChannels()), i,
                                 i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                            : -std::numeric_limits<float>::infinity());

        // Automation: a few parameters every block, every parameter now and then.
        const int automated = blocks % 2000 == 0 ? parameters.size() : random.nextInt (8);
        // Every 2000th block (block 0 among them) walks all parameters in order. Otherwise 0 to 7
        // random picks are made, and the same parameter may be picked twice.
        for (int a = 0; a < automated; ++a)
        {
            auto* parameter = automated == parameters.size() ? parameters[a] : parameters[random.nextInt (parameters.size())];
            // These calls come from the test thread between blocks, as a host's automation would.
            parameter->setValueNotifyingHost (random.nextFloat());
        }

        // Modulation depths, and the message thread's requests.
        if (random.nextInt (20) == 0)
            p.setModulationDepth (modulatedIds[random.nextInt (modulatedIds.size())], random.nextInt (8),
                                  random.nextFloat() * 2.0f - 1.0f);
        // About one block in 400 grabs. selectedTrack goes up to 9, past the eight tracks, which
        // checks how a selection out of range is handled.
        if (random.nextInt (400) == 0)
        {
            static const float bars[] = { 0.25f, 0.5f, 1.0f, 2.0f, 4.0f };
            p.selectedTrack = random.nextInt (10);
            p.requestRetroGrab (bars[random.nextInt (5)]);
        }
        if (random.nextInt (300) == 0)
            p.requestClearTrack (random.nextInt (8));
        if (random.nextInt (300) == 0)
            p.requestUndoRedo();
        // Counts 4 to 8 are written directly, as the message thread would.
        if (random.nextInt (500) == 0)
            p.numActiveTracks = 4 + random.nextInt (5);
        if (random.nextInt (500) == 0)
            p.setReverbType (random.nextInt (4));
        if (random.nextInt (3000) == 0)
        {
            // The loop buffer (1 to 96000 samples) is built and handed over outside the counted
            // processBlock, so its allocation is not counted.
            juce::AudioBuffer<float> loop (2, 1 + random.nextInt (96000));
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < loop.getNumSamples(); ++i)
                    loop.setSample (ch, i, random.nextFloat() - 0.5f);
            p.setTrackLoopBuffer (random.nextInt (8), loop);
        }
        // This runs between blocks, about one in 100, outside the allocation counter.
        if (random.nextInt (100) == 0)
            p.releaseRetiredBuffers();

        // The host: tempo (sometimes none, sometimes none at all), transport, position.
        if (random.nextInt (200) == 0)
        {
            // No position one time in ten. No tempo one time in five, otherwise 5 to 255 BPM.
            harness.playHead.hasPosition = random.nextInt (10) != 0;
            harness.playHead.info.setBpm (random.nextInt (5) == 0 ? juce::Optional<double>()
                                                                  : juce::Optional<double> (5.0 + random.nextFloat() * 250.0));
            harness.playHead.info.setIsPlaying (random.nextBool());
        }
        // The song position moves 2 quarter notes per second (120 BPM) whatever tempo is set, and
        // only while playing: a 512-sample block adds 512 / 48000 × 2 ≈ 0.0213.
        if (harness.playHead.info.getIsPlaying())
            ppq += n / rate * 2.0;
        harness.playHead.info.setPpqPosition (ppq);

        // MIDI.
        midi.clear();
        // 0 to 3 events per block, each at a position inside the block. Notes run from 36 to 71.
        for (int e = random.nextInt (4); --e >= 0;)
        {
            const int position = random.nextInt (n);
            const int note = 36 + random.nextInt (36);
            switch (random.nextInt (6))
            {
                // Velocity may be 0 here, which gives a note-on that acts as a note-off.
                case 0: case 1: midi.addEvent (juce::MidiMessage::noteOn (1 + random.nextInt (16), note, (juce::uint8) random.nextInt (128)), position); break;
                case 2: case 3: midi.addEvent (juce::MidiMessage::noteOff (1 + random.nextInt (16), note), position); break;
                case 4: midi.addEvent (juce::MidiMessage::controllerEvent (1, random.nextInt (120), random.nextInt (128)), position); break;
                // All-notes-off comes in only 1 time in 60 events (1/6 × 1/10).
                default: if (random.nextInt (10) == 0) midi.addEvent (juce::MidiMessage::allNotesOff (1), position); break;
            }
        }

        {
            // The counter lives only around processBlock, so the test's own buffers, MIDI and loop
            // uploads are not counted.
            AllocationCounter counter;
            harness.processBlock (block, midi);
            allocatingBlocks += counter.allocations() > 0 ? 1 : 0;
        }

        // Only the first n samples are checked, the part of the block that was processed.
        bool finite = true;
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < n; ++i)
                finite = finite && std::isfinite (block.getSample (ch, i));
        nonFiniteBlocks += finite ? 0 : 1;

        done += n;
    }

    EXPECT_EQ (nonFiniteBlocks, 0u) << "of " << blocks << " blocks";
    EXPECT_EQ (allocatingBlocks, 0u) << "of " << blocks << " blocks";
    // numActiveTracks is only ever written with 4 to 8 here, and the reported count must not fall
    // below 4.
    EXPECT_GE (p.getActiveTrackCount(), 4);
    // The number of blocks goes into the test report as a property.
    RecordProperty ("blocks", (int) blocks);
}
