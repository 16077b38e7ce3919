/*
 * Owns a processor prepared at a given rate and block size, with a stopped play head at 120 BPM
 * attached, and forwards parameter reads, parameter writes and blocks to it. Writes go through the
 * parameter objects in plain units, and reads come back in plain units from the tree's raw values.
 */
#include "tests/support/ProcessorHarness.h"

ProcessorHarness::ProcessorHarness (double rate, int block)
    : processor (std::make_unique<BrackwaterAudioProcessor>()), sampleRate (rate), blockSize (block)
{
    // The play head reports a stopped transport at 120 BPM at quarter-note 0 until a test changes
    // info.
    playHead.info.setBpm (120.0);
    playHead.info.setIsPlaying (false);
    playHead.info.setPpqPosition (0.0);
    processor->setPlayHead (&playHead);
    // Set before prepareToPlay so that the processor's own rate and block size match the values it
    // is prepared with.
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
}

void ProcessorHarness::setParameter (const juce::String& id, float plainValue)
{
    auto* parameter = processor->apvts.getParameter (id);
    jassert (parameter != nullptr);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

float ProcessorHarness::getParameter (const juce::String& id) const
{
    return processor->apvts.getRawParameterValue (id)->load();
}

juce::AudioBuffer<float> ProcessorHarness::makeBlock (int numSamples) const
{
    // One buffer carries both input and output, so it needs the larger of the two channel counts.
    const int channels = juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, numSamples);
    buffer.clear();
    return buffer;
}

void ProcessorHarness::processBlock (juce::AudioBuffer<float>& buffer)
{
    // A fresh, empty MIDI buffer on each call, so no events reach the processor.
    juce::MidiBuffer midi;
    processBlock (buffer, midi);
}

void ProcessorHarness::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processor->processBlock (buffer, midi);
}
