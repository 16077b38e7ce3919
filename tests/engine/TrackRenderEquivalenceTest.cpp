#include "engine/LoopTrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Pins down what a track renders over a long, busy scenario: a recorded take, then every stage in
// turn and together (speed off unity, the filter pair swept by two LFOs across its crossfade, all
// three distortions, Flux and Aura, sliced patterns with and without markers, stutter grains,
// time stretch, the divider and its release dip, reverse, an overdub in 32-sample blocks, a seek,
// a retrigger and a stop glide), in blocks of varying size; and the same without the LFOs, where
// the filter glides between its settings and rests on them. The output and the loop after the
// overdub are compared with captures of the render kept in tests/data/, so that work on the speed
// of the render cannot change what it computes unnoticed.
//
// Set QUINDAREL_WRITE_TRACK_GOLDEN=1 to rewrite the captures (only ever from a render known good).
namespace
{
    constexpr double rate = 48000.0;
    constexpr int frameStride = 11;  // every 11th frame is kept (co-prime with the block sizes)

    juce::File goldenFile (const char* name)
    {
        return juce::File (QUINDAREL_TEST_DATA_DIR).getChildFile (name);
    }

    struct Scenario
    {
        LoopTrack track;
        juce::AudioBuffer<float> input { 2, 1024 }, bus { 2, 1024 }, lfo { 8, 1024 };
        std::vector<ModulationRow> matrix = std::vector<ModulationRow> (64);
        int rows[LoopTrack::numModulatedParameters] {};
        TrackBlockParameters params;
        juce::Random inputRandom { 99 };
        double lfoPhase = 0.0, inputPhase = 0.0;
        std::vector<float> kept;      // every frameStride-th output frame, both channels
        std::vector<double> blockSums; // per block: sum and sum of squares of both channels
        int64_t frame = 0;

        // Without LFOs on the filter, its settings glide and rest between the stages instead.
        explicit Scenario (bool modulatedFilter)
        {
            track.prepare (rate, 3);
            track.sliceRandom.setSeed (1234);
            std::fill (std::begin (rows), std::end (rows), -1);
            rows[TrackFilter::filterRowEntry] = 20;
            if (modulatedFilter)
            {
                matrix[20].setDepth (0, 0.3f);
                matrix[20].setDepth (3, -0.2f);
            }
            params.quantise = false;
        }

        void block (int n)
        {
            for (int i = 0; i < n; ++i)
            {
                inputPhase += 2.0 * juce::MathConstants<double>::pi * 220.0 / rate;
                const float tone = 0.3f * (float) std::sin (inputPhase);
                input.setSample (0, i, tone + 0.1f * (inputRandom.nextFloat() - 0.5f));
                input.setSample (1, i, 0.7f * tone + 0.1f * (inputRandom.nextFloat() - 0.5f));

                lfoPhase += 1.0 / rate;
                for (int k = 0; k < 8; ++k)
                    lfo.setSample (k, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * (0.7 + 0.9 * k) * lfoPhase));
            }

            track.applyBlockParameters (params);
            track.playFade = params.playFade;
            track.recFade = params.recFade;
            track.render (input, bus, n, 0.0f, 1, lfo, matrix, rows, true, 0.0);

            double sum = 0.0, squares = 0.0;
            for (int i = 0; i < n; ++i, ++frame)
            {
                for (int c = 0; c < 2; ++c)
                {
                    const double y = bus.getSample (c, i);
                    sum += y;
                    squares += y * y;
                }
                if (frame % frameStride == 0)
                {
                    kept.push_back (bus.getSample (0, i));
                    kept.push_back (bus.getSample (1, i));
                }
            }
            blockSums.push_back (sum);
            blockSums.push_back (squares);
        }

        void blocks (int count, int n = 512)
        {
            for (int b = 0; b < count; ++b)
                block (n);
        }

        void run()
        {
            // A take of a little under a second.
            track.playState = 2;
            track.recordedLength = 0;
            blocks (90);
            track.finishRecording (false);

            // Speed off unity, a resonant low-pass swept by the LFOs, Crunch, Flux and Aura.
            params.pitchRatio = 1.07f;
            params.filter = 0.3f;
            params.resonance = 0.5f;
            params.distType = 1;
            params.distAmount = 0.5f;
            params.flux = 0.5f;
            params.aura = 0.6f;
            blocks (40);

            // Over into the high-pass, Fold, and a sliced pattern.
            params.filter = 0.62f;
            params.distType = 2;
            params.sliceDiv = 3;
            params.sliceDecay = 0.8f;
            params.sliceShift = 0.1f;
            track.shuffleSliceOrder (3);
            track.randomizeSliceRow (1);
            track.randomizeSliceRow (2);
            track.randomizeSliceRow (3);
            track.randomizeSliceRow (5);
            blocks (40, 500);

            // Stutter grains with spread, Bitcrush.
            params.stutter = true;
            params.stutterSpread = 0.5f;
            params.stutterSize = 0.15f;
            params.stutterRate = 0.6f;
            params.stutterPosition = 0.3f;
            params.distType = 3;
            blocks (40);

            // Time stretch over the slices, the grains fading out behind it.
            params.stutter = false;
            params.stretch = 1.5f;
            params.distType = 1;
            blocks (40);

            // The divider with its edge fade.
            params.stretch = 1.0f;
            params.divider = 3;
            params.dividerSmooth = 0.5f;
            blocks (40, 384);

            // Divider released (dip and restart), reversed, slice markers.
            params.divider = 0;
            params.reverse = true;
            params.sliceDiv = 7;
            track.randomizeSliceMarkers();
            blocks (40);

            // An overdub in 32-sample blocks with a loop fade, then its fade-out.
            params.reverse = false;
            params.sliceDiv = 0;
            params.pitchRatio = 1.0f;
            params.recFade = 0.01f;
            track.playState = 4;
            track.overdubWritePosition = track.playPosition;
            blocks (640, 32);
            track.playState = 3;
            blocks (20);

            // Slower than recorded (the input band limit), a seek and a retrigger.
            params.pitchRatio = 0.6f;
            params.filter = 0.45f;
            track.seekRequest = 12000.0;
            blocks (20);
            track.retriggerRequested = true;
            blocks (30, 1000);

            // Stop glide.
            params.stop = true;
            params.stopTime = 0.1f;
            blocks (30);
        }
    };

    // The loop after the overdub, every 13th sample of both channels.
    std::vector<float> loopPicks (LoopTrack& track)
    {
        std::vector<float> picks;
        auto* active = track.activeBuffer.load();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < track.length; i += 13)
                picks.push_back (active->buffer.getSample (c, i));
        return picks;
    }

    void append (juce::MemoryOutputStream& out, const std::vector<float>& values)
    {
        out.writeInt ((int) values.size());
        for (float v : values)
            out.writeFloat (v);
    }

    void append (juce::MemoryOutputStream& out, const std::vector<double>& values)
    {
        out.writeInt ((int) values.size());
        for (double v : values)
            out.writeDouble (v);
    }

    template <typename T>
    std::vector<T> readValues (juce::InputStream& in)
    {
        std::vector<T> values ((size_t) juce::jmax (0, in.readInt()));
        for (auto& v : values)
            v = sizeof (T) == sizeof (float) ? (T) in.readFloat() : (T) in.readDouble();
        return values;
    }

    void expectCaptureMatches (bool modulatedFilter, const char* name)
    {
        Scenario scenario (modulatedFilter);
        scenario.run();
        const auto picks = loopPicks (scenario.track);

        ASSERT_GT (scenario.track.length, 40000);
        for (float v : scenario.kept)
            ASSERT_TRUE (std::isfinite (v));

        if (const char* write = std::getenv ("QUINDAREL_WRITE_TRACK_GOLDEN"); write != nullptr && *write == '1')
        {
            juce::MemoryOutputStream out;
            append (out, scenario.kept);
            append (out, scenario.blockSums);
            append (out, picks);
            goldenFile (name).getParentDirectory().createDirectory();
            ASSERT_TRUE (goldenFile (name).replaceWithData (out.getData(), out.getDataSize()));
            GTEST_SKIP() << "capture written to " << goldenFile (name).getFullPathName();
        }

        juce::FileInputStream in (goldenFile (name));
        ASSERT_TRUE (in.openedOk()) << goldenFile (name).getFullPathName();
        const auto kept = readValues<float> (in);
        const auto sums = readValues<double> (in);
        const auto storedPicks = readValues<float> (in);

        // The render may reorder float arithmetic (an inlined filter, both channels in one pass,
        // four filters side by side, block-rate constants) and takes its sines, cosines and
        // powers from approximations within 2e-7 of the exact values (the sines that move delay
        // reads within 3e-8, the float rounding of the exact value): each moves results by a few
        // units of float rounding, and the feedback paths (Aura, the overdubbed loop) carry such
        // differences on without growing them past 1e-5 on signals of order 1. Anything that
        // changes what is computed differs far more.
        constexpr float tolerance = 1.0e-5f;

        ASSERT_EQ (kept.size(), scenario.kept.size());
        int reported = 0;
        for (size_t i = 0; i < kept.size(); ++i)
            if (std::abs (kept[i] - scenario.kept[i]) > tolerance && reported++ < 10)
                ADD_FAILURE() << "output frame " << (i / 2) * frameStride << " channel " << i % 2 << ": "
                              << scenario.kept[i] << " against " << kept[i];

        // Block sums cover every sample: their tolerance scales with the up to 2000 values added.
        ASSERT_EQ (sums.size(), scenario.blockSums.size());
        for (size_t i = 0; i < sums.size(); ++i)
            if (std::abs (sums[i] - scenario.blockSums[i]) > 2000.0 * tolerance && reported++ < 20)
                ADD_FAILURE() << "block " << i / 2 << (i % 2 == 0 ? " sum " : " sum of squares ")
                              << scenario.blockSums[i] << " against " << sums[i];

        ASSERT_EQ (storedPicks.size(), picks.size());
        for (size_t i = 0; i < picks.size(); ++i)
            if (std::abs (storedPicks[i] - picks[i]) > tolerance && reported++ < 30)
                ADD_FAILURE() << "loop sample " << i << ": " << picks[i] << " against " << storedPicks[i];

        EXPECT_EQ (reported, 0);
    }
}

TEST (TrackRenderEquivalence, RenderMatchesTheStoredCapture)
{
    expectCaptureMatches (true, "track_render_golden.bin");
}

TEST (TrackRenderEquivalence, RenderWithAnUnmodulatedFilterMatchesTheStoredCapture)
{
    expectCaptureMatches (false, "track_render_golden_unmodulated.bin");
}
