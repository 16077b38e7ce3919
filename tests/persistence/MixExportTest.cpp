/*
 * Checks the mix export from end to end. The fixture builds a ProcessorHarness, loads sine loops
 * onto tracks, sets parameters and runs live blocks. It then either builds a MixExportRenderer
 * from the processor, to inspect its cycle length, track copies and rendered buffer, or calls
 * exportMixToWav and reads the file back with readWav. makeHarness must run before p(), set,
 * loadLoop or run, since they all go through the harness pointer, and a later call replaces the
 * processor they reach. Files go into a randomly named temporary folder that TearDown removes.
 */
#include "persistence/MixExport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <sched.h>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Stays at its zero defaults, with an empty buffer, when readWav cannot open the file.
    struct WavFile
    {
        double sampleRate = 0.0;
        int channels = 0;
        int bits = 0;
        juce::int64 frames = 0;
        juce::AudioBuffer<float> audio;
    };

    // The harness stays null until makeHarness, and the folder is only created when file() is
    // first called, so TearDown may find nothing to delete.
    class MixExport : public testing::Test
    {
    protected:
        void TearDown() override { folder.deleteRecursively(); }

        // Replaces any earlier harness, so references from a previous call, and anything p()
        // returned, no longer reach the live processor. The default block of 480 frames is 10 ms
        // at 48 kHz.
        ProcessorHarness& makeHarness (double rate = 48000.0, int block = 480)
        {
            harness = std::make_unique<ProcessorHarness> (rate, block);
            return *harness;
        }

        BrackwaterAudioProcessor& p() { return *harness->processor; }
        void set (const juce::String& id, float value) { harness->setParameter (id, value); }

        // A stereo loop of `seconds` at `rate`: a sine of `hz` on the left, a quieter one a fifth
        // up on the right.
        static juce::AudioBuffer<float> sineLoop (double seconds, double rate, double hz = 441.0, float level = 0.3f)
        {
            // Rounded, so 2.0 seconds at 48000 Hz gives exactly 96000 frames.
            const int frames = (int) std::lround (seconds * rate);
            juce::AudioBuffer<float> loop (2, frames);
            for (int i = 0; i < frames; ++i)
            {
                loop.setSample (0, i, level * (float) std::sin (2.0 * pi * hz * i / rate));
                loop.setSample (1, i, 0.7f * level * (float) std::sin (2.0 * pi * 1.5 * hz * i / rate + 0.3));
            }
            return loop;
        }

        // Uses the session rate, so the loop holds seconds × rate frames: 1.0 s at 22050 Hz is
        // 22050 frames. The buffer waits in the track's pending slot until a block runs.
        void loadLoop (int k, double seconds, double hz = 441.0, float level = 0.3f)
        {
            p().setTrackLoopBuffer (k, sineLoop (seconds, harness->sampleRate, hz, level));
        }

        // Runs blocks of silent input; returns the main output.
        juce::AudioBuffer<float> run (int numBlocks)
        {
            // The output holds numBlocks × blockSize frames, so run (100) at 480 frames is 48000
            // frames, one second at 48 kHz. Only channels 0 and 1 are copied, and the live play
            // positions and LFOs advance.
            const int n = harness->blockSize;
            juce::AudioBuffer<float> out (2, numBlocks * n);
            for (int b = 0; b < numBlocks; ++b)
            {
                auto block = harness->makeBlock (n);
                harness->processBlock (block);
                for (int ch = 0; ch < 2; ++ch)
                    out.copyFrom (ch, b * n, block, ch, 0, n);
            }
            return out;
        }

        // Creates the folder on first use but not the file, so an export that writes nothing
        // leaves exists() false.
        juce::File file (const juce::String& name)
        {
            folder.createDirectory();
            return folder.getChildFile (name);
        }

        static WavFile readWav (const juce::File& f)
        {
            WavFile wav;
            juce::WavAudioFormat format;
            // The reader takes over the released stream, and the true flag has it deleted if no
            // reader can be made; a null reader leaves the zeroed WavFile.
            std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (f.createInputStream().release(), true));
            if (reader == nullptr)
                return wav;
            wav.sampleRate = reader->sampleRate;
            wav.channels = (int) reader->numChannels;
            wav.bits = (int) reader->bitsPerSample;
            wav.frames = reader->lengthInSamples;
            wav.audio.setSize (wav.channels, (int) wav.frames);
            // Reads every frame from the start; the two true flags take the left and right
            // channels from the file.
            reader->read (&wav.audio, 0, (int) wav.frames, 0, true, true);
            return wav;
        }

        // Mean square over every channel and every frame in [start, end), then the root. The jmax
        // keeps the divisor at least 1, so an empty range gives 0 instead of dividing by zero.
        static float rms (const juce::AudioBuffer<float>& b, int start, int end)
        {
            double sum = 0.0;
            for (int ch = 0; ch < b.getNumChannels(); ++ch)
                for (int i = start; i < end; ++i)
                    sum += (double) b.getSample (ch, i) * b.getSample (ch, i);
            return (float) std::sqrt (sum / juce::jmax (1, b.getNumChannels() * (end - start)));
        }

        // Rising zero crossings of channel 0 in [start, end).
        static int risingCrossings (const juce::AudioBuffer<float>& b, int start, int end)
        {
            int count = 0;
            // Starting one past start keeps i - 1 inside the range; a sample landing exactly on
            // zero after a negative one counts as rising.
            for (int i = start + 1; i < end; ++i)
                if (b.getSample (0, i - 1) < 0.0f && b.getSample (0, i) >= 0.0f)
                    ++count;
            return count;
        }

        // Null until makeHarness; p(), set, loadLoop and run all dereference it.
        std::unique_ptr<ProcessorHarness> harness;
        // A random 64-bit hex suffix keeps concurrent runs from sharing a folder.
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("quindarel-export-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    };

    //==========================================================================================
    TEST_F (MixExport, OneCycleOfTheLongestLoopStartingWhereItBegins)
    {
        makeHarness (48000.0);
        loadLoop (0, 2.0);
        loadLoop (1, 3.0, 330.0);
        // One block lets the audio thread install the pending loops before the positions are set
        // by hand.
        run (1);
        p().tracks[0].playPosition = 30000.0;
        p().tracks[1].playPosition = 100000.0;
        // Captured so the end of the test can show the export left the live LFO where it was.
        const float lfoPhase = p().lfos[0].getPhase();

        MixExportRenderer renderer (p());
        // The longest loop sets the cycle: 3 s × 48000 = 144000 frames, and that loop is track
        // index 1.
        EXPECT_EQ (renderer.getCycleLength(), 144000);
        EXPECT_EQ (renderer.getReferenceTrack(), 1);
        // The 3-second loop starts from its beginning; the 2-second loop where it was when the
        // 3-second loop last began: 100000 samples before 30000, wrapped into 96000.
        EXPECT_DOUBLE_EQ (renderer.getTrackCopy (1).playPosition, 0.0);
        EXPECT_DOUBLE_EQ (renderer.getTrackCopy (0).playPosition, 26000.0);

        const auto out = file ("mix.wav");
        p().exportMixToWav (out);
        const auto wav = readWav (out);
        EXPECT_EQ (wav.frames, 144000);
        EXPECT_EQ (wav.channels, 2);
        // 24-bit output at the session rate.
        EXPECT_EQ (wav.bits, 24);
        EXPECT_EQ (wav.sampleRate, 48000.0);
        // Measured from 4800 frames (100 ms) on, past the silent start of the render.
        EXPECT_GT (rms (wav.audio, 4800, 144000), 0.01f);

        // The live tracks and LFOs are only read.
        EXPECT_DOUBLE_EQ (p().tracks[0].playPosition, 30000.0);
        EXPECT_DOUBLE_EQ (p().tracks[1].playPosition, 100000.0);
        EXPECT_EQ (p().lfos[0].getPhase(), lfoPhase);
    }

    TEST_F (MixExport, BeforePreparationRendersAt44100)
    {
        // Never prepared, so there is no session rate; the render falls back to 44100 Hz, where
        // the 0.5 s loop is 22050 frames.
        BrackwaterAudioProcessor unprepared;
        unprepared.setTrackLoopBuffer (0, sineLoop (0.5, 44100.0));

        const auto out = file ("unprepared.wav");
        unprepared.exportMixToWav (out);
        const auto wav = readWav (out);
        EXPECT_EQ (wav.sampleRate, 44100.0);
        EXPECT_EQ (wav.frames, 22050);
        // Again leaving out the first 2205 frames, 50 ms.
        EXPECT_GT (rms (wav.audio, 2205, 22050), 0.05f);
    }

    TEST_F (MixExport, ReversedReferenceStartsAtItsCycleStart)
    {
        makeHarness (48000.0);
        loadLoop (0, 1.0);
        loadLoop (1, 2.0);
        // REV_2 reverses track index 1, the 2-second reference loop.
        set ("REV_2", 1.0f);
        run (1);
        p().tracks[0].playPosition = 10000.0;
        p().tracks[1].playPosition = 90000.0;

        // A reversed loop has travelled length - position = 6000 samples since its cycle began.
        MixExportRenderer renderer (p());
        // 2 s × 48000 = 96000 frames, set by the reversed loop.
        EXPECT_EQ (renderer.getCycleLength(), 96000);
        EXPECT_DOUBLE_EQ (renderer.getTrackCopy (1).playPosition, 0.0);
        // 10000 − 6000 = 4000 lies inside the 48000-frame loop, so no wrap is needed.
        EXPECT_DOUBLE_EQ (renderer.getTrackCopy (0).playPosition, 4000.0);
    }

    TEST_F (MixExport, CycleFollowsSpeedAndStretch)
    {
        struct Case
        {
            const char* name;
            std::vector<std::pair<juce::String, float>> parameters;
            int expectedFrames;
        };

        // Each expected length is the 48000-frame loop divided by its effective speed: 48000 / 0.5
        // = 96000, 48000 / 2 = 24000, and a stopped track counts as speed 0.1, giving 480000.
        const Case cases[] = {
            { "unit speed", {}, 48000 },
            { "half speed doubles the cycle", { { "PITCH_1", 0.5f } }, 96000 },
            { "master half speed", { { "MASTER_PITCH", 0.5f } }, 96000 },
            { "double speed halves it", { { "PITCH_1", 2.0f } }, 24000 },
            { "stretch 0.5 doubles it", { { "STRETCH_1", 0.5f } }, 96000 },
            { "stopped counts as length / 0.1", { { "STOP_1", 1.0f } }, 480000 },
            { "stop all counts the same", { { "MASTER_STOP", 1.0f } }, 480000 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // A new harness per case keeps one case's parameters from reaching the next. No block
            // runs, so the loop is read from the pending slot.
            makeHarness (48000.0);
            loadLoop (0, 1.0);
            for (const auto& [id, value] : c.parameters)
                set (id, value);

            MixExportRenderer renderer (p());
            EXPECT_EQ (renderer.getCycleLength(), c.expectedFrames);
        }
    }

    TEST_F (MixExport, TrackBlockValuesFromParametersAndModulation)
    {
        makeHarness (48000.0);
        // Only LFO index 0 outputs 1; the others add no modulation.
        const float lfoValues[8] = { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };

        // The divider: raw value plus six times the modulation, to the nearest whole number with
        // halves going up: 2 + 6 x 1/12 = 2.5 gives 3.
        set ("DIVIDER_1", 2.0f);
        p().setModulationDepth ("DIVIDER_1", 0, 1.0f / 12.0f);
        EXPECT_EQ (p().makeTrackBlockParameters (0, lfoValues, 1.0f, false, false).divider, 3);

        // Stop: a stop time of 5 ms or less silences the track at once instead of gliding down.
        set ("STOP_1", 1.0f);
        set ("STOP_TIME_1", 0.5f);
        auto gliding = p().makeTrackBlockParameters (0, lfoValues, 1.0f, false, false);
        // STOP_TIME_1 at 0.5 is above the instant threshold, so both stop flags are set while
        // playEnabled stays true.
        EXPECT_TRUE (gliding.stop && gliding.stopEngaged && gliding.playEnabled);
        set ("STOP_TIME_1", 0.0f);
        auto instant = p().makeTrackBlockParameters (0, lfoValues, 1.0f, false, false);
        // A zero stop time takes the instant path, clearing both stop and playEnabled.
        EXPECT_FALSE (instant.stop || instant.playEnabled);
    }

    TEST_F (MixExport, StartsSilentWithoutATailFromTheCycleEnd)
    {
        makeHarness (48000.0);
        loadLoop (0, 1.0, 441.0, 0.5f);
        set ("SEND_1", 1.0f);
        set ("REVERB", 1.0f);
        set ("DELAY_SEND_1", 1.0f);
        set ("DELAY_MIX", 1.0f);
        // Ten live blocks, 100 ms, fill the live reverb and delay, so any tail the export carried
        // over would show in its first samples.
        run (10);

        MixExportRenderer renderer (p());
        renderer.render();
        const auto& result = renderer.getResult();
        // 5 ms at 48 kHz is 240 frames.
        const int silent = (int) (0.005 * 48000.0);

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (result.getMagnitude (ch, 0, silent), 0.0f);
        // getMagnitude takes a start and a count, so this checks frames 240 to 720 of the left
        // channel.
        EXPECT_GT (result.getMagnitude (0, silent, 480), 0.0f);
    }

    TEST_F (MixExport, RendersAtTheSessionRateButAtLeast44100)
    {
        {
            SCOPED_TRACE ("22050 Hz");
            // The 441-frame block is 20 ms at 22050 Hz.
            makeHarness (22050.0, 441);
            loadLoop (0, 1.0, 441.0);
            const auto out = file ("low.wav");
            p().exportMixToWav (out);
            const auto wav = readWav (out);
            // Below 44100 Hz the render rate is raised to 44100.
            EXPECT_EQ (wav.sampleRate, 44100.0);

            // The loop is brought to the render rate: one second stays one second and 441 Hz
            // stays 441 Hz.
            EXPECT_EQ (wav.frames, 44100);
            // 441 Hz over the 0.9 s from frame 4410 to 44100 gives 441 × 0.9 = 396.9, about 397
            // rising crossings; the first tenth is skipped along with the silent start.
            EXPECT_NEAR (risingCrossings (wav.audio, 4410, 44100), 397, 2);
        }
        {
            SCOPED_TRACE ("96000 Hz");
            makeHarness (96000.0, 480);
            loadLoop (0, 1.0, 441.0);
            const auto out = file ("high.wav");
            p().exportMixToWav (out);
            const auto wav = readWav (out);
            // Above 44100 Hz the session rate is kept as it is.
            EXPECT_EQ (wav.sampleRate, 96000.0);
            EXPECT_EQ (wav.frames, 96000);
            // The same 0.9 s window, 9600 to 96000 at 96 kHz, so again about 397.
            EXPECT_NEAR (risingCrossings (wav.audio, 9600, 96000), 397, 2);
        }
    }

    TEST_F (MixExport, LowRateLfosKeepTheirSpeed)
    {
        // A 1 Hz square LFO opens and closes track 1's filter: over the two seconds of the
        // loop the sound switches on and off four times, as it does in the session.
        makeHarness (22050.0, 441);
        loadLoop (0, 2.0, 441.0);
        set ("LFO1_SHAPE", 3.0f);
        set ("LFO1_RATE", 1.0f);
        set ("FILT_1", 0.25f);
        p().setModulationDepth ("FILT_1", 0, 0.25f);
        run (1);

        MixExportRenderer renderer (p());
        // The 2 s loop is 44100 frames at 22050 Hz; brought to 44100 Hz it becomes 88200.
        ASSERT_EQ (renderer.getCycleLength(), 88200);
        renderer.render();

        constexpr int window = 882; // 20 ms at 44.1 kHz
        std::vector<float> levels;
        // 88200 / 882 gives 100 windows of 20 ms each.
        for (int start = 0; start + window <= 88200; start += window)
            levels.push_back (rms (renderer.getResult(), start, start + window));
        const float loudest = *std::max_element (levels.begin(), levels.end());

        int switches = 0;
        // Counts each change across 30% of the loudest window. A 1 Hz square over 2 s makes 4 such
        // changes, and the range 3 to 5 leaves one either way.
        for (size_t i = 1; i < levels.size(); ++i)
            if ((levels[i] > 0.3f * loudest) != (levels[i - 1] > 0.3f * loudest))
                ++switches;
        EXPECT_GE (switches, 3);
        EXPECT_LE (switches, 5);
    }

    // The copies at the render rate hold exactly the seconds the loops hold (at 24 kHz, one
    // second's frames over 24000 / 44100 lie just below 44100 in floating point), their play
    // positions exactly where they were.
    TEST_F (MixExport, LowRateCopyKeepsItsPhase)
    {
        for (double rate : { 22050.0, 24000.0 })
        {
            SCOPED_TRACE (rate);
            makeHarness (rate, 441);
            loadLoop (0, 1.0);
            loadLoop (1, 2.0);
            run (1);
            // Half way through the 1 s loop, whatever the rate.
            p().tracks[0].playPosition = 0.5 * rate;
            p().tracks[1].playPosition = 0.0;

            MixExportRenderer renderer (p());
            EXPECT_EQ (renderer.getSampleRate(), 44100.0);
            // After resampling, 1 s at 44100 Hz is 44100 frames, and 88200 for the 2 s loop.
            EXPECT_EQ (renderer.getTrackCopy (0).length, 44100);
            EXPECT_EQ (renderer.getTrackCopy (1).length, 88200);
            // The half-way position carries over to the new rate: 0.5 × 44100 = 22050.
            EXPECT_EQ (renderer.getTrackCopy (0).playPosition, 22050.0);
            EXPECT_EQ (renderer.getCycleLength(), 88200);
        }
    }

    TEST_F (MixExport, NoLoopNoFile)
    {
        makeHarness (48000.0);
        const auto out = file ("none.wav");
        p().exportMixToWav (out);
        // With no loop anywhere, exportMixToWav writes no file at all.
        EXPECT_FALSE (out.exists());

        // A loop on a track that is not active counts for nothing either.
        loadLoop (6, 1.0);
        p().exportMixToWav (out);
        EXPECT_FALSE (out.exists());
    }

    TEST_F (MixExport, MuteAndSolo)
    {
        struct Case
        {
            const char* name;
            std::vector<juce::String> switchesOn;
            bool audible;
        };

        // Only track 1 has a loop; track 2 is active and empty.
        const Case cases[] = {
            { "plain", {}, true },
            { "muted", { "MUTE_1" }, false },
            { "muted but soloed", { "MUTE_1", "SOLO_1" }, true },
            { "another track soloed", { "SOLO_2" }, false },
            { "both soloed", { "SOLO_1", "SOLO_2" }, true },
            { "another track muted", { "MUTE_2" }, true },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            makeHarness (48000.0);
            // 0.5 s is 24000 frames, so the window from 2400 to 24000 covers all but the first 50
            // ms of the cycle.
            loadLoop (0, 0.5);
            for (const auto& id : c.switchesOn)
                set (id, 1.0f);

            MixExportRenderer renderer (p());
            renderer.render();
            const float level = rms (renderer.getResult(), 2400, 24000);
            // Silent cases must fall below 1e-6, near true silence, not merely quieter.
            if (c.audible)
                EXPECT_GT (level, 0.05f);
            else
                EXPECT_LT (level, 1.0e-6f);
        }
    }

    TEST_F (MixExport, TrackOnMorphBusStillFeedsTheSends)
    {
        struct Case
        {
            const char* name;
            std::vector<std::pair<juce::String, float>> parameters;
            bool audible;
        };

        // Bus B alone with the balance on bus A: the morph gives silence, only the sends remain.
        const Case cases[] = {
            { "no sends", {}, false },
            { "reverb send", { { "SEND_1", 1.0f }, { "REVERB", 1.0f } }, true },
            { "delay send", { { "DELAY_SEND_1", 1.0f }, { "DELAY_MIX", 1.0f } }, true },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            makeHarness (48000.0);
            loadLoop (0, 1.0);
            set ("MORPH_ASSIGN_1", 2.0f);
            set ("MORPH_BALANCE", 0.0f);
            for (const auto& [id, value] : c.parameters)
                set (id, value);

            MixExportRenderer renderer (p());
            renderer.render();
            // The second half of the 1 s cycle, frames 24000 to 48000, where a reverb or delay
            // return has had time to build.
            const float level = rms (renderer.getResult(), 24000, 48000);
            if (c.audible)
                EXPECT_GT (level, 0.01f);
            else
                EXPECT_LT (level, 1.0e-4f);
        }
    }

    TEST_F (MixExport, ReplacesALongerFile)
    {
        makeHarness (48000.0);
        // 3 s gives 144000 frames; the export below must overwrite this longer file.
        loadLoop (0, 3.0);
        const auto out = file ("again.wav");
        p().exportMixToWav (out);
        ASSERT_EQ (readWav (out).frames, 144000);

        // A 1 s loop at 660 Hz replaces it in the pending slot, since no block runs.
        loadLoop (0, 1.0, 660.0);
        // Rendered on its own, to compare with the samples read back from the file.
        MixExportRenderer renderer (p());
        renderer.render();
        p().exportMixToWav (out);

        const auto wav = readWav (out);
        ASSERT_EQ (wav.frames, 48000);

        // Byte for byte what the same export writes to a new file: nothing of the old one is left.
        const auto fresh = file ("fresh.wav");
        p().exportMixToWav (fresh);
        juce::MemoryBlock written, expected;
        ASSERT_TRUE (out.loadFileAsData (written));
        ASSERT_TRUE (fresh.loadFileAsData (expected));
        EXPECT_TRUE (written == expected);
        float largest = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 48000; ++i)
                largest = juce::jmax (largest, std::abs (wav.audio.getSample (ch, i) - renderer.getResult().getSample (ch, i)));
        // 1e-6 covers 24-bit rounding, whose step is 2^-23, about 1.2e-7.
        EXPECT_LT (largest, 1.0e-6f);
    }

    TEST_F (MixExport, LoopWaitingInThePendingSlotIsExported)
    {
        // Loaded, but no block has run: the audio thread has not installed it yet.
        makeHarness (48000.0);
        loadLoop (0, 1.0);
        auto* pending = p().tracks[0].pendingBuffer.load();
        ASSERT_NE (pending, nullptr);
        // Recorded so the final check can show that the renderer dropped every reference it took.
        const int references = pending->getReferenceCount();

        {
            // Scoped so the renderer is destroyed before the live slot is checked.
            MixExportRenderer renderer (p());
            EXPECT_EQ (renderer.getCycleLength(), 48000);
            renderer.render();
            EXPECT_GT (rms (renderer.getResult(), 4800, 48000), 0.05f);

            // The copy plays a buffer of its own.
            EXPECT_NE (renderer.getTrackCopy (0).activeBuffer.load(), pending);
        }

        // The live slot is left for the audio thread, holding what it held.
        EXPECT_EQ (p().tracks[0].pendingBuffer.load(), pending);
        EXPECT_EQ (pending->getReferenceCount(), references);
    }

    // Where both chains agree (no flutter depth, reverb or delay, gains settled, no slicing),
    // the render is the live output over the same cycle, less the live output's DC blocker.
    TEST_F (MixExport, MatchesTheLiveOutputOverTheSameCycle)
    {
        // 480-frame blocks, 100 of them per 48000-frame cycle.
        makeHarness (48000.0, 480);
        set ("DRY_VOL", 0.0f);
        set ("PAN_1", -0.4f);
        set ("VOL_1", 0.8f);
        set ("WIDTH_1", 0.7f);
        set ("FILT_1", 0.4f);
        set ("MASTER_FILT", 0.45f);
        set ("MASTER_RES", 0.3f);
        set ("MASTER_TUBE", 0.5f);
        loadLoop (0, 1.0, 441.0, 0.2f);

        // Two whole cycles: the live track is back at the start of its loop.
        run (200);
        // run (200) played 200 × 480 = 96000 frames, two whole cycles, so the position wrapped
        // back to 0.
        ASSERT_NEAR (p().tracks[0].playPosition, 0.0, 1.0e-6);

        MixExportRenderer renderer (p());
        ASSERT_EQ (renderer.getCycleLength(), 48000);
        renderer.render();
        auto exported = renderer.getResult();
        for (int ch = 0; ch < 2; ++ch)
        {
            // A fresh blocker per channel, prepared at the same rate, stands in for the live
            // chain's blocker.
            DcBlocker blocker;
            blocker.prepare (48000.0);
            for (int i = 0; i < exported.getNumSamples(); ++i)
                exported.setSample (ch, i, blocker.process (exported.getSample (ch, i)));
        }

        // The next 100 blocks, 48000 frames, play the same cycle live.
        const auto live = run (100);

        // Compared from frame 9600 (200 ms) on, leaving out where the fresh blocker is still
        // settling, unlike the live one with two cycles behind it.
        float largest = 0.0f, peak = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 9600; i < 48000; ++i)
            {
                largest = juce::jmax (largest, std::abs (live.getSample (ch, i) - exported.getSample (ch, i)));
                peak = juce::jmax (peak, std::abs (live.getSample (ch, i)));
            }
        // Keeps the difference check from passing on two silent outputs.
        EXPECT_GT (peak, 0.05f);
        EXPECT_LT (largest, 1.0e-5f);
    }

    TEST_F (MixExport, WorkerThreadsRenderTheSameSamplesAsOneThread)
    {
        // Every stage busy on eight tracks (random grain starts and slice patterns included), an
        // LFO on a track filter, both morph buses, shimmer, delay, flutter and tube; the cycle
        // spans several stretches and ends in a short block.
        makeHarness (48000.0);
        // All eight tracks active, so every loaded loop takes part.
        p().numActiveTracks = 8;
        for (int k = 0; k < 8; ++k)
        {
            // Uneven lengths from 0.61 s in steps of 0.0713 s, and pitches from 220 Hz in quarter
            // steps, so no two tracks line up.
            loadLoop (k, 0.61 + 0.0713 * k, 220.0 * (1.0 + 0.25 * k));
            const juce::String n (k + 1);
            set ("FILT_" + n, 0.35f);
            set ("RES_" + n, 0.4f);
            set ("FLUX_" + n, 0.5f);
            set ("AURA_" + n, 0.5f);
            set ("WIDTH_" + n, 0.8f);
            set ("SEND_" + n, 0.5f);
            set ("DELAY_SEND_" + n, 0.5f);
            // k % 3 cycles the distortion types through 1 to 3 and the morph assignment through 0
            // to 2.
            set ("DIST_TYPE_" + n, (float) (1 + k % 3));
            set ("DIST_AMOUNT_" + n, 0.4f);
            set ("MORPH_ASSIGN_" + n, (float) (k % 3));
            set ("PITCH_" + n, k % 2 == 0 ? 1.5f : 0.75f);
            set ("STUTTER_" + n, k % 4 == 1 ? 1.0f : 0.0f);
            set ("STUTTER_SPREAD_" + n, 0.7f);
            set ("STRETCH_" + n, k % 4 == 2 ? 1.5f : 1.0f);
            set ("SLICE_DIV_" + n, k % 4 == 3 ? 3.0f : 0.0f);
            set ("DIVIDER_" + n, k == 5 ? 2.0f : 0.0f);
        }
        set ("REVERB", 0.5f);
        set ("DELAY_MIX", 0.4f);
        set ("MASTER_FILT", 0.4f);
        set ("MASTER_RES", 0.3f);
        set ("MASTER_FLUTTER", 0.5f);
        set ("MASTER_TUBE", 0.5f);
        set ("MORPH_BALANCE", 0.5f);
        set ("MORPH_BLUR", 0.3f);
        p().setReverbType (3);
        p().setModulationDepth ("FILT_1", 0, 0.3f);
        run (3);

        // A count of 1 starts no workers: the calling thread renders everything, giving the
        // reference samples.
        MixExportRenderer single (p(), 1);
        ASSERT_EQ (single.getNumWorkerThreads(), 0);
        single.render();
        const auto& expected = single.getResult();
        // The cycle must span more than three stretches and end in a partial block, so the split
        // across threads meets those edges.
        ASSERT_GT (expected.getNumSamples(), 3 * MixExportRenderer::stretchSize);
        ASSERT_NE (expected.getNumSamples() % MixExportRenderer::blockSize, 0);
        EXPECT_GT (expected.getMagnitude (0, expected.getNumSamples()), 0.05f);

        for (const int threads : { 2, 3, 8 })
        {
            SCOPED_TRACE (threads);
            MixExportRenderer parallel (p(), threads);
            EXPECT_EQ (parallel.getNumWorkerThreads(), threads);
            parallel.render();
            const auto& result = parallel.getResult();
            // Equal lengths first, then memcmp per channel demands identical bits, not close
            // values, for every thread count.
            ASSERT_EQ (result.getNumSamples(), expected.getNumSamples());
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (std::memcmp (result.getReadPointer (ch), expected.getReadPointer (ch),
                                        sizeof (float) * (size_t) expected.getNumSamples()), 0) << "channel " << ch;
        }
    }

    TEST (MixExportThreads, TheDefaultFollowsTheCoresTheProcessMayUse)
    {
        // Between 1 and 8 whatever the core count.
        const int all = MixExportRenderer::defaultThreadCount();
        EXPECT_GE (all, 1);
        EXPECT_LE (all, 8);

        // Held to one core (as a host or taskset may hold it), the export keeps to the calling
        // thread instead of starting workers that would take turns on that core.
        cpu_set_t before;
        ASSERT_EQ (sched_getaffinity (0, sizeof (before), &before), 0);
        // Finds the lowest-numbered CPU in the process's current mask.
        int first = 0;
        while (! CPU_ISSET (first, &before))
            ++first;
        cpu_set_t one;
        CPU_ZERO (&one);
        CPU_SET (first, &one);
        // Holds the whole process to that one CPU.
        ASSERT_EQ (sched_setaffinity (0, sizeof (one), &one), 0);
        const int held = MixExportRenderer::defaultThreadCount();
        // The old mask comes back before the check, so a failed expectation cannot leave later
        // tests held to one core.
        ASSERT_EQ (sched_setaffinity (0, sizeof (before), &before), 0);

        EXPECT_EQ (held, 1);
    }

    TEST_F (MixExport, RenderLoopAllocatesNothingAndRepeatsLeaveNothingBehind)
    {
        makeHarness (48000.0);
        // Four loops of 0.5, 0.75, 1.0 and 1.25 s.
        for (int k = 0; k < 4; ++k)
            loadLoop (k, 0.5 + 0.25 * k);
        set ("SEND_1", 1.0f);
        set ("REVERB", 1.0f);
        set ("DELAY_SEND_2", 1.0f);
        set ("DELAY_MIX", 0.5f);
        set ("MORPH_ASSIGN_3", 1.0f);
        set ("MASTER_FLUTTER", 0.5f);
        p().setReverbType (3);
        run (1);

        {
            MixExportRenderer renderer (p());
            // Counts only during render, so what the constructor allocates is left out.
            AllocationCounter counter;
            renderer.render();
            EXPECT_EQ (counter.allocations(), 0u);
        }

        const auto out = file ("repeat.wav");
        // This first export runs uncounted, so each counted repeat overwrites an existing file.
        p().exportMixToWav (out);

        std::size_t allocations[3] {};
        for (auto& count : allocations)
        {
            AllocationCounter counter;
            p().exportMixToWav (out);
            count = counter.allocations();
            // Each export frees as many blocks as it allocates.
            EXPECT_EQ (counter.allocations(), counter.deallocations());
        }
        // Three repeats allocate the same count, so nothing builds up from one export to the next.
        EXPECT_EQ (allocations[0], allocations[1]);
        EXPECT_EQ (allocations[1], allocations[2]);
    }
}
