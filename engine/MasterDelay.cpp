/*
 * Runs a stereo feedback delay in place on a buffer's first two channels. prepare sizes both lines
 * to maxDelaySamples, clears them and the filters, starts the delay at 100 samples and sets a
 * glide with a 0.2 s time constant; process does nothing until then. Each sample, process glides
 * the delay toward the target set by `time`, reads a cubic-interpolated tap that far behind the
 * write position, shapes it by type, and writes input plus feedback into the lines. While `atRest`
 * holds and a block is silent, only the glide and the write position advance.
 */
#include "engine/MasterDelay.h"

#include "engine/DspHelpers.h"

#include <cmath>

namespace
{
    // Decaying feedback would otherwise leave ever-smaller values in the lines; this zeroes
    // anything below 1e-9.
    float flushTiny (float x) noexcept { return std::abs (x) < 1.0e-9f ? 0.0f : x; }

    // (j + step) % length for 0 <= j < length and step 1 or 2, without a division.
    int wrapForward (int j, int step, int length) noexcept
    {
        // A loop rather than one subtraction, so a line of length 1 with step 2 still lands on 0;
        // for length 5, j 4 step 2 gives 6, then 1.
        j += step;
        while (j >= length)
            j -= length;
        return j;
    }

    // Four points around j, wrapping at both ends; at mu 0 the result is x0, and at mu 1 a0 + a1 +
    // a2 + x0 reduces to x1.
    float cubicRead (const float* line, int length, int j, float mu) noexcept
    {
        const float xm1 = line[j > 0 ? j - 1 : length - 1];
        const float x0 = line[j];
        const float x1 = line[wrapForward (j, 1, length)];
        const float x2 = line[wrapForward (j, 2, length)];
        const float a0 = x2 - x1 - xm1 + x0;
        const float a1 = xm1 - x0 - a0;
        const float a2 = x1 - xm1;
        return ((a0 * mu + a1) * mu + a2) * mu + x0;
    }
}

void MasterDelay::prepare (double newSampleRate, int maxDelaySamples)
{
    sampleRate = newSampleRate;
    // A negative size becomes 0, and process then returns at once.
    lineLength = juce::jmax (0, maxDelaySamples);
    lineLeft.setSize (1, lineLength, false, false, false);
    lineRight.setSize (1, lineLength, false, false, false);
    lineLeft.clear();
    lineRight.clear();
    writeIndex = 0;
    atRest = true;

    // Two channels, matching the processSample calls on channels 0 and 1.
    const juce::dsp::ProcessSpec spec { newSampleRate, 512, 2 };
    tapeFilter.prepare (spec);
    tapeFilter.reset();
    tapeFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    ghostFilter.prepare (spec);
    ghostFilter.reset();
    ghostFilter.setType (juce::dsp::StateVariableTPTFilterType::highpass);

    currentDelay = 100.0;
    // One-pole glide coefficient: at 48 kHz, 1 - exp(-1 / 9600) is about 0.000104 of the remaining
    // gap per sample.
    delayCoefficient = 1.0 - std::exp (-1.0 / (0.2 * newSampleRate));
    prepared = true;
}

void MasterDelay::process (juce::AudioBuffer<float>& buffer, float time, float feedback, float mix, int type)
{
    if (! prepared || lineLength <= 0 || buffer.getNumChannels() < 2)
        return;

    const float fb = juce::jlimit (0.0f, 0.99f, feedback);
    if (type == tape)
    {
        tapeFilter.setCutoffFrequency (2500.0f);
        tapeFilter.setResonance (0.1f);
    }
    else if (type == ghost)
    {
        ghostFilter.setCutoffFrequency (600.0f);
    }

    // time 0..1 maps to 100 samples up to 1.5 s plus 100; at 48 kHz, time 0.5 gives 72000 x 0.5 +
    // 100 = 36100 samples.
    const double target = (double) ((float) (sampleRate * 1.5) * time + 100.0f);
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    auto* lineL = lineLeft.getWritePointer (0);
    auto* lineR = lineRight.getWritePointer (0);
    const int numSamples = buffer.getNumSamples();

    // Silence into a delay that holds only silence gives silence and writes zeros: only the
    // delay-time glide and the write position move.
    if (atRest)
    {
        bool silent = true;
        for (int i = 0; i < numSamples && silent; ++i)
            silent = left[i] == 0.0f && right[i] == 0.0f;

        if (silent)
        {
            // The glide still steps once per sample, so the delay time matches what the full loop
            // would have reached.
            for (int i = 0; i < numSamples; ++i)
            {
                if (std::abs (target - currentDelay) < 0.0001)
                    currentDelay = target;
                else
                    currentDelay += (target - currentDelay) * delayCoefficient;
            }
            // Widened before the sum so a large index plus the block length cannot overflow int.
            writeIndex = (int) (((long long) writeIndex + numSamples) % lineLength);
            return;
        }
        atRest = false;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const float inL = left[i];
        const float inR = right[i];

        if (std::abs (target - currentDelay) < 0.0001)
            currentDelay = target;
        else
            currentDelay += (target - currentDelay) * delayCoefficient;

        // Example: writeIndex 10, currentDelay 100.25, lineLength 1000 gives p -90.25, then
        // 909.75, so j 909 and mu 0.75.
        double p = (double) writeIndex - currentDelay;
        if (p < 0.0)
        {
            // fmod leaves a value already above -length exactly as it is.
            if (p <= -(double) lineLength)
                p = std::fmod (p, (double) lineLength);
            if (p < 0.0)
                p += (double) lineLength;
        }
        int j = (int) p;
        const float mu = (float) (p - (double) j);
        if (j >= lineLength) // a tiny negative remainder can round up to the line length
            j -= lineLength;

        const float tapL = cubicRead (lineL, lineLength, j, mu);
        const float tapR = cubicRead (lineR, lineLength, j, mu);

        float fL, fR;
        switch (type)
        {
            case tape:
                fL = tanhApprox (1.2f * tapeFilter.processSample (0, tapL));
                fR = tanhApprox (1.2f * tapeFilter.processSample (1, tapR));
                break;
            // Each line is fed from the other's tap, so repeats alternate sides.
            case pingPong:
                fL = tanhApprox (tapR);
                fR = tanhApprox (tapL);
                break;
            case ghost:
                fL = tanhApprox (ghostFilter.processSample (0, tapL));
                fR = tanhApprox (ghostFilter.processSample (1, tapR));
                break;
            default:
                fL = tanhApprox (tapL);
                fR = tanhApprox (tapR);
                break;
        }

        lineL[writeIndex] = flushTiny (tanhApprox (inL + fb * fL));
        lineR[writeIndex] = flushTiny (tanhApprox (inR + fb * fR));
        if (++writeIndex >= lineLength)
            writeIndex = 0;

        // The wet signal is the raw tap; the type only shapes what goes back into the lines, so
        // the first repeat is unshaped and the character builds from the second on.
        left[i] = (1.0f - mix) * inL + mix * tapL;
        right[i] = (1.0f - mix) * inR + mix * tapR;
    }
}
