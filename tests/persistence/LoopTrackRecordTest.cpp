#include "engine/LoopTrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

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

    // A sample of a long loop, different on each channel and at every position within a
    // channel, so that a record read from the wrong place shows.
    float longSample (int channel, juce::int64 i)
    {
        return channel == 0 ? (float) (i % 9973) / 9973.0f : -1.0f - (float) (i % 7919) / 7919.0f;
    }

    // A stream of records whose audio is made as it is read: a channel of millions of samples
    // takes no memory, so records longer than any capacity can be read without holding them.
    class RecordStream : public juce::InputStream
    {
    public:
        RecordStream& bytes (const juce::MemoryBlock& b)
        {
            segments.push_back ({ total, (juce::int64) b.getSize(), b, -1 });
            total += (juce::int64) b.getSize();
            return *this;
        }

        // numSamples float32 samples of longSample (channel, 0...).
        RecordStream& channel (int ch, juce::int64 numSamples)
        {
            segments.push_back ({ total, numSamples * 4, {}, ch });
            total += numSamples * 4;
            return *this;
        }

        // A record's head: n, playing, position 0 and, from version 6 on, the audio flag.
        RecordStream& head (int n, int version, bool includeAudio = true)
        {
            RecordWriter w;
            w.i32 (n).i32 (3).f64 (0.0);
            if (version >= 6)
                w.flag (includeAudio);
            return bytes (w.block());
        }

        // A tail with the given slice division: 2^div entries per row, no markers.
        RecordStream& tail (int sliceDiv, float firstPan)
        {
            const int count = 1 << sliceDiv;
            RecordWriter w;
            w.i32 (sliceDiv).i32 (count);
            for (int i = 0; i < count; ++i)
                w.i32 (count - 1 - i);
            for (int row = 0; row < 5; ++row)
            {
                w.i32 (count);
                for (int i = 0; i < count; ++i)
                    w.f32 (row == 2 && i == 0 ? firstPan : 0.0f);
            }
            w.f32 (0.75f).f32 (0.0f).i32 (0);
            return bytes (w.block());
        }

        juce::int64 getTotalLength() override { return total; }
        bool isExhausted() override { return position >= total; }
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64 p) override { position = juce::jlimit ((juce::int64) 0, total, p); return true; }

        int read (void* dest, int numBytes) override
        {
            auto* out = static_cast<char*> (dest);
            int done = 0;
            while (done < numBytes && position < total)
            {
                const auto& s = segmentAt (position);
                const auto offset = position - s.start;
                const int n = (int) juce::jmin ((juce::int64) (numBytes - done), s.size - offset);
                if (s.channel < 0)
                {
                    std::memcpy (out + done, static_cast<const char*> (s.data.getData()) + offset, (size_t) n);
                }
                else
                {
                    for (int k = 0; k < n; ++k)
                    {
                        const auto byte = offset + k;
                        const float v = longSample (s.channel, byte / 4);
                        out[done + k] = reinterpret_cast<const char*> (&v)[byte % 4];
                    }
                }
                done += n;
                position += n;
            }
            return done;
        }

    private:
        struct Segment { juce::int64 start, size; juce::MemoryBlock data; int channel; };

        const Segment& segmentAt (juce::int64 p) const
        {
            for (const auto& s : segments)
                if (p < s.start + s.size)
                    return s;
            return segments.back();
        }

        std::vector<Segment> segments;
        juce::int64 total = 0, position = 0;
    };

    // Checks a loaded loop against longSample at a few places along its length.
    void expectLongLoop (const juce::AudioBuffer<float>& loop, int length)
    {
        for (int i : { 0, 1, 59999, 60000, length / 2, length - 1 })
        {
            if (i >= length)
                continue;
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (loop.getSample (ch, i), longSample (ch, i)) << "channel " << ch << " sample " << i;
        }
    }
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

// The transport state a record loads with: a track with a loop plays (a take or an overdub
// under way when it was saved ends with the load), a track without one is empty, whatever it was
// doing when it was saved (armed, or recording its first take), so that its next press records.
TEST_F (RecordFixture, OnlyATrackWithALoopLoadsPlaying)
{
    struct Case { int length, storedState, loadedState; };
    const Case cases[] {
        { 0, 0, 0 }, { 0, 1, 0 }, { 0, 2, 0 }, { 0, 3, 0 }, { 0, 4, 0 },
        { 500, 0, 0 }, { 500, 1, 3 }, { 500, 2, 3 }, { 500, 3, 3 }, { 500, 4, 3 },
    };
    for (const auto& c : cases)
    {
        read (track, RecordWriter().i32 (c.length).i32 (c.storedState).f64 (0.0).flag (true).floats (2 * c.length, 0.25f).block());
        ASSERT_TRUE (track.installPendingBuffer());
        EXPECT_EQ (track.playState, c.loadedState) << "length " << c.length << ", saved in state " << c.storedState;
        drain (track);
    }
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

TEST (LoopTrackRecord, AnUnpreparedTrackGetsTheFallbackSize)
{
    // Records without their audio: a silent loop of the stored length, at most the fallback
    // size of 441000 samples, which is also the smallest buffer made.
    const struct { int n; int size; } cases[] = { { 300, 441000 }, { 500000, 441000 }, { 1 << 30, 441000 } };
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
        EXPECT_EQ (track.length, juce::jmin (c.n, c.size));
    }
}

//==============================================================================================
// A record longer than the track's capacity (a state saved at a higher rate, or before the
// track was prepared) gets a buffer of its full length; the stream stays in step, so the tail
// and the next record are read from where they start.
TEST (LoopTrackRecord, ARecordLongerThanTheCapacityKeepsItsFullLength)
{
    const struct { double rate; int n; int version; } cases[] = {
        { 1000.0, 100000, 7 },                // capacity 60000
        { 1000.0, 100000, 6 },
        { 1000.0, 100000, 5 },
        { 0.0, 60 * 192000 + 1000, 7 },       // unprepared: longer than 60 s at 192 kHz
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, version " + juce::String (c.version));
        LoopTrack first, second;
        if (c.rate > 0.0)
        {
            first.prepare (c.rate, 0);
            second.prepare (c.rate, 1);
        }

        RecordStream in;
        in.head (c.n, c.version).channel (0, c.n).channel (1, c.n).tail (3, 0.5f);
        in.head (500, c.version).channel (0, 500).channel (1, 500).tail (2, -0.5f);

        first.readFromStream (in, c.version);
        second.readFromStream (in, c.version);
        EXPECT_TRUE (in.isExhausted());

        ASSERT_EQ (first.length, c.n);
        ASSERT_EQ (first.pendingBuffer.load()->getNumSamples(), c.n);
        expectLongLoop (first.pendingBuffer.load()->buffer, c.n);
        EXPECT_EQ (first.sliceDiv, 3);
        EXPECT_EQ (first.sliceEdit.order[0], 7);
        EXPECT_EQ (first.sliceEdit.pan[0], 0.5f);
        EXPECT_EQ (first.sliceDecay, 0.75f);
        EXPECT_EQ (first.overview[399], longSample (0, (juce::int64) 399 * (c.n / 400)));

        EXPECT_EQ (second.length, 500);
        expectLongLoop (second.pendingBuffer.load()->buffer, 500);
        EXPECT_EQ (second.sliceDiv, 2);
        EXPECT_EQ (second.sliceEdit.pan[0], -0.5f);
    }
}

// Every reader of a loop is bounded by the installed buffer, not by the capacity: the long loop
// installs whole, survives a new preparation at the same rate, plays past the capacity, and is
// written, shown and copied for an export whole.
TEST (LoopTrackRecord, ALongLoopIsPlayedSavedShownAndCopiedWhole)
{
    constexpr int n = 100000;
    LoopTrack track;
    track.prepare (1000.0, 0); // capacity 60000

    RecordStream in;
    in.head (n, 7).channel (0, n).channel (1, n).tail (0, 0.0f);
    track.readFromStream (in, 7);

    track.prepare (1000.0, 0); // before the audio thread installs it
    ASSERT_TRUE (track.installPendingBuffer());
    EXPECT_EQ (track.length, n);
    EXPECT_EQ (track.getLoopLimit(), n);

    const auto* installed = track.activeBuffer.load();
    track.prepare (1000.0, 0); // after
    EXPECT_EQ (track.activeBuffer.load(), installed);
    EXPECT_EQ (track.length, n);
    expectLongLoop (track.activeBuffer.load()->buffer, n);

    // Saved again: the whole loop, byte for byte as it came.
    juce::MemoryOutputStream saved;
    track.writeToStream (saved, true);
    EXPECT_EQ (saved.getDataSize(), (size_t) (81 + 8 * n));

    // Shown: the slice editor's waveform spans the whole loop.
    track.displayRequested = true;
    track.serviceDisplayRequest();
    EXPECT_EQ (track.displayWaveform[511], longSample (0, (int) (511 * ((double) n / 512.0))));

    // Copied for an offline render at the same rate.
    LoopTrack copy;
    copy.prepareCopyOf (track, 1000.0, 0);
    EXPECT_EQ (copy.length, n);
    expectLongLoop (copy.activeBuffer.load()->buffer, n);

    // Played: 70000 samples in, the head is past the capacity, not wrapped at it.
    juce::AudioBuffer<float> input (2, 4000), bus (2, 4000), lfo (8, 4000);
    input.clear();
    lfo.clear();
    std::vector<ModulationRow> matrix (512);
    int rows[LoopTrack::numModulatedParameters];
    std::fill (std::begin (rows), std::end (rows), -1);
    track.updatePlaybackParameters (TrackBlockParameters {});
    for (int done = 0; done < 70000; done += 4000)
        track.render (input, bus, 4000, 0.0f, 1, lfo, matrix, rows, true, 0.0);
    EXPECT_NEAR (track.playPosition, 72000.0, 1.0);
    EXPECT_GT (bus.getMagnitude (0, 4000), 0.1f) << "the loop sounds past its capacity";

    juce::ReferenceCountedArray<ReferenceCountedBuffer> released;
    collectRetiredBuffers (track, released);
}

// Lengths are checked against the bytes present: a record claiming more audio than its stream
// holds makes a buffer no larger than that audio (never one sized by the claim alone).
TEST (LoopTrackRecord, ARecordLengthIsCheckedAgainstTheBytesPresent)
{
    const struct { int n; bool includeAudio; juce::int64 samplesPresent; int size; int length; } cases[] = {
        { 1 << 30, true, 10, 60000, 60000 },          // a huge claim over ten samples
        { 0x7fffffff, true, 0, 60000, 60000 },
        { 100000, true, 70000, 70000, 70000 },        // channel 0 cut short: channel 1 repeats it
        { 100000, true, 150000, 100000, 100000 },     // channel 1 cut short: its rest is silent
        { 100000, false, 0, 60000, 60000 },           // no audio: silence of the capacity
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.n);
        LoopTrack track;
        track.prepare (1000.0, 0);

        RecordStream in;
        in.head (c.n, 7, c.includeAudio);
        if (c.samplesPresent > 0)
            in.channel (0, juce::jmin (c.samplesPresent, (juce::int64) c.n));
        if (c.samplesPresent > c.n)
            in.channel (1, c.samplesPresent - c.n);
        track.readFromStream (in, 7);

        const auto& loop = track.pendingBuffer.load()->buffer;
        ASSERT_EQ (loop.getNumSamples(), c.size);
        EXPECT_EQ (track.length, c.length);

        const int channel0 = (int) juce::jmin (c.samplesPresent, (juce::int64) c.size);
        if (channel0 > 0)
        {
            EXPECT_EQ (loop.getSample (0, channel0 - 1), longSample (0, channel0 - 1));
            const bool mono = c.samplesPresent <= c.n;
            EXPECT_EQ (loop.getSample (1, channel0 - 1), mono ? loop.getSample (0, channel0 - 1) : 0.0f);
        }
    }
}

// When the buffer for a record's full length cannot be had, the track keeps the first
// `capacity` samples of each channel and passes over the rest exactly, so the tail and the next
// record still read right. Run in a child process whose address space is limited; the
// sanitizers reserve more address space than such a limit allows, so they skip it.
TEST (LoopTrackRecord, ALengthThatCannotBeHeldIsPassedOverExactly)
{
   #if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "address-space limits do not mix with the sanitizers";
   #else
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    const auto scenario = []
    {
        constexpr int n = 50000000; // 400 MB of loop: more than the limit below leaves
        LoopTrack first, second;
        first.prepare (1000.0, 0);
        second.prepare (1000.0, 1);

        RecordStream in;
        in.head (n, 7).channel (0, n).channel (1, n).tail (3, 0.5f);
        in.head (500, 7).channel (0, 500).channel (1, 500).tail (2, -0.5f);

        long pages = 0;
        std::ifstream ("/proc/self/statm") >> pages;
        const rlim_t limit = (rlim_t) pages * (rlim_t) sysconf (_SC_PAGESIZE) + ((rlim_t) 128 << 20);
        const rlimit addressSpace { limit, limit };
        if (setrlimit (RLIMIT_AS, &addressSpace) != 0)
            std::exit (2);

        first.readFromStream (in, 7);
        second.readFromStream (in, 7);

        const auto& a = first.pendingBuffer.load()->buffer;
        const auto& b = second.pendingBuffer.load()->buffer;
        const bool ok = first.length == 60000 && a.getNumSamples() == 60000
                        && a.getSample (0, 59999) == longSample (0, 59999) && a.getSample (1, 0) == longSample (1, 0)
                        && a.getSample (1, 59999) == longSample (1, 59999)
                        && first.sliceDiv == 3 && first.sliceEdit.pan[0] == 0.5f
                        && second.length == 500 && b.getSample (0, 499) == longSample (0, 499)
                        && b.getSample (1, 499) == longSample (1, 499) && second.sliceEdit.pan[0] == -0.5f
                        && in.isExhausted();
        std::exit (ok ? 0 : 1);
    };

    EXPECT_EXIT (scenario(), ::testing::ExitedWithCode (0), "");
   #endif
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
