#include "engine/AmbientProcessor.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    constexpr double sinTwo = 0.90929742682568169540, cosTwo = -0.41614683654714238700;

    // Linear reads of a delay line at n positions that already lie within [0, length] (the length
    // itself reads as sample 0), n at most AmbientProcessor::maxRun: first where each read falls,
    // then the reads, two plain loops the compiler vectorises.
    void readLinearAt (const float* line, int length, const float* positions, float* out, int n) noexcept
    {
        int first[AmbientProcessor::maxRun], second[AmbientProcessor::maxRun];
        float fraction[AmbientProcessor::maxRun];
        const float end = (float) length;

        for (int k = 0; k < n; ++k)
        {
            const float position = positions[k] >= end ? positions[k] - end : positions[k];
            const int truncated = (int) position;
            const int index = truncated >= length ? 0 : truncated;
            fraction[k] = position - (float) index;
            first[k] = index;
            second[k] = index + 1 < length ? index + 1 : 0;
        }

        for (int k = 0; k < n; ++k)
        {
            const float a = line[first[k]];
            out[k] = a + fraction[k] * (line[second[k]] - a);
        }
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

void AmbientFreezeTap::process (const float* in, float* out, int n) noexcept
{
    if (line.getNumSamples() == 0)
    {
        std::fill (out, out + n, 0.0f);
        return;
    }

    AmbientFreezeTap* self[] = { this };
    processTogether (self, &in, &out, 1, n);
}

void AmbientFreezeTap::processPair (AmbientFreezeTap& a, AmbientFreezeTap& b, const float* inA, const float* inB,
                                    float* outA, float* outB, int n) noexcept
{
    // Taps prepared alike and run alike keep the same phase and write position: they share their
    // windows and read positions.
    if (a.line.getNumSamples() == 0 || a.phase != b.phase || a.writeIndex != b.writeIndex
        || a.sampleRate != b.sampleRate || a.lineMask != b.lineMask || a.line.getNumSamples() != b.line.getNumSamples())
    {
        a.process (inA, outA, n);
        b.process (inB, outB, n);
        return;
    }

    AmbientFreezeTap* taps[] = { &a, &b };
    const float* ins[] = { inA, inB };
    float* outs[] = { outA, outB };
    processTogether (taps, ins, outs, 2, n);
}

void AmbientFreezeTap::processTogether (AmbientFreezeTap* const* taps, const float* const* ins, float* const* outs,
                                        int numTaps, int n) noexcept
{
    const AmbientFreezeTap& timing = *taps[0];
    const float window = (float) timing.sampleRate / 5.0f;
    const float step = (float) (5.0 / timing.sampleRate);
    const int mask = timing.lineMask;
    constexpr int run = 64;
    float phase = timing.phase;
    int writeIndex = timing.writeIndex;

    for (int done = 0; done < n; done += run)
    {
        const int count = juce::jmin (run, n - done);

        // The run's samples go into the line first: a tap reads at most a window back, which the
        // line holds with room to spare, and at most one sample ahead, with weight 0.
        float phases[run], mirrored[run];
        float p = phase;
        for (int k = 0; k < count; ++k)
        {
            phases[k] = p;
            p += step;
            p = p >= 1.0f ? p - 1.0f : p;
        }
        phase = p;

        const int firstPart = juce::jmin (count, mask + 1 - writeIndex);
        for (int t = 0; t < numTaps; ++t)
        {
            float* data = taps[t]->line.getWritePointer (0);
            std::copy (ins[t] + done, ins[t] + done + firstPart, data + writeIndex);
            std::copy (ins[t] + done + firstPart, ins[t] + done + count, data);
        }

        for (int k = 0; k < count; ++k)
        {
            const float second = phases[k] + 0.5f;
            mirrored[k] = second >= 1.0f ? second - 1.0f : second;
        }

        // Each of the two holds: the line read linearly p x window behind the write position,
        // under a triangular window.
        int firstA[run], nextA[run], firstB[run], nextB[run];
        float fractionA[run], weightA[run], fractionB[run], weightB[run];
        const auto locate = [&] (const float* tapPhases, int* first, int* next, float* fraction, float* weight)
        {
            for (int k = 0; k < count; ++k)
            {
                const float r = (float) ((writeIndex + k) & mask) - tapPhases[k] * window;
                // floor (r), by truncation corrected for negative r.
                const float truncated = (float) (int) r;
                const float j = truncated > r ? truncated - 1.0f : truncated;
                const int index = (int) j;
                fraction[k] = r - j;
                first[k] = index & mask;
                next[k] = (index + 1) & mask;
                weight[k] = 1.0f - std::abs (2.0f * tapPhases[k] - 1.0f);
            }
        };
        locate (phases, firstA, nextA, fractionA, weightA);
        locate (mirrored, firstB, nextB, fractionB, weightB);

        // The reads, then the interpolation and windows: plain loops the compiler vectorises.
        for (int t = 0; t < numTaps; ++t)
        {
            const float* data = taps[t]->line.getReadPointer (0);
            float* out = outs[t] + done;
            float a0[run], a1[run], b0[run], b1[run];
            for (int k = 0; k < count; ++k)
            {
                a0[k] = data[firstA[k]];
                a1[k] = data[nextA[k]];
                b0[k] = data[firstB[k]];
                b1[k] = data[nextB[k]];
            }

            for (int k = 0; k < count; ++k)
            {
                const float tA = fractionA[k], tB = fractionB[k];
                const float sA = (1.0f - tA) * a0[k] + tA * a1[k];
                const float sB = (1.0f - tB) * b0[k] + tB * b1[k];
                out[k] = (weightA[k] * sA + weightB[k] * sB) * 0.7f;
            }
        }

        writeIndex = (writeIndex + count) & mask;
    }

    for (int t = 0; t < numTaps; ++t)
    {
        taps[t]->phase = phase;
        taps[t]->writeIndex = writeIndex;
    }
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

    // The Aura taps reach at least 0.15 s minus 20 samples (and one for the interpolation) back:
    // a run and the run before it, whose line writes wait until the run's low-pass, stay within.
    runLength = juce::jlimit (1, maxRun, ((int) (sampleRate * 0.15) - 22) / 2);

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

    // The block runs in runs of up to 64 samples, each in stages over the whole run: the amounts
    // and phases, the sines, Flux, the Aura taps, the freezing taps with the low-pass, the
    // diffusers, and the saturation with the DC blockers and the line writes. Only the low-pass and
    // the DC blockers carry state from one sample to the next; the Aura taps reach further back
    // than a run, so every tap reads what it would read one sample at a time.
    float fluxAmounts[maxRun], sinesLeft[maxRun], sinesRight[maxRun];
    // Per Aura sample of the run (samples whose amount is at or below 0.001 have none).
    float sweeps[maxRun], amounts[maxRun], retuneCutoff[maxRun], feedbackGains[maxRun];

    // What a run's last stage (the DC blockers, the line writes and the output) takes, kept for
    // two runs: a run's last stage runs in the loop of the next run's low-pass, so that the two
    // recursions overlap. The line writes wait behind where the taps read (see runLength); the
    // logical write position moves on at once.
    struct AuraTail
    {
        int count = 0;
        int sample[maxRun];
        float tapGains[maxRun], dryLeft[maxRun], dryRight[maxRun], tapsLeft[maxRun], tapsRight[maxRun];
        float toLeft[maxRun], toRight[maxRun];
    };
    AuraTail tails[2];
    AuraTail* tail = &tails[0];
    AuraTail* waiting = &tails[1];
    waiting->count = 0;
    int lineWrite = auraWrite;

    const auto finishSample = [&] (const AuraTail& t, int m)
    {
        const int i = t.sample[m];
        auraData[0][lineWrite] = sanitiseFeedback (dcLeft.process (t.toLeft[m]));
        auraData[1][lineWrite] = sanitiseFeedback (dcRight.process (t.toRight[m]));
        if (++lineWrite >= auraLength)
            lineWrite = 0;

        out[0][i] = t.tapsLeft[m] * t.tapGains[m] + t.dryLeft[m];
        out[1][i] = t.tapsRight[m] * t.tapGains[m] + t.dryRight[m];
    };
    const auto finishWaiting = [&]
    {
        for (int m = 0; m < waiting->count; ++m)
            finishSample (*waiting, m);
        waiting->count = 0;
    };

    for (int base = 0; base < numSamples; base += runLength)
    {
        const int count = juce::jmin (runLength, numSamples - base);
        int auraCount = 0;
        int* const auraSample = tail->sample;
        float* const tapGains = tail->tapGains;
        float* const dryLeft = tail->dryLeft;
        float* const dryRight = tail->dryRight;
        float* const tapsLeft = tail->tapsLeft;
        float* const tapsRight = tail->tapsRight;
        float* const toLeft = tail->toLeft;
        float* const toRight = tail->toRight;

        // The amounts: a resting smoother gives its value on every step.
        float auraAmounts[maxRun];
        const bool fluxResting = ! fluxLevel.isSmoothing();
        if (! fluxResting)
            for (int k = 0; k < count; ++k)
                fluxAmounts[k] = fluxLevel.getNextValue();
        else
            std::fill (fluxAmounts, fluxAmounts + count, fluxLevel.getTargetValue());
        if (auraLevel.isSmoothing())
            for (int k = 0; k < count; ++k)
                auraAmounts[k] = auraLevel.getNextValue();
        else
            std::fill (auraAmounts, auraAmounts + count, auraLevel.getTargetValue());

        // The flutter's step, once for the run while the Flux amount rests.
        const float restingStep = (2.0f * fluxAmounts[0] + 0.5f) / sr * twoPi;
        for (int k = 0; k < count; ++k)
        {
            const int i = base + k;
            const float f = fluxAmounts[k];
            const float h = auraAmounts[k];
            flutter = wrapPhase (flutter + (fluxResting ? restingStep : (2.0f * f + 0.5f) / sr * twoPi));
            sinesLeft[k] = flutter + 0.0f;
            sinesRight[k] = flutter + 2.0f;

            if (h > 0.001f)
            {
                // The cutoff and gains move on the samples i = 0, 16, 32, ... of the call.
                if (i % 16 == 0)
                {
                    feedbackGain = 0.5f * h + 0.4f;
                    tapGain = 0.75f * h;
                }
                auraSample[auraCount] = i;
                amounts[auraCount] = h;
                retuneCutoff[auraCount] = i % 16 == 0 ? limitCutoff (8000.0f - 6000.0f * h, sampleRate) : -1.0f;
                feedbackGains[auraCount] = feedbackGain;
                tapGains[auraCount] = tapGain;
                sweeps[auraCount] = sweep = wrapPhase (sweep + 0.2f / sr * twoPi);
                ++auraCount;
            }
        }

        // The sines move read positions (Flux by up to 3 ms of samples): the precise form, for
        // phases that move little within a run.
        // The right channel's first phase lies 2 beyond the left's, give or take its float rounding
        // e: its sine and cosine by angle addition, with sin (2 + e) and cos (2 + e) to second order
        // in e (|e| < 5e-7, so what is left out is below 1e-19).
        const auto left = fastmath::sinCosPrecise ((double) sinesLeft[0]);
        const double e = ((double) sinesRight[0] - (double) sinesLeft[0]) - 2.0;
        const double sinDelta = sinTwo * (1.0 - 0.5 * e * e) + cosTwo * e;
        const double cosDelta = cosTwo * (1.0 - 0.5 * e * e) - sinTwo * e;
        const fastmath::SinCos right { left.sin * cosDelta + left.cos * sinDelta, left.cos * cosDelta - left.sin * sinDelta };
        fastmath::sinNear (sinesLeft, sinesLeft, count, left);
        fastmath::sinNear (sinesRight, sinesRight, count, right);
        fastmath::sinNear (sweeps, sweeps, auraCount);

        // Flux: a short delay around 10 ms whose time wobbles by up to 3 ms. The line takes every
        // sample; the wobbling read only matters while Flux is in the mix. The reads reach further
        // back than a run, so the run's samples go into the line first.
        bool fluxHeard = false;
        for (int k = 0; k < count; ++k)
            fluxHeard = fluxHeard || fluxAmounts[k] > 0.0f;

        for (int ch = 0; ch < 2; ++ch)
        {
            float* samples = out[ch] + base;
            float* line = fluxData[ch];
            const int firstPart = juce::jmin (count, fluxLength - fluxWrite);
            std::copy (samples, samples + firstPart, line + fluxWrite);
            std::copy (samples + firstPart, samples + count, line);

            if (! fluxHeard)
                continue;

            const float* sines = ch == 0 ? sinesLeft : sinesRight;
            float reads[maxRun];
            for (int k = 0; k < count; ++k)
            {
                const int write = fluxWrite + k < fluxLength ? fluxWrite + k : fluxWrite + k - fluxLength;
                const float depth = sr * 0.003f * fluxAmounts[k];
                const float p = (float) write - (sines[k] * depth + sr * 0.01f);
                reads[k] = p < 0.0f ? p + (float) fluxLength : p;
            }
            readLinearAt (line, fluxLength, reads, reads, count);

            for (int k = 0; k < count; ++k)
            {
                const float f = fluxAmounts[k];
                samples[k] = f > 0.0f ? reads[k] * f + (1.0f - f) * samples[k] : samples[k];
            }
        }

        fluxWrite += count;
        if (fluxWrite >= fluxLength)
            fluxWrite -= fluxLength;

        if (auraCount == 0)
        {
            finishWaiting();
            continue;
        }

        // Aura: two swept taps of a cross-fed feedback line, 150 ms and 230 ms back.
        for (int m = 0; m < auraCount; ++m)
        {
            const int write = auraWrite + m < auraLength ? auraWrite + m : auraWrite + m - auraLength;
            const float sweepOffset = sweeps[m] * 20.0f * amounts[m];
            const float pA = (float) (write - (sampleRate * 0.15 + sweepOffset));
            const float pB = (float) (write - (sampleRate * 0.23 - sweepOffset));
            tapsLeft[m] = pA < 0.0f ? pA + (float) auraLength : pA;
            tapsRight[m] = pB < 0.0f ? pB + (float) auraLength : pB;
        }
        readLinearAt (auraData[0], auraLength, tapsLeft, tapsLeft, auraCount);
        readLinearAt (auraData[1], auraLength, tapsRight, tapsRight, auraCount);
        auraWrite += auraCount;
        if (auraWrite >= auraLength)
            auraWrite -= auraLength;

        for (int m = 0; m < auraCount; ++m)
        {
            dryLeft[m] = out[0][auraSample[m]];
            dryRight[m] = out[1][auraSample[m]];
        }

        // Feedback chains: freezing tap, then the low-pass, then two diffusers per side.
        AmbientFreezeTap::processPair (freezeTaps[0], freezeTaps[1], tapsLeft, tapsRight, toRight, toLeft, auraCount);
        // The low-pass of this run beside the last stage of the run before.
        const auto lowPass = [&] (int m)
        {
            if (retuneCutoff[m] >= 0.0f)
                tone.setCutoffFrequency (retuneCutoff[m]);
            toRight[m] = tone.processSample (0, toRight[m]);
            toLeft[m] = tone.processSample (1, toLeft[m]);
        };
        const int both = juce::jmin (auraCount, waiting->count);
        for (int m = 0; m < both; ++m)
        {
            lowPass (m);
            finishSample (*waiting, m);
        }
        for (int m = both; m < auraCount; ++m)
            lowPass (m);
        for (int m = both; m < waiting->count; ++m)
            finishSample (*waiting, m);
        diffusers[0].process (toRight, auraCount);
        diffusers[1].process (toRight, auraCount);
        diffusers[2].process (toLeft, auraCount);
        diffusers[3].process (toLeft, auraCount);

        // The chains cross: the left chain feeds the right line and the right chain the left.
        for (int m = 0; m < auraCount; ++m)
        {
            toLeft[m] = tanhApprox (toLeft[m] * feedbackGains[m]) + dryLeft[m];
            toRight[m] = tanhApprox (toRight[m] * feedbackGains[m]) + dryRight[m];
        }

        tail->count = auraCount;
        std::swap (tail, waiting);
    }
    finishWaiting();
    jassert (lineWrite == auraWrite);

    fluxSmoother = fluxLevel;
    auraSmoother = auraLevel;
    fluxPhase = flutter;
    auraPhase = sweep;
    fluxWriteIndex = fluxWrite;
    auraWriteIndex = auraWrite;
    auraFilter = tone;
    feedbackDcBlockers = { dcLeft, dcRight };
}
