#include "engine/MorphEngine.h"

#include "engine/Float4.h"

#include <cmath>
#include <limits>

namespace
{
    void zero (std::vector<float>& v) { std::fill (v.begin(), v.end(), 0.0f); }

    // (re, im) pairs taken apart and put back together.
    void loadPairs (const float* p, Float4& re, Float4& im) noexcept
    {
       #if QUINDAREL_FLOAT4_SSE2
        const __m128 lo = _mm_loadu_ps (p), hi = _mm_loadu_ps (p + 4);
        re = { _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0)) };
        im = { _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1)) };
       #else
        re = Float4::of (p[0], p[2], p[4], p[6]);
        im = Float4::of (p[1], p[3], p[5], p[7]);
       #endif
    }

    void storePairs (float* p, Float4 re, Float4 im) noexcept
    {
       #if QUINDAREL_FLOAT4_SSE2
        _mm_storeu_ps (p, _mm_unpacklo_ps (re.v, im.v));
        _mm_storeu_ps (p + 4, _mm_unpackhi_ps (re.v, im.v));
       #else
        for (int l = 0; l < 4; ++l)
        {
            p[2 * l] = re.v[l];
            p[2 * l + 1] = im.v[l];
        }
       #endif
    }

    // All bits of a lane set where both masks have them.
    Float4 both (Float4 maskA, Float4 maskB) noexcept { return Float4::select (maskA, maskB, Float4::fill (0.0f)); }
}

// Four bins at a time over bins 0..numBins-1; bin 0 (the blended DC and half-rate bins, which
// have no polar form) is computed alongside and then put back to zero.
void MorphEngine::takePolarForm (const float* a, const float* b, float& peakA, float& peakB) noexcept
{
    const Float4 zeroes = Float4::fill (0.0f), ones = Float4::fill (1.0f);
    const Float4 infinity = Float4::fill (std::numeric_limits<float>::infinity());
    const float* frames[2] = { a, b };
    float* magnitudes[2] = { magnitudeA.data(), magnitudeB.data() };
    float* cosines[2] = { cosA.data(), cosB.data() };
    float* sines[2] = { sinA.data(), sinB.data() };

    for (int f = 0; f < 2; ++f)
    {
        const float* frame = frames[f];
        float* magnitude = magnitudes[f];
        float* cosine = cosines[f];
        float* sine = sines[f];
        Float4 peak = Float4::fill (0.00001f);

        for (int j = 0; j < numBins; j += 4)
        {
            Float4 re, im;
            loadPairs (frame + 2 * j, re, im);
            const Float4 raw = Float4::sqrt (re * re + im * im);
            // The phase is kept as the unit vector (cos, sin) of the bin's angle, which is
            // (1, 0) for a bin of zero (or no finite) magnitude.
            const Float4 finite = Float4::lessThan (raw, infinity);
            const Float4 unit = both (Float4::lessThan (zeroes, raw), finite);
            const Float4 m = Float4::select (finite, raw, zeroes);
            Float4::select (unit, re / raw, ones).store (cosine + j);
            Float4::select (unit, im / raw, zeroes).store (sine + j);
            m.store (magnitude + j);
            if (j == 0)
                magnitude[0] = cosine[0] = sine[0] = 0.0f;
            peak = Float4::max (Float4::load (magnitude + j), peak);
        }

        (f == 0 ? peakA : peakB) = peak.largestLane();
    }
}

// Four bins at a time over bins 0..numBins-1, bin 0 of the frame kept as it is.
void MorphEngine::applyPhases (float* frame, const float* m, const float* v, const float* w) const noexcept
{
    const float re0 = frame[0], im0 = frame[1];

    for (int j = 0; j < numBins; j += 4)
    {
        const Float4 magnitude = Float4::load (m + j);
        const Float4 takeA = Float4::lessThan (Float4::load (w + j), Float4::load (v + j));
        const Float4 c = Float4::select (takeA, Float4::load (cosA.data() + j), Float4::load (cosB.data() + j));
        const Float4 s = Float4::select (takeA, Float4::load (sinA.data() + j), Float4::load (sinB.data() + j));
        storePairs (frame + 2 * j, magnitude * c, magnitude * s);
    }

    frame[0] = re0;
    frame[1] = im0;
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

    float* outs[maxChannels] = { output.getWritePointer (0), c > 1 ? output.getWritePointer (1) : nullptr };

    // In stretches that end at the next hop or where a ring wraps. A frame adds to the output
    // ring from the read position of its hop's sample onward, never to the positions of the
    // stretch's earlier samples, so those are read after it as well as before.
    for (int i = 0; i < n;)
    {
        const int count = juce::jmin (n - i, hopSize - hopCounter, fftSize - ringWritePosition,
                                      2 * fftSize - outputReadPosition);

        for (int ch = 0; ch < c; ++ch)
        {
            float* toA = ringA[(size_t) ch].data() + ringWritePosition;
            float* toB = ringB[(size_t) ch].data() + ringWritePosition;
            if (ch < busA.getNumChannels())
                std::copy (busA.getReadPointer (ch) + i, busA.getReadPointer (ch) + i + count, toA);
            else
                std::fill (toA, toA + count, 0.0f);
            if (ch < busB.getNumChannels())
                std::copy (busB.getReadPointer (ch) + i, busB.getReadPointer (ch) + i + count, toB);
            else
                std::fill (toB, toB + count, 0.0f);
        }

        ringWritePosition += count;
        if (ringWritePosition >= fftSize)
            ringWritePosition = 0;

        const int first = outputReadPosition;
        hopCounter += count;
        if (hopCounter >= hopSize)
        {
            hopCounter = 0;
            outputReadPosition = first + count - 1;
            for (int ch = 0; ch < c; ++ch)
                processFrame (ch, balance, blur, contrast);
        }

        for (int ch = 0; ch < c; ++ch)
        {
            float* out = outs[ch] + i;
            float* acc = overlapAdd[(size_t) ch].data() + first;
            for (int k = 0; k < count; ++k)
            {
                out[k] += 0.25f * acc[k];
                acc[k] = 0.0f;
            }
        }

        outputReadPosition = first + count;
        if (outputReadPosition >= 2 * fftSize)
            outputReadPosition = 0;
        i += count;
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

    float peakA = 0.00001f, peakB = 0.00001f;
    takePolarForm (a, b, peakA, peakB);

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
    const float* v = smoothA.data();
    const float* w = smoothB.data();
    if (balance == 0.0f)
    {
        // Every bin keeps v, whether or not bus B carries it.
        applyPhases (a, v, v, w);
    }
    else
    {
        float m[numBins];
        m[0] = 0.0f;
        if (balance == 0.5f)
        {
            // Both buses carry the bin, or it is dropped.
            const Float4 floor = Float4::fill (0.00001f), zeroes = Float4::fill (0.0f);
            for (int j = 0; j < numBins; j += 4)
            {
                const Float4 x = Float4::load (v + j), y = Float4::load (w + j);
                const Float4 carried = both (Float4::lessThan (floor, x), Float4::lessThan (floor, y));
                Float4::select (carried, x * Float4::sqrt (y / x), zeroes).store (m + j);
            }
        }
        else
        {
            blendMagnitudes (m, v, w, balance, [balance] (float x, float y) { return x * std::pow (y / x, balance); });
        }
        applyPhases (a, m, v, w);
    }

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
