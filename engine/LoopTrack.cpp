#include "engine/LoopTrack.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
    // a mod m for any a, m > 0.
    int wrapIndex (long long a, int m) noexcept
    {
        auto r = (int) (a % m);
        return r < 0 ? r + m : r;
    }

    // Copies n samples of one history channel, starting at ring index start and wrapping at
    // the ring's end, to dest.
    void copyFromRing (const float* ring, int ringSize, int start, float* dest, int n) noexcept
    {
        int done = 0;
        int from = start;
        while (done < n)
        {
            const int chunk = std::min (n - done, ringSize - from);
            std::copy (ring + from, ring + from + chunk, dest + done);
            done += chunk;
            from = 0;
        }
    }

    void clearLeading (ReferenceCountedBuffer* b, int numSamples) noexcept
    {
        if (b == nullptr)
            return;
        numSamples = juce::jmin (numSamples, b->getNumSamples());
        for (int ch = 0; numSamples > 0 && ch < b->buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::clear (b->samples (ch), numSamples);
    }
}

//==============================================================================================
RetiredBufferQueue::~RetiredBufferQueue()
{
    juce::ReferenceCountedArray<ReferenceCountedBuffer> remaining;
    collect (remaining);
}

bool RetiredBufferQueue::push (ReferenceCountedBuffer* buffer) noexcept
{
    int start1, size1, start2, size2;
    fifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 + size2 < 1)
        return false;

    slots[(size_t) (size1 > 0 ? start1 : start2)] = buffer;
    fifo.finishedWrite (1);
    return true;
}

void RetiredBufferQueue::collect (juce::ReferenceCountedArray<ReferenceCountedBuffer>& buffersToRelease)
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);

    const auto move = [&] (int start, int size)
    {
        for (int i = start; i < start + size; ++i)
        {
            auto*& slot = slots[(size_t) i];
            buffersToRelease.add (slot);
            ReferenceCountedBuffer::dropReference (slot);
            slot = nullptr;
        }
    };

    move (start1, size1);
    move (start2, size2);
    fifo.finishedRead (size1 + size2);
}

void collectRetiredBuffers (LoopTrack& track, juce::ReferenceCountedArray<ReferenceCountedBuffer>& buffersToRelease)
{
    track.retiredBuffers.collect (buffersToRelease);
}

//==============================================================================================
LoopTrack::LoopTrack() = default;

LoopTrack::~LoopTrack()
{
    ReferenceCountedBuffer::dropReference (activeBuffer.exchange (nullptr));
    ReferenceCountedBuffer::dropReference (undoBuffer);
    undoBuffer = nullptr;
    ReferenceCountedBuffer::dropReference (pendingBuffer.exchange (nullptr));
}

void LoopTrack::prepare (double newSampleRate, int trackIndex, int maxBlock)
{
    isReady = false;

    // The loops held were made at loopRate; one whose rate nobody knew is taken at the new rate
    // as it is. At another rate they are brought to the new one, keeping their pitch and their
    // duration in time.
    const double heldRate = loopRate > 0.0 ? loopRate.get() : newSampleRate;
    const RateChange change (heldRate, newSampleRate);
    const bool resample = change.changesRate();
    const bool sameRate = ! resample && newSampleRate == sampleRate;

    sampleRate = newSampleRate;
    capacity = (int) (60.0 * sampleRate);
    if (capacity < 1024)
        capacity = 441000;

    const auto makeBuffer = [this] (int size)
    {
        auto* b = new ReferenceCountedBuffer (2, juce::jmax (capacity, size));
        b->incReferenceCount();
        return b;
    };
    const auto hasCapacity = [this] (const ReferenceCountedBuffer* b)
    {
        return b != nullptr && b->buffer.getNumChannels() == 2 && b->getNumSamples() == capacity;
    };
    // A loop brought to the new rate in a buffer of its own, of the capacity or of the loop's
    // new length when that is longer (a longer loop stays a longer loop, but never grows past
    // the frames it had).
    const auto resampledCopy = [&] (const ReferenceCountedBuffer* from, int frames)
    {
        frames = from == nullptr || from->buffer.getNumChannels() < 1 ? 0 : juce::jlimit (0, from->getNumSamples(), frames);
        auto* b = makeBuffer (juce::jmin (change.length (frames), juce::jmax (capacity, frames)));
        if (frames > 0)
            resampleLoop (from->buffer, frames, change, b->buffer);
        return b;
    };

    if (resample)
    {
        // Everything a later read may reach: the loop, or the take under way.
        const int held = juce::jmax (length.get(), recordedLength);

        if (auto* pending = pendingBuffer.load())
        {
            // The newest loop waits to be installed, and the lengths are its own. The active
            // loop and its undo copy go once it is installed: they only need the new size.
            ReferenceCountedBuffer::dropReference (pendingBuffer.exchange (resampledCopy (pending, held)));
            if (! hasCapacity (activeBuffer.load()))
                ReferenceCountedBuffer::dropReference (activeBuffer.exchange (makeBuffer (0)));
            if (! hasCapacity (undoBuffer))
            {
                ReferenceCountedBuffer::dropReference (undoBuffer);
                undoBuffer = makeBuffer (0);
            }
            undoLength = 0;
        }
        else
        {
            ReferenceCountedBuffer::dropReference (activeBuffer.exchange (resampledCopy (activeBuffer.load(), held)));
            auto* undo = resampledCopy (undoBuffer, undoLength);
            ReferenceCountedBuffer::dropReference (undoBuffer);
            undoBuffer = undo;
            undoLength = change.length (undoLength);
        }

        length = change.length (length.get());
        recordedLength = change.length (recordedLength);
        playPosition = change.position (playPosition);
    }
    else
    {
        // A stored loop longer than the capacity came with a buffer of its full length; at the
        // same rate it stays.
        const auto keepsLongerLoop = [this, sameRate] (const ReferenceCountedBuffer* b)
        {
            return sameRate && b != nullptr && b->buffer.getNumChannels() == 2 && b->getNumSamples() > capacity;
        };

        if (! hasCapacity (activeBuffer.load()) && ! keepsLongerLoop (activeBuffer.load()))
        {
            ReferenceCountedBuffer::dropReference (activeBuffer.exchange (makeBuffer (0)));
            ReferenceCountedBuffer::dropReference (undoBuffer);
            undoBuffer = makeBuffer (0);
        }
        else if (! hasCapacity (undoBuffer))
        {
            ReferenceCountedBuffer::dropReference (undoBuffer);
            undoBuffer = makeBuffer (0);
        }

        // A loop published at another size (before the first preparation, at a rate nobody
        // knew) is rebuilt at the capacity, keeping its audio, so that it installs as a
        // full-size buffer. One that holds a loop longer than the capacity keeps its size.
        if (auto* pending = pendingBuffer.load(); pending != nullptr && ! hasCapacity (pending)
                                                  && ! (pending->buffer.getNumChannels() == 2 && pending->getNumSamples() > capacity
                                                        && length > capacity))
        {
            auto* rebuilt = makeBuffer (0);
            const int n = juce::jmin (capacity, pending->getNumSamples());
            for (int ch = 0; ch < 2 && pending->buffer.getNumChannels() > 0; ++ch)
                rebuilt->buffer.copyFrom (ch, 0, pending->buffer, ch % pending->buffer.getNumChannels(), 0, n);
            ReferenceCountedBuffer::dropReference (pendingBuffer.exchange (rebuilt));
        }
    }

    loopRate = sampleRate;

    // A kept length can exceed a smaller new buffer.
    const auto* loop = pendingBuffer.load();
    if (loop == nullptr)
        loop = activeBuffer.load();
    length = juce::jlimit (0, loop->getNumSamples(), length.get());
    undoLength = juce::jlimit (0, juce::jmin (capacity, undoBuffer->getNumSamples()), undoLength);
    recordedLength = juce::jlimit (0, loop->getNumSamples(), recordedLength);
    if (! (playPosition >= 0.0 && playPosition < (double) length))
        playPosition = 0.0;

    resetWorkingState (trackIndex, maxBlock);
    isReady = true;
}

void LoopTrack::resetWorkingState (int trackIndex, int maxBlock)
{
    inputFilter.prepare ({ sampleRate, 4096, 2 });
    inputFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    inputFilter.setCutoffFrequency (limitCutoff (20000.0f, sampleRate));
    inputFilter.reset();

    speedSmoother.sampleRate = sampleRate;
    speedSmoother.coefficient = 1.0f - std::exp (-1.0f / ((float) sampleRate / 512.0f * 0.1f));
    speedSmoother.setCurrentAndTarget (1.0f);

    // The stages: filter pair at 0.5 / 0 with 50 ms ramps, the 12 kHz distortion band limit, the
    // stutter's position smoother, cycle and random seed, the divider's fade and restart state.
    trackFilter.prepare (sampleRate);
    distortion.prepare (sampleRate);
    stutterEngine.prepare (sampleRate, trackIndex);
    stretchEngine.prepare (sampleRate);
    loopDivider.prepare (sampleRate);

    ambient.prepare (sampleRate, trackIndex);
    overdubWritePosition = 0.0;
    previousInput.fill (0.0f);
    overview.fill (0.0f);
    for (auto* blocker : { &inputDcBlockers[0], &inputDcBlockers[1], &outputDcBlockers[0], &outputDcBlockers[1] })
        blocker->prepare (sampleRate);
    overdubMix = 0.0f;
    trackOutputLevel = 0.0f;
    levelDecay = (float) std::exp (-1.0 / (0.15 * sampleRate));
    stutterMix = 0.0f;

    if (! slicesInitialized)
    {
        SliceState fresh;
        fresh.reset();
        replaceSliceEdit (fresh);
        slicesInitialized = true;
    }
    sliceMailbox.reset();
    publishSliceState();

    seekGain = 1.0f;
    seekTarget = -1.0;
    seekRequest = -1.0;
    lockDisplay();
    displayWaveform.resize ((size_t) displaySize, 0.0f);
    displayLock.store (0, std::memory_order_release);
    declickGain = 0.0f;
    retriggerRequested = false;
    declickGains.assign ((size_t) juce::jmax (declickSize, maxBlock), 1.0f);
    renderScratch.assign (8 * declickGains.size(), 0.0f);
    stutterEngine.prepareBlocks ((int) declickGains.size());
    stretchEngine.prepareBlocks ((int) declickGains.size());
}

void LoopTrack::prepareCopyOf (const LoopTrack& source, double newSampleRate, int trackIndex, int maxBlock)
{
    isReady = false;
    sampleRate = newSampleRate;

    // A loop published but not yet installed by the audio thread is the one the track is about
    // to play (its length and position are already set); either buffer is held while it is read.
    const ReferenceCountedBuffer::Ptr loop = source.getNewestBuffer();

    const int sourceLength = loop == nullptr ? 0 : juce::jlimit (0, loop->getNumSamples(), source.length.get());
    const bool hasLoop = sourceLength > 0 && loop->buffer.getNumChannels() > 0;

    // A loop recorded at another rate is brought to this one, so that it plays at the pitch
    // and tempo it was made at.
    const RateChange change (source.sampleRate, newSampleRate);
    const int newLength = ! hasLoop ? 0 : change.length (sourceLength);

    ReferenceCountedBuffer::Ptr copy = new ReferenceCountedBuffer (2, juce::jmax (1, newLength));
    if (newLength > 0)
        resampleLoop (loop->buffer, sourceLength, change, copy->buffer);

    ReferenceCountedBuffer::dropReference (pendingBuffer.exchange (nullptr));
    ReferenceCountedBuffer::dropReference (undoBuffer);
    undoBuffer = nullptr;
    ReferenceCountedBuffer::addReference (copy.get());
    ReferenceCountedBuffer::dropReference (activeBuffer.exchange (copy.get()));

    capacity = copy->getNumSamples();
    length = newLength;
    undoLength = 0;
    recordedLength = 0;
    playState = hasLoop && source.playState != 0 ? 3 : 0;
    playPosition = hasLoop ? change.position (source.playPosition) : 0.0;
    if (! (playPosition >= 0.0 && playPosition < (double) juce::jmax (1, length.get())))
        playPosition = 0.0;

    sliceDiv = source.sliceDiv;
    sliceDecay = source.sliceDecay;
    sliceShift = source.sliceShift;
    replaceSliceEdit (source.copySliceEdit());
    slicesInitialized = true;

    resetWorkingState (trackIndex, maxBlock);
    rebuildOverview (copy.get(), length);
    isReady = true;
}

//==============================================================================================
void LoopTrack::resampleLoop (const juce::AudioBuffer<float>& source, int loopLength, const RateChange& change,
                              juce::AudioBuffer<float>& destination) noexcept
{
    loopLength = juce::jlimit (0, source.getNumSamples(), loopLength);
    const int sourceChannels = source.getNumChannels();
    const int frames = change.length (loopLength, destination.getNumSamples());
    const double step = change.step();
    if (sourceChannels < 1 || frames < 1)
        return;

    for (int ch = 0; ch < destination.getNumChannels(); ++ch)
    {
        const float* from = source.getReadPointer (ch % sourceChannels);
        float* to = destination.getWritePointer (ch);

        if (! change.changesRate())
        {
            std::copy (from, from + frames, to);
            continue;
        }

        for (int j = 0; j < frames; ++j)
        {
            const double p = (double) j * step;
            const int i = juce::jmin ((int) p, loopLength - 1);
            const float f = (float) (p - (double) i);
            const float x0 = from[i];
            const float x1 = from[i + 1 < loopLength ? i + 1 : 0];
            to[j] = x0 + (x1 - x0) * f;
        }
    }
}

RateChange LoopTrack::takeIncomingRate (double sourceRate) noexcept
{
    if (! (sourceRate > 0.0))
        sourceRate = 0.0;

    if (capacity > 0)
        return { sourceRate, sampleRate };

    loopRate = sourceRate;
    if (sourceRate > 0.0)
        sampleRate = sourceRate;
    return {};
}

//==============================================================================================
void LoopTrack::setLoopBuffer (const juce::AudioBuffer<float>& source, double sourceRate)
{
    // A prepared track plays its loops at its own rate. Before the first preparation the loop
    // keeps its own length and rate; prepare then brings it to the host's rate at the capacity.
    const bool prepared = capacity > 0;
    const RateChange change = takeIncomingRate (sourceRate);

    const int sourceChannels = source.getNumChannels();
    const int sourceLength = sourceChannels > 0 ? source.getNumSamples() : 0;
    const int size = prepared ? capacity : sourceLength;
    ReferenceCountedBuffer::Ptr loop = new ReferenceCountedBuffer (2, size);

    const int n = change.length (sourceLength, size);
    resampleLoop (source, sourceLength, change, loop->buffer);

    length = n;
    playState = 3;
    playPosition = 0.0;
    trackOutputLevel = 0.0f;
    rebuildOverview (loop.get(), n);

    publishBuffer (loop);
}

void LoopTrack::publishBuffer (ReferenceCountedBuffer::Ptr buffer)
{
    if (buffer == nullptr)
        return;

    clearRequested.store (false, std::memory_order_release);
    ReferenceCountedBuffer::addReference (buffer.get());
    ReferenceCountedBuffer::dropReference (pendingBuffer.exchange (buffer.get(), std::memory_order_acq_rel));
}

ReferenceCountedBuffer::Ptr LoopTrack::getNewestBuffer() const
{
    // Take the pending buffer out for a moment so that its reference can be added safely, then
    // put it back unless a newer one was published meanwhile. The audio thread only ever takes
    // from the slot, so it at worst installs the buffer one render later.
    if (auto* pending = pendingBuffer.exchange (nullptr, std::memory_order_acq_rel))
    {
        ReferenceCountedBuffer::Ptr held (pending);
        ReferenceCountedBuffer* expected = nullptr;
        if (! pendingBuffer.compare_exchange_strong (expected, pending, std::memory_order_acq_rel))
            ReferenceCountedBuffer::dropReference (pending);
        return held;
    }

    // The active buffer may be retired by the audio thread and freed by the processor's timer
    // between the load and the new reference. The read is announced first: the timer frees
    // nothing while a read is announced (see mayReleaseRetiredBuffers), and a read announced
    // after the timer looked can only find a buffer installed after the ones it frees.
    activeReaders.fetch_add (1, std::memory_order_acq_rel);
    ReferenceCountedBuffer::Ptr held (activeBuffer.load (std::memory_order_acquire));
    activeReaders.fetch_sub (1, std::memory_order_acq_rel);
    return held;
}

bool LoopTrack::mayReleaseRetiredBuffers() const noexcept
{
    // A read-modify-write, not a load: a read announced after it synchronises with it, and so
    // sees every exchange the audio thread made before the buffers now released were collected.
    return activeReaders.fetch_add (0, std::memory_order_acq_rel) == 0;
}

//==============================================================================================
int LoopTrack::getLoopLimit() const noexcept
{
    const auto* active = activeBuffer.load (std::memory_order_acquire);
    return active == nullptr ? 0 : active->getNumSamples();
}

int LoopTrack::retroGrabSamples (double bars, double tempo, double rate) noexcept
{
    if (! (bars > 0.0) || ! (tempo > 0.0) || ! (rate > 0.0))
        return 0;
    const double samples = bars * 240.0 / tempo * rate;
    return samples >= (double) std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : (int) samples;
}

void LoopTrack::rebuildOverview (const ReferenceCountedBuffer* loop, int loopLength) noexcept
{
    if (loop == nullptr || loop->buffer.getNumChannels() < 1)
    {
        overview.fill (0.0f);
        return;
    }

    loopLength = juce::jlimit (0, loop->getNumSamples(), loopLength);
    const int step = juce::jmax (1, loopLength / overviewSize);
    const float* samples = loop->buffer.getReadPointer (0);

    for (int k = 0; k < overviewSize; ++k)
    {
        const int index = k * step;
        overview[(size_t) k] = index < loopLength ? juce::jlimit (-4.0f, 4.0f, samples[index]) : 0.0f;
    }
}

void LoopTrack::loopAudioChanged (const ReferenceCountedBuffer* loop, int loopLength) noexcept
{
    rebuildOverview (loop, loopLength);
    audioGeneration.fetch_add (1, std::memory_order_acq_rel);
}

void LoopTrack::applyEdgeFades (ReferenceCountedBuffer& loop, int loopLength) noexcept
{
    loopLength = juce::jmin (loopLength, loop.getNumSamples());
    if (recFade <= 0.0001f || loopLength <= 0)
        return;

    const int n = juce::jmin ((int) (recFade * sampleRate), loopLength / 2);
    for (int ch = 0; ch < loop.buffer.getNumChannels(); ++ch)
    {
        auto* x = loop.samples (ch);
        for (int k = 0; k < n; ++k)
        {
            const float gain = (float) k / (float) n;
            x[k] *= gain;
            x[loopLength - 1 - k] *= gain;
        }
    }
}

//==============================================================================================
void LoopTrack::captureRetro (const juce::AudioBuffer<float>& history, int writeIndex, int numSamples) noexcept
{
    auto* active = activeBuffer.load (std::memory_order_acquire);
    if (active == nullptr)
        return;

    playState = 3;

    // The ring holds its own length of input and no more: a longer request takes all of it once,
    // so no grab copies more than the history holds, however slow the tempo.
    const int ringSize = history.getNumSamples();
    const int ringChannels = history.getNumChannels();
    int n = juce::jlimit (0, juce::jmin (getLoopLimit(), ringSize), numSamples);
    if (ringSize < 1 || ringChannels < 1)
        n = 0;

    if (n > 0)
    {
        const int start = wrapIndex ((long long) writeIndex - n, ringSize);
        for (int ch = 0; ch < 2; ++ch)
            copyFromRing (history.getReadPointer (ch % ringChannels), ringSize, start, active->samples (ch), n);
    }

    length = n;
    recordedLength = 0;
    playPosition = 0.0;

    // The old undo copy is gone: with no undo length nothing of it is ever read again, and an
    // undo empties the track.
    undoLength = 0;
    hasUndoStep = true;

    // The overview is taken before the fades.
    loopAudioChanged (active, length);
    applyEdgeFades (*active, length);
}

void LoopTrack::overdubRetro (const juce::AudioBuffer<float>& history, int writeIndex, int numSamples) noexcept
{
    auto* active = activeBuffer.load (std::memory_order_acquire);
    if (active == nullptr)
        return;

    const int loopLength = juce::jmin (length.get(), getLoopLimit());
    const int ringSize = history.getNumSamples();
    const int ringChannels = history.getNumChannels();
    if (loopLength < 1 || ringSize < 1 || ringChannels < 1 || numSamples < 1)
        return;

    storeUndoCopy();

    // As a grab does, a request longer than the history overdubs the whole history once, ending
    // at the play head: the work of one block is bounded by the ring, not by the tempo.
    const int n = juce::jmin (numSamples, ringSize);

    const int start = wrapIndex ((long long) writeIndex - n, ringSize);
    double p = std::fmod (playPosition - (double) n, (double) loopLength);
    if (p < 0.0)
        p += (double) loopLength;
    int writePosition = juce::jlimit (0, loopLength - 1, (int) p);
    int readPosition = start;

    const int fade = juce::jmin ((int) (recFade * sampleRate), n / 2);
    const float* ring[2] = { history.getReadPointer (0), history.getReadPointer (1 % ringChannels) };
    float* loop[2] = { active->samples (0), active->samples (1) };

    // In runs that wrap neither the loop nor the ring: the faded ends sample by sample, the
    // middle at full gain as whole vector additions.
    const int fadeInEnd = fade, fadeOutStart = n - fade;
    for (int i = 0; i < n;)
    {
        const int segmentEnd = i < fadeInEnd ? fadeInEnd : (i < fadeOutStart ? fadeOutStart : n);
        const int run = juce::jmin (segmentEnd - i, loopLength - writePosition, ringSize - readPosition);

        if (fade >= 1 && (i < fadeInEnd || i >= fadeOutStart))
        {
            for (int k = 0; k < run; ++k)
            {
                const int j = i + k;
                const float gain = j < fadeInEnd ? (float) j / (float) fade : (float) (n - 1 - j) / (float) fade;
                loop[0][writePosition + k] += gain * ring[0][readPosition + k];
                loop[1][writePosition + k] += gain * ring[1][readPosition + k];
            }
        }
        else
        {
            juce::FloatVectorOperations::add (loop[0] + writePosition, ring[0] + readPosition, run);
            juce::FloatVectorOperations::add (loop[1] + writePosition, ring[1] + readPosition, run);
        }

        i += run;
        writePosition += run;
        readPosition += run;
        if (writePosition >= loopLength)
            writePosition = 0;
        if (readPosition >= ringSize)
            readPosition = 0;
    }

    loopAudioChanged (active, loopLength);
}

void LoopTrack::finishRecording (bool quantise) noexcept
{
    auto* active = activeBuffer.load (std::memory_order_acquire);
    if (active == nullptr)
        return;

    // The new length is worked out in a local and stored once: a loop the message thread sets
    // meanwhile writes `length` too, and the writes below stay within this buffer whatever it says.
    const int limit = active->getNumSamples();
    const int taken = juce::jlimit (0, limit, recordedLength);

    playState = 3;
    int newLength = juce::jmax (1, taken);
    playPosition = 0.0;

    if (quantise && syncEnabled && bpm > 10.0)
    {
        const double beat = 60.0 / bpm * sampleRate;
        const double beats = std::max (1.0, std::round ((double) taken / beat));
        newLength = (int) juce::jmin ((double) capacity, beats * beat);
    }
    newLength = juce::jmin (newLength, limit);
    length = newLength;

    if (taken < 1)
    {
        // A take of no samples is silence, however long the loop came out.
        clearLeading (active, newLength);
    }
    else if (newLength > taken)
    {
        for (int ch = 0; ch < active->buffer.getNumChannels(); ++ch)
        {
            auto* x = active->samples (ch);
            for (int i = taken; i < newLength; ++i)
                x[i] = x[i - taken];

            if (taken > 100)
            {
                for (int k = 0; k < 100; ++k)
                {
                    const float gain = (float) k / 100.0f;
                    if (taken + k < newLength)
                        x[taken + k] *= gain;
                    x[taken - 1 - k] *= gain;
                }
            }
        }
    }

    loopAudioChanged (active, newLength);
    applyEdgeFades (*active, newLength);

    // The old undo copy is gone: with no undo length nothing of it is ever read again, and an
    // undo empties the track.
    undoLength = 0;
    hasUndoStep = true;
}

void LoopTrack::storeUndoCopy() noexcept
{
    auto* active = activeBuffer.load (std::memory_order_acquire);
    if (length < 1 || active == nullptr || undoBuffer == nullptr)
        return;

    const int n = juce::jmin (length.get(), getLoopLimit(), undoBuffer->getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::copy (undoBuffer->samples (ch), active->buffer.getReadPointer (ch), n);
    undoLength = n;
    hasUndoStep = true;
}

//==============================================================================================
bool LoopTrack::installPendingBuffer() noexcept
{
    if (pendingBuffer.load (std::memory_order_acquire) == nullptr)
        return false;

    // The replaced buffer must leave through the retire queue: while it is full the new loop
    // waits in the pending slot until the message thread has drained it.
    if (activeBuffer.load (std::memory_order_relaxed) != nullptr && ! retiredBuffers.hasFreeSlot())
        return false;

    auto* incoming = pendingBuffer.exchange (nullptr, std::memory_order_acq_rel);
    if (incoming == nullptr)
        return false;

    if (auto* replaced = activeBuffer.exchange (incoming, std::memory_order_acq_rel))
        retiredBuffers.push (replaced);

    // A loop made elsewhere (a load, an import, a paste) starts without undo and redo: the undo
    // copy belongs to the loop it replaced, which an UNDO must not bring back.
    undoLength = 0;
    hasUndoStep = false;

    // Nor does the tail of an overdub of the replaced loop belong in it: the fade-out of an
    // overdub that the publication ended would write the live input into the new loop.
    overdubMix = 0.0f;

    const int limit = getLoopLimit();
    length = juce::jlimit (0, limit, length.get());
    recordedLength = juce::jlimit (0, limit, recordedLength);
    if (! (playPosition >= 0.0 && playPosition < (double) juce::jmax (1, length.get())))
        playPosition = 0.0;

    // The overview was made when the loop was published, but a take or an overdub of the loop
    // it replaces may have written into it since.
    loopAudioChanged (incoming, length);
    return true;
}

bool LoopTrack::serviceClearRequest() noexcept
{
    if (! clearRequested.exchange (false, std::memory_order_acq_rel))
        return false;

    // Only what a later undo or recording could bring back needs silencing.
    clearLeading (activeBuffer.load (std::memory_order_acquire), juce::jmax (length.get(), recordedLength));
    clearLeading (undoBuffer, undoLength);

    playState = 0;
    recordedLength = 0;
    length = 0;
    stutterOn = false;
    playPosition = 0.0;
    overdubMix = 0.0f;
    loopAudioChanged (nullptr, 0);
    trackOutputLevel = 0.0f;
    loopDivider.clearRelease();
    declickGain = 0.0f;
    retriggerRequested = false;
    return true;
}

bool LoopTrack::serviceUndoRequest() noexcept
{
    if (! undoRequested.exchange (false, std::memory_order_acq_rel))
        return false;

    auto* active = activeBuffer.load (std::memory_order_acquire);
    if (! hasUndoStep || active == nullptr || undoBuffer == nullptr
        || undoBuffer->getNumSamples() != active->getNumSamples())
        return false;

    activeBuffer.store (undoBuffer, std::memory_order_release);
    undoBuffer = active;
    const int swapped = undoLength;
    undoLength = length;
    length = swapped;

    if (length > 0)
    {
        if (playState == 0 || playState == 4)
            playState = 3;
        if (playPosition >= (double) length)
            playPosition = 0.0;
    }
    else
    {
        playPosition = 0.0;
        playState = 0;
        recordedLength = 0;
        stutterEngine.stopAllVoices();
    }

    loopAudioChanged (activeBuffer.load (std::memory_order_relaxed), length);
    return true;
}

bool LoopTrack::takeSeekRequest() noexcept
{
    const double s = seekRequest.exchange (-1.0, std::memory_order_acq_rel);
    if (! (s >= 0.0))
        return false;
    seekTarget = s;
    return true;
}

void LoopTrack::serviceDisplayRequest() noexcept
{
    if (! displayRequested.load (std::memory_order_acquire))
        return;

    int expected = 0;
    if (! displayLock.compare_exchange_strong (expected, 1, std::memory_order_acquire))
        return;

    const auto* active = activeBuffer.load (std::memory_order_acquire);
    const int size = (int) displayWaveform.size();
    const int loopLength = active == nullptr ? 0 : juce::jmin (length.get(), getLoopLimit());

    if (loopLength < 1 || size < 1)
    {
        std::fill (displayWaveform.begin(), displayWaveform.end(), 0.0f);
    }
    else
    {
        const float* samples = active->buffer.getReadPointer (0);
        const double stride = (double) loopLength / (double) size;
        for (int j = 0; j < size; ++j)
        {
            const int index = (int) (j * stride);
            displayWaveform[(size_t) j] = index < loopLength ? samples[index] : 0.0f;
        }
    }

    displayRequested.store (false, std::memory_order_release);
    displayLock.store (0, std::memory_order_release);
}

void LoopTrack::takeSliceState() noexcept
{
    sliceMailbox.take (sliceAudio);
    sliceCount = SliceState::sliceCountFor (sliceDiv, sliceAudio.markerCount);
}

void LoopTrack::lockDisplay() noexcept
{
    int expected = 0;
    while (! displayLock.compare_exchange_weak (expected, 1, std::memory_order_acquire))
    {
        expected = 0;
        std::this_thread::yield();
    }
}
