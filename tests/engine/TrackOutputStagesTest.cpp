#include "engine/LoopTrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

// The track's stages after the gains (band limit and shaper, the filter pair with its LFO retunes
// and crossfade, the output bound and DC blocker) and the input chain that runs beside them are
// computed by the render in passes over runs of samples, several recursions side by side. Here
// they are held, bit for bit, to the plain form: one sample after the other through the stages'
// own per-sample steps (Distortion::processFrame, TrackFilter::advance and processSample, the
// DC blockers and the input filter), over blocks of many sizes through every filter state.
namespace
{
    constexpr double rate = 48000.0;
    constexpr int loopLength = 48000;

    bool sameBits (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    // The plain, sample by sample form of the stages, from instances of the track's own units.
    struct PlainStages
    {
        Distortion distortion;
        TrackFilter filter;
        DcBlocker outputDc[2], inputDc[2];
        TptFilter inputFilter;
        float lastInput[2] {};

        PlainStages()
        {
            distortion.prepare (rate);
            filter.prepare (rate);
            for (auto* dc : { &outputDc[0], &outputDc[1], &inputDc[0], &inputDc[1] })
                dc->prepare (rate);
            inputFilter.prepare ({ rate, 4096, 2 });
            inputFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
            inputFilter.setCutoffFrequency (limitCutoff (20000.0f, rate));
        }

        // One block of the loop's samples from `start` (the unit-speed read of a loop is the
        // loop's samples themselves); the track's declick gains are applied after the stages.
        void block (const juce::AudioBuffer<float>& loop, int start, const juce::AudioBuffer<float>& input,
                    const juce::AudioBuffer<float>& lfo, const std::vector<ModulationRow>& matrix, int row,
                    const TrackBlockParameters& p, const float* declick, int n, juce::AudioBuffer<float>& out)
        {
            distortion.setup (p.distType, p.distAmount);
            filter.setTargets (p.filter, p.resonance);
            filter.setModulation (matrix, row);

            for (int i = 0; i < n; ++i)
            {
                filter.advance (i, lfo);
                float frame[2] = { loop.getSample (0, (start + i) % loopLength), loop.getSample (1, (start + i) % loopLength) };
                distortion.processFrame (frame[0], frame[1]);
                for (int c = 0; c < 2; ++c)
                {
                    const float x = inputDc[c].process (input.getSample (c, i));
                    lastInput[c] = inputFilter.processSample (c, x);

                    const float y = filter.processSample (c, frame[c]);
                    float v = std::isfinite (y) ? juce::jlimit (-4.0f, 4.0f, y) : 0.0f;
                    if (std::abs (v) < 1.0e-9f)
                        v = 0.0f;
                    out.setSample (c, i, outputDc[c].process (v) * declick[i]);
                }
            }
        }
    };

    void expectSameState (const TptFilter& a, const TptFilter& b, const char* what, int block)
    {
        for (size_t c = 0; c < 2; ++c)
        {
            EXPECT_TRUE (sameBits (a.s1[c], b.s1[c]) && sameBits (a.s2[c], b.s2[c]))
                << what << " channel " << c << " after block " << block;
        }
    }

    void expectSameState (const DcBlocker& a, const DcBlocker& b, const char* what, int block)
    {
        EXPECT_TRUE (sameBits (a.x1, b.x1) && sameBits (a.y1, b.y1)) << what << " after block " << block;
    }
}

TEST (TrackOutputStages, RunsOfSamplesGiveExactlyThePlainSampleBySampleStages)
{
    // Each block: its size, the distortion, the filter setting and resonance, and the LFO depth
    // on the filter row. The LFO sweeps the setting across 0.5, so the crossfade runs, rests on
    // either half and turns; unmodulated blocks glide to a new setting and rest on it.
    struct Block { int n; int distType; float distAmount; float filter, resonance, depth; };
    const Block blocks[] = {
        { 512, 1, 0.5f, 0.35f, 0.4f, 0.3f },  { 512, 1, 0.5f, 0.35f, 0.4f, 0.3f },
        { 100, 2, 0.7f, 0.45f, 0.4f, 0.3f },  { 37, 2, 0.7f, 0.45f, 0.4f, 0.3f },
        { 1, 3, 0.5f, 0.45f, 0.4f, 0.3f },    { 16, 3, 0.5f, 0.55f, 0.6f, 0.3f },
        { 333, 3, 0.5f, 0.55f, 0.6f, 0.3f },  { 700, 1, 0.9f, 0.55f, 0.6f, 0.3f },
        { 512, 0, 0.0f, 0.5f, 0.6f, 0.3f },   { 250, 0, 0.0f, 0.5f, 0.2f, 0.3f },
        { 17, 1, 0.3f, 0.5f, 0.2f, 0.3f },    { 2000, 1, 0.3f, 0.5f, 0.2f, 0.3f },
        // Unmodulated: a glide down, the rest on the low-pass, a glide up across 0.5, the rest
        // on the high-pass, then both again without distortion.
        { 512, 2, 0.5f, 0.2f, 0.1f, 0.0f },   { 3000, 2, 0.5f, 0.2f, 0.1f, 0.0f },
        { 512, 2, 0.5f, 0.2f, 0.1f, 0.0f },   { 64, 3, 0.2f, 0.8f, 0.3f, 0.0f },
        { 3000, 3, 0.2f, 0.8f, 0.3f, 0.0f },  { 512, 1, 0.5f, 0.8f, 0.3f, 0.0f },
        { 512, 0, 0.0f, 0.3f, 0.3f, 0.0f },   { 3000, 0, 0.0f, 0.3f, 0.3f, 0.0f },
        { 512, 0, 0.0f, 0.7f, 0.3f, 0.0f },   { 3000, 0, 0.0f, 0.7f, 0.3f, 0.0f },
        { 512, 0, 0.0f, 0.7f, 0.3f, 0.4f },   { 512, 1, 0.5f, 0.7f, 0.3f, 0.4f },
    };

    LoopTrack track;
    track.prepare (rate, 0);
    juce::Random random (5);
    juce::AudioBuffer<float> loop (2, loopLength);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < loopLength; ++i)
            loop.setSample (c, i, 1.5f * (random.nextFloat() - 0.5f));
    track.setLoopBuffer (loop);

    constexpr int maxBlock = 3000;
    juce::AudioBuffer<float> input (2, maxBlock), bus (2, maxBlock), expected (2, maxBlock), lfo (8, maxBlock);
    lfo.clear();
    std::vector<ModulationRow> matrix (64);
    int rows[LoopTrack::numModulatedParameters];
    std::fill (std::begin (rows), std::end (rows), -1);
    rows[TrackFilter::filterRowEntry] = 20;

    PlainStages plain;
    TrackBlockParameters params;
    params.quantise = false;
    double lfoPhase = 0.0;
    int start = 0, number = 0;

    for (const auto& b : blocks)
    {
        for (int i = 0; i < b.n; ++i)
        {
            lfoPhase += 3.0 / rate;
            lfo.setSample (0, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * lfoPhase));
            for (int c = 0; c < 2; ++c)
                input.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));
        }
        matrix[20].setDepth (0, b.depth);
        params.distType = b.distType;
        params.distAmount = b.distAmount;
        params.filter = b.filter;
        params.resonance = b.resonance;

        track.updatePlaybackParameters (params);
        track.render (input, bus, b.n, 0.0f, 1, lfo, matrix, rows, true, 0.0);
        ASSERT_EQ (track.playState, 3);
        plain.block (loop, start, input, lfo, matrix, 20, params, track.declickGains.data(), b.n, expected);

        int reported = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < b.n; ++i)
                if (! sameBits (bus.getSample (c, i), expected.getSample (c, i)) && reported++ < 5)
                    ADD_FAILURE() << "block " << number << " channel " << c << " sample " << i << ": "
                                  << bus.getSample (c, i) << " against " << expected.getSample (c, i);

        expectSameState (track.distortion.distortionFilter, plain.distortion.distortionFilter, "band limit", number);
        expectSameState (track.trackFilter.filterLow, plain.filter.filterLow, "low-pass half", number);
        expectSameState (track.trackFilter.filterHigh, plain.filter.filterHigh, "high-pass half", number);
        expectSameState (track.inputFilter, plain.inputFilter, "input filter", number);
        EXPECT_TRUE (sameBits (track.trackFilter.highpassMix, plain.filter.highpassMix)) << number;
        for (int c = 0; c < 2; ++c)
        {
            expectSameState (track.outputDcBlockers[(size_t) c], plain.outputDc[c], "output DC blocker", number);
            expectSameState (track.inputDcBlockers[(size_t) c], plain.inputDc[c], "input DC blocker", number);
            EXPECT_TRUE (sameBits (track.previousInput[(size_t) c], plain.lastInput[c])) << number;
        }

        start += b.n;
        ++number;
    }

    // The sweep went through the crossfade and rested on both halves.
    EXPECT_EQ (track.trackFilter.highpassMix, 1.0f);
}
