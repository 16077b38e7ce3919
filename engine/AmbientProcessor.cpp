#include "engine/AmbientProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    // Linear read of a delay line at a fractional position, wrapped into the line.
    float readLinear (const float* line, int length, float position) noexcept
    {
        if (position < 0.0f || position >= (float) length)
        {
            position = std::fmod (position, (float) length);
            if (position < 0.0f)
                position += (float) length;
        }

        int index = (int) position;
        if (index >= length)
            index = 0;
        const float t = position - (float) index;
        const int next = index + 1 < length ? index + 1 : 0;
        return line[index] + t * (line[next] - line[index]);
    }

    float wrapPhase (float phase) noexcept
    {
        return phase > twoPi ? phase - twoPi : phase;
    }

    // What may be written back into the Aura line: finite, within -2..2, denormal-free.
    float sanitiseFeedback (float v) noexcept
    {
        if (! std::isfinite (v))
            return 0.0f;
        v = juce::jlimit (-2.0f, 2.0f, v);
        return std::abs (v) < 1.0e-9f ? 0.0f : v;
    }
}

//==============================================================================================
void AmbientFreezeTap::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    const auto window = (int) std::ceil ((float) sampleRate / 5.0f);
    int length = minimumLineLength;
    while (length < window + 2)
        length *= 2;

    if (line.getNumChannels() != 1 || line.getNumSamples() != length)
        line.setSize (1, length);
    lineMask = length - 1;

    clear();
    phase = 0.0f;
}

void AmbientFreezeTap::clear() noexcept
{
    line.clear();
    writeIndex = 0;
}

//==============================================================================================
void AllpassDiffuser::prepare (int length, float newFeedback)
{
    buffer.assign ((size_t) juce::jmax (0, length), 0.0f);
    feedback = newFeedback;
    index = 0;
}

void AllpassDiffuser::reset() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    index = 0;
}

//==============================================================================================
AmbientProcessor::AmbientProcessor()
{
    for (auto& d : diffusers)
        d.feedback = 0.5f;
}

AmbientProcessor::~AmbientProcessor() = default;

void AmbientProcessor::prepare (double newSampleRate, int trackIndex)
{
    sampleRate = newSampleRate;

    const int fluxLength = juce::jmax (1, (int) (sampleRate * (double) 0.2f));
    const int auraLength = juce::jmax (1, (int) (sampleRate * 3.0));

    if (fluxLine.getNumChannels() != 2 || fluxLine.getNumSamples() != fluxLength)
        fluxLine.setSize (2, fluxLength);
    if (auraLine.getNumChannels() != 2 || auraLine.getNumSamples() != auraLength)
        auraLine.setSize (2, auraLength);
    fluxLine.clear();
    auraLine.clear();
    fluxWriteIndex = 0;
    auraWriteIndex = 0;

    for (auto& tap : freezeTaps)
        tap.prepare (sampleRate);

    auraFilter.prepare ({ sampleRate, 512, 2 });
    auraFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    auraFilter.reset();

    for (auto& blocker : feedbackDcBlockers)
        blocker.prepare (sampleRate);

    // Each track gets its own slightly different diffusion.
    juce::Random random (trackIndex);
    float draws[4];
    for (auto& r : draws)
        r = random.nextFloat();

    const int ms = (int) (sampleRate * 0.001);
    const auto extra = [ms] (float r) { return (int) (10.0f * r * (float) ms); };
    diffusers[0].prepare (62 * ms + extra (draws[0]), 0.5f);
    diffusers[2].prepare (68 * ms + extra (draws[1]), 0.5f);
    diffusers[1].prepare (108 * ms + extra (draws[2]), 0.5f);
    diffusers[3].prepare (122 * ms + extra (draws[3]), 0.5f);

    fluxSmoother.reset ((int) std::floor (sampleRate * 0.05));
    fluxSmoother.setCurrentAndTargetValue (0.0f);
    auraSmoother.reset ((int) std::floor (sampleRate * 0.1));
    auraSmoother.setCurrentAndTargetValue (0.0f);
}

void AmbientProcessor::reset() noexcept
{
    fluxLine.clear();
    auraLine.clear();
    for (auto& tap : freezeTaps)
        tap.clear();
    for (auto& d : diffusers)
        d.reset();
    auraFilter.reset();
    for (auto& blocker : feedbackDcBlockers)
        blocker.reset();
    fluxPhase = 0.0f;
    auraPhase = 0.0f;
}

void AmbientProcessor::process (juce::AudioBuffer<float>& buffer, float flux, float aura, int numSamples) noexcept
{
    if (buffer.getNumChannels() < 2)
        return;

    fluxSmoother.setTargetValue (flux);
    auraSmoother.setTargetValue (aura);

    const int fluxLength = fluxLine.getNumSamples();
    const int auraLength = auraLine.getNumSamples();
    if (fluxLength == 0 || auraLength == 0)
        return;

    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    float* const out[2] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
    float* const fluxData[2] = { fluxLine.getWritePointer (0), fluxLine.getWritePointer (1) };
    float* const auraData[2] = { auraLine.getWritePointer (0), auraLine.getWritePointer (1) };
    const float sr = (float) sampleRate;

    // Both amounts resting at nothing: the block passes through untouched; only the Flux line
    // takes the input and the Flux phase moves on, as the full step below would do.
    if (! fluxSmoother.isSmoothing() && fluxSmoother.getTargetValue() == 0.0f && ! auraSmoother.isSmoothing()
        && auraSmoother.getTargetValue() <= 0.001f)
    {
        const float increment = (2.0f * 0.0f + 0.5f) / sr * twoPi;
        float phase = fluxPhase;
        for (int i = 0; i < numSamples; ++i)
            phase = wrapPhase (phase + increment);
        fluxPhase = phase;

        for (int done = 0; done < numSamples;)
        {
            const int n = juce::jmin (numSamples - done, fluxLength - fluxWriteIndex);
            for (int ch = 0; ch < 2; ++ch)
                std::copy (out[ch] + done, out[ch] + done + n, fluxData[ch] + fluxWriteIndex);
            done += n;
            fluxWriteIndex += n;
            if (fluxWriteIndex >= fluxLength)
                fluxWriteIndex = 0;
        }
        return;
    }

    float feedbackGain = 0.0f;
    float tapGain = 0.0f;

    // The recursive state in locals for the block, so that it stays in registers.
    auto fluxLevel = fluxSmoother;
    auto auraLevel = auraSmoother;
    float flutter = fluxPhase, sweep = auraPhase;
    int fluxWrite = fluxWriteIndex, auraWrite = auraWriteIndex;
    TptFilter tone = auraFilter;
    DcBlocker dcLeft = feedbackDcBlockers[0], dcRight = feedbackDcBlockers[1];

    // In chunks: first the amounts, phases and sines of the chunk (so that the sine calls do
    // not sit inside the loop that carries the filters' and lines' state), then the audio.
    constexpr int chunk = 64;
    float fluxAmounts[chunk], auraAmounts[chunk], sinesLeft[chunk], sinesRight[chunk], sweeps[chunk];

    for (int base = 0; base < numSamples; base += chunk)
    {
        const int count = juce::jmin (chunk, numSamples - base);

        for (int k = 0; k < count; ++k)
        {
            const float f = fluxLevel.getNextValue();
            const float h = auraLevel.getNextValue();
            fluxAmounts[k] = f;
            auraAmounts[k] = h;
            flutter = wrapPhase (flutter + (2.0f * f + 0.5f) / sr * twoPi);
            sinesLeft[k] = flutter + 0.0f;
            sinesRight[k] = flutter + 2.0f;
            if (h > 0.001f)
                sweeps[k] = sweep = wrapPhase (sweep + 0.2f / sr * twoPi);
        }

        for (int k = 0; k < count; ++k)
        {
            if (fluxAmounts[k] > 0.0f)
            {
                sinesLeft[k] = std::sin (sinesLeft[k]);
                sinesRight[k] = std::sin (sinesRight[k]);
            }
            if (auraAmounts[k] > 0.001f)
                sweeps[k] = std::sin (sweeps[k]);
        }

        for (int k = 0; k < count; ++k)
        {
            const int i = base + k;
            const float f = fluxAmounts[k];
            const float h = auraAmounts[k];

            // Flux: a short delay around 10 ms whose time wobbles by up to 3 ms.
            const float depth = sr * 0.003f * f;

            for (int ch = 0; ch < 2; ++ch)
            {
                const float x = out[ch][i];
                fluxData[ch][fluxWrite] = x;

                // The wobbling read only matters while Flux is in the mix.
                if (f > 0.0f)
                {
                    float p = (float) fluxWrite - ((ch == 0 ? sinesLeft[k] : sinesRight[k]) * depth + sr * 0.01f);
                    if (p < 0.0f)
                        p += (float) fluxLength;

                    out[ch][i] = readLinear (fluxData[ch], fluxLength, p) * f + (1.0f - f) * x;
                }
            }

            if (++fluxWrite >= fluxLength)
                fluxWrite = 0;

            if (h <= 0.001f)
                continue;

            // Aura: two swept taps of a cross-fed feedback line.
            const float e = out[0][i];
            const float g = out[1][i];

            if (i % 16 == 0)
            {
                tone.setCutoffFrequency (limitCutoff (8000.0f - 6000.0f * h, sampleRate));
                feedbackGain = 0.5f * h + 0.4f;
                tapGain = 0.75f * h;
            }

            const float m = sweeps[k] * 20.0f * h;

            float pA = (float) (auraWrite - (sampleRate * 0.15 + m));
            float pB = (float) (auraWrite - (sampleRate * 0.23 - m));
            if (pA < 0.0f)
                pA += (float) auraLength;
            if (pB < 0.0f)
                pB += (float) auraLength;

            const float tapA = readLinear (auraData[0], auraLength, pA);
            const float tapB = readLinear (auraData[1], auraLength, pB);

            float s = tone.processSample (0, freezeTaps[0].processSample (tapA));
            s = diffusers[1].process (diffusers[0].process (s));
            float u = tone.processSample (1, freezeTaps[1].processSample (tapB));
            u = diffusers[3].process (diffusers[2].process (u));

            const float toLeft = dcLeft.process (tanhApprox (u * feedbackGain) + e);
            const float toRight = dcRight.process (tanhApprox (s * feedbackGain) + g);
            auraData[0][auraWrite] = sanitiseFeedback (toLeft);
            auraData[1][auraWrite] = sanitiseFeedback (toRight);
            if (++auraWrite >= auraLength)
                auraWrite = 0;

            out[0][i] = tapA * tapGain + e;
            out[1][i] = tapB * tapGain + g;
        }
    }

    fluxSmoother = fluxLevel;
    auraSmoother = auraLevel;
    fluxPhase = flutter;
    auraPhase = sweep;
    fluxWriteIndex = fluxWrite;
    auraWriteIndex = auraWrite;
    auraFilter = tone;
    feedbackDcBlockers = { dcLeft, dcRight };
}
