#pragma once

#include "engine/TptFilter.h"

#include <juce_dsp/juce_dsp.h>

// The master delay: two cubic-interpolated lines with a gliding delay time and four feedback
// characters. Works in place on the first two channels of the buffer it is given.
class MasterDelay
{
public:
    enum Type
    {
        digital = 1,  // each line fed from its own tap
        tape = 2,     // feedback through a 2500 Hz low-pass, pushed by 1.2
        pingPong = 3, // feedback crossed between the lines
        ghost = 4     // feedback through a 600 Hz high-pass
    };

    void prepare (double newSampleRate, int maxDelaySamples);

    // time, feedback and mix in 0..1; type as the raw "DELAY_TYPE" truncated (unknown values
    // act as digital). Runs over every sample of the buffer, which must have two channels.
    void process (juce::AudioBuffer<float>& buffer, float time, float feedback, float mix, int type);

    bool prepared = false;
    juce::AudioBuffer<float> lineLeft, lineRight;
    int writeIndex = 0;
    // Nothing but silence has entered since `prepare`: the lines and filters hold zeros.
    bool atRest = true;
    int lineLength = 0;
    double sampleRate = 44100.0;
    TptFilter tapeFilter;
    TptFilter ghostFilter;
    // Kept in double: in single precision the glide toward a long delay stalls several samples
    // short, where one step falls below the resolution of the value.
    double currentDelay = 0.0;
    double delayCoefficient = 0.0005;
};
