#include "engine/LoopTrack.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The track's playback: the per-block hand-over of its settings and the render that turns the
// loop into one stereo block, records and overdubs the input and runs the effect stages.

namespace
{
    constexpr double halfPi = 1.5707963267948966;

    // x wrapped into [0, length) for length > 0; one step of either direction is the usual case
    // and gives the same result as fmod (plus length when negative).
    double wrapPosition (double x, double length) noexcept
    {
        if (x >= length)
        {
            x -= length;
            if (x >= length)
                x = std::fmod (x, length);
        }
        else if (x < 0.0)
        {
            x += length;
            if (x < 0.0)
            {
                x = std::fmod (x, length);
                if (x < 0.0)
                    x += length;
            }
        }
        return x;
    }

    // A view of samples [start, start + n) of a buffer, made without allocating (up to 31
    // channels). The view is only read when the source is const.
    juce::AudioBuffer<float> viewOf (const juce::AudioBuffer<float>& source, int start, int n) noexcept
    {
        const int channels = source.getNumChannels();
        const int available = juce::jlimit (0, n, source.getNumSamples() - start);
        if (channels < 1 || available < 1)
            return {};
        return { const_cast<float* const*> (source.getArrayOfReadPointers()), channels, start, available };
    }

    // The working state of the stages after the gains over one block without distortion: the
    // track filter halves and the output DC blockers, and, when the input chain runs alongside,
    // the input's DC blockers and low-pass with where they read and write.
    struct OutputStages
    {
        const float* const* pre;
        float* const* bus;
        TptFilter low, high;
        DcBlocker dc[2];
        const float* const* input;
        int inputSamples;
        float* const* xs;
        TptFilter inputFilter;
        DcBlocker inputDc[2];
    };

    // The stages for samples [from, to) of both channels without distortion: the track filter
    // halves (0: the low-pass alone, 1: the high-pass alone, 2: both, weighted by
    // mixes[i - from]), the output bound and the DC blocker; with withInput the input chain of
    // the same samples too (independent of the rest, so its recursions overlap theirs).
    //
    // The filters run four channels at a time: with one half in use, that half on both channels
    // beside the input filter on both; with both, the input filter alone in the first set and
    // both halves on both channels in the second; a half whose crossfade weight does not matter
    // keeps its state, as it would without running.
    template <int halves, bool withInput>
    void runOutputStages (OutputStages& st, int from, int to, const float* mixes) noexcept
    {
        constexpr bool halfFirst = halves != 2;
        constexpr bool secondStage = ! halfFirst;
        TptFilter& firstFilter = halves == 1 ? st.high : st.low;
        TptLanes first = TptLanes::of ({ &firstFilter, &firstFilter, &st.inputFilter, &st.inputFilter }, { 0, 1, 0, 1 });
        TptLanes second = TptLanes::of ({ &st.low, &st.low, &st.high, &st.high }, { 0, 1, 0, 1 });
        DcBlocker dc[2] = { st.dc[0], st.dc[1] };
        DcBlocker inputDc[2] = { st.inputDc[0], st.inputDc[1] };

        // Lanes 0 and 1 (the low-pass half's, in the second set), and lanes 2 and 3.
        const Float4 lowLanes = Float4::lessThan (Float4::of (0.0f, 0.0f, 1.0f, 1.0f), Float4::fill (0.5f));

        for (int i = from; i < to; ++i)
        {
            float in[2] = { 0.0f, 0.0f };
            if constexpr (withInput)
                for (int c = 0; c < 2; ++c)
                    in[c] = inputDc[c].process (i < st.inputSamples ? st.input[c][i] : 0.0f);

            float a[4];
            Float4 lowpass, highpass;
            first.step (Float4::of (st.pre[0][i], st.pre[1][i], in[0], in[1]), lowpass, highpass);
            if constexpr (halves == 1)
                Float4::select (lowLanes, highpass, lowpass).store (a);
            else
                lowpass.store (a);

            if constexpr (withInput)
            {
                st.xs[0][i] = a[2];
                st.xs[1][i] = a[3];
            }

            float y[2] = { a[0], a[1] };
            if constexpr (secondStage)
            {
                y[0] = st.pre[0][i];
                y[1] = st.pre[1][i];
                const float mix = mixes[i - from];
                const Float4 run = Float4::lessThan (Float4::of (mix, mix, 0.005f, 0.005f), Float4::of (0.995f, 0.995f, mix, mix));

                Float4 lp, hp;
                second.step (Float4::of (y[0], y[1], y[0], y[1]), run, lp, hp);
                float l[4], h[4];
                lp.store (l);
                hp.store (h);
                for (int c = 0; c < 2; ++c)
                    y[c] = (1.0f - mix) * (mix < 0.995f ? l[c] : 0.0f) + mix * (mix > 0.005f ? h[2 + c] : 0.0f);
            }

            for (int c = 0; c < 2; ++c)
            {
                float v = std::isfinite (y[c]) ? juce::jlimit (-4.0f, 4.0f, y[c]) : 0.0f;
                if (std::abs (v) < 1.0e-9f)
                    v = 0.0f;
                v = dc[c].process (v);
                if (st.bus[c] != nullptr)
                    st.bus[c][i] = v;
            }
        }

        if constexpr (halfFirst)
        {
            first.storeLane (0, firstFilter, 0);
            first.storeLane (1, firstFilter, 1);
        }
        if constexpr (withInput)
        {
            first.storeLane (2, st.inputFilter, 0);
            first.storeLane (3, st.inputFilter, 1);
        }
        if constexpr (secondStage)
        {
            second.storeLane (0, st.low, 0);
            second.storeLane (1, st.low, 1);
            second.storeLane (2, st.high, 0);
            second.storeLane (3, st.high, 1);
        }
        st.dc[0] = dc[0];
        st.dc[1] = dc[1];
        st.inputDc[0] = inputDc[0];
        st.inputDc[1] = inputDc[1];
    }

    template <int halves>
    void runOutputStages (OutputStages& st, int from, int to, const float* mixes, bool withInput) noexcept
    {
        if (withInput)
            runOutputStages<halves, true> (st, from, to, mixes);
        else
            runOutputStages<halves, false> (st, from, to, mixes);
    }

    // The stages after the gains with distortion, in runs of up to 64 samples: the band limit
    // (with the input chain beside it) over a run, the shaper and the distortion's fade over the
    // run, then the track filter
    // halves, the output bound and the DC blocker over it. The passes are software-pipelined: the
    // band limit of one run goes in the same loop as the filter halves of the run before, so the
    // two chains of recursions overlap; each lane computes what the plain per-sample step does.
    //
    // Lanes: the band limit on both channels beside the input filter on both; the low-pass half
    // on both channels beside the high-pass half on both; the output DC blockers beside the
    // input's. A run that rests on one half runs both and keeps the other's state afterwards.
    template <bool withInput>
    class DistortedStages
    {
    public:
        static constexpr int maxRun = 64;

        DistortedStages (const float* const* pre, float* const* bus, Distortion& distortion,
                         const float* const* input, int samplesOfInput, float* const* xs, const TptFilter& inputFilter,
                         const DcBlocker (&outputDc)[2], const DcBlocker (&inputDc)[2], const TptFilter& low,
                         const TptFilter& high) noexcept
            : pre0 (pre[0]), pre1 (pre[1]), bus0 (bus[0]), bus1 (bus[1]), shaper (distortion),
              input0 (input != nullptr ? input[0] : nullptr), input1 (input != nullptr ? input[1] : nullptr),
              inputSamples (withInput ? samplesOfInput : 0), xs0 (xs[0]), xs1 (xs[1]),
              first (TptLanes::of ({ &distortion.distortionFilter, &distortion.distortionFilter, &inputFilter, &inputFilter },
                                   { 0, 1, 0, 1 })),
              second (TptLanes::of ({ &low, &low, &high, &high }, { 0, 1, 0, 1 })),
              dcX1 (Float4::of (outputDc[0].x1, outputDc[1].x1, inputDc[0].x1, inputDc[1].x1)),
              dcY1 (Float4::of (outputDc[0].y1, outputDc[1].y1, inputDc[0].y1, inputDc[1].y1)),
              dcCoefficient (Float4::of (outputDc[0].coefficient, outputDc[1].coefficient, inputDc[0].coefficient,
                                         inputDc[1].coefficient))
        {
        }

        // Samples [from, to) with the filter halves' present coefficients; halves as in
        // runOutputStages, mixes[i - from] the crossfade weight of sample i when both run; the
        // halves restarting on sample `from` (on the filter input of that sample).
        void run (int from, int to, int halves, const float* mixes, const TrackFilter::Restarts& restarts,
                  const TptFilter& low, const TptFilter& high) noexcept
        {
            const TptLanes coefficients = TptLanes::of ({ &low, &low, &high, &high }, { 0, 1, 0, 1 });
            for (int start = from; start < to; start += maxRun)
            {
                const int count = std::min (maxRun, to - start);
                Run& next = runs[1 - current];
                next.from = start;
                next.count = count;
                next.halves = halves;
                next.coefficients = coefficients;
                next.restarts = start == from ? restarts : TrackFilter::Restarts {};
                next.bothThroughout = true;
                if (halves == 2)
                    for (int k = 0; k < count; ++k)
                    {
                        const float mix = mixes[start - from + k];
                        next.mixes[k] = mix;
                        next.bothThroughout = next.bothThroughout && mix < 0.995f && mix > 0.005f;
                    }

                advance (&next);
                shaper.shape (next.shaped, 2 * count);
                shaper.blend (next.shaped, pre0 + start, pre1 + start, count);
                current = 1 - current;
                pending = true;
            }
        }

        // The last run's filter halves, then the states back to their owners.
        void finish (TptFilter& band, TptFilter& inputFilter, DcBlocker (&outputDc)[2], DcBlocker (&inputDc)[2],
                     TptFilter& low, TptFilter& high) noexcept
        {
            advance (nullptr);

            first.storeLane (0, band, 0);
            first.storeLane (1, band, 1);
            second.storeLane (0, low, 0);
            second.storeLane (1, low, 1);
            second.storeLane (2, high, 0);
            second.storeLane (3, high, 1);

            float x1[4], y1[4];
            dcX1.store (x1);
            dcY1.store (y1);
            for (int c = 0; c < 2; ++c)
            {
                outputDc[c].x1 = x1[c];
                outputDc[c].y1 = y1[c];
            }
            if constexpr (withInput)
            {
                first.storeLane (2, inputFilter, 0);
                first.storeLane (3, inputFilter, 1);
                for (int c = 0; c < 2; ++c)
                {
                    inputDc[c].x1 = x1[2 + c];
                    inputDc[c].y1 = y1[2 + c];
                }
            }
        }

    private:
        struct Run
        {
            int from = 0, count = 0, halves = 0;
            bool bothThroughout = true;   // with both halves: both run on every sample
            TrackFilter::Restarts restarts; // halves restarting on the run's first sample
            TptLanes coefficients;
            float mixes[maxRun];
            float shaped[2 * maxRun];     // both channels interleaved
        };

        // The band limit of `next` (if any) beside the last stages of the pending run (if any).
        void advance (Run* next) noexcept
        {
            if (! pending)
            {
                if (next != nullptr)
                    pass<false, 0, false> (next, nullptr);
                return;
            }

            Run& last = runs[current];
            second.k = last.coefficients.k;
            second.h = last.coefficients.h;
            second.gh = last.coefficients.gh;
            second.g = last.coefficients.g;
            second.twoG = last.coefficients.twoG;
            second.twoGH = last.coefficients.twoGH;
            second.twoGGH = last.coefficients.twoGGH;

            // Halves restarting on the run's first sample, in their lanes (TptFilter::settleOn):
            // the low-pass settled on that sample's filter input, the high-pass on 0.
            if (last.restarts.any())
            {
                float a[4], b[4];
                second.s1.store (a);
                second.s2.store (b);
                for (size_t c = 0; c < 2; ++c)
                {
                    if (last.restarts.low[c])
                    {
                        a[c] = 0.0f;
                        b[c] = last.shaped[c];
                    }
                    if (last.restarts.high[c])
                    {
                        a[2 + c] = 0.0f;
                        b[2 + c] = 0.0f;
                    }
                }
                second.s1 = Float4::load (a);
                second.s2 = Float4::load (b);
            }

            // A run on one half runs both; the other half keeps its state.
            const Float4 s1 = second.s1, s2 = second.s2;
            switch (last.halves)
            {
                case 0: pass<true, 0, false> (next, &last); break;
                case 1: pass<true, 1, false> (next, &last); break;
                default:
                    if (last.bothThroughout)
                        pass<true, 2, false> (next, &last);
                    else
                        pass<true, 2, true> (next, &last);
                    break;
            }
            if (last.halves != 2)
            {
                const Float4 kept = last.halves == 0 ? lowLanes() : highLanes();
                second.s1 = Float4::select (kept, second.s1, s1);
                second.s2 = Float4::select (kept, second.s2, s2);
            }
            pending = false;
        }

        static Float4 lowLanes() noexcept { return Float4::lessThan (Float4::of (0.0f, 0.0f, 1.0f, 1.0f), Float4::fill (0.5f)); }
        static Float4 highLanes() noexcept { return Float4::lessThan (Float4::of (1.0f, 1.0f, 0.0f, 0.0f), Float4::fill (0.5f)); }

        template <bool withLast, int halves, bool masked>
        void pass (Run* next, Run* last) noexcept
        {
            const int firstCount = next != nullptr ? next->count : 0;
            const int lastCount = withLast ? last->count : 0;
            const int both = std::min (firstCount, lastCount);
            int k = 0;
            for (; k < both; ++k)
                step<true, withLast, halves, masked> (next, last, k);
            for (; k < firstCount; ++k)
                step<true, false, halves, masked> (next, last, k);
            if constexpr (withLast)
                for (; k < lastCount; ++k)
                    step<false, true, halves, masked> (next, last, k);
        }

        template <bool withFirst, bool withLast, int halves, bool masked>
        forcedinline void step (Run* next, Run* last, int k) noexcept
        {
            const Float4 zero = Float4::fill (0.0f);

            // The filter halves of the last run's sample k and the output bound.
            Float4 bounded = zero;
            if constexpr (withLast)
            {
                const Float4 pair = Float4::loadPair (last->shaped + 2 * k);
                const Float4 x = Float4::lowPairs (pair, pair);
                Float4 lp, hp, y;
                if constexpr (masked)
                {
                    const float mix = last->mixes[k];
                    const Float4 running = Float4::lessThan (Float4::of (mix, mix, 0.005f, 0.005f),
                                                          Float4::of (0.995f, 0.995f, mix, mix));
                    second.step (x, running, lp, hp);
                }
                else
                {
                    second.step (x, lp, hp);
                }

                if constexpr (halves == 0)
                {
                    y = lp;
                }
                else if constexpr (halves == 1)
                {
                    y = Float4::highPairs (hp, hp);
                }
                else
                {
                    const float mix = last->mixes[k];
                    const Float4 m = Float4::fill (mix);
                    const Float4 l = masked ? Float4::select (Float4::lessThan (m, Float4::fill (0.995f)), lp, zero) : lp;
                    const Float4 hpLow = Float4::highPairs (hp, hp);
                    const Float4 h = masked ? Float4::select (Float4::lessThan (Float4::fill (0.005f), m), hpLow, zero) : hpLow;
                    y = (Float4::fill (1.0f) - m) * l + m * h;
                }

                const Float4 finite = Float4::lessThan (Float4::abs (y), Float4::fill (std::numeric_limits<float>::infinity()));
                Float4 v = Float4::select (finite, Float4::max (Float4::min (y, Float4::fill (4.0f)), Float4::fill (-4.0f)), zero);
                bounded = Float4::select (Float4::lessThan (Float4::abs (v), Float4::fill (1.0e-9f)), zero, v);
            }

            // The input of the next run's sample k.
            const int i = withFirst ? next->from + k : 0;
            Float4 raw = zero;
            if constexpr (withFirst && withInput)
                if (i < inputSamples)
                    raw = Float4::of (input0[i], input1[i], 0.0f, 0.0f);

            // Both DC blockers: the output's in lanes 0 and 1, the input's in 2 and 3.
            const Float4 dcX = Float4::lowPairs (bounded, raw);
            Float4 dcY = (dcX - dcX1) + dcCoefficient * dcY1;
            dcY = Float4::select (Float4::lessThan (Float4::abs (dcY), Float4::fill (1.0e-9f)), zero, dcY);
            if constexpr (withFirst && withLast)
            {
                dcX1 = dcX;
                dcY1 = dcY;
            }
            else
            {
                const Float4 moved = withFirst ? highLanes() : lowLanes();
                dcX1 = Float4::select (moved, dcX, dcX1);
                dcY1 = Float4::select (moved, dcY, dcY1);
            }

            if constexpr (withLast)
            {
                float out[4];
                dcY.store (out);
                const int j = last->from + k;
                if (bus0 != nullptr)
                    bus0[j] = out[0];
                if (bus1 != nullptr)
                    bus1[j] = out[1];
            }

            if constexpr (withFirst)
            {
                const Float4 x = Float4::lowHigh (Float4::of (pre0[i], pre1[i], 0.0f, 0.0f), dcY);
                Float4 lp, hp;
                first.step (x, lp, hp);
                lp.storePair (next->shaped + 2 * k);
                if constexpr (withInput)
                {
                    float a[4];
                    lp.store (a);
                    xs0[i] = a[2];
                    xs1[i] = a[3];
                }
            }
        }

        const float* pre0;
        const float* pre1;
        float* bus0;
        float* bus1;
        Distortion& shaper;
        const float* input0;
        const float* input1;
        const int inputSamples;
        float* xs0;
        float* xs1;
        TptLanes first, second;
        Float4 dcX1, dcY1, dcCoefficient;
        Run runs[2];
        int current = 0;
        bool pending = false;
    };
}

//==============================================================================================
void LoopTrack::updatePlaybackParameters (const TrackBlockParameters& p) noexcept
{
    setPlaybackParameters (p.pitchRatio, p.quantise, p.masterSpeed, p.filter, p.resonance, p.reverse, p.stop,
                           p.stopTime, p.stutter, p.stutterRate, p.stutterPosition, p.stutterSize, p.stutterSpread,
                           p.stopEngaged, p.stretch, p.divider, p.playEnabled);
    distType = p.distType;
    distAmount = p.distAmount;
    loopDivider.dividerSmooth = p.dividerSmooth;
}

void LoopTrack::applyBlockParameters (const TrackBlockParameters& p) noexcept
{
    updatePlaybackParameters (p);
    flux = p.flux;
    aura = p.aura;
    sliceDiv = p.sliceDiv;
    sliceDecay = p.sliceDecay;
    sliceShift = p.sliceShift;
}

void LoopTrack::setPlaybackParameters (float pitchRatio, bool quantise, float masterSpeed, float newFilter,
                                       float newResonance, bool newReverse, bool stop, float stopTime, bool stutter,
                                       float stutterRate, float stutterPosition, float newStutterSize,
                                       float newStutterSpread, bool stopEngaged, float newStretch, int newDivider,
                                       bool newPlayEnabled) noexcept
{
    quantiseActive = quantise && ! stopEngaged;

    double ratio = (double) pitchRatio;
    if (quantiseActive && ratio > 0.0 && std::isfinite (ratio))
        ratio = std::pow (2.0, std::round (12.0 * std::log2 (ratio)) / 12.0);

    // Stepped once per block: the glide takes stopTime seconds at 512-sample blocks.
    speedSmoother.coefficient = 1.0f - std::exp (-1.0f / ((float) sampleRate / 512.0f * std::max (0.01f, stopTime)));
    speedTarget = stop ? 0.0 : (double) masterSpeed * ratio;
    if (! std::isfinite (speedTarget))
        speedTarget = 0.0;

    filter = newFilter;
    resonance = newResonance;
    playEnabled = newPlayEnabled;
    reverse = newReverse;
    stretch = stopEngaged ? 1.0f : newStretch;

    if (stutter && ! stutterOn)
    {
        stutterAnchor = playPosition;
        stutterEngine.engage (stutterPosition);
    }

    stutterOn = stutter;
    if (stutterOn)
    {
        grainRate = stutterRate * 48.0f + 2.0f;
        stutterSize = newStutterSize;
        stutterSpread = newStutterSpread;
        stutterEngine.stutterPositionSmoother.target = stutterPosition;
    }

    loopDivider.setDivider (newDivider, length, playPosition);
}

void LoopTrack::followHost (double hostBpm, bool sync, bool isHostPlaying, bool tempoTaken) noexcept
{
    bpm = hostBpm;
    hostTempoTaken = tempoTaken;
    syncEnabled = sync;
    hostPlaying = isHostPlaying;

    if (sync && isHostPlaying && ! hostWasPlaying)
    {
        playPosition = 0.0;
        overdubWritePosition = 0.0;
    }
    hostWasPlaying = isHostPlaying;
}

void LoopTrack::snapSmoothers() noexcept
{
    speedSmoother.setCurrentAndTarget ((float) speedTarget);
    trackFilter.snapToTargets();
    ambient.fluxSmoother.setCurrentAndTargetValue (flux);
    ambient.auraSmoother.setCurrentAndTargetValue (aura);
    distortion.snapToSetting();
}

//==============================================================================================
void LoopTrack::render (const juce::AudioBuffer<float>& recordInput, juce::AudioBuffer<float>& trackBus, int numSamples,
                        float recordThreshold, int syncMode, const juce::AudioBuffer<float>& lfoOutputBuffer,
                        const std::vector<ModulationRow>& modulationMatrix,
                        const int (&trackModRow)[numModulatedParameters], bool isHostPlaying, double ppqPosition) noexcept
{
    if (! isReady.load (std::memory_order_acquire) || numSamples < 1 || trackBus.getNumSamples() < numSamples)
        return;

    const int filterRow = trackModRow[TrackFilter::filterRowEntry];
    const int maxChunk = (int) declickGains.size();

    if (numSamples <= maxChunk)
    {
        renderBlock (recordInput, trackBus, numSamples, recordThreshold, syncMode, lfoOutputBuffer, modulationMatrix,
                     filterRow, isHostPlaying, ppqPosition);
        return;
    }

    // A block larger than prepared for is rendered in pieces the declick buffer can hold.
    for (int start = 0; start < numSamples; start += maxChunk)
    {
        const int n = std::min (maxChunk, numSamples - start);
        auto input = viewOf (recordInput, start, n);
        auto lfo = viewOf (lfoOutputBuffer, start, n);
        juce::AudioBuffer<float> bus (trackBus.getArrayOfWritePointers(), trackBus.getNumChannels(), start, n);
        renderBlock (input, bus, n, recordThreshold, syncMode, lfo, modulationMatrix, filterRow, isHostPlaying,
                     ppqPosition);
    }
}

void LoopTrack::decayMeter (float blockDecay) noexcept
{
    trackOutputLevel = trackOutputLevel > 1.0e-4f ? trackOutputLevel * blockDecay : 0.0f;
}

void LoopTrack::writeHostStopFade (juce::AudioBuffer<float>& trackBus, int numSamples) noexcept
{
    const auto* active = activeBuffer.load (std::memory_order_acquire);
    const int loopLength = std::min (length.get(), getLoopLimit());
    const LoopReadPoint point (loopLength, playPosition);
    const int channels = std::min (2, trackBus.getNumChannels());

    for (int c = 0; c < channels; ++c)
    {
        const float held = point.read (active->buffer.getReadPointer (c));
        auto* out = trackBus.getWritePointer (c);
        for (int i = 0; i < numSamples; ++i)
            out[i] = held * (1.0f - (float) i / (float) numSamples);
    }
}

void LoopTrack::lockToHost (double& position, double ppqPosition, bool dividerActive) noexcept
{
    const double loopLength = (double) length;

    double s = (double) stretch;
    if (s < 0.01 || dividerActive)
        s = 1.0;

    double loopBeats = (bpm / 60.0) * (loopLength / sampleRate) / s;
    if (loopBeats < 0.001)
        loopBeats = 4.0;

    double phase = std::fmod (ppqPosition, loopBeats) / loopBeats;
    if (phase < 0.0)
        phase += 1.0;
    if (reverse)
        phase = 1.0 - phase;

    double target = std::fmod (phase * loopLength, loopLength);
    if (target < 0.0)
        target += loopLength;

    if (dividerActive && loopDivider.dividerSegmentLength > 0.001)
        target = loopDivider.mapIntoSegment (target, length);

    double diff = target - position;
    if (diff > loopLength / 2.0)
        diff -= loopLength;
    if (diff < -loopLength / 2.0)
        diff += loopLength;

    if (std::abs (diff) > 0.1 * sampleRate)
    {
        position = target;
        overdubWritePosition = target;
    }
    else
    {
        position += 0.05 * diff;
        overdubWritePosition = wrapPosition (overdubWritePosition + 0.05 * diff, loopLength);
    }
}

bool LoopTrack::mapSlice (double position, int loopLength, int numSlices, double& readPosition, float& envelope) noexcept
{
    const double phase = position / (double) loopLength;
    const bool useMarkers = sliceDiv == 7;
    const int count = sliceAudio.markerCount;

    int k = 0;
    double start = 0.0, stepLength = 1.0, frac = 0.0;

    if (useMarkers)
    {
        if (count < 1)
            return false;

        const auto* markers = sliceAudio.markers.data();
        const float* firstAbove = std::upper_bound (markers, markers + count, (float) phase);
        k = (int) (firstAbove - markers) - 1;

        double end;
        if (k < 0)
        {
            // Before the first marker: the wrapped tail of the last slice, which runs on from
            // its marker through the loop's end.
            k = count - 1;
            start = (double) markers[k] - 1.0;
            end = (double) markers[0];
        }
        else
        {
            start = (double) markers[k];
            end = k + 1 < count ? (double) markers[k + 1] : 1.0;
        }
        stepLength = end - start;
        frac = (phase - start) / std::max (1.0e-5, stepLength);
    }
    else
    {
        const double w = 1.0 / (double) numSlices;
        k = std::min ((int) (phase / w), numSlices - 1);
        start = k * w;
        frac = (phase - start) / w;
    }

    currentSlice.store (k, std::memory_order_relaxed);
    slicePhase = frac;
    const int j = k < SliceState::numSteps ? k : 0;
    currentSlicePan.store (sliceAudio.pan[(size_t) j], std::memory_order_relaxed);
    currentSliceWidth.store (sliceAudio.width[(size_t) j], std::memory_order_relaxed);

    const int src = sliceAudio.order[(size_t) j];
    if (src < 0)
    {
        envelope = 0.0f;
        readPosition = position;
        return true;
    }

    double srcStart, srcLength;
    if (useMarkers)
    {
        const int s = src % count;
        srcStart = (double) sliceAudio.markers[(size_t) s];
        srcLength = (s + 1 < count ? (double) sliceAudio.markers[(size_t) s + 1] : 1.0) - srcStart;
    }
    else
    {
        srcLength = 1.0 / (double) (1 << sliceDiv);
        srcStart = src * srcLength;
    }

    const double shift = (double) sliceShift * srcLength;
    double mapped = phase - start + srcStart - shift;

    if (sliceAudio.reverse[(size_t) j] > 0.5f)
        mapped = (1.0 - frac) * srcLength + srcStart - shift;
    else if (const float repeats = sliceAudio.stutter[(size_t) j]; repeats > 0.01f)
        mapped = std::fmod ((1.0 + 15.0 * (double) repeats) * frac, 1.0) * srcLength + srcStart - shift;

    mapped = wrapPosition (mapped, 1.0);
    if (! (mapped >= 0.0 && mapped < 1.0))
        mapped = 0.0;
    readPosition = (double) loopLength * mapped;

    const float attack = std::min (1.0f, (float) frac / 0.02f);
    const float rest = std::max (0.01f, sliceDecay * sliceAudio.decay[(size_t) j]) - (float) frac;
    const float release = rest < 0.0f ? 0.0f : (rest < 0.02f ? rest / 0.02f : 1.0f);
    envelope = attack * release;
    return true;
}

//==============================================================================================
void LoopTrack::renderBlock (const juce::AudioBuffer<float>& recordInput, juce::AudioBuffer<float>& trackBus,
                             int numSamples, float recordThreshold, int syncMode,
                             const juce::AudioBuffer<float>& lfoOutputBuffer,
                             const std::vector<ModulationRow>& modulationMatrix, int filterModulationRow,
                             bool isHostPlaying, double ppqPosition) noexcept
{
    // A loop published by the message thread comes in first.
    installPendingBuffer();

    auto* active = activeBuffer.load (std::memory_order_acquire);
    if (active == nullptr)
        return;

    const float blockDecay = std::pow (levelDecay, (float) numSamples);
    double position = playPosition;

    const bool dividerActive = loopDivider.isActive (length);
    loopDivider.beginBlock (length);

    speedSmoother.target = (float) speedTarget;
    if (quantiseActive && speedTarget > 0.01)
        speedSmoother.current = (float) speedTarget;

    trackFilter.setTargets (filter, resonance);
    // Only the block's samples: nothing reads the bus past them.
    trackBus.clear (0, numSamples);

    takeSeekRequest();

    // Host transport under sync: a stopped host freezes the loop after one fade-out block, and
    // the first block after it starts again fades in from silence. The position follows the
    // host's song position only while the tempo is the host's own.
    bool transportStarted = false;
    if (syncEnabled && length > 0)
    {
        if (! isHostPlaying)
        {
            if (hostPlayingLastRender)
                writeHostStopFade (trackBus, numSamples);
            hostPlayingLastRender = false;
            decayMeter (blockDecay);
            return;
        }

        transportStarted = ! hostPlayingLastRender;
        if (syncMode >= 2 && hostTempoTaken && bpm > 1.0 && std::abs (speedTarget - 1.0) < 0.005 && ! stutterOn)
            lockToHost (position, ppqPosition, dividerActive);
    }
    hostPlayingLastRender = isHostPlaying;

    // Requests. Undo and redo are served before an empty track returns, so that a redo can
    // bring back a loop an undo emptied; a take in progress keeps its request waiting, so the
    // take is never split between the two buffers.
    playPosition = position;
    serviceClearRequest();
    serviceDisplayRequest();
    if (playState != 2)
        serviceUndoRequest();
    position = playPosition;

    if (playState == 0)
    {
        decayMeter (blockDecay);
        return;
    }

    if (playState == 1)
    {
        float peak = 0.0f;
        for (int ch = 0; ch < recordInput.getNumChannels(); ++ch)
            peak = std::max (peak, recordInput.getMagnitude (ch, 0, std::min (numSamples, recordInput.getNumSamples())));

        if (! (recordThreshold > 0.001f && peak >= recordThreshold))
        {
            decayMeter (blockDecay);
            return;
        }

        playState = 2;
        recordedLength = 0;
        overview.fill (0.0f);
    }

    float speed = speedSmoother.getNextValue();

    const bool stretching = std::abs (stretch - 1.0f) > 0.001f;
    const bool audible = (std::abs (speed) >= 0.001f || stutterOn || stretching) && playEnabled;

    // A silent track sits with its play head frozen; a recording track records whatever its gate.
    if (! audible && ! retriggerRequested && declickGain <= 1.0e-5f && playState != 2)
    {
        decayMeter (blockDecay);
        return;
    }

    if (std::abs (speed - 1.0f) < 0.001f && ! stutterOn && ! reverse)
        speed = 1.0f;
    const float absSpeed = std::abs (speed);

    distortion.setup (distType, distAmount);
    const bool transportRunning = ! syncEnabled || hostPlaying;

    // Anti-imaging low-pass on the input while the loop plays slower than recorded. A take is
    // written one input sample per sample, so it records at the full band whatever the speed.
    const float inputCutoff = absSpeed < 1.0f && playState != 2 ? 0.4f * (float) sampleRate * absSpeed : 20000.0f;
    inputFilter.setCutoffFrequency (limitCutoff (juce::jlimit (20.0f, 20000.0f, inputCutoff), sampleRate));

    // Slices.
    takeSliceState();
    const int division = juce::jlimit (0, 7, sliceDiv.get());
    const int limit = getLoopLimit();
    int loopLength = std::min (length.get(), limit);
    bool slicing = division > 0 && loopLength > 0 && ! stutterOn && ! reverse && sliceCount > 0 && ! dividerActive;
    const int numSlices = division == 7 ? sliceCount.get() : (1 << division);

    const int overviewStep = std::max (1, limit / overviewSize);
    trackFilter.setModulation (modulationMatrix, filterModulationRow);

    const float overdubCoefficient = recFade > 1.0e-4f
                                       ? 1.0f - std::exp (-4.0f / std::max (1.0f, (float) sampleRate * recFade))
                                       : 1.0f;
    const float declickStep = 1.0f / std::max (1.0f, (float) sampleRate * playFade);
    const float seekStep = (float) (1.0 / (sampleRate * 0.005));

    const int inputChannels = recordInput.getNumChannels();
    const int inputSamples = inputChannels > 0 ? std::min (numSamples, recordInput.getNumSamples()) : 0;
    const float* input[2] = { inputChannels > 0 ? recordInput.getReadPointer (0) : nullptr,
                              inputChannels > 0 ? recordInput.getReadPointer (1 % inputChannels) : nullptr };
    const int busChannels = std::min (2, trackBus.getNumChannels());
    float* bus[2] = { busChannels > 0 ? trackBus.getWritePointer (0) : nullptr,
                      busChannels > 1 ? trackBus.getWritePointer (1) : nullptr };
    float* loop[2] = { active->samples (0), active->samples (1) };

    // The input chain runs first for the whole block: it depends on nothing the loop below does.
    const size_t stride = declickGains.size();
    float* const xs[2] = { renderScratch.data(), renderScratch.data() + stride };
    float* const pre[2] = { renderScratch.data() + 2 * stride, renderScratch.data() + 3 * stride };
    // The input is only needed inside the loop by a take or an overdub; otherwise it runs
    // alongside the output stages after the loop.
    const bool inputInLoop = playState == 2 || playState == 4 || overdubMix > 0.0f;
    const bool overdubFading = overdubMix > 0.0f && playState != 4;
    if (inputInLoop)
        processInputChain (input, inputSamples, numSamples, xs);

    // Samples before this one are the take's (the take can only end inside the block).
    int firstPlayed = playState == 2 ? numSamples : 0;

    double readPosition = position;
    bool wasSlicing = false;

    // A grain pool that renders on every sample of a block in which nothing writes the loop is
    // rendered voice by voice once the sample loop below is through (the same sums, without a
    // pass over every voice on every sample): the stutter grains at their full mix, or the
    // stretch voices at theirs while stutter is off. The sample loop then keeps what the pool's
    // output is mixed with, and the mix is completed after the pool has rendered.
    const bool loopUnwritten = playState == 3 && overdubMix == 0.0f && loopLength > 0 && ! dividerActive;
    const bool deferStutter = grainPoolsByBlock && loopUnwritten && stutterOn && stutterMix == 1.0f
                              && stutterEngine.beginDeferredBlock (numSamples);
    const bool deferStretch = grainPoolsByBlock && loopUnwritten && ! stutterOn && stutterMix == 0.0f && stretching
                              && stretchMix == 1.0f && stretchEngine.beginDeferredBlock (numSamples);
    float* const poolOutput[2] = { renderScratch.data() + 4 * stride, renderScratch.data() + 5 * stride };
    float* const envelopes = renderScratch.data() + 6 * stride;
    float* const gains = renderScratch.data() + 7 * stride;
    if (deferStutter || deferStretch)
        ++blocksWithDeferredPool;

    for (int i = 0; i < numSamples; ++i)
    {
        // Plain playback for the rest of the block once nothing moves but the play head: every
        // gate, crossfade and dip sits at its resting value, so the general step below would
        // leave them all where they are and read the loop straight.
        if (playState == 3 && ! slicing && ! stutterOn && ! stretching && ! dividerActive && transportRunning
            && loopLength > 0 && ! retriggerRequested && declickGain == (audible ? 1.0f : 0.0f)
            && overdubMix == 0.0f && stutterMix == 0.0f && stretchMix == 0.0f && seekTarget < 0.0
            && seekGain == 1.0f && loopDivider.restartGain == 1.0f && ! loopDivider.dividerRelease)
        {
            position = playPlainly (i, numSamples, position, loopLength, absSpeed, loop, pre);
            stretchEngine.rest();
            currentSlice.store (-1, std::memory_order_relaxed);
            currentSlicePan.store (0.0f, std::memory_order_relaxed);
            currentSliceWidth.store (0.5f, std::memory_order_relaxed);
            slicePhase = 0.0;
            wasSlicing = false;
            break;
        }

        // Declick gate, with a pending retrigger closing it before the restart.
        float gateTarget = audible ? 1.0f : 0.0f;
        if (retriggerRequested)
        {
            gateTarget = 0.0f;
            if (declickGain <= 1.0e-5f)
            {
                overdubWritePosition = 0.0;
                position = 0.0;
                retriggerRequested = false;
                gateTarget = audible ? 1.0f : 0.0f;
                ambient.reset();
            }
        }
        declickGain = declickGain < gateTarget ? std::min (gateTarget, declickGain + declickStep)
                                               : std::max (gateTarget, declickGain - declickStep);
        declickGains[(size_t) i] = declickGain;

        const float overdubTarget = playState == 4 ? 1.0f : 0.0f;
        overdubMix += (overdubTarget - overdubMix) * overdubCoefficient;
        if (std::abs (overdubTarget - overdubMix) < 1.0e-5f)
            overdubMix = overdubTarget;

        // Where this sample reads.
        readPosition = position;
        float envelope = 1.0f;
        if (slicing)
            slicing = mapSlice (position, loopLength, numSlices, readPosition, envelope);
        wasSlicing = slicing;
        if (! slicing)
        {
            currentSlice.store (-1, std::memory_order_relaxed);
            currentSlicePan.store (0.0f, std::memory_order_relaxed);
            currentSliceWidth.store (0.5f, std::memory_order_relaxed);
            slicePhase = 0.0;
        }

        stutterMix = stepCrossfade (stutterMix, stutterOn ? 1.0f : 0.0f);
        // The stretch stays in a little past the end of stretching while its voices close up
        // with the head.
        stretchMix = stepCrossfade (stretchMix, stretchEngine.holdsIn (stretching) ? 1.0f : 0.0f);

        // Motion of the play head by the stutter or the stretch, and the divider's edge fade.
        float dividerGainValue = 1.0f;
        if (stutterOn && loopLength > 0 && ! dividerActive)
        {
            position = stutterEngine.advance (loopLength, speed, reverse, grainRate, stutterSize, stutterSpread,
                                              stutterAnchor);
        }
        else
        {
            if ((stretching || stretchMix > 0.001f) && loopLength > 0 && ! dividerActive)
                position = stretchEngine.advance (position, readPosition, loopLength, speed, stretch, reverse,
                                                  transportRunning);
            if (dividerActive && loopDivider.dividerSmooth > 0.001f)
                dividerGainValue = loopDivider.fadeGain (readPosition);
        }

        // The 10 ms dip around a divider release, then the restart from the loop's start.
        if (loopDivider.stepRestartGain() && ! syncEnabled && syncMode <= 1)
            position = reverse ? (double) loopLength : 0.0;

        // A seek: 5 ms out, jump, 5 ms in.
        if (seekTarget >= 0.0)
        {
            seekGain -= seekStep;
            if (seekGain <= 0.0f)
            {
                position = loopLength > 0 ? wrapPosition (seekTarget, (double) loopLength) : 0.0;
                seekTarget = -1.0;
                seekGain = 0.0f;
            }
        }
        else if (seekGain < 1.0f)
        {
            seekGain = std::min (1.0f, seekGain + seekStep);
        }

        const bool recording = playState == 2;
        const float gain = loopDivider.restartGain * seekGain;

        // Grains and stretch voices for both channels; each pool moves on once per sample.
        float grains[2] = { 0.0f, 0.0f }, stretched[2] = { 0.0f, 0.0f };
        if (! recording)
        {
            if (stutterMix > 0.001f && ! dividerActive)
            {
                if (deferStutter)
                    stutterEngine.deferFrame();
                else
                    stutterEngine.renderFrame (active->buffer, loopLength, grains[0], grains[1]);
            }
            if (stutterMix < 0.999f && (stretching || stretchMix > 0.001f) && ! dividerActive)
            {
                if (deferStretch)
                    stretchEngine.deferFrame();
                else
                    stretchEngine.renderFrame (active->buffer, loopLength, stretched[0], stretched[1]);
            }
            else
            {
                stretchEngine.rest();
            }
        }
        else
        {
            stretchEngine.rest();
        }

        const bool readDirect = (stutterMix < 0.999f || dividerActive) && (stretchMix < 0.999f || dividerActive);
        const LoopReadPoint point (readDirect ? loopLength : 0, readPosition);
        const bool overdubbing = overdubMix > 1.0e-4f && ! stutterOn && ! dividerActive && loopLength > 0;

        if (recording)
        {
            if (recordedLength < limit)
            {
                loop[0][recordedLength] = xs[0][i];
                loop[1][recordedLength] = xs[1][i];
                if (recordedLength % overviewStep == 0 && recordedLength / overviewStep < overviewSize)
                    overview[(size_t) (recordedLength / overviewStep)] = juce::jlimit (-4.0f, 4.0f, xs[0][i]);
            }
        }
        else
        {
            // The stages after the gains run in processOutputChain; the overdub writes here, after
            // this sample's reads and before the next sample's.
            for (int c = 0; c < 2; ++c)
            {
                const float direct = point.read (loop[c]);
                float y;
                if (dividerActive)
                {
                    y = direct * envelope * dividerGainValue;
                }
                else if (deferStretch)
                {
                    pre[c][i] = direct;   // mixed with the stretch voices after the loop
                    continue;
                }
                else
                {
                    const float body = ((1.0f - stretchMix) * direct + stretchMix * stretched[c]) * envelope;
                    if (deferStutter)
                    {
                        pre[c][i] = body; // mixed with the grains after the loop
                        continue;
                    }
                    y = (1.0f - stutterMix) * body + stutterMix * grains[c];
                }
                pre[c][i] = y * gain;
            }
            envelopes[i] = envelope;
            gains[i] = gain;

            if (overdubbing)
                for (int c = 0; c < 2; ++c)
                    writeOverdub (c, xs[c][i], i > 0 ? xs[c][i - 1] : previousInput[(size_t) c], position,
                                  loopLength, limit, loop[c]);
        }

        overdubWritePosition = position;

        if (recording)
        {
            // Take bookkeeping: a synced take stops itself after its beats, a full buffer ends it.
            ++recordedLength;

            if (syncMode >= 2 && syncMode <= 6 && syncEnabled && bpm > 10.0)
            {
                static constexpr int beatsForMode[] = { 1, 2, 4, 8, 16 };
                const int beats = beatsForMode[syncMode - 2];
                if (recordedLength >= (int) (60.0 / bpm * sampleRate * beats))
                    finishRecording (true);
            }

            if (playState == 2 && recordedLength >= limit)
            {
                finishRecording (false);
                recordedLength = 0;
            }

            if (playState != 2)
            {
                firstPlayed = i + 1;
                loopLength = std::min (length.get(), limit);
                position = playPosition;
                overdubWritePosition = position;
            }
        }
        else if (transportRunning && loopLength > 0)
        {
            if (dividerActive)
            {
                if (loopDivider.dividerSegmentLength > 1.0e-4)
                    position = loopDivider.advance (position, (double) absSpeed, reverse);
            }
            else if (! stutterOn && ! stretching && stretchMix <= 0.001f)
            {
                position = wrapPosition (reverse ? position - absSpeed : position + absSpeed, (double) loopLength);
            }
        }
    }

    if (deferStutter)
    {
        stutterEngine.finishDeferredBlock (active->buffer, loopLength, poolOutput[0], poolOutput[1]);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                pre[c][i] = ((1.0f - stutterMix) * pre[c][i] + stutterMix * poolOutput[c][i]) * gains[i];
    }
    else if (deferStretch)
    {
        stretchEngine.finishDeferredBlock (active->buffer, loopLength, poolOutput[0], poolOutput[1]);
        constexpr float noGrains = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
            {
                const float body = ((1.0f - stretchMix) * pre[c][i] + stretchMix * poolOutput[c][i]) * envelopes[i];
                pre[c][i] = ((1.0f - stutterMix) * body + stutterMix * noGrains) * gains[i];
            }
    }

    processOutputChain (pre, firstPlayed, numSamples, lfoOutputBuffer, bus, inputInLoop ? nullptr : input,
                        inputSamples, xs);
    previousInput = { xs[0][numSamples - 1], xs[1][numSamples - 1] };

    ambient.process (trackBus, flux, aura, numSamples);

    // The mirror of the stop's fade block: from silence to the loop's level over the block.
    if (transportStarted)
        for (int i = 0; i < numSamples; ++i)
            declickGains[(size_t) i] *= (float) (i + 1) / (float) numSamples;

    for (int c = 0; c < trackBus.getNumChannels(); ++c)
        juce::FloatVectorOperations::multiply (trackBus.getWritePointer (c), declickGains.data(), numSamples);

    // An overdub has written its last samples: the overview follows what it left, as it would
    // for a loop made with the same audio.
    if (overdubFading && overdubMix == 0.0f)
        loopAudioChanged (active, std::min (length.get(), limit));

    if (loopLength > 0)
        playheadFraction = (float) ((wasSlicing ? readPosition : position) / (double) loopLength);
    playPosition = position;

    float peak = 0.0f;
    for (int c = 0; c < busChannels; ++c)
        peak = std::max (peak, trackBus.getMagnitude (c, 0, numSamples));
    trackOutputLevel = std::max (peak, trackOutputLevel * blockDecay);
}

void LoopTrack::writeOverdub (int channel, float x, float prev, double position, int loopLength, int limit,
                              float* samples) noexcept
{
    const double lengthD = (double) loopLength;
    double d = position - overdubWritePosition;
    if (d > lengthD / 2.0)
        d -= lengthD;
    else if (d < -lengthD / 2.0)
        d += lengthD;

    const double a = std::abs (d);
    if (a <= 1.0e-4)
        return;

    const int steps = std::max (1, (int) std::ceil (a - 0.001));
    if (steps > 8)
        return; // the head jumped

    const float feedback = 1.0f - overdubMix * (1.0f - 0.98f);
    const float g = (float) std::min (1.0, a);
    const bool fades = recFade > 1.0e-4f;
    const double fadeLength = std::min (lengthD / 2.0, sampleRate * (double) recFade);

    for (int k = 1; k <= steps; ++k)
    {
        const double t = (double) k / (double) steps;
        const float v = (prev + (x - prev) * (float) t) * g * overdubMix;
        const double p = wrapPosition (reverse ? overdubWritePosition - t * a : overdubWritePosition + t * a, lengthD);
        const int idx = (int) p;

        float e = 1.0f;
        if (fades)
        {
            if (idx < fadeLength)
                e = (float) std::sin ((double) idx / fadeLength * halfPi);
            else if (idx > lengthD - fadeLength)
                e = (float) std::sin ((lengthD - idx) / fadeLength * halfPi);
        }

        if (idx < 0 || idx >= limit)
            continue;

        float written = e * v + feedback * samples[idx];
        if (! std::isfinite (written))
            written = 0.0f;
        samples[idx] = written;

        if (channel == 0)
        {
            // 64-bit: idx x 400 passes the 32-bit range for long loops at high rates.
            const auto point = (long long) idx * overviewSize / (long long) loopLength;
            if (point >= 0 && point < overviewSize)
                overview[(size_t) point] = juce::jlimit (-4.0f, 4.0f, written);
        }
    }
}

//==============================================================================================
void LoopTrack::processInputChain (const float* const* input, int inputSamples, int numSamples,
                                   float* const* xs) noexcept
{
    // Local copies keep the four recursions in registers; both channels run in one pass.
    DcBlocker dc0 = inputDcBlockers[0], dc1 = inputDcBlockers[1];
    TptFilter f = inputFilter;
    float* __restrict out0 = xs[0];
    float* __restrict out1 = xs[1];

    for (int i = 0; i < numSamples; ++i)
    {
        const float a = i < inputSamples ? input[0][i] : 0.0f;
        const float b = i < inputSamples ? input[1][i] : 0.0f;
        out0[i] = f.processSample (0, dc0.process (a));
        out1[i] = f.processSample (1, dc1.process (b));
    }

    inputDcBlockers = { dc0, dc1 };
    inputFilter = f;
}

void LoopTrack::processOutputChain (float* const* pre, int firstPlayed, int numSamples,
                                    const juce::AudioBuffer<float>& lfoOutputBuffer, float* const* bus,
                                    const float* const* input, int inputSamples, float* const* xs) noexcept
{
    // Distortion, track filter, the output bound and DC blocker, both channels in one pass. The
    // filter steps on every sample (its smoothers and crossfade move on during a take too) and
    // retunes on the first of every 16; the take's samples are not filtered. Given an input, the
    // input chain of every sample runs in the same pass (only ever without a take).
    if (distortion.isActive())
    {
        if (input != nullptr)
            processDistortedChain<true> (pre, firstPlayed, numSamples, lfoOutputBuffer, bus, input, inputSamples, xs);
        else
            processDistortedChain<false> (pre, firstPlayed, numSamples, lfoOutputBuffer, bus, input, inputSamples, xs);
        return;
    }

    const bool withInput = input != nullptr;
    OutputStages st { pre, bus, {}, {}, { outputDcBlockers[0], outputDcBlockers[1] }, input, inputSamples, xs,
                      inputFilter, { inputDcBlockers[0], inputDcBlockers[1] } };

    forEachFilterSegment (firstPlayed, numSamples, withInput, lfoOutputBuffer,
                          [&] (int from, int end, int halves, const float* mixes, const TrackFilter::Restarts& restarts)
                          {
                              auto& tf = trackFilter;
                              tf.restart (restarts, pre[0][from], pre[1][from]);
                              st.low = tf.filterLow;
                              st.high = tf.filterHigh;
                              if (halves == 0)
                                  runOutputStages<0> (st, from, end, nullptr, withInput);
                              else if (halves == 1)
                                  runOutputStages<1> (st, from, end, nullptr, withInput);
                              else
                                  runOutputStages<2> (st, from, end, mixes, withInput);
                              tf.filterLow.s1 = st.low.s1;
                              tf.filterLow.s2 = st.low.s2;
                              tf.filterHigh.s1 = st.high.s1;
                              tf.filterHigh.s2 = st.high.s2;
                          });

    outputDcBlockers = { st.dc[0], st.dc[1] };
    if (withInput)
    {
        inputFilter = st.inputFilter;
        inputDcBlockers = { st.inputDc[0], st.inputDc[1] };
    }
}

template <bool withInput>
void LoopTrack::processDistortedChain (float* const* pre, int firstPlayed, int numSamples,
                                       const juce::AudioBuffer<float>& lfoOutputBuffer, float* const* bus,
                                       const float* const* input, int inputSamples, float* const* xs) noexcept
{
    auto& tf = trackFilter;
    // A band limit starting after a rest starts from the first sample it filters.
    if (const int first = withInput ? 0 : firstPlayed; first < numSamples)
        distortion.startBandLimit (pre[0][first], pre[1][first]);

    const DcBlocker outputDc[2] = { outputDcBlockers[0], outputDcBlockers[1] };
    const DcBlocker inputDc[2] = { inputDcBlockers[0], inputDcBlockers[1] };
    DistortedStages<withInput> stages (pre, bus, distortion, input, inputSamples, xs, inputFilter, outputDc, inputDc,
                                       tf.filterLow, tf.filterHigh);

    forEachFilterSegment (firstPlayed, numSamples, withInput, lfoOutputBuffer,
                          [&] (int from, int end, int halves, const float* mixes, const TrackFilter::Restarts& restarts)
                          { stages.run (from, end, halves, mixes, restarts, tf.filterLow, tf.filterHigh); });

    DcBlocker outputOut[2] = { outputDc[0], outputDc[1] };
    DcBlocker inputOut[2] = { inputDc[0], inputDc[1] };
    stages.finish (distortion.distortionFilter, inputFilter, outputOut, inputOut, tf.filterLow, tf.filterHigh);
    outputDcBlockers = { outputOut[0], outputOut[1] };
    if (withInput)
        inputDcBlockers = { inputOut[0], inputOut[1] };
}

template <typename RunStages>
void LoopTrack::forEachFilterSegment (int firstPlayed, int numSamples, bool withInput,
                                      const juce::AudioBuffer<float>& lfoOutputBuffer, RunStages&& runStages) noexcept
{
    auto& tf = trackFilter;

    for (int start = 0, end = 0; start < numSamples; start = end)
    {
        tf.advance (start, lfoOutputBuffer);

        float mix = tf.highpassMix;
        const float mixTarget = tf.highpassMode ? 1.0f : 0.0f;

        // A filter that is neither modulated nor gliding, with its crossfade at rest, has just
        // been tuned to its setting: the later steps of the block would change nothing, so the
        // rest of the block is one segment.
        const bool steady = mix == mixTarget && ! tf.isLfoModulated() && ! tf.filterSmoother.isSmoothing()
                            && ! tf.resonanceSmoother.isSmoothing();
        end = steady ? numSamples : std::min (numSamples, start + TrackFilter::retuneInterval);
        const int from = withInput ? start : std::max (start, firstPlayed);

        if (mix == mixTarget)
        {
            // The crossfade rests on one half for the whole segment: only that half runs, and
            // the weighted sum is that half's output. The smoothers only matter at the next retune.
            if (tf.filterSmoother.isSmoothing() || tf.resonanceSmoother.isSmoothing())
                for (int i = start + 1; i < end; ++i)
                {
                    tf.filterSmoother.getNextValue();
                    tf.resonanceSmoother.getNextValue();
                }

            if (from < end)
            {
                runStages (from, end, mix == 0.0f ? 0 : 1, nullptr, tf.restartsFor (mix));
                tf.ranTo (mix);
            }
        }
        else
        {
            // The crossfade moves: its weight for each sample of the segment first, then the stages.
            float mixes[TrackFilter::retuneInterval];
            mixes[0] = mix;
            for (int i = start + 1; i < end; ++i)
            {
                tf.filterSmoother.getNextValue();
                tf.resonanceSmoother.getNextValue();
                mix = stepCrossfade (mix, mixTarget);
                mixes[i - start] = mix;
            }

            if (from < end)
            {
                runStages (from, end, 2, mixes + (from - start), tf.restartsFor (mixes[from - start]));
                tf.ranTo (mixes[end - 1 - start]);
            }
        }

        tf.highpassMix = mix;
    }
}

double LoopTrack::playPlainly (int from, int numSamples, double position, int loopLength, float absSpeed,
                               float* const* loop, float* const* pre) noexcept
{
    const double lengthD = (double) loopLength;
    const float gate = declickGain;
    float* __restrict gains = declickGains.data();
    float* __restrict out0 = pre[0];
    float* __restrict out1 = pre[1];
    const float* loop0 = loop[0];
    const float* loop1 = loop[1];
    double last = position;
    std::fill (gains + from, gains + numSamples, gate);

    // Forward at unit speed the head moves by exactly one sample per sample, so the read fraction
    // stays the same: wherever the four-point window stays inside the loop, a run of reads is one
    // pass over consecutive samples. The head moves on exactly as the step below would move it.
    if (absSpeed == 1.0f && ! reverse)
    {
        for (int i = from; i < numSamples;)
        {
            const LoopReadPoint point (loopLength, position);
            const bool inside = position >= 0.0 && position < lengthD && point.i1 >= 1;
            const int run = inside ? std::min (numSamples - i, loopLength - 2 - point.i1) : 0;
            if (run < 1)
            {
                out0[i] = point.read (loop0);
                out1[i] = point.read (loop1);
                last = position;
                position = wrapPosition (position + 1.0, lengthD);
                ++i;
                continue;
            }

            readConsecutive (loop0, point.i1, point.t, out0 + i, run);
            readConsecutive (loop1, point.i1, point.t, out1 + i, run);
            last = position + (double) (run - 1);
            position += (double) run;
            i += run;
        }

        overdubWritePosition = last;
        return position;
    }

    for (int i = from; i < numSamples; ++i)
    {
        const LoopReadPoint point (loopLength, position);
        out0[i] = point.read (loop0);
        out1[i] = point.read (loop1);
        last = position;
        position = wrapPosition (reverse ? position - absSpeed : position + absSpeed, lengthD);
    }

    overdubWritePosition = last;
    return position;
}
