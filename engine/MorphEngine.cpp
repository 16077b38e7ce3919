#include "engine/MorphEngine.h"

#include <cmath>

namespace
{
    void zero (std::vector<float>& v) { std::fill (v.begin(), v.end(), 0.0f); }

    float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }
}

MorphEngine::MorphEngine()
    : fft (fftOrder),
      window ((size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, true)
{
    for (int ch = 0; ch < maxChannels; ++ch)
    {
        ringA[(size_t) ch].assign ((size_t) fftSize, 0.0f);
        ringB[(size_t) ch].assign ((size_t) fftSize, 0.0f);
        frameA[(size_t) ch].assign ((size_t) fftSize * 2, 0.0f);
        frameB[(size_t) ch].assign ((size_t) fftSize * 2, 0.0f);
        overlapAdd[(size_t) ch].assign ((size_t) fftSize * 2, 0.0f);
        smoothedA[(size_t) ch].assign ((size_t) numBins, 0.0f);
        smoothedB[(size_t) ch].assign ((size_t) numBins, 0.0f);
    }

    for (auto* v : { &magnitudeA, &magnitudeB, &cosA, &sinA, &cosB, &sinB })
        v->assign ((size_t) numBins, 0.0f);
}

void MorphEngine::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;

    for (int ch = 0; ch < maxChannels; ++ch)
        for (auto* v : { &ringA[(size_t) ch], &ringB[(size_t) ch], &frameA[(size_t) ch], &frameB[(size_t) ch],
                         &overlapAdd[(size_t) ch], &smoothedA[(size_t) ch], &smoothedB[(size_t) ch] })
            zero (*v);

    for (auto* v : { &magnitudeA, &magnitudeB, &cosA, &sinA, &cosB, &sinB })
        zero (*v);

    ringWritePosition = 0;
    hopCounter = 0;
    outputReadPosition = 0;
}

void MorphEngine::process (const juce::AudioBuffer<float>& busA, const juce::AudioBuffer<float>& busB,
                           juce::AudioBuffer<float>& output, int n, float balance, float blur, float contrast)
{
    if (busA.getNumChannels() == 0 || busB.getNumChannels() == 0 || output.getNumChannels() == 0)
        return;

    const int c = juce::jmin (maxChannels, output.getNumChannels());
    n = juce::jmin (n, output.getNumSamples(), busA.getNumSamples(), busB.getNumSamples());

    auto* out0 = output.getWritePointer (0);
    auto* out1 = output.getNumChannels() > 1 ? output.getWritePointer (1) : nullptr;

    for (int i = 0; i < n; ++i)
    {
        for (int ch = 0; ch < c; ++ch)
        {
            ringA[(size_t) ch][(size_t) ringWritePosition] = ch < busA.getNumChannels() ? busA.getSample (ch, i) : 0.0f;
            ringB[(size_t) ch][(size_t) ringWritePosition] = ch < busB.getNumChannels() ? busB.getSample (ch, i) : 0.0f;
        }

        ringWritePosition = (ringWritePosition + 1) % fftSize;
        if (++hopCounter >= hopSize)
        {
            hopCounter = 0;
            for (int ch = 0; ch < c; ++ch)
                processFrame (ch, balance, blur, contrast);
        }

        auto& acc0 = overlapAdd[0][(size_t) outputReadPosition];
        out0[i] += 0.25f * acc0;
        acc0 = 0.0f;

        if (out1 != nullptr)
        {
            auto& acc1 = overlapAdd[1][(size_t) outputReadPosition];
            out1[i] += 0.25f * acc1;
            acc1 = 0.0f;
        }

        outputReadPosition = (outputReadPosition + 1) % (fftSize * 2);
    }
}

void MorphEngine::processFrame (int ch, float balance, float blur, float contrast)
{
    if (ch < 0 || ch >= maxChannels)
        return;

    auto* a = frameA[(size_t) ch].data();
    auto* b = frameB[(size_t) ch].data();
    const auto* ra = ringA[(size_t) ch].data();
    const auto* rb = ringB[(size_t) ch].data();

    // Oldest sample first.
    const int older = fftSize - ringWritePosition;
    std::copy (ra + ringWritePosition, ra + fftSize, a);
    std::copy (ra, ra + ringWritePosition, a + older);
    std::copy (rb + ringWritePosition, rb + fftSize, b);
    std::copy (rb, rb + ringWritePosition, b + older);

    window.multiplyWithWindowingTable (a, (size_t) fftSize);
    window.multiplyWithWindowingTable (b, (size_t) fftSize);
    // Bins 0..numBins as (re, im) pairs; the top bin (a[fftSize]) passes through as frame A has it.
    fft.forward (a);
    fft.forward (b);

    a[0] = balance * b[0] + (1.0f - balance) * a[0];
    a[1] = balance * b[1] + (1.0f - balance) * a[1];

    // Polar form; the phase is kept as the unit vector (cos, sin) of the bin's angle, which is
    // (1, 0) for a bin of zero magnitude.
    float peakA = 0.00001f, peakB = 0.00001f;
    for (int j = 1; j < numBins; ++j)
    {
        const float reA = a[2 * j], imA = a[2 * j + 1];
        const float reB = b[2 * j], imB = b[2 * j + 1];
        const float rawA = std::sqrt (reA * reA + imA * imA);
        const float rawB = std::sqrt (reB * reB + imB * imB);
        magnitudeA[(size_t) j] = finiteOrZero (rawA);
        magnitudeB[(size_t) j] = finiteOrZero (rawB);
        const bool unitA = rawA > 0.0f && std::isfinite (rawA);
        const bool unitB = rawB > 0.0f && std::isfinite (rawB);
        cosA[(size_t) j] = unitA ? reA / rawA : 1.0f;
        sinA[(size_t) j] = unitA ? imA / rawA : 0.0f;
        cosB[(size_t) j] = unitB ? reB / rawB : 1.0f;
        sinB[(size_t) j] = unitB ? imB / rawB : 0.0f;
        peakA = juce::jmax (peakA, magnitudeA[(size_t) j]);
        peakB = juce::jmax (peakB, magnitudeB[(size_t) j]);
    }

    const bool useContrast = std::abs (contrast - 1.0f) > 0.01f;
    const bool useBlur = blur > 0.01f;
    // The blur acts per frame; scaling its exponent by the rate keeps its decay per second.
    const float t = useBlur ? std::pow (blur, (float) (44100.0 / sampleRate)) : 0.0f;
    auto& smoothA = smoothedA[(size_t) ch];
    auto& smoothB = smoothedB[(size_t) ch];

    for (int j = 1; j < numBins; ++j)
    {
        float v = magnitudeA[(size_t) j];
        float w = magnitudeB[(size_t) j];

        if (useContrast)
        {
            if (v > 0.0f)
                v = peakA * std::pow (v / peakA, contrast);
            if (w > 0.0f)
                w = peakB * std::pow (w / peakB, contrast);
        }

        if (useBlur)
        {
            v = (1.0f - t) * v + t * smoothA[(size_t) j];
            if (v < 1.0e-9f)
                v = 0.0f;
            w = t * smoothB[(size_t) j] + (1.0f - t) * w;
            if (w < 1.0e-9f)
                w = 0.0f;
        }
        smoothA[(size_t) j] = v;
        smoothB[(size_t) j] = w;
    }

    // The geometric blend exp((1 - balance) log v + balance log w), taken as v (w / v)^balance:
    // at a balance of 0 that is v itself, at 0.5 the square root (no power function needed).
    if (balance == 0.0f)
        blendBins (a, smoothA.data(), smoothB.data(), balance, [] (float v, float) { return v; });
    else if (balance == 0.5f)
        blendBins (a, smoothA.data(), smoothB.data(), balance, [] (float v, float w) { return v * std::sqrt (w / v); });
    else
        blendBins (a, smoothA.data(), smoothB.data(), balance,
                   [balance] (float v, float w) { return v * std::pow (w / v, balance); });

    fft.inverse (a);
    window.multiplyWithWindowingTable (a, (size_t) fftSize);

    // The output ring is twice the frame long: the frame wraps at most once.
    auto* acc = overlapAdd[(size_t) ch].data();
    const int first = juce::jmin (fftSize, 2 * fftSize - outputReadPosition);
    juce::FloatVectorOperations::add (acc + outputReadPosition, a, first);
    if (first < fftSize)
        juce::FloatVectorOperations::add (acc, a + first, fftSize - first);
}

void MorphEngine::advanceIdle (int n) noexcept
{
    if (n <= 0)
        return;

    ringWritePosition = (ringWritePosition + n) % fftSize;
    hopCounter = (hopCounter + n) % hopSize;
    outputReadPosition = (outputReadPosition + n) % (fftSize * 2);
}
