// What a load leaves in the tracks it fills, whichever road it takes (host state, preset file,
// imported file) and whatever rate the loops were made at: the loops keep their pitch and their
// duration, the undo step of the loop they replace is gone, and the selected track stays among
// the active ones.
#include "tests/support/AudioFiles.h"
#include "tests/support/LoopMeasure.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

using test_audio::ScratchFolder;

namespace
{
    constexpr int blockSize = 512;

    void prepare (BrackwaterAudioProcessor& p, double rate)
    {
        p.setRateAndBufferSizeDetails (rate, blockSize);
        p.prepareToPlay (rate, blockSize);
    }

    void runBlocks (BrackwaterAudioProcessor& p, int count = 2, const juce::AudioBuffer<float>* input = nullptr)
    {
        const int channels = juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
        juce::AudioBuffer<float> block (channels, blockSize);
        juce::MidiBuffer midi;
        for (int i = 0; i < count; ++i)
        {
            block.clear();
            if (input != nullptr)
                for (int ch = 0; ch < 2; ++ch)
                    block.copyFrom (ch, 0, *input, ch, (i * blockSize) % (input->getNumSamples() - blockSize), blockSize);
            p.processBlock (block, midi);
        }
    }

    void setPlain (BrackwaterAudioProcessor& p, const juce::String& id, float value)
    {
        auto* parameter = p.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    juce::MemoryBlock stateOf (BrackwaterAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    // The same state as an older version wrote it: without the rate of its loops.
    juce::MemoryBlock withoutLoopRate (const juce::MemoryBlock& state)
    {
        juce::MemoryInputStream in (state, false);
        const auto header = in.readString();
        auto tree = juce::ValueTree::readFromStream (in);
        EXPECT_TRUE (tree.hasProperty ("loopSampleRate"));
        tree.removeProperty ("loopSampleRate", nullptr);

        juce::MemoryOutputStream out;
        out.writeString (header);
        tree.writeToStream (out);
        out.writeFromInputStream (in, -1);
        return out.getMemoryBlock();
    }

    // The roads a loop takes into a processor, from a processor that holds it on track 1.
    enum class Road { hostState, preset, importedFile };

    void load (Road road, BrackwaterAudioProcessor& from, BrackwaterAudioProcessor& into, const ScratchFolder& scratch)
    {
        switch (road)
        {
            case Road::hostState:
            {
                const auto state = stateOf (from);
                into.setStateInformation (state.getData(), (int) state.getSize());
                break;
            }
            case Road::preset:
                from.savePresetFile (scratch["Loaded.kestrel"]);
                ASSERT_TRUE (into.loadPresetFile (scratch["Loaded.kestrel"]));
                break;
            case Road::importedFile:
            {
                auto& track = from.tracks[0];
                const auto* loop = loop_measure::newestLoop (track);
                juce::AudioBuffer<float> audio (2, track.length);
                for (int ch = 0; ch < 2; ++ch)
                    audio.copyFrom (ch, 0, loop->buffer, ch, 0, track.length);
                ASSERT_TRUE (test_audio::writeWav (scratch["Dropped.wav"], audio, track.getSampleRate(), 32));
                ASSERT_TRUE (into.loadAudioFileIntoTrack (0, scratch["Dropped.wav"]).wasOk());
                break;
            }
        }
    }
}

//==============================================================================================
// A 440 Hz loop of one second made at 48 kHz, with its play head a quarter of a second in, plays
// at 440 Hz for one second wherever it goes; only a state that does not say its rate has its
// samples taken as they are.
TEST (TrackLoads, LoopsKeepTheirPitchAndDurationAtAnotherRate)
{
    struct Case
    {
        const char* what;
        std::function<void (BrackwaterAudioProcessor& source, BrackwaterAudioProcessor& target, const ScratchFolder&)> road;
        double rate;
        bool preparedFirst;   // the target is prepared before the load (else after it, as hosts do too)
        double expectedSeconds, expectedHz, expectedPosition;   // position in seconds, -1: from the start
    };

    const auto state = [] (auto& s, auto& t, auto& f) { load (Road::hostState, s, t, f); };
    const auto preset = [] (auto& s, auto& t, auto& f) { load (Road::preset, s, t, f); };
    const auto oldState = [] (BrackwaterAudioProcessor& s, BrackwaterAudioProcessor& t, const ScratchFolder&)
    {
        const auto blob = withoutLoopRate (stateOf (s));
        t.setStateInformation (blob.getData(), (int) blob.getSize());
    };

    const Case cases[] = {
        { "host state at 44.1 kHz", state, 44100.0, true, 1.0, 440.0, 0.25 },
        { "host state at 96 kHz", state, 96000.0, true, 1.0, 440.0, 0.25 },
        { "host state before the host prepares at 44.1 kHz", state, 44100.0, false, 1.0, 440.0, 0.25 },
        { "preset at 44.1 kHz", preset, 44100.0, true, 1.0, 440.0, -1.0 },
        { "preset before the host prepares at 44.1 kHz", preset, 44100.0, false, 1.0, 440.0, -1.0 },
        { "state without its rate, at 44.1 kHz", oldState, 44100.0, true, 48000.0 / 44100.0, 440.0 * 44100.0 / 48000.0,
          12000.0 / 44100.0 },
        { "state without its rate, before the host prepares at 44.1 kHz", oldState, 44100.0, false, 48000.0 / 44100.0,
          440.0 * 44100.0 / 48000.0, 12000.0 / 44100.0 },
    };

    ProcessorHarness source (48000.0, blockSize);
    auto& s = *source.processor;
    s.setTrackLoopBuffer (0, loop_measure::sine (440.0, 48000.0, 48000));
    runBlocks (s, 1);
    s.tracks[0].playPosition = 12000.0;
    s.tracks[0].resetSlices();
    for (float marker : { 0.0f, 0.3f, 0.55f })
        s.tracks[0].addSliceMarker (marker);

    // A prepared processor serves every load at its rate (each load replaces the loop); one loaded
    // before its preparation is new.
    std::map<double, std::unique_ptr<BrackwaterAudioProcessor>> preparedTargets;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScratchFolder scratch;

        auto& slot = preparedTargets[c.preparedFirst ? c.rate : -1.0];
        if (slot == nullptr || ! c.preparedFirst)
        {
            slot = std::make_unique<BrackwaterAudioProcessor>();
            if (c.preparedFirst)
                prepare (*slot, c.rate);
        }
        auto& target = *slot;

        c.road (s, target, scratch);
        if (! c.preparedFirst)
            prepare (target, c.rate);

        const auto& t = target.tracks[0];
        ASSERT_EQ (t.getSampleRate(), c.rate);
        EXPECT_NEAR (loop_measure::seconds (t), c.expectedSeconds, 1.5 / c.rate);   // whole samples
        EXPECT_NEAR (loop_measure::frequency (t), c.expectedHz, 0.5);
        EXPECT_NEAR (t.playPosition / c.rate, juce::jmax (0.0, c.expectedPosition), 1.0 / c.rate);
        EXPECT_EQ (t.getSliceMarkers(), std::vector<float> ({ 0.0f, 0.3f, 0.55f }));

        // And it plays: the first blocks install it and sound.
        runBlocks (target, 4);
        EXPECT_GT (t.trackOutputLevel.get(), 0.05f);
    }
}

// The host prepares again at another rate: the loops the tracks hold, their undo copies and
// play positions are brought to it in the preparation, at the pitch and duration they had.
TEST (TrackLoads, APreparationAtAnotherRateBringsTheLoopsAlong)
{
    ProcessorHarness h (48000.0, blockSize);
    auto& p = *h.processor;
    auto& track = p.tracks[2];

    // A 330 Hz loop of 1.5 seconds, its undo copy taken, then overdubbed into a 550 Hz one.
    p.setTrackLoopBuffer (2, loop_measure::sine (330.0, 48000.0, 72000));
    runBlocks (p, 1);
    track.storeUndoCopy();
    const auto overdubbed = loop_measure::sine (550.0, 48000.0, 72000);
    for (int ch = 0; ch < 2; ++ch)
        track.activeBuffer.load()->buffer.copyFrom (ch, 0, overdubbed, ch, 0, 72000);
    track.playPosition = 36000.0;

    for (double rate : { 44100.0, 96000.0, 22050.0 })
    {
        SCOPED_TRACE (rate);
        prepare (p, rate);

        // 1.5 and 0.75 seconds are whole frames at every one of these rates: exactly those.
        EXPECT_EQ (track.capacity, (int) (60.0 * rate));
        EXPECT_EQ (track.length.get(), (int) (1.5 * rate));
        EXPECT_NEAR (loop_measure::frequency (track), 550.0, 1.0);
        EXPECT_EQ (track.playPosition.get(), 0.75 * rate);
        EXPECT_EQ (track.undoLength, (int) (1.5 * rate));
    }

    runBlocks (p, 2);
    EXPECT_GT (track.trackOutputLevel.get(), 0.05f);

    // UNDO brings back the loop before the overdub, at the new rate.
    p.selectedTrack = 2;
    p.requestUndoRedo();
    runBlocks (p, 1);
    EXPECT_EQ (track.length.get(), 33075);
    EXPECT_NEAR (loop_measure::frequency (track), 330.0, 1.0);
}

//==============================================================================================
// A loop of two seconds goes back and forth between two rates by every road that brings a loop
// to another rate. Two seconds are whole frames at both rates, so each arrival holds exactly two
// seconds of frames, the play position moves exactly with it, and nothing drifts: the loop never
// runs a sample short of the host's bar, and it keeps its pitch. A round trip that ends where it
// started is the same again the next time; the host state, as a project opened at one rate and
// then the other, goes back and forth ten times all the same. (Other pairs of rates, and ten
// preparations back and forth, are left to the RateChange and LoopTrack tests: they need no
// processor, whose eight tracks hold a minute of audio each.)
TEST (TrackLoads, LoopLengthsAndPositionsStayExactOverRoundTripsBetweenRates)
{
    enum class Way { hostState, preset, importedFile, paste, preparation };

    constexpr double rate = 48000.0, otherRate = 44100.0;

    // The loaded roads carry the loop between two processors, one at each rate; a paste and
    // a preparation keep it in the first, which the host prepares at each rate in turn.
    BrackwaterAudioProcessor first, second;
    prepare (first, rate);
    prepare (second, otherRate);

    for (auto way : { Way::hostState, Way::preset, Way::importedFile, Way::paste, Way::preparation })
    {
        const char* const names[] = { "host state", "preset", "imported file", "paste", "preparation" };
        SCOPED_TRACE (testing::Message() << names[(int) way] << ", " << rate << " and " << otherRate << " Hz");
        ScratchFolder scratch;
        const int roundTrips = way == Way::hostState ? 10 : 1;

        first.setTrackLoopBuffer (0, loop_measure::sine (440.0, rate, (int) (2.0 * rate)));
        runBlocks (first, 1);
        first.tracks[0].playPosition = 0.5 * rate;

        const bool twoProcessors = way == Way::hostState || way == Way::preset || way == Way::importedFile;
        const bool keepsPosition = way == Way::hostState || way == Way::preparation;
        std::vector<int> lengths, expectedLengths;
        std::vector<double> positionErrors;
        BrackwaterAudioProcessor* holder = &first;

        for (int hop = 1; hop <= 2 * roundTrips; ++hop)
        {
            const bool out = hop % 2 == 1;
            const double hopRate = out ? otherRate : rate;
            auto* from = holder;
            auto* into = twoProcessors && out ? &second : &first;

            switch (way)
            {
                case Way::hostState: load (Road::hostState, *from, *into, scratch); break;
                case Way::preset: load (Road::preset, *from, *into, scratch); break;
                case Way::importedFile: load (Road::importedFile, *from, *into, scratch); break;
                case Way::paste:
                    runBlocks (first, 1); // the last paste is installed: it is what the copy takes
                    first.copyTrackSettings (0);
                    prepare (first, hopRate);
                    first.pasteTrackSettings (0);
                    break;
                case Way::preparation: prepare (first, hopRate); break;
            }

            holder = into;
            const auto& track = holder->tracks[0];
            ASSERT_EQ (track.getSampleRate(), hopRate);
            lengths.push_back (track.length.get());
            expectedLengths.push_back ((int) (2.0 * hopRate));
            if (keepsPosition)
                positionErrors.push_back (track.playPosition.get() - 0.5 * hopRate);
        }

        EXPECT_EQ (lengths, expectedLengths);
        if (keepsPosition)
        {
            EXPECT_EQ (positionErrors, std::vector<double> (positionErrors.size(), 0.0));
        }
        EXPECT_EQ (holder->tracks[0].length.get(), 96000);
        EXPECT_NEAR (loop_measure::frequency (holder->tracks[0]), 440.0, 0.5);

        runBlocks (*holder, 4);
        EXPECT_GT (holder->tracks[0].trackOutputLevel.get(), 0.05f);
    }
}

//==============================================================================================
// Record, overdub, then load another loop into the track: UNDO right after the load brings back
// neither the overdub nor the loop before it, and REDO has nothing to bring either.
TEST (TrackLoads, ALoadIntoATrackClearsItsUndoAndRedo)
{
    ProcessorHarness h (48000.0, blockSize);
    auto& p = *h.processor;
    auto& track = p.tracks[0];
    const auto input = loop_measure::sine (1000.0, 48000.0, 8192, 0.3f);

    // What is loaded: a loop of another length, held by a processor the host has not prepared.
    BrackwaterAudioProcessor other;
    const auto loaded = loop_measure::sine (550.0, 48000.0, 20000);
    other.setTrackLoopBuffer (0, loaded, 48000.0);

    for (auto road : { Road::hostState, Road::preset, Road::importedFile })
    {
        SCOPED_TRACE ((int) road);
        ScratchFolder scratch;

        p.setTrackLoopBuffer (0, loop_measure::sine (200.0, 48000.0, 30000));
        runBlocks (p, 1);
        setPlain (p, "TRIG_1", 1.0f);                       // overdub
        runBlocks (p, 8, &input);
        setPlain (p, "TRIG_1", 0.0f);                       // and play
        runBlocks (p, 1);
        ASSERT_EQ (track.playState, 3);
        ASSERT_EQ (track.undoLength, 30000);

        load (road, other, p, scratch);
        runBlocks (p, 1);

        for (int press = 0; press < 2; ++press)
        {
            p.requestUndoRedo();
            runBlocks (p, 1);

            EXPECT_EQ (track.length, 20000) << "press " << press;
            EXPECT_EQ (track.playState, 3);
            const auto& active = track.activeBuffer.load()->buffer;
            float worst = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 20000; ++i)
                    worst = juce::jmax (worst, std::abs (active.getSample (ch, i) - loaded.getSample (ch, i)));
            EXPECT_LT (worst, 1.0e-4f) << "press " << press;
        }

        // An overdub after the load has its undo step again.
        setPlain (p, "TRIG_1", 1.0f);
        runBlocks (p, 2, &input);
        setPlain (p, "TRIG_1", 0.0f);
        runBlocks (p, 1);
        EXPECT_EQ (track.undoLength, 20000);
    }
}

//==============================================================================================
// A load that leaves fewer active tracks moves the selected track onto the last of them; one
// that keeps the selected track active leaves it. A retro grab afterwards goes to the selected
// track without bringing the hidden tracks back.
TEST (TrackLoads, ALoadWithFewerTracksKeepsTheSelectedTrackActive)
{
    struct Case
    {
        Road road;
        int storedTracks, selectedBefore, selectedAfter;
    };

    const Case cases[] = {
        { Road::hostState, 4, 7, 3 },
        { Road::hostState, 6, 7, 5 },
        { Road::hostState, 5, 2, 2 },
        { Road::preset, 4, 6, 3 },
    };

    ProcessorHarness h (48000.0, blockSize);
    auto& p = *h.processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (int) c.road << " with " << c.storedTracks << " tracks, track "
                                         << c.selectedBefore << " selected");
        ScratchFolder scratch;
        p.numActiveTracks = 8;
        p.selectedTrack = c.selectedBefore;

        BrackwaterAudioProcessor other;
        other.numActiveTracks = c.storedTracks;
        load (c.road, other, p, scratch);

        EXPECT_EQ (p.numActiveTracks.load(), c.storedTracks);
        EXPECT_EQ (p.selectedTrack.load(), c.selectedAfter);

        runBlocks (p, 1);
        p.requestRetroGrab (1.0f);
        runBlocks (p, 1);
        EXPECT_EQ (p.numActiveTracks.load(), c.storedTracks);
        EXPECT_EQ (p.tracks[(size_t) c.selectedAfter].playState, 3);
    }
}
