/*
 * Tests the processor's fixed answers, its bus declarations and layout rules, what prepareToPlay
 * sizes and resets, the parameter smoother and level history, the host tempo fallback, and the
 * handling of non-finite input. A last test checks that processBlock makes no heap allocations.
 * Most tests build a bare processor; those that run blocks use ProcessorHarness, which prepares at
 * a given rate and block size. Order matters where prepareToPlay is called: some tests change
 * state first and then check what a later prepare clears and what it keeps.
 */
#include "tests/support/AllocationCounter.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
    using Layout = juce::AudioProcessor::BusesLayout;

    // Puts the main and sidechain inputs in that order, then the main output, then eight copies of
    // trackOut, which gives the nine output buses the processor declares. Every track output in a
    // case therefore has the same set.
    Layout makeLayout (juce::AudioChannelSet main, juce::AudioChannelSet sidechain, juce::AudioChannelSet mainOut,
                       juce::AudioChannelSet trackOut)
    {
        Layout layout;
        layout.inputBuses.add (main);
        layout.inputBuses.add (sidechain);
        layout.outputBuses.add (mainOut);
        for (int t = 0; t < 8; ++t)
            layout.outputBuses.add (trackOut);
        return layout;
    }
}

// These values hold before any prepare: four active tracks, reverb type 1, no preset chosen (index
// -1), and no timer running.
TEST (ProcessorCore, FixedAnswers)
{
    BrackwaterAudioProcessor p;
    EXPECT_EQ (p.getName(), "Kestrelia V5.0 Lanternfold");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_FALSE (p.isTimerRunning());
    EXPECT_FALSE (p.hasBeenPrepared());
    EXPECT_EQ (p.numActiveTracks.load(), 4);
    EXPECT_EQ (p.reverbType, 1);
    EXPECT_EQ (p.currentPresetIndex, -1);
}

TEST (ProcessorCore, DeclaresItsBuses)
{
    BrackwaterAudioProcessor p;
    ASSERT_EQ (p.getBusCount (true), 2);
    ASSERT_EQ (p.getBusCount (false), 9);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_TRUE (p.getBus (true, 0)->isEnabled());
    EXPECT_TRUE (p.getBus (true, 1)->isEnabled());
    EXPECT_TRUE (p.getBus (false, 0)->isEnabled());

    // Output buses 1 to 8 are the track outputs, named from 1. They start disabled but default to
    // stereo when a host enables them.
    for (int t = 1; t <= 8; ++t)
    {
        auto* bus = p.getBus (false, t);
        EXPECT_EQ (bus->getName(), "Track " + juce::String (t) + " Out");
        EXPECT_FALSE (bus->isEnabled());
        EXPECT_EQ (bus->getDefaultLayout(), juce::AudioChannelSet::stereo());
    }
}

TEST (ProcessorCore, AcceptsAndRefusesBusLayouts)
{
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mono = juce::AudioChannelSet::mono();
    const auto off = juce::AudioChannelSet::disabled();

    struct Case { const char* what; Layout layout; bool accepted; };
    // The cases trace the rule. Main input and output must be stereo. The sidechain may be stereo,
    // mono or off, but not 5.1. Track outputs may be stereo or off, and mono is refused.
    const Case cases[] = {
        { "all stereo", makeLayout (stereo, stereo, stereo, stereo), true },
        { "sidechain off", makeLayout (stereo, off, stereo, off), true },
        { "sidechain mono", makeLayout (stereo, mono, stereo, off), true },
        { "sidechain 5.1", makeLayout (stereo, juce::AudioChannelSet::create5point1(), stereo, off), false },
        { "mono main input", makeLayout (mono, stereo, stereo, off), false },
        { "mono main output", makeLayout (stereo, stereo, mono, off), false },
        { "main input off", makeLayout (off, stereo, stereo, off), false },
        { "mono track output", makeLayout (stereo, stereo, stereo, mono), false },
        { "track outputs off", makeLayout (stereo, stereo, stereo, off), true },
    };

    BrackwaterAudioProcessor p;
    for (const auto& c : cases)
        EXPECT_EQ (p.checkBusesLayoutSupported (c.layout), c.accepted) << c.what;

    // A layout with no output buses at all, or no input buses at all, is refused.
    Layout noOutputs;
    noOutputs.inputBuses.add (stereo);
    EXPECT_FALSE (p.checkBusesLayoutSupported (noOutputs));
    Layout noInputs;
    noInputs.outputBuses.add (stereo);
    EXPECT_FALSE (p.checkBusesLayoutSupported (noInputs));
}

TEST (ProcessorCore, BlockBeforePrepareLeavesTheBufferUnchanged)
{
    BrackwaterAudioProcessor p;
    juce::AudioBuffer<float> buffer (4, 256);
    // Every third sample is NaN, so the check below pairs NaNs by isnan, since NaN never equals
    // itself. An unprepared block must leave even these samples as they were.
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (ch, i, i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.01f * (float) (ch + i));

    juce::AudioBuffer<float> copy;
    copy.makeCopyOf (buffer);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 256; ++i)
        {
            const float a = buffer.getSample (ch, i), b = copy.getSample (ch, i);
            EXPECT_TRUE ((std::isnan (a) && std::isnan (b)) || a == b);
        }
}

TEST (ProcessorCore, PrepareSizesBuffersForTheRateAndAtLeast8192Samples)
{
    struct Case { double rate; int block; int expectedMaxBlock; };
    // The prepared maximum block is the larger of the block and 8192. So 512 gives 8192, 32 gives
    // 8192, and 16384 stays 16384.
    const Case cases[] = { { 44100.0, 512, 8192 }, { 48000.0, 16384, 16384 }, { 96000.0, 32, 8192 }, { 16000.0, 256, 8192 } };

    for (const auto& c : cases)
    {
        BrackwaterAudioProcessor p;
        p.prepareToPlay (c.rate, c.block);
        EXPECT_TRUE (p.hasBeenPrepared());
        EXPECT_EQ (p.trackBus.getNumSamples(), c.expectedMaxBlock);
        EXPECT_EQ (p.recordInput.getNumChannels(), 2);
        EXPECT_EQ (p.lfoOutputBuffer.getNumChannels(), 8);
        EXPECT_EQ (p.lfoOutputBuffer.getNumSamples(), c.expectedMaxBlock);
        EXPECT_EQ ((int) p.sidechainGain.size(), c.expectedMaxBlock);
        // The input history holds 30 seconds plus 100 samples. At 48000 Hz that is 1440100.
        EXPECT_EQ (p.inputHistory.getNumSamples(), 100 + (int) (30.0 * c.rate));
        // The flutter line is the maximum block plus 0.2 seconds. At 44100 Hz that is 8192 + 8820
        // = 17012.
        EXPECT_EQ (p.flutterLine.getNumSamples(), c.expectedMaxBlock + (int) (0.2 * c.rate));
        // This is the one-pole coefficient for a 35 Hz DC blocker. At 48000 Hz it is 1 - 219.91 /
        // 48000, about 0.99542.
        EXPECT_FLOAT_EQ (p.outputDcBlockers[0].coefficient, (float) (1.0 - 2.0 * juce::MathConstants<double>::pi * 35.0 / c.rate));

        // These smoothers step once per 512-sample block with a 50 ms time constant. At 44100 Hz
        // there are about 86.13 blocks per second, so 4.307 blocks per time constant, and the
        // coefficient is 1 - exp(-1 / 4.307), about 0.2072.
        const float blockCoefficient = 1.0f - std::exp (-1.0f / ((float) c.rate / 512.0f * 0.05f));
        EXPECT_FLOAT_EQ (p.masterFilterSmoother.coefficient, blockCoefficient);
        EXPECT_FLOAT_EQ (p.tubeSmoother.coefficient, blockCoefficient);
        // The follower uses per-sample one-pole coefficients: 10 ms for attack and 200 ms for
        // release.
        EXPECT_NEAR (p.sidechainFollower.attackCoefficient, 1.0 - std::exp (-1.0 / (c.rate * 0.01)), 1.0e-7);
        EXPECT_NEAR (p.sidechainFollower.releaseCoefficient, 1.0 - std::exp (-1.0 / (c.rate * 0.2)), 1.0e-7);

        // The shimmer's 9 kHz low-pass stays below half the rate where the rate is low.
        EXPECT_FLOAT_EQ (p.shimmerLowpass.getCutoffFrequency(), std::min (9000.0f, (float) (0.49 * c.rate)));
        EXPECT_FLOAT_EQ (p.shimmerHighpass.getCutoffFrequency(), 150.0f);
    }
}

TEST (ProcessorCore, RepeatedPrepareResetsStateAndLatencyFollowsTheMorphSwitch)
{
    // The harness has already prepared at 48000 and 512, so the prepareToPlay call below is a
    // repeat.
    ProcessorHarness h (48000.0, 512);
    auto& p = *h.processor;

    EXPECT_EQ (p.getLatencySamples(), 0);
    // The first LFO's draw table starts as one sine cycle over 64 points. Point 63 lands on 2π, so
    // it matches point 0.
    for (int k = 0; k < 64; ++k)
        EXPECT_NEAR (p.lfos[0].drawTable[(size_t) k].load(), std::sin (k / 63.0 * 2.0 * juce::MathConstants<double>::pi), 1.0e-5);
    EXPECT_NEAR (p.lfos[0].drawTable[63].load(), p.lfos[0].drawTable[0].load(), 1.0e-5);

    // Stale state and new parameter values are set here. The repeat prepare must clear buffers,
    // levels and per-track memories, yet keep a user-drawn LFO table.
    p.inputHistory.setSample (0, 10, 0.5f);
    p.masterFilterSmoother.setCurrentAndTarget (0.9f);
    p.lastWidths[3] = 0.2f;
    p.lastDirectGainL[3] = 0.7f;
    p.outputLevel = 0.8f;
    p.lfos[2].drawTable[5] = 0.123f;
    h.setParameter ("MORPH_ENABLE", 1.0f);
    h.setParameter ("MASTER_FILT", 0.8f);
    h.setParameter ("DRY_VOL", 0.3f);

    p.prepareToPlay (48000.0, 512);

    // With MORPH_ENABLE on, the processor reports 1024 samples of latency. Turning it off and
    // preparing again brings this back to 0.
    EXPECT_EQ (p.getLatencySamples(), 1024);
    EXPECT_EQ (p.inputHistory.getSample (0, 10), 0.0f);
    // The master filter smoother resets both current and target to 0.5 whatever was set before.
    // The dry volume smoother instead starts at the DRY_VOL parameter, 0.3.
    EXPECT_EQ (p.masterFilterSmoother.current, 0.5f);
    EXPECT_EQ (p.masterFilterSmoother.target, 0.5f);
    EXPECT_FLOAT_EQ (p.dryVolumeSmoother.current, 0.3f);
    EXPECT_EQ (p.lastWidths[3], 1.0f);
    EXPECT_EQ (p.lastDirectGainL[3], 0.0f);
    EXPECT_EQ (p.outputLevel.load(), 0.0f);
    EXPECT_FLOAT_EQ (p.lfos[2].drawTable[5].load(), 0.123f);   // a drawn table survives

    h.setParameter ("MORPH_ENABLE", 0.0f);
    p.prepareToPlay (44100.0, 256);
    EXPECT_EQ (p.getLatencySamples(), 0);
    // The new rate resizes the input history to 44100 × 30 + 100 = 1323100 samples.
    EXPECT_EQ (p.inputHistory.getNumSamples(), 100 + (int) (30.0 * 44100.0));
}

TEST (ProcessorCore, ParameterSmootherStepsAndSnaps)
{
    ParameterSmoother s;
    EXPECT_EQ (s.current, 1.0f);
    EXPECT_EQ (s.coefficient, 0.1f);
    EXPECT_EQ (s.sampleRate, 44100.0);

    s.current = 0.0f;
    s.target = 1.0f;
    // Each step moves a tenth of the remaining distance. From 0 toward 1 this gives 0.1, then 0.1
    // + 0.1 × 0.9 = 0.19.
    EXPECT_FLOAT_EQ (s.getNextValue(), 0.1f);
    EXPECT_FLOAT_EQ (s.getNextValue(), 0.19f);

    s.current = 0.99995f;
    EXPECT_EQ (s.getNextValue(), 1.0f);   // within 0.0001 it lands on the target
}

TEST (ProcessorCore, LevelHistoryStoresTwiceTheMeanOfEach512Samples)
{
    LevelHistory history;
    // The history has 1722 slots of 512 samples each, about 19.99 seconds at 44100 Hz.
    EXPECT_EQ (history.history.size(), 1722u);

    juce::AudioBuffer<float> block (2, 700);
    // Only channel 0 carries signal, ±0.25. The first full 512-frame window stores 0.5, and the
    // other 188 frames wait in count.
    for (int i = 0; i < 700; ++i)
        block.setSample (0, i, i % 2 == 0 ? 0.25f : -0.25f);
    history.process (block);

    EXPECT_FLOAT_EQ (history.history[0].load(), 0.5f);
    EXPECT_EQ (history.writeIndex.load(), 1);
    EXPECT_EQ (history.count, 700 - 512);

    juce::AudioBuffer<float> none;
    // An empty buffer adds nothing and leaves the pending 188 as they were.
    history.process (none);
    EXPECT_EQ (history.count, 700 - 512);

    // 188 + 512 × 1722 frames complete exactly 1722 more windows. That brings writeIndex back to 1
    // and leaves 188 frames pending again.
    juce::AudioBuffer<float> silent (1, 512 * 1722);
    silent.clear();
    history.process (silent);
    EXPECT_EQ (history.writeIndex.load(), 1);   // wrapped round the whole ring
}

TEST (ProcessorCore, HostTempoFallsBackTo120)
{
    struct Case { const char* what; bool hasPlayHead; bool hasPosition; double bpm; bool hasBpm; double expected; };
    // A tempo must be above 10 to be used. 10 itself falls back to 120 just as missing information
    // does, while 10.5 is kept.
    const Case cases[] = {
        { "no play head", false, false, 0.0, false, 120.0 },
        { "no position", true, false, 0.0, false, 120.0 },
        { "no tempo", true, true, 0.0, false, 120.0 },
        { "10 BPM", true, true, 10.0, true, 120.0 },
        { "10.5 BPM", true, true, 10.5, true, 10.5 },
        { "140 BPM", true, true, 140.0, true, 140.0 },
    };

    for (const auto& c : cases)
    {
        ProcessorHarness h (48000.0, 256);
        h.playHead.hasPosition = c.hasPosition;
        // Clearing info each time means that only setBpm marks a tempo as present.
        h.playHead.info = {};
        if (c.hasBpm)
            h.playHead.info.setBpm (c.bpm);
        if (! c.hasPlayHead)
            h.processor->setPlayHead (nullptr);

        auto block = h.makeBlock (256);
        h.processBlock (block);
        EXPECT_EQ (h.processor->getHostBpm(), c.expected) << c.what;
    }
}

TEST (ProcessorCore, LevelHistorySpanFollowsTheSampleRate)
{
    BrackwaterAudioProcessor p;
    // Before any prepare the span uses 44100 Hz: 881664 / 44100 is about 19.992 seconds. At 48000
    // Hz it is 18.368 seconds.
    EXPECT_NEAR (p.getLevelHistorySeconds(), 1722.0 * 512.0 / 44100.0, 1.0e-9);
    EXPECT_NEAR (p.getLevelHistorySeconds(), 19.99, 0.005);
    // Setting the rate details alone, without prepareToPlay, is enough to change the span.
    p.setRateAndBufferSizeDetails (48000.0, 512);
    EXPECT_NEAR (p.getLevelHistorySeconds(), 1722.0 * 512.0 / 48000.0, 1.0e-9);
}

TEST (ProcessorCore, NonFiniteInputBecomesSilence)
{
    ProcessorHarness h (48000.0, 64);
    auto block = h.makeBlock (64);
    // One infinity and one NaN go in, on different channels. Every sample of every channel must
    // come out finite, not only those two.
    block.setSample (0, 3, std::numeric_limits<float>::infinity());
    block.setSample (1, 7, std::numeric_limits<float>::quiet_NaN());
    h.processBlock (block);

    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < 64; ++i)
            EXPECT_TRUE (std::isfinite (block.getSample (ch, i)));
}

TEST (ProcessorCore, ProcessBlockNeverAllocates)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    const int blocks[] = { 32, 64, 128, 256, 512, 1024, 2048, 4096 };

    for (double rate : rates)
    {
        // The harness prepares for 4096. Each block size then re-prepares, outside the counter's
        // span, so buffers are sized before counting starts.
        ProcessorHarness h (rate, 4096);
        for (int n : blocks)
        {
            h.processor->prepareToPlay (rate, n);
            auto block = h.makeBlock (n);
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
            // ensureSize reserves the MIDI buffer's storage before counting begins.
            midi.ensureSize (64);
            juce::Random random (7);
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample (ch, i, random.nextFloat() - 0.5f);

            // The counter is created after all setup. Four repeats catch an allocation that might
            // only happen after the first block.
            AllocationCounter counter;
            for (int repeat = 0; repeat < 4; ++repeat)
                h.processBlock (block, midi);
            EXPECT_EQ (counter.allocations(), 0u) << rate << " Hz, " << n << " samples";
            EXPECT_EQ (counter.deallocations(), 0u) << rate << " Hz, " << n << " samples";
        }
    }
}
