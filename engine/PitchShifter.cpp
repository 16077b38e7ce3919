#include "engine/PitchShifter.h"

#include <algorithm>
#include <cmath>

void PitchShifter::prepare (double sampleRate)
{
    windowSamples = (float) sampleRate * windowSeconds;
    // Room for a whole window behind a run of up to 64 new samples (what process writes ahead of
    // its reads); a longer line reads the same samples, only the wrap comes later.
    lineLength = juce::jmax (minimumLineLength, (int) std::ceil (windowSamples) + 4 + 64);
    line.setSize (1, lineLength, false, false, false);
    line.clear();
    writeIndex = 0;
    phase = 0.0f;
}


void PitchShifter::process (const float* in, float* out, int n) noexcept
{
    PitchShifter* shifters[1] = { this };
    processInStep<1> (shifters, &in, &out, n);
}

void PitchShifter::processPair (PitchShifter& first, PitchShifter& second, const float* inFirst, float* outFirst,
                                const float* inSecond, float* outSecond, int n) noexcept
{
    // Shifters prepared alike and run alike sweep in step: their taps and windows are the same.
    if (first.lineLength == second.lineLength && first.phase == second.phase && first.writeIndex == second.writeIndex
        && first.windowSamples == second.windowSamples)
    {
        PitchShifter* shifters[2] = { &first, &second };
        const float* ins[2] = { inFirst, inSecond };
        float* outs[2] = { outFirst, outSecond };
        processInStep<2> (shifters, ins, outs, n);
        return;
    }

    first.process (inFirst, outFirst, n);
    second.process (inSecond, outSecond, n);
}

template <int numShifters>
void PitchShifter::processInStep (PitchShifter* const* shifters, const float* const* ins, float* const* outs, int n) noexcept
{
    // The first shifter's phase, position and window stand for all of them.
    auto& lead = *shifters[0];
    const int lineLength = lead.lineLength;
    if (lineLength <= 0)
    {
        for (int s = 0; s < numShifters; ++s)
            std::fill (outs[s], outs[s] + n, 0.0f);
        return;
    }

    // In runs of up to 64 samples, each in stages: the run's samples go into the line first (a
    // tap reads at most a window back, never past the newest sample, and the line holds more than
    // a window and a run), then the taps' positions and windows, then the reads.
    constexpr int run = 64;
    const float w = lead.windowSamples;
    const float length = (float) lineLength;
    const float pi = juce::MathConstants<float>::pi;
    float phase = lead.phase;
    int writeIndex = lead.writeIndex;

    for (int done = 0; done < n; done += run)
    {
        const int count = juce::jmin (run, n - done);
        float first[run], second[run], windowFirst[run], windowSecond[run];

        for (int s = 0; s < numShifters; ++s)
        {
            float* data = shifters[s]->line.getWritePointer (0);
            for (int k = 0; k < count; ++k)
                data[writeIndex + k < lineLength ? writeIndex + k : writeIndex + k - lineLength] = ins[s][done + k];
        }

        for (int k = 0; k < count; ++k)
        {
            float phase2 = phase + 0.5f;
            if (phase2 >= 1.0f)
                phase2 -= 1.0f;
            first[k] = phase;
            second[k] = phase2;
            phase += 1.0f / w;
            if (phase >= 1.0f)
                phase -= 1.0f;
        }

        for (int k = 0; k < count; ++k)
        {
            windowFirst[k] = pi * first[k];
            windowSecond[k] = pi * second[k];
        }
        fastmath::sin (windowFirst, windowFirst, count);
        fastmath::sin (windowSecond, windowSecond, count);

        for (int k = 0; k < count; ++k)
        {
            const int write = writeIndex + k < lineLength ? writeIndex + k : writeIndex + k - lineLength;
            float d1 = (float) write - (1.0f - first[k]) * w;
            float d2 = (float) write - (1.0f - second[k]) * w;
            d1 = d1 < 0.0f ? d1 + length : d1;
            d2 = d2 < 0.0f ? d2 + length : d2;
            first[k] = d1;
            second[k] = d2;
        }

        for (int s = 0; s < numShifters; ++s)
        {
            const auto& shifter = *shifters[s];
            float* out = outs[s] + done;
            for (int k = 0; k < count; ++k)
                out[k] = 0.5f * (windowFirst[k] * shifter.readTap (first[k]) + windowSecond[k] * shifter.readTap (second[k]));
        }

        writeIndex += count;
        if (writeIndex >= lineLength)
            writeIndex -= lineLength;
    }

    for (int s = 0; s < numShifters; ++s)
    {
        shifters[s]->phase = phase;
        shifters[s]->writeIndex = writeIndex;
    }
}
