// The stored form of one loop track: loop length, transport state, play position, optionally the
// loop audio as raw little-endian float32, and the slice pattern.
#include "engine/LoopTrack.h"

#include <cmath>

namespace
{
    constexpr int maxSliceEntries = SliceState::numSteps;

    void writeSamples (juce::OutputStream& out, const float* samples, int n)
    {
       #if JUCE_BIG_ENDIAN
        for (int i = 0; i < n; ++i)
            out.writeFloat (samples[i]);
       #else
        out.write (samples, (size_t) n * sizeof (float));
       #endif
    }

    // A loop buffer that would be smaller than smallestLoopBuffer gets the fallback size, the
    // size an unprepared track works with.
    constexpr int smallestLoopBuffer = 1024;
    constexpr int fallbackLoopBuffer = 441000;

    // Reads up to n samples and returns how many whole samples the stream held. The audio is
    // read in large blocks, each within what one read call can take.
    int readSamples (juce::InputStream& in, float* samples, int n)
    {
        constexpr int maxBlock = 1 << 24;
        int done = 0;

        while (done < n)
        {
            const int block = juce::jmin (n - done, maxBlock);
            const int bytes = juce::jmax (0, in.read (samples + done, block * (int) sizeof (float)));
            done += bytes / (int) sizeof (float);
            if (bytes < block * (int) sizeof (float))
                break;
        }

       #if JUCE_BIG_ENDIAN
        for (int i = 0; i < done; ++i)
            samples[i] = juce::ByteOrder::swapIfBigEndian (samples[i]);
       #endif
        return done;
    }

    // Moves past numBytes of the stream (or to its end), without reading them where the
    // stream can seek.
    void skipBytes (juce::InputStream& in, juce::int64 numBytes)
    {
        if (numBytes <= 0)
            return;

        const auto total = in.getTotalLength();
        if (total >= 0)
            in.setPosition (juce::jmin (total, in.getPosition() + numBytes));
        else
            in.skipNextBytes (numBytes);
    }

    // A loop buffer of numSamples, or null when the memory for it cannot be had.
    ReferenceCountedBuffer::Ptr tryMakeLoop (int numSamples)
    {
        try
        {
            return new ReferenceCountedBuffer (2, numSamples, false);
        }
        catch (const std::bad_alloc&)
        {
            return nullptr;
        }
    }

    void writeRow (juce::OutputStream& out, const std::array<float, SliceState::numSteps>& row, int count)
    {
        out.writeInt (count);
        for (int i = 0; i < count; ++i)
            out.writeFloat (row[(size_t) i]);
    }
}

juce::int64 LoopTrack::maxRecordBytes (int numSamples, bool includeAudio) noexcept
{
    constexpr juce::int64 head = 4 + 4 + 8 + 1;
    constexpr juce::int64 tail = 4 + 4 + 4 * maxSliceEntries + 5 * (4 + 4 * maxSliceEntries) + 4 + 4
                                 + 4 + 4 * SliceState::maxMarkers;
    const juce::int64 audio = includeAudio ? 8 * (juce::int64) juce::jmax (0, numSamples) : 0;
    return head + audio + tail;
}

void LoopTrack::writeToStream (juce::OutputStream& out, bool includeAudio)
{
    // Hold the loop while it is read: the audio thread may replace it meanwhile. A loop that was
    // just loaded and not installed yet is the one to save.
    const auto loop = getNewestBuffer();
    const int n = loop == nullptr || loop->buffer.getNumChannels() < 2
                      ? 0
                      : juce::jlimit (0, loop->getNumSamples(), length.get());

    out.writeInt (n);
    out.writeInt (playState);
    out.writeDouble (playPosition);
    out.writeBool (includeAudio);

    if (includeAudio && n > 0)
    {
        writeSamples (out, loop->buffer.getReadPointer (0), n);
        writeSamples (out, loop->buffer.getReadPointer (1), n);
    }

    // The message thread may edit the pattern meanwhile: the record is written from one copy.
    const auto slices = copySliceEdit();
    const int division = sliceDiv;
    const int count = juce::jlimit (1, maxSliceEntries, division == 7 ? slices.markerCount : 1 << juce::jlimit (0, 6, division));

    out.writeInt (division);
    out.writeInt (count);
    for (int i = 0; i < count; ++i)
        out.writeInt (slices.order[(size_t) i]);

    for (int row = SliceState::stutterRow; row <= SliceState::reverseRow; ++row)
        writeRow (out, *slices.getRow (row), count);

    out.writeFloat (sliceDecay);
    out.writeFloat (sliceShift);

    const int markers = juce::jlimit (0, SliceState::maxMarkers, slices.markerCount);
    out.writeInt (markers);
    for (int i = 0; i < markers; ++i)
        out.writeFloat (slices.markers[(size_t) i]);
}

void LoopTrack::readFromStream (juce::InputStream& in, int version, double storedRate)
{
    slicesInitialized = true;

    const int n = juce::jmax (0, in.readInt());
    const int state = in.readInt();
    const double position = in.readDouble();
    const bool hasAudio = version < 6 ? true : in.readBool();

    // The track's own size for a loop, whatever the record says.
    const int ownSize = capacity > 0 ? capacity : fallbackLoopBuffer;

    // A loop longer than the capacity keeps its full length, as far as the stream holds its
    // audio: the length is checked against the bytes present, not against a fixed bound, so a
    // short or damaged stream never makes a buffer larger than its own data. A record without
    // its audio makes a silent loop of at most the track's own size.
    int held = juce::jmin (n, ownSize);
    if (hasAudio && n > held)
    {
        const auto remaining = in.getNumBytesRemaining();
        if (remaining >= 0)
            held = (int) juce::jlimit ((juce::int64) held, (juce::int64) n, remaining / (juce::int64) sizeof (float));
    }

    int size = juce::jmax (capacity, held);
    if (size < smallestLoopBuffer)
        size = fallbackLoopBuffer;

    // The stored audio is read straight into the new buffer; only what it does not cover is
    // cleared (a loop of the full capacity is never written twice). A length whose buffer cannot
    // be had keeps the track's own size: the rest of its samples are passed over exactly, so
    // the records after it are read from where they start.
    auto loop = tryMakeLoop (size);
    if (loop == nullptr)
    {
        size = ownSize;
        held = juce::jmin (held, size);
        loop = new ReferenceCountedBuffer (2, size, false);
    }

    int filled[2] = { 0, 0 };

    if (hasAudio && n > 0)
    {
        const auto unheld = (juce::int64) (n - held) * (juce::int64) sizeof (float);

        filled[0] = readSamples (in, loop->buffer.getWritePointer (0), held);
        if (filled[0] == held)
            skipBytes (in, unheld);

        if (! in.isExhausted())
        {
            filled[1] = readSamples (in, loop->buffer.getWritePointer (1), held);
            if (filled[1] == held)
                skipBytes (in, unheld);
        }
        else
        {
            // A record that ends after channel 0 is mono: channel 1 repeats it.
            loop->buffer.copyFrom (1, 0, loop->buffer, 0, 0, filled[0]);
            filled[1] = filled[0];
        }
    }

    for (int ch = 0; ch < 2; ++ch)
        if (filled[ch] < size)
            loop->buffer.clear (ch, filled[ch], size - filled[ch]);

    int loopLength = juce::jmin (n, size);
    double loopPosition = position;

    // A loop stored at another rate than the prepared track's is brought to the track's rate,
    // keeping its pitch and its duration; its play position moves with it. Before the first
    // preparation the loop keeps the stored rate, which prepare then brings to the host's.
    // A rate no host runs at is a damaged state: its loop is taken as it is.
    if (! isStoredRateUsable (storedRate))
        storedRate = 0.0;

    if (const auto change = takeIncomingRate (storedRate); change.changesRate())
    {
        // A loop longer than the capacity stays longer, when its memory can be had, but never
        // grows past the frames it was stored with.
        const int newLength = change.length (loopLength, juce::jmax (capacity, loopLength));
        auto resampled = tryMakeLoop (juce::jmax (capacity, newLength));
        if (resampled == nullptr)
            resampled = new ReferenceCountedBuffer (2, capacity, false);

        resampleLoop (loop->buffer, loopLength, change, resampled->buffer);
        const int made = juce::jmin (newLength, resampled->getNumSamples());
        resampled->buffer.clear (made, resampled->getNumSamples() - made);

        loop = resampled;
        loopLength = made;
        loopPosition = change.position (position);
    }

    length = loopLength;
    // A track saved before its first take ended has no loop yet: it comes back empty, so that
    // its next press records, rather than as a playing track with nothing to play.
    playState = state != 0 && loopLength > 0 ? 3 : 0;
    playPosition = std::isfinite (loopPosition) && loopPosition >= 0.0 && loopPosition < (double) length ? loopPosition : 0.0;
    trackOutputLevel = 0.0f;
    rebuildOverview (loop.get(), length);

    publishBuffer (loop);

    if (in.isExhausted())
        return;

    sliceDiv = juce::jlimit (0, 7, in.readInt());

    // Read into a copy and installed whole: the editor may read the pattern meanwhile.
    auto pattern = copySliceEdit();

    const int count = juce::jlimit (0, maxSliceEntries, in.readInt());
    for (int i = 0; i < count; ++i)
        pattern.order[(size_t) i] = in.readInt();
    for (int i = count; i < maxSliceEntries; ++i)
        pattern.order[(size_t) i] = i;

    for (int row = SliceState::stutterRow; row <= SliceState::reverseRow; ++row)
    {
        if (in.isExhausted())
            break;

        auto& values = *pattern.getRow (row);
        const int m = juce::jlimit (0, maxSliceEntries, in.readInt());
        for (int i = 0; i < m; ++i)
            values[(size_t) i] = in.readFloat();
    }

    if (! in.isExhausted())
        sliceDecay = in.readFloat();
    if (! in.isExhausted())
        sliceShift = in.readFloat();

    if (! in.isExhausted())
    {
        const int m = in.readInt();
        pattern.markerCount = juce::jlimit (0, SliceState::maxMarkers, m);
        for (int i = 0; i < pattern.markerCount; ++i)
            pattern.markers[(size_t) i] = in.readFloat();
    }

    if (! std::isfinite (sliceDecay))
        sliceDecay = 1.0f;
    if (! std::isfinite (sliceShift))
        sliceShift = 0.0f;

    // Orders, rows and markers are brought into the ranges the render relies on.
    pattern.sanitise();
    replaceSliceEdit (pattern);
    publishSliceState();
}
