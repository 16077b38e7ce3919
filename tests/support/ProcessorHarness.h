#pragma once

#include "engine/BrackwaterAudioProcessor.h"

#include <memory>

// Drives a processor the way a host does: a fixed play head, parameter writes through the
// parameter objects, and blocks of the main bus layout (stereo in and out plus the sidechain).
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        return info;
    }

    bool hasPosition = true;
    PositionInfo info;
};

struct ProcessorHarness
{
    explicit ProcessorHarness (double sampleRate = 48000.0, int blockSize = 512);

    void setParameter (const juce::String& id, float plainValue);
    float getParameter (const juce::String& id) const;

    // Runs one block of the given input (stereo, n samples) and returns the main output.
    void processBlock (juce::AudioBuffer<float>& buffer);
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    // A block buffer with every channel the processor's current layout carries.
    juce::AudioBuffer<float> makeBlock (int numSamples) const;

    std::unique_ptr<BrackwaterAudioProcessor> processor;
    TestPlayHead playHead;
    double sampleRate;
    int blockSize;
};
