#pragma once

// The master delay. Declared here with what the processor core prepares.
class MasterDelay
{
public:
    void prepare (double newSampleRate, int maxDelaySamples)
    {
        sampleRate = newSampleRate;
        lineLength = maxDelaySamples;
        prepared = true;
    }

    bool prepared = false;
    int lineLength = 0;
    double sampleRate = 44100.0;
};
