#include "engine/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <vector>

// The own real FFT against JUCE's: the same bins for any real input, and the same inverse of
// any set of non-negative bins, within float rounding, over several sizes.
TEST (RealFft, MatchesJuceForwardAndInverseTransforms)
{
    for (int order : { 2, 3, 5, 10, 12 })
    {
        SCOPED_TRACE (order);
        const int n = 1 << order;
        RealFft own (order);
        juce::dsp::FFT reference (order);
        juce::Random random (order);
        ASSERT_EQ (own.getSize(), n);

        std::vector<float> x ((size_t) n);
        for (auto& v : x)
            v = random.nextFloat() * 2.0f - 1.0f;

        std::vector<float> expected ((size_t) (2 * n), 0.0f), actual ((size_t) (n + 2), 0.0f);
        std::copy (x.begin(), x.end(), expected.begin());
        std::copy (x.begin(), x.end(), actual.begin());
        reference.performRealOnlyForwardTransform (expected.data());
        own.forward (actual.data());

        // Bins grow to about sqrt(n) for this input; rounding is relative to that.
        const float binTolerance = 2.0e-6f * (float) n;
        for (int i = 0; i < n + 2; ++i)
            ASSERT_NEAR (actual[(size_t) i], expected[(size_t) i], binTolerance) << "bin value " << i;

        // Inverse of arbitrary bins (not the spectrum of anything in particular), imaginary parts
        // of DC and the top bin set too: a real inverse must ignore them as JUCE's does.
        std::vector<float> bins ((size_t) (n + 2));
        for (auto& v : bins)
            v = random.nextFloat() * 2.0f - 1.0f;
        std::vector<float> expectedInverse ((size_t) (2 * n), 0.0f);
        std::copy (bins.begin(), bins.end(), expectedInverse.begin());
        reference.performRealOnlyInverseTransform (expectedInverse.data());
        own.inverse (bins.data());
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (bins[(size_t) i], expectedInverse[(size_t) i], 1.0e-6f) << "sample " << i;

        // And the round trip gives the input back.
        std::copy (x.begin(), x.end(), actual.begin());
        own.forward (actual.data());
        own.inverse (actual.data());
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (actual[(size_t) i], x[(size_t) i], 1.0e-6f) << "sample " << i;
    }
}
