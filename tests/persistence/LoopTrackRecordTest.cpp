#include "engine/LoopTrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    float sample (int channel, int i) { return (channel == 0 ? 1.0f : -0.5f) * std::sin (0.01f * (float) i) + 0.001f; }

    // A prepared track playing an installed loop of n samples.
    struct RecordFixture : public ::testing::Test
    {
        void SetUp() override { track.prepare (1000.0, 0); } // capacity 60000

        void install (LoopTrack& t, int n)
        {
            juce::AudioBuffer<float> loop (2, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    loop.setSample (ch, i, sample (ch, i));
            t.setLoopBuffer (loop);
            ASSERT_TRUE (t.installPendingBuffer());
            drain (t);
        }

        static void drain (LoopTrack& t)
        {
            juce::ReferenceCountedArray<ReferenceCountedBuffer> released;
            collectRetiredBuffers (t, released);
        }

        static juce::MemoryBlock write (LoopTrack& t, bool includeAudio)
        {
            juce::MemoryBlock block;
            juce::MemoryOutputStream out (block, false);
            t.writeToStream (out, includeAudio);
            out.flush();
            return block;
        }

        static void read (LoopTrack& t, const juce::MemoryBlock& block, int version = 7)
        {
            juce::MemoryInputStream in (block, false);
            t.readFromStream (in, version);
        }

        // Reads the int32 at a byte offset.
        static int intAt (const juce::MemoryBlock& b, size_t offset)
        {
            return (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (b.getData()) + offset);
        }

        // Reads the float32 sample at an index of the audio that starts at byte 17.
        static float sampleAt (const juce::MemoryBlock& b, size_t index)
        {
            float v;
            std::memcpy (&v, static_cast<const char*> (b.getData()) + 17 + 4 * index, sizeof (float));
            return v;
        }

        LoopTrack track;
    };

    // Writes a record by hand, field by field.
    struct RecordWriter
    {
        RecordWriter& i32 (int v) { out.writeInt (v); return *this; }
        RecordWriter& f32 (float v) { out.writeFloat (v); return *this; }
        RecordWriter& f64 (double v) { out.writeDouble (v); return *this; }
        RecordWriter& flag (bool v) { out.writeBool (v); return *this; }
        RecordWriter& floats (int n, float v) { for (int i = 0; i < n; ++i) out.writeFloat (v); return *this; }

        juce::MemoryBlock block() { out.flush(); return out.getMemoryBlock(); }

        juce::MemoryOutputStream out;
    };
}

//==============================================================================================
TEST_F (RecordFixture, AFreshTrackIs81BytesAndALoopAddsEightBytesPerSample)
{
    LoopTrack fresh;
    EXPECT_EQ (write (fresh, true).getSize(), 81u);
    EXPECT_EQ (write (track, true).getSize(), 81u); // prepared, but length 0: no audio

    install (track, 300);
    const auto withAudio = write (track, true);
    EXPECT_EQ (withAudio.getSize(), 81u + 8u * 300u);
    EXPECT_EQ (write (track, false).getSize(), 81u);

    // Fields in order: n, state, position, flag, channel 0, channel 1.
    EXPECT_EQ (intAt (withAudio, 0), 300);
    EXPECT_EQ (intAt (withAudio, 4), 3);
    EXPECT_EQ (static_cast<const char*> (withAudio.getData())[16], 1);
    EXPECT_EQ (sampleAt (withAudio, 0), sample (0, 0));
    EXPECT_EQ (sampleAt (withAudio, 299), sample (0, 299));
    EXPECT_EQ (sampleAt (withAudio, 300), sample (1, 0));
    EXPECT_EQ (sampleAt (withAudio, 599), sample (1, 299));
}

TEST_F (RecordFixture, TheTailFollowsTheSliceDivision)
{
    // div 6: 64 order entries and five rows of 64; a custom division with no markers: count 1.
    const struct { int sliceDiv; int markers; int count; } cases[] = { { 0, 0, 1 }, { 3, 0, 8 }, { 6, 0, 64 }, { 7, 0, 1 }, { 7, 5, 5 } };

    for (const auto& c : cases)
    {
        LoopTrack t;
        t.sliceDiv = c.sliceDiv;
        for (int m = 0; m < c.markers; ++m)
            t.sliceEdit.addMarker (0.1f + 0.15f * (float) m);
        ASSERT_EQ (t.sliceEdit.markerCount, c.markers);

        const auto block = write (t, true);
        EXPECT_EQ (block.getSize(), (size_t) (17 + 8 + 4 * c.count + 5 * (4 + 4 * c.count) + 8 + 4 + 4 * c.markers)) << c.sliceDiv;
        EXPECT_EQ (intAt (block, 17), c.sliceDiv);
        EXPECT_EQ (intAt (block, 21), c.count);
        EXPECT_EQ (intAt (block, block.getSize() - 4 - 4 * (size_t) c.markers), c.markers);
    }
}

TEST_F (RecordFixture, ARecordRoundTripsBitForBit)
{
    install (track, 5000);
    track.playPosition = 1234.5;
    track.sliceDiv = 2;
    track.sliceEdit.order = {};
    track.sliceEdit.order[0] = 3;
    track.sliceEdit.order[1] = 1;
    track.sliceEdit.order[2] = 2;
    track.sliceEdit.order[3] = 0;
    track.sliceEdit.pan[1] = -0.75f;
    track.sliceEdit.addMarker (0.25f);
    track.sliceDecay = 0.5f;
    track.sliceShift = -0.25f;

    const auto block = write (track, true);

    LoopTrack copy;
    copy.prepare (1000.0, 1);
    read (copy, block);

    ASSERT_TRUE (copy.installPendingBuffer());
    EXPECT_EQ (copy.length, 5000);
    EXPECT_EQ (copy.playState, 3);
    EXPECT_EQ (copy.playPosition, 1234.5);
    EXPECT_TRUE (copy.slicesInitialized);
    EXPECT_EQ (copy.sliceDiv, 2);
    EXPECT_EQ (copy.sliceDecay, 0.5f);
    EXPECT_EQ (copy.sliceShift, -0.25f);
    EXPECT_EQ (copy.sliceEdit.order[0], 3);
    EXPECT_EQ (copy.sliceEdit.order[3], 0);
    EXPECT_EQ (copy.sliceEdit.order[4], 4); // beyond the stored count: the step's own index
    EXPECT_EQ (copy.sliceEdit.pan[1], -0.75f);
    EXPECT_EQ (copy.sliceEdit.markerCount, 1);

    const auto& a = track.activeBuffer.load()->buffer;
    const auto& b = copy.activeBuffer.load()->buffer;
    EXPECT_EQ (b.getNumSamples(), 60000);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), 5000 * sizeof (float)), 0);

    // Overview: every 12th sample (5000 / 400), clamped.
    EXPECT_EQ (copy.overview[10], sample (0, 120));

    // Writing the copy again gives the same bytes.
    EXPECT_EQ (write (copy, true), block);
    drain (copy);
}

TEST_F (RecordFixture, AStateSavedBeforeTheAudioThreadInstallsALoadedLoopWritesThatLoop)
{
    install (track, 800);
    const auto original = write (track, true);

    LoopTrack loaded;
    loaded.prepare (1000.0, 1);
    install (loaded, 100); // an older loop, active
    read (loaded, original);
    ASSERT_NE (loaded.pendingBuffer.load(), nullptr);

    EXPECT_EQ (write (loaded, true), original);
    EXPECT_NE (loaded.pendingBuffer.load(), nullptr) << "the loaded loop still waits for the audio thread";
    ASSERT_TRUE (loaded.installPendingBuffer());
    drain (loaded);
}

TEST_F (RecordFixture, PublishingALoopCancelsAnOlderClearRequest)
{
    install (track, 500);
    track.clearRequested = true; // left while the track did not render
    read (track, write (track, true));

    EXPECT_FALSE (track.serviceClearRequest());
    ASSERT_TRUE (track.installPendingBuffer());
    EXPECT_EQ (track.length, 500);
    drain (track);
}

TEST_F (RecordFixture, OlderVersionsAndShortStreams)
{
    // Version 5: no audio flag; the samples follow the position directly. The stream ends
    // after channel 0: channel 1 copies it, and the slices are neither read nor published.
    track.sliceEdit.pan[0] = 0.5f;
    const auto v5 = RecordWriter().i32 (4).i32 (4).f64 (2.0).f32 (0.1f).f32 (0.2f).f32 (0.3f).f32 (0.4f).block();
    read (track, v5, 5);
    ASSERT_TRUE (track.installPendingBuffer());
    const auto& b = track.activeBuffer.load()->buffer;
    EXPECT_EQ (track.length, 4);
    EXPECT_EQ (track.playState, 3); // overdubbing reads as playing
    EXPECT_EQ (track.playPosition, 2.0);
    EXPECT_EQ (b.getSample (0, 3), 0.4f);
    EXPECT_EQ (b.getSample (1, 3), 0.4f);
    EXPECT_EQ (track.sliceEdit.pan[0], 0.5f);
    drain (track);

    // Version 6 without audio: silence of the stored length; state 0 stays 0.
    read (track, RecordWriter().i32 (300).i32 (0).f64 (0.0).flag (false).block(), 6);
    ASSERT_TRUE (track.installPendingBuffer());
    EXPECT_EQ (track.length, 300);
    EXPECT_EQ (track.playState, 0);
    EXPECT_EQ (track.activeBuffer.load()->buffer.getMagnitude (0, 300), 0.0f);
    drain (track);

    // A short read of audio leaves the rest of the channel silent.
    read (track, RecordWriter().i32 (10).i32 (3).f64 (0.0).flag (true).floats (3, 0.5f).block());
    ASSERT_TRUE (track.installPendingBuffer());
    EXPECT_EQ (track.activeBuffer.load()->buffer.getSample (0, 2), 0.5f);
    EXPECT_EQ (track.activeBuffer.load()->buffer.getSample (0, 3), 0.0f);
    drain (track);
}

TEST_F (RecordFixture, StoredNumbersAreBounded)
{
    // A sample count beyond the capacity, a position outside the loop or not finite, a slice
    // division out of range, counts beyond 64 and non-finite rows: the reader keeps every one
    // within what the render can use.
    const struct { int n; double position; int expectedLength; double expectedPosition; } heads[] = {
        { 1 << 30, 10.0, 60000, 10.0 },
        { -5, 0.0, 0, 0.0 },
        { 100, 100.0, 100, 0.0 },
        { 100, -1.0, 100, 0.0 },
        { 100, std::numeric_limits<double>::quiet_NaN(), 100, 0.0 },
        { 100, std::numeric_limits<double>::infinity(), 100, 0.0 },
    };

    for (const auto& h : heads)
    {
        read (track, RecordWriter().i32 (h.n).i32 (3).f64 (h.position).flag (false).block());
        ASSERT_TRUE (track.installPendingBuffer());
        EXPECT_EQ (track.length, h.expectedLength) << h.n;
        EXPECT_EQ (track.playPosition, h.expectedPosition) << h.position;
        EXPECT_EQ (track.activeBuffer.load()->getNumSamples(), 60000);
        drain (track);
    }

    RecordWriter w;
    w.i32 (0).i32 (0).f64 (0.0).flag (true).i32 (99).i32 (10);
    for (int i = 0; i < 10; ++i)
        w.i32 (i == 0 ? 1000 : 9 - i);
    w.i32 (100).floats (64, std::numeric_limits<float>::quiet_NaN()); // stutter: count 100 reads 64
    w.i32 (0).i32 (0).i32 (0).i32 (0);                                // decay, pan, width, reverse
    w.f32 (std::numeric_limits<float>::infinity()).f32 (0.5f);
    w.i32 (100).floats (64, 2.0f);                                    // markers: 64 of 100
    read (track, w.block());

    EXPECT_EQ (track.sliceDiv, 7);
    EXPECT_EQ (track.sliceEdit.order[0], 63);
    EXPECT_EQ (track.sliceEdit.order[1], 8);
    EXPECT_EQ (track.sliceEdit.order[10], 10);
    EXPECT_EQ (track.sliceEdit.order[63], 63);
    EXPECT_EQ (track.sliceEdit.stutter[0], 0.0f);
    EXPECT_EQ (track.sliceDecay, 1.0f);
    EXPECT_EQ (track.sliceShift, 0.5f);
    EXPECT_LE (track.sliceEdit.markerCount, 64);
    for (int i = 0; i < track.sliceEdit.markerCount; ++i)
        EXPECT_LE (track.sliceEdit.markers[(size_t) i], 1.0f);

    ASSERT_TRUE (track.installPendingBuffer());
    drain (track);
}

TEST (LoopTrackRecord, AnUnpreparedTrackGetsTheFallbackSizeOrTheStoredLength)
{
    const struct { int n; int size; } cases[] = { { 300, 441000 }, { 500000, 500000 },
                                                   { 1 << 30, LoopTrack::maxStoredLoopSamples } };
    for (const auto& c : cases)
    {
        LoopTrack track;
        juce::MemoryOutputStream out;
        out.writeInt (c.n);
        out.writeInt (3);
        out.writeDouble (0.0);
        out.writeBool (false);
        juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
        track.readFromStream (in, 7);

        ASSERT_NE (track.pendingBuffer.load(), nullptr);
        EXPECT_EQ (track.pendingBuffer.load()->getNumSamples(), c.size) << c.n;
        EXPECT_EQ (track.length, juce::jmin (c.n, LoopTrack::maxStoredLoopSamples));
    }
}

TEST_F (RecordFixture, OverviewTakesEveryStepthSample)
{
    install (track, 800);
    LoopTrack copy;
    read (copy, write (track, true));
    EXPECT_EQ (copy.overview[0], sample (0, 0));
    EXPECT_EQ (copy.overview[399], sample (0, 798));

    install (track, 100);
    read (copy, write (track, true));
    EXPECT_EQ (copy.overview[99], sample (0, 99));
    EXPECT_EQ (copy.overview[100], 0.0f);
    EXPECT_EQ (copy.overview[399], 0.0f);
}
