#include "engine/LoopTrack.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/HostThreads.h"
#include "tests/support/LoopMeasure.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{
    // A recognisable, never-zero test signal; the right channel is the negated left.
    float signal (int channel, int index)
    {
        const float v = (float) ((index % 9973) + 1) / 10000.0f;
        return channel == 0 ? v : -v;
    }

    juce::AudioBuffer<float> makeSignal (int numChannels, int numSamples, int offset = 0)
    {
        juce::AudioBuffer<float> b (numChannels, numSamples);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (ch, i, signal (ch, i + offset));
        return b;
    }

    const juce::AudioBuffer<float>& active (const LoopTrack& track) { return track.activeBuffer.load()->buffer; }

    // A prepared track whose loop is installed as the audio thread would install it.
    struct PreparedTrack
    {
        explicit PreparedTrack (double rate = 48000.0) { track.prepare (rate, 0); }

        void install (const juce::AudioBuffer<float>& loop)
        {
            track.setLoopBuffer (loop);
            ASSERT_TRUE (track.installPendingBuffer());
            juce::ReferenceCountedArray<ReferenceCountedBuffer> released;
            collectRetiredBuffers (track, released);
        }

        // Writes a take into the active buffer as the render's recording does.
        void record (int numSamples)
        {
            auto& b = track.activeBuffer.load()->buffer;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    b.setSample (ch, i, signal (ch, i));
            track.playState = 2;
            track.recordedLength = numSamples;
        }

        LoopTrack track;
    };
}

//==============================================================================================
TEST (LoopTrack, CapacityIsSixtySecondsOrAFallbackAtAbsurdRates)
{
    const struct { double rate; int capacity; } cases[] = {
        { 44100.0, 2646000 }, { 48000.0, 2880000 }, { 10.0, 441000 },
    };

    for (const auto& c : cases)
    {
        LoopTrack track;
        EXPECT_EQ (track.activeBuffer.load(), nullptr);
        track.prepare (c.rate, 3);
        EXPECT_TRUE (track.isReady.load());
        EXPECT_EQ (track.capacity, c.capacity) << c.rate;
        EXPECT_EQ (active (track).getNumChannels(), 2);
        EXPECT_EQ (active (track).getNumSamples(), c.capacity);
        EXPECT_EQ (track.undoBuffer->getNumSamples(), c.capacity);
        EXPECT_EQ (track.displayWaveform.size(), 512u);
        EXPECT_EQ (track.declickGains.size(), (size_t) LoopTrack::defaultMaxBlock);
    }
}

TEST (LoopTrack, SecondPrepareKeepsTheLoopAndANewRateBringsItToThatRate)
{
    PreparedTrack t (48000.0);
    t.install (makeSignal (2, 1000));
    auto* loop = t.track.activeBuffer.load();
    ASSERT_NE (t.track.overview[1], 0.0f);

    t.track.prepare (48000.0, 0);
    EXPECT_EQ (t.track.activeBuffer.load(), loop);
    EXPECT_EQ (t.track.length, 1000);
    EXPECT_EQ (t.track.playState, 3);
    EXPECT_FLOAT_EQ (active (t.track).getSample (0, 500), signal (0, 500));
    for (float point : t.track.overview)
        EXPECT_EQ (point, 0.0f);

    // At 44.1 kHz the loop keeps its duration: frame j reads the old loop at j * 48000 / 44100,
    // linearly interpolated. The play position moves with it; the loop stays playing.
    t.track.playPosition = 480.0;
    t.track.prepare (44100.0, 0);
    EXPECT_NE (t.track.activeBuffer.load(), loop);
    EXPECT_EQ (active (t.track).getNumSamples(), 2646000);
    EXPECT_EQ (t.track.length, 919); // 918.75 frames, to the nearest
    EXPECT_EQ (t.track.playState, 3);
    EXPECT_DOUBLE_EQ (t.track.playPosition, 441.0);
    EXPECT_EQ (t.track.getLoopRate(), 44100.0);

    const double ratio = 48000.0 / 44100.0;
    for (int j : { 0, 1, 500, 917 })
    {
        const double p = j * ratio;
        const int i = (int) p;
        const auto f = (float) (p - i);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (active (t.track).getSample (ch, j), signal (ch, i) + (signal (ch, i + 1) - signal (ch, i)) * f, 1.0e-6f)
                << "frame " << j;
    }
    EXPECT_EQ (active (t.track).getMagnitude (919, 2646000 - 919), 0.0f);
}

TEST (LoopTrack, ResamplingReadsAcrossTheLoopsEndIntoItsStart)
{
    // Up by half: the last frame lies between the loop's last sample and its first.
    juce::AudioBuffer<float> loop (1, 4), out (2, 8);
    for (int i = 0; i < 4; ++i)
        loop.setSample (0, i, (float) (i + 1));
    out.clear();

    LoopTrack::resampleLoop (loop, 4, RateChange (22050.0, 44100.0), out);
    const float expected[] = { 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 2.5f };
    for (int ch = 0; ch < 2; ++ch)
        for (int j = 0; j < 8; ++j)
            EXPECT_FLOAT_EQ (out.getSample (ch, j), expected[j]) << "channel " << ch << ", frame " << j;

}

TEST (LoopTrack, PrepareAtALowerRateKeepsTheDurationOfALongTakeAndItsUndoCopy)
{
    PreparedTrack t (96000.0);
    t.record (3000000);
    t.track.finishRecording (false);
    t.track.storeUndoCopy();
    ASSERT_EQ (t.track.length, 3000000);

    // 31.25 seconds, at 44.1 kHz.
    t.track.prepare (44100.0, 0);
    EXPECT_EQ (t.track.length, 1378125);
    EXPECT_EQ (t.track.undoLength, 1378125);
    EXPECT_EQ (active (t.track).getNumSamples(), 2646000);
    EXPECT_EQ (t.track.undoBuffer->getNumSamples(), 2646000);
}

// The host prepares at one rate and the other, ten times over between 48 and 44.1 kHz. The loop
// of two seconds, its undo copy and the play position half a second in are whole frames at both
// rates: each preparation gives exactly those, with no drift, and the loop keeps its pitch. A
// round trip that ends where it started repeats itself: one is enough at the other rates.
TEST (LoopTrack, TenRoundTripsOfPreparationKeepLengthsAndPositionsExact)
{
    const struct { double otherRate; int roundTrips; } cases[] = { { 44100.0, 10 }, { 88200.0, 1 }, { 22050.0, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.otherRate);
        PreparedTrack t (48000.0);
        t.install (loop_measure::sine (440.0, 48000.0, 96000));
        t.track.storeUndoCopy();
        t.track.playPosition = 24000.0;

        std::vector<double> arrivals, expected;
        for (int hop = 1; hop <= 2 * c.roundTrips; ++hop)
        {
            const double rate = hop % 2 == 1 ? c.otherRate : 48000.0;
            t.track.prepare (rate, 0);
            for (double value : { (double) t.track.length.get(), (double) t.track.undoLength, t.track.playPosition.get() })
                arrivals.push_back (value);
            for (double seconds : { 2.0, 2.0, 0.5 })
                expected.push_back (seconds * rate);
        }

        EXPECT_EQ (arrivals, expected);
        EXPECT_EQ (t.track.length, 96000);
        EXPECT_EQ (t.track.playState, 3);
        EXPECT_NEAR (loop_measure::frequency (t.track), 440.0, 0.5);
    }
}

//==============================================================================================
TEST (LoopTrack, OneBarRetroGrabAt120BpmAnd48kHzTakesTheNewest96000Samples)
{
    PreparedTrack t (48000.0);
    const int ringSize = 100 + 30 * 48000;
    const auto history = makeSignal (2, ringSize);
    const int writeIndex = 50000; // the grab wraps around the ring's end

    const int n = LoopTrack::retroGrabSamples (1.0, 120.0, 48000.0);
    EXPECT_EQ (n, 96000);

    t.track.undoLength = 500;
    t.track.captureRetro (history, writeIndex, n);

    EXPECT_EQ (t.track.length, 96000);
    EXPECT_EQ (t.track.playState, 3);
    EXPECT_EQ (t.track.playPosition, 0.0);
    EXPECT_EQ (t.track.undoLength, 0);

    const auto& loop = active (t.track);
    const int start = writeIndex - n + ringSize;
    const int fade = 48; // recFade 0.001 s at 48 kHz
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int k = 0; k < n; ++k)
        {
            const float raw = signal (ch, (start + k) % ringSize);
            const float gain = k < fade ? (float) k / fade : (k >= n - fade ? (float) (n - 1 - k) / fade : 1.0f);
            ASSERT_FLOAT_EQ (loop.getSample (ch, k), raw * gain) << ch << " " << k;
        }
    }
    EXPECT_EQ (loop.getSample (0, 0), 0.0f);
    EXPECT_EQ (loop.getSample (0, n - 1), 0.0f);

    // The overview decimates the loop (one point every 240 samples), taken before the fades.
    EXPECT_FLOAT_EQ (t.track.overview[0], signal (0, start));
    EXPECT_FLOAT_EQ (t.track.overview[123], signal (0, (start + 123 * 240) % ringSize));
}

TEST (LoopTrack, RetroGrabIsCutToTheCapacityAndToTheHistory)
{
    // A grab takes the newest samples in order; it never takes more than the loop can hold nor
    // more than the history holds (a longer request takes the whole history once).
    struct Case { double rate; int historySize; int request; int expectedLength; };
    const Case cases[] = {
        { 10.0, 500000, 500000, 441000 },     // capacity 441000 at an absurd rate
        { 10.0, 1000, 500000, 1000 },         // the history is shorter than the request
        { 8000.0, 100 + 30 * 8000, 480000, 240100 }, // 30 s of history, 60 s of capacity
        { 8000.0, 100 + 30 * 8000, 1000, 1000 },
    };

    for (const auto& c : cases)
    {
        PreparedTrack t (c.rate);
        const auto history = makeSignal (2, c.historySize);
        t.track.recFade = 0.0f;
        const int writeIndex = c.historySize / 3;
        t.track.captureRetro (history, writeIndex, c.request);

        ASSERT_EQ (t.track.length, c.expectedLength) << c.rate << " " << c.historySize << " " << c.request;
        const int start = (writeIndex - c.expectedLength % c.historySize + c.historySize) % c.historySize;
        for (const int k : { 0, 1, c.expectedLength / 2, c.expectedLength - 1 })
            EXPECT_EQ (active (t.track).getSample (1, k), signal (1, (start + k) % c.historySize)) << k;
    }
}

//==============================================================================================
TEST (LoopTrack, QuantisedTakeOf60000SamplesBecomesThreeBeatsFilledFromItsStart)
{
    PreparedTrack t (48000.0);
    t.track.syncEnabled = true;
    t.track.bpm = 120.0;
    t.record (60000);
    t.track.finishRecording (true);

    EXPECT_EQ (t.track.length, 72000);
    EXPECT_EQ (t.track.playState, 3);
    EXPECT_EQ (t.track.undoLength, 0);

    const auto& loop = active (t.track);
    for (int ch = 0; ch < 2; ++ch)
    {
        // The repeat, with the dip at the seam on both sides.
        for (int k = 0; k < 100; ++k)
        {
            ASSERT_FLOAT_EQ (loop.getSample (ch, 60000 + k), signal (ch, k) * (float) k / 100.0f);
            ASSERT_FLOAT_EQ (loop.getSample (ch, 59999 - k), signal (ch, 59999 - k) * (float) k / 100.0f);
        }
        for (int j = 100; j < 12000 - 48; ++j)
            ASSERT_FLOAT_EQ (loop.getSample (ch, 60000 + j), signal (ch, j)) << j;
    }
    EXPECT_EQ (loop.getSample (0, 71999), 0.0f);
}

TEST (LoopTrack, TakeLengthFollowsSyncTempoAndTheQuantiseFlag)
{
    const struct { bool quantise; bool sync; double bpm; int take; int expected; } cases[] = {
        { true, false, 120.0, 60000, 60000 },  // SYNC off
        { true, true, 10.0, 60000, 60000 },    // tempo of 10 or less
        { false, true, 120.0, 60000, 60000 },  // not quantised (a full buffer)
        { true, true, 120.0, 54000, 48000 },   // 2.25 beats round down and cut the take
        { true, true, 120.0, 100, 24000 },     // never less than one beat
    };

    for (const auto& c : cases)
    {
        PreparedTrack t (48000.0);
        t.track.syncEnabled = c.sync;
        t.track.bpm = c.bpm;
        t.record (c.take);
        t.track.finishRecording (c.quantise);
        EXPECT_EQ (t.track.length, c.expected) << c.take << " " << c.bpm;

        if (c.expected < c.take) // a cut take keeps its start as recorded
        {
            EXPECT_FLOAT_EQ (active (t.track).getSample (0, 40000), signal (0, 40000));
        }
    }
}

TEST (LoopTrack, TakeOf1000SamplesFadesItsFirstAndLast48)
{
    PreparedTrack t (48000.0);
    t.record (1000);
    t.track.finishRecording (false);
    ASSERT_EQ (t.track.length, 1000);

    const auto& loop = active (t.track);
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int k = 0; k < 48; ++k)
        {
            EXPECT_FLOAT_EQ (loop.getSample (ch, k), signal (ch, k) * (float) k / 48.0f);
            EXPECT_FLOAT_EQ (loop.getSample (ch, 999 - k), signal (ch, 999 - k) * (float) k / 48.0f);
        }
        EXPECT_FLOAT_EQ (loop.getSample (ch, 48), signal (ch, 48));
        EXPECT_FLOAT_EQ (loop.getSample (ch, 951), signal (ch, 951));
    }
    EXPECT_EQ (loop.getSample (0, 0), 0.0f);
    EXPECT_EQ (loop.getSample (1, 999), 0.0f);
}

TEST (LoopTrack, EmptyAndFullTakes)
{
    PreparedTrack t (48000.0);

    // Leftovers from an earlier loop do not leak into a take of no samples.
    t.track.activeBuffer.load()->buffer.setSample (0, 0, 0.7f);
    t.track.activeBuffer.load()->buffer.setSample (1, 23999, 0.7f);
    t.track.recordedLength = 0;
    t.track.finishRecording (false);
    EXPECT_EQ (t.track.length, 1);
    EXPECT_EQ (active (t.track).getSample (0, 0), 0.0f);

    t.track.syncEnabled = true;
    t.track.recordedLength = 0;
    t.track.finishRecording (true);
    EXPECT_EQ (t.track.length, 24000);
    EXPECT_EQ (active (t.track).getMagnitude (0, 24000), 0.0f);

    t.track.recordedLength = t.track.capacity;
    t.track.syncEnabled = false;
    t.track.finishRecording (false);
    EXPECT_EQ (t.track.length, t.track.capacity);
}

//==============================================================================================
TEST (LoopTrack, MonoSourceFeedsBothChannels)
{
    PreparedTrack t (48000.0);
    const auto mono = makeSignal (1, 10);
    t.track.setLoopBuffer (mono);

    EXPECT_EQ (t.track.length, 10);
    EXPECT_EQ (t.track.playState, 3);
    ASSERT_NE (t.track.pendingBuffer.load(), nullptr);
    ASSERT_TRUE (t.track.installPendingBuffer());
    EXPECT_EQ (t.track.pendingBuffer.load(), nullptr);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ (active (t.track).getSample (ch, i), signal (0, i));

    EXPECT_EQ (t.track.overview[9], signal (0, 9)); // overview step 1
    EXPECT_EQ (t.track.overview[10], 0.0f);
    EXPECT_EQ (t.track.retiredBuffers.getNumWaiting(), 1);
}

TEST (LoopTrack, RetroOverdubFadesItsEndsAndWrapsAroundTheLoop)
{
    PreparedTrack t (44100.0);
    juce::AudioBuffer<float> silence (2, 1000);
    silence.clear();
    t.install (silence); // a silent loop of 1000 samples

    juce::AudioBuffer<float> history (2, 4000);
    history.clear();
    for (int i = 0; i < 100; ++i)
        history.setSample (0, 2900 + i, 1.0f), history.setSample (1, 2900 + i, -1.0f);

    t.track.playPosition = 50.0; // the overdub ends at the play head: 950..999, then 0..49
    t.track.overdubRetro (history, 3000, 100);

    const auto gain = [] (int i) { return i < 44 ? i / 44.0f : (i >= 56 ? (99 - i) / 44.0f : 1.0f); };
    for (int i = 0; i < 100; ++i)
    {
        const int p = (950 + i) % 1000;
        EXPECT_FLOAT_EQ (active (t.track).getSample (0, p), gain (i)) << i;
        EXPECT_FLOAT_EQ (active (t.track).getSample (1, p), -gain (i)) << i;
    }
    EXPECT_EQ (active (t.track).getSample (0, 500), 0.0f);
    EXPECT_EQ (t.track.length, 1000);
    EXPECT_EQ (t.track.playState, 3);
    EXPECT_EQ (t.track.undoLength, 1000); // the overdub stored an undo copy first
    EXPECT_EQ (t.track.undoBuffer->buffer.getMagnitude (0, 1000), 0.0f);
}

namespace
{
    // The retro overdub sample by sample: the newest n samples of the ring, n at most the ring's
    // length, added into the loop so that they end at the play head, faded in and out over
    // recFade.
    void referenceOverdub (std::vector<float>& loop, const std::vector<float>& ring, int writeIndex,
                           int request, double playPosition, int fade)
    {
        const int loopLength = (int) loop.size(), ringSize = (int) ring.size();
        const int n = std::min (request, ringSize);
        fade = std::min (fade, n / 2);
        int read = ((writeIndex - n) % ringSize + ringSize) % ringSize;
        double p = std::fmod (playPosition - n, (double) loopLength);
        if (p < 0.0)
            p += loopLength;
        int write = (int) p;
        for (int i = 0; i < n; ++i)
        {
            float gain = 1.0f;
            if (fade >= 1 && i < fade)
                gain = (float) i / (float) fade;
            else if (fade >= 1 && i >= n - fade)
                gain = (float) (n - 1 - i) / (float) fade;
            loop[(size_t) write] += gain * ring[(size_t) read];
            write = (write + 1) % loopLength;
            read = (read + 1) % ringSize;
        }
    }
}

TEST (LoopTrack, RetroOverdubAddsTheHistoryAtMostOnceWhateverTheRequest)
{
    // Loop length, ring length, request, play position, fade samples (recFade at 1000 Hz).
    struct Case { int loopLength; int ringSize; int request; double playPosition; int fadeSamples; };
    const Case cases[] = {
        { 1000, 4000, 100, 50.0, 44 },           // ends at the play head, wrapping the loop
        { 1000, 4000, 4000, 0.0, 0 },            // the whole ring: four passes over the loop
        { 1000, 4000, 100000000, 0.0, 0 },       // a request far past the ring: still four passes
        { 1000, 4000, 16700000, 321.5, 300 },    // faded at both ends of the ring's length
        { 3000, 977, 5000, 2999.0, 10 },         // ring shorter than the loop, wrapping both
        { 7, 50, 49, 3.0, 24 },                  // fades of half the overdub
        { 500, 1, 3, 0.0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.loopLength) + " " + juce::String (c.ringSize) + " " + juce::String (c.request));
        PreparedTrack t (1000.0); // capacity 60000 at this rate
        t.install (makeSignal (2, c.loopLength, 17));
        t.track.playPosition = c.playPosition;
        t.track.recFade = (float) c.fadeSamples / 1000.0f + 1.0e-5f;

        const auto history = makeSignal (2, c.ringSize, 5000);
        const int writeIndex = c.ringSize / 2;

        std::vector<float> expected[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < c.loopLength; ++i)
                expected[ch].push_back (signal (ch, i + 17));
            std::vector<float> ring;
            for (int i = 0; i < c.ringSize; ++i)
                ring.push_back (signal (ch, i + 5000));
            referenceOverdub (expected[ch], ring, writeIndex, c.request, c.playPosition, c.fadeSamples);
        }

        t.track.overdubRetro (history, writeIndex, c.request);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.loopLength; ++i)
                ASSERT_NEAR (active (t.track).getSample (ch, i), expected[ch][(size_t) i], 1.0e-5f) << ch << " " << i;
        EXPECT_EQ (t.track.length, c.loopLength);
    }
}

TEST (LoopTrack, UndoThenRedoReturnsTheSameAudio)
{
    PreparedTrack t (48000.0);
    const auto history = makeSignal (2, 48000);
    t.track.captureRetro (history, 20000, 8000);
    juce::AudioBuffer<float> before (2, 8000);
    for (int ch = 0; ch < 2; ++ch)
        before.copyFrom (ch, 0, active (t.track), ch, 0, 8000);

    t.track.playPosition = 3000.0;
    t.track.overdubRetro (history, 40000, 4000);
    juce::AudioBuffer<float> after (2, 8000);
    for (int ch = 0; ch < 2; ++ch)
        after.copyFrom (ch, 0, active (t.track), ch, 0, 8000);
    ASSERT_NE (after.getSample (0, 1000), before.getSample (0, 1000));

    const auto sameAs = [&t] (const juce::AudioBuffer<float>& expected)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 8000; ++i)
                if (active (t.track).getSample (ch, i) != expected.getSample (ch, i))
                    return false;
        return true;
    };

    t.track.playState = 4;
    t.track.undoRequested = true;
    ASSERT_TRUE (t.track.serviceUndoRequest());
    EXPECT_TRUE (sameAs (before));
    EXPECT_EQ (t.track.length, 8000);
    EXPECT_EQ (t.track.playState, 3);

    t.track.undoRequested = true;
    ASSERT_TRUE (t.track.serviceUndoRequest());
    EXPECT_TRUE (sameAs (after));

    EXPECT_FALSE (t.track.serviceUndoRequest()); // nothing requested
}

TEST (LoopTrack, UndoWithoutACopyEmptiesTheTrackAndRedoBringsTheLoopBack)
{
    PreparedTrack t (48000.0);
    t.record (5000);
    t.track.finishRecording (false);
    t.track.stutterEngine.grainVoices[3].active = true;

    t.track.undoRequested = true;
    t.track.serviceUndoRequest();
    EXPECT_EQ (t.track.length, 0);
    EXPECT_EQ (t.track.playState, 0);
    EXPECT_FALSE (t.track.stutterEngine.grainVoices[3].active);

    t.track.undoRequested = true;
    t.track.serviceUndoRequest();
    EXPECT_EQ (t.track.length, 5000);
    EXPECT_EQ (t.track.playState, 3);
    EXPECT_FLOAT_EQ (active (t.track).getSample (0, 2000), signal (0, 2000));
}

TEST (LoopTrack, ClearEmptiesTheTrackAndAnUndoAfterItStaysSilent)
{
    PreparedTrack t (48000.0);
    t.record (6000);
    t.track.finishRecording (false);
    t.track.storeUndoCopy();
    t.track.seekRequest = 100.0;

    t.track.clearRequested = true;
    ASSERT_TRUE (t.track.serviceClearRequest());
    EXPECT_EQ (t.track.playState, 0);
    EXPECT_EQ (t.track.length, 0);
    EXPECT_EQ (t.track.recordedLength, 0);
    for (float point : t.track.overview)
        ASSERT_EQ (point, 0.0f);

    t.track.undoRequested = true;
    ASSERT_TRUE (t.track.serviceUndoRequest());
    EXPECT_EQ (t.track.length, 6000);
    EXPECT_EQ (active (t.track).getMagnitude (0, 6000), 0.0f);

    EXPECT_TRUE (t.track.takeSeekRequest());
    EXPECT_EQ (t.track.seekTarget, 100.0);
    EXPECT_EQ (t.track.seekRequest.load(), -1.0);
    EXPECT_FALSE (t.track.takeSeekRequest());
}

//==============================================================================================
TEST (LoopTrack, LoopPublishedBeforePreparationIsRebuiltAtTheCapacity)
{
    LoopTrack track;
    track.setLoopBuffer (makeSignal (2, 3000));
    ASSERT_EQ (track.length, 3000);
    EXPECT_EQ (track.pendingBuffer.load()->getNumSamples(), 3000);

    track.prepare (48000.0, 0);
    ASSERT_EQ (track.pendingBuffer.load()->getNumSamples(), 2880000);
    ASSERT_TRUE (track.installPendingBuffer());
    EXPECT_EQ (track.length, 3000);
    EXPECT_FLOAT_EQ (active (track).getSample (1, 2999), signal (1, 2999));

    // And one published at the old rate when the rate changes.
    track.setLoopBuffer (makeSignal (2, 3000));
    track.prepare (44100.0, 0);
    EXPECT_EQ (track.pendingBuffer.load()->getNumSamples(), 2646000);
}

TEST (LoopTrack, EveryOperationStaysInsideASmallerInstalledBuffer)
{
    PreparedTrack t (48000.0);
    t.record (20000);
    t.track.finishRecording (false);

    ReferenceCountedBuffer::Ptr small = new ReferenceCountedBuffer (2, 100);
    t.track.publishBuffer (small);
    ASSERT_TRUE (t.track.installPendingBuffer());
    EXPECT_EQ (t.track.getLoopLimit(), 100);
    EXPECT_EQ (t.track.length, 100);

    const auto history = makeSignal (2, 48000);
    t.track.length = 20000; // as a racing writer could leave it
    t.track.overdubRetro (history, 30000, 5000);
    t.track.storeUndoCopy();
    EXPECT_LE (t.track.undoLength, 100);

    t.track.recordedLength = t.track.capacity;
    t.track.finishRecording (false);
    EXPECT_EQ (t.track.length, 100);

    t.track.captureRetro (history, 30000, 96000);
    EXPECT_EQ (t.track.length, 100);

    t.track.undoRequested = true; // buffers of different sizes never swap
    EXPECT_FALSE (t.track.serviceUndoRequest());
    EXPECT_EQ (t.track.activeBuffer.load(), small.get());

    t.track.displayRequested = true;
    t.track.length = 5000;
    t.track.serviceDisplayRequest();
    EXPECT_FALSE (t.track.displayRequested.load());
}

//==============================================================================================
TEST (LoopTrack, FullRetireQueueKeepsTheNewLoopPendingUntilDrained)
{
    PreparedTrack t (48000.0);
    std::vector<ReferenceCountedBuffer::Ptr> loops;
    for (int i = 0; i < 2048; ++i)
        loops.push_back (new ReferenceCountedBuffer (2, 8));

    for (int i = 0; i < 2047; ++i)
    {
        t.track.publishBuffer (loops[(size_t) i]);
        AllocationCounter counter;
        ASSERT_TRUE (t.track.installPendingBuffer());
        ASSERT_EQ (counter.deallocations(), 0u);
    }
    EXPECT_EQ (t.track.retiredBuffers.getNumWaiting(), 2047);

    t.track.publishBuffer (loops[2047]);
    {
        AllocationCounter counter;
        EXPECT_FALSE (t.track.installPendingBuffer());
        EXPECT_EQ (counter.allocations(), 0u);
        EXPECT_EQ (counter.deallocations(), 0u);
    }
    EXPECT_EQ (t.track.activeBuffer.load(), loops[2046].get());
    EXPECT_EQ (t.track.pendingBuffer.load(), loops[2047].get());

    juce::ReferenceCountedArray<ReferenceCountedBuffer> released;
    collectRetiredBuffers (t.track, released);
    EXPECT_EQ (released.size(), 2047);
    EXPECT_EQ (released[1].get(), loops[0].get()); // in the order they were retired
    EXPECT_EQ (loops[0]->getReferenceCount(), 2);   // ours and the release list's

    EXPECT_TRUE (t.track.installPendingBuffer());
    EXPECT_EQ (t.track.activeBuffer.load(), loops[2047].get());
}

TEST (LoopTrack, GrabTakeOverdubUndoAndClearDoNotAllocate)
{
    PreparedTrack t (48000.0);
    const auto history = makeSignal (2, 100 + 30 * 48000);
    t.track.setLoopBuffer (makeSignal (2, 5000));
    t.track.syncEnabled = true;
    t.track.sliceDiv = 7;
    t.track.addSliceMarker (0.0f);
    t.track.addSliceMarker (0.5f);

    AllocationCounter counter;

    t.track.installPendingBuffer();
    t.track.captureRetro (history, 1000, 96000);
    t.track.playPosition = 30000.0;
    t.track.overdubRetro (history, 60000, 48000);
    t.track.storeUndoCopy();
    t.track.undoRequested = true;
    t.track.serviceUndoRequest();
    t.track.recordedLength = 60000;
    t.track.finishRecording (true);
    t.track.clearRequested = true;
    t.track.serviceClearRequest();
    t.track.seekRequest = 10.0;
    t.track.takeSeekRequest();
    t.track.displayRequested = true;
    t.track.serviceDisplayRequest();
    t.track.takeSliceState();

    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.deallocations(), 0u);
    EXPECT_EQ (t.track.sliceCount, 2);
}

//==============================================================================================
namespace
{
    std::atomic<std::thread::id> audioThreadId;
    std::atomic<int> countingBuffersAlive { 0 };
    std::atomic<int> countingBuffersFreedOnAudioThread { 0 };

    // A loop buffer that reports where it dies.
    struct CountingBuffer : ReferenceCountedBuffer
    {
        explicit CountingBuffer (int numSamples) : ReferenceCountedBuffer (2, numSamples) { ++countingBuffersAlive; }

        ~CountingBuffer() override
        {
            --countingBuffersAlive;
            if (std::this_thread::get_id() == audioThreadId.load())
                ++countingBuffersFreedOnAudioThread;
        }
    };
}

TEST (LoopTrack, LoopsPublishedWhileTheAudioThreadInstallsThemAreFreedOnlyOffIt)
{
    countingBuffersAlive = 0;
    countingBuffersFreedOnAudioThread = 0;

    {
        auto track = std::make_unique<LoopTrack>();
        track->prepare (8000.0, 0); // capacity 480000
        const auto history = makeSignal (2, 100 + 30 * 8000);

        std::atomic<bool> running { true };
        std::atomic<size_t> audioAllocations { 0 }, audioDeallocations { 0 };
        std::atomic<int> installs { 0 };

        std::thread audio ([&]
        {
            audioThreadId = std::this_thread::get_id();
            std::mt19937 random (7);
            AllocationCounter counter;
            float sink = 0.0f;

            while (running.load())
            {
                if (track->installPendingBuffer())
                    ++installs;
                track->serviceClearRequest();
                track->serviceUndoRequest();
                track->takeSliceState();

                switch (random() % 6)
                {
                    case 0: track->captureRetro (history, (int) (random() % 200000), 2000); break;
                    case 1: track->playState = 3; track->overdubRetro (history, 5000, 500); break;
                    case 2: track->recordedLength = 1500; track->finishRecording (true); break;
                    case 3: track->storeUndoCopy(); break;
                    default: break;
                }

                const auto* loop = track->activeBuffer.load();
                const int limit = track->getLoopLimit();
                for (int i = 0; i < juce::jmin (64, limit); ++i)
                    sink += loop->buffer.getSample (i % 2, i);
            }

            juce::ignoreUnused (sink);
            audioAllocations = counter.allocations();
            audioDeallocations = counter.deallocations();
        });

        std::mt19937 random (11);
        juce::ReferenceCountedArray<ReferenceCountedBuffer> buffersToRelease;
        const auto deadline = juce::Time::getMillisecondCounter() + 1500;
        int published = 0;

        while (juce::Time::getMillisecondCounter() < deadline || installs.load() < 200)
        {
            switch (random() % 8)
            {
                case 0: track->setLoopBuffer (makeSignal (1 + (int) (random() % 2), 1 + (int) (random() % 4000))); break;
                case 1: track->clearRequested = true; break;
                case 2: track->undoRequested = true; break;
                case 3: track->addSliceMarker ((float) (random() % 1000) / 1000.0f); break;
                default: track->publishBuffer (new CountingBuffer (1 + (int) (random() % 3000))); break;
            }
            ++published;

            // The release timer's tick: drop what the last tick collected, collect anew.
            if (published % 4 == 0)
            {
                buffersToRelease.clear();
                collectRetiredBuffers (*track, buffersToRelease);
            }
            if (random() % 16 == 0)
                std::this_thread::yield();
        }

        running = false;
        audio.join();

        EXPECT_GE (installs.load(), 200);
        EXPECT_EQ (audioAllocations.load(), 0u);
        EXPECT_EQ (audioDeallocations.load(), 0u);
        EXPECT_EQ (countingBuffersFreedOnAudioThread.load(), 0);

        buffersToRelease.clear();
        collectRetiredBuffers (*track, buffersToRelease);
        buffersToRelease.clear();
        track.reset();
    }

    EXPECT_EQ (countingBuffersAlive.load(), 0); // none leaked
}

//==============================================================================================
TEST (LoopTrackProcessor, RequestsGoOnlyToExistingTracks)
{
    ProcessorHarness h;
    auto& p = *h.processor;

    p.requestClearTrack (8);
    p.requestClearTrack (-1);
    for (auto& track : p.tracks)
        EXPECT_FALSE (track.clearRequested.load());
    p.requestClearTrack (2);
    EXPECT_TRUE (p.tracks[2].clearRequested.load());

    p.selectedTrack = 5; // beyond the four active tracks
    p.requestUndoRedo();
    for (auto& track : p.tracks)
        EXPECT_FALSE (track.undoRequested.load());
    p.selectedTrack = 1;
    p.requestUndoRedo();
    EXPECT_TRUE (p.tracks[1].undoRequested.load());

    p.requestRetroGrab (2.0f);
    EXPECT_EQ (p.retroRequestBars.load(), 2.0f);
}

TEST (LoopTrackProcessor, ReplacedLoopsAreReleasedByTheTimerWhichThenStops)
{
    ProcessorHarness h;
    auto& p = *h.processor;

    // While prepared to play the timer keeps running for the audio thread's requests; once the
    // host has released the processor it runs only while work waits.
    EXPECT_TRUE (p.isTimerRunning());
    p.releaseResources();
    p.timerCallback();
    ASSERT_FALSE (p.isTimerRunning());

    p.setTrackLoopBuffer (0, makeSignal (2, 1000));
    EXPECT_TRUE (p.isTimerRunning());
    auto* replaced = p.tracks[0].activeBuffer.load();
    ReferenceCountedBuffer::Ptr watch (replaced);

    p.timerCallback(); // still pending in the track: keeps running
    EXPECT_TRUE (p.isTimerRunning());

    ASSERT_TRUE (p.tracks[0].installPendingBuffer());
    p.timerCallback(); // collects the replaced buffer
    EXPECT_EQ (p.buffersToRelease.size(), 1);
    EXPECT_TRUE (p.isTimerRunning());

    p.timerCallback(); // releases it; nothing waits any more
    EXPECT_TRUE (p.buffersToRelease.isEmpty());
    EXPECT_EQ (watch->getReferenceCount(), 1);
    EXPECT_FALSE (p.isTimerRunning());
}

//==============================================================================================
// A host state save reads each track's newest loop on the host's thread while the audio thread
// replaces loops and the timer frees the replaced ones.
TEST (LoopTrackProcessor, TheTimerKeepsAReplacedLoopWhileASaveIsTakingAReferenceToIt)
{
    countingBuffersAlive = 0;
    ProcessorHarness h (8000.0);
    auto& p = *h.processor;
    auto& track = p.tracks[0];

    track.publishBuffer (new CountingBuffer (track.capacity));
    ASSERT_TRUE (track.installPendingBuffer());
    p.timerCallback();
    p.timerCallback();
    ASSERT_EQ (countingBuffersAlive.load(), 1);

    // A save has announced its read and loaded the pointer, but not yet referenced it ...
    track.activeReaders.fetch_add (1);
    auto* beingRead = track.activeBuffer.load();

    // ... when the audio thread installs a new loop and the timer ticks on.
    track.publishBuffer (new CountingBuffer (track.capacity));
    ASSERT_TRUE (track.installPendingBuffer());
    for (int tick = 0; tick < 4; ++tick)
        p.timerCallback();
    EXPECT_EQ (countingBuffersAlive.load(), 2) << "the loop being read was freed under the save";

    // The save takes its reference and ends its read; the loop lives as long as it is held.
    ReferenceCountedBuffer::Ptr held (beingRead);
    track.activeReaders.fetch_sub (1);
    for (int tick = 0; tick < 4; ++tick)
        p.timerCallback();
    EXPECT_EQ (countingBuffersAlive.load(), 2);
    EXPECT_EQ (held->getReferenceCount(), 1);
    held = nullptr;
    EXPECT_EQ (countingBuffersAlive.load(), 1);
}

TEST (LoopTrackProcessor, StateSavesRacingPlaybackAndLoopReplacementReadWholeLoops)
{
    ProcessorHarness h (2000.0); // small loop buffers: many replacements in little time
    auto& p = *h.processor;
    std::atomic<int> mixedLoops { 0 };

    // Every loop holds one value throughout, so a loop read while it is freed or half replaced
    // shows up as mixed values (or as a sanitizer report).
    const auto uniformLoop = [] (int numSamples, float value)
    {
        juce::AudioBuffer<float> loop (2, numSamples);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (loop.getWritePointer (ch), value, numSamples);
        return loop;
    };

    HostThreads host (h, 64, [&] (juce::MemoryBlock&)
    {
        for (int t = 0; t < 2; ++t)
        {
            const auto loop = p.tracks[(size_t) t].getNewestBuffer();
            if (loop == nullptr)
                continue;
            const float* x = loop->buffer.getReadPointer (1);
            const auto n = juce::jmin (1000, loop->getNumSamples()); // every loop is longer
            if (juce::FloatVectorOperations::findMinAndMax (x, n) != juce::Range<float> (x[0], x[0]))
                ++mixedLoops;
        }
    });

    // The message thread: new loops into two tracks and the release timer's ticks.
    const auto deadline = juce::Time::getMillisecondCounter() + 1500;
    int published = 0;
    while (juce::Time::getMillisecondCounter() < deadline || host.saves.load() < 20 || host.blocks.load() < 200 || published < 100)
    {
        p.setTrackLoopBuffer (published % 2, uniformLoop (1000 + published % 3000, 0.001f * (float) (published % 500)));
        ++published;
        p.timerCallback();
        std::this_thread::yield();
    }
    host.stop();

    EXPECT_EQ (mixedLoops.load(), 0);
    EXPECT_GE (host.saves.load(), 20);
    EXPECT_GE (published, 100);
}
