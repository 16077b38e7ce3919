#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A stereo loop buffer shared between the message thread and the audio thread by reference
// count, so that neither thread frees a buffer the other still uses.
//
// A new buffer starts with a count of 0. Every holder adds one reference and drops it again;
// whoever drops the last one deletes the buffer. The loop tracks make and release buffers only
// off the audio thread: the audio thread just moves references between a track's slots and its
// retire queue.
class ReferenceCountedBuffer : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ReferenceCountedBuffer>;

    // Makes a cleared buffer of the given size. A writer that fills every sample itself may
    // skip the clearing (clearContent false) and then owns the content entirely.
    ReferenceCountedBuffer (int numChannels, int numSamples, bool clearContent = true)
        : buffer (juce::jmax (0, numChannels), juce::jmax (0, numSamples))
    {
        if (clearContent)
            buffer.clear();
        // The buffer counts as holding content from now on: its samples are then written only
        // through samples(), which leaves the flag alone, so that other threads may read the
        // buffer (and the flag) while the audio thread plays and records into it.
        buffer.setNotClear();
    }

    ~ReferenceCountedBuffer() override = default;

    int getNumSamples() const noexcept { return buffer.getNumSamples(); }

    // The samples of one channel, to write. Unlike AudioBuffer::getWritePointer this stores
    // nothing in the buffer object, so it races with no reader of the buffer on another thread.
    float* samples (int channel) noexcept { return const_cast<float*> (buffer.getReadPointer (channel)); }

    // Adds or drops the reference of a raw pointer held in an atomic slot; null is ignored.
    // Dropping the last reference deletes the buffer, so never drop on the audio thread.
    static void addReference (ReferenceCountedBuffer* b) noexcept
    {
        if (b != nullptr)
            b->incReferenceCount();
    }

    static void dropReference (ReferenceCountedBuffer* b) noexcept
    {
        if (b != nullptr)
            b->decReferenceCount();
    }

    juce::AudioBuffer<float> buffer;

private:
    JUCE_DECLARE_NON_COPYABLE (ReferenceCountedBuffer)
};
