#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A stereo loop buffer shared between the message thread and the audio thread by reference
// count, so that neither thread frees a buffer the other still uses.
class ReferenceCountedBuffer : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ReferenceCountedBuffer>;

    ReferenceCountedBuffer (int numChannels, int numSamples) : buffer (numChannels, numSamples) {}

    juce::AudioBuffer<float> buffer;
};
