#pragma once

#include "engine/FastMath.h"
#include "engine/Float4.h"
#include "engine/LoopReader.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// One playing grain of the stutter engine or one time-stretch voice: a windowed read of the loop
// that starts at `position` and moves by `increment` per sample until `phase` reaches 1.
struct GrainVoice
{
    bool active = false;
    double position = 0.0;     // read position in the loop, samples
    double increment = 1.0;    // samples per sample; negative when reversed
    float phase = 0.0f;        // 0..1 through the grain
    float phaseIncrement = 0.0f;
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
};

// The voice-pool work that the stutter grains and the stretch voices share.
namespace grain_pool
{
    // Finds a free voice, starting at `next` and moving on (index + 1) mod N while the voice there
    // is busy; `next` follows the search. Returns -1 when every voice is busy.
    template <size_t N>
    int findFreeVoice (const std::array<GrainVoice, N>& voices, int& next) noexcept
    {
        constexpr int count = (int) N;
        next = ((next % count) + count) % count;
        const int start = next;
        while (voices[(size_t) next].active)
        {
            next = (next + 1) % count;
            if (next == start)
                return -1;
        }
        return next;
    }

    // Moves one active voice on by one sample: the position wraps into the loop, the phase
    // advances and the voice ends when its phase reaches 1. Without a loop the position is left
    // unwrapped, and when `stopWithoutLoop` is set the voice ends at once.
    inline void advanceVoice (GrainVoice& voice, int length, bool stopWithoutLoop) noexcept
    {
        voice.position += voice.increment;
        if (length > 0)
        {
            // Same result as fmod (plus length when negative); one step is the usual case.
            const double loopLength = (double) length;
            if (voice.position >= loopLength && voice.position < 2.0 * loopLength)
                voice.position -= loopLength;
            else if (voice.position < 0.0 && voice.position >= -loopLength)
                voice.position += loopLength;
            else if (voice.position < 0.0 || voice.position >= loopLength)
            {
                voice.position = std::fmod (voice.position, loopLength);
                if (voice.position < 0.0)
                    voice.position += loopLength;
            }
        }
        else if (stopWithoutLoop)
        {
            voice.active = false;
            return;
        }

        voice.phase += voice.phaseIncrement;
        if (voice.phase >= 1.0f)
            voice.active = false;
    }

    // One sample of the pool: the sum of the active voices for both channels, each read through a
    // raised-cosine window and its channel gain (loop channel 0 for `left`, channel 1, or 0 for a
    // mono loop, for `right`), then every active voice moves on by one sample (advanceVoice).
    template <size_t N>
    void renderVoices (std::array<GrainVoice, N>& voices, const juce::AudioBuffer<float>& loop, int length,
                       bool stopWithoutLoop, float& left, float& right) noexcept
    {
        const int numChannels = loop.getNumChannels();
        const int readable = std::min (length, loop.getNumSamples());
        const float* channel0 = numChannels > 0 ? loop.getReadPointer (0) : nullptr;
        const float* channel1 = numChannels > 0 ? loop.getReadPointer (numChannels > 1 ? 1 : 0) : nullptr;
        constexpr float twoPi = 6.283185307179586f;
        float sumLeft = 0.0f, sumRight = 0.0f;

        for (auto& voice : voices)
        {
            if (! voice.active)
                continue;

            if (channel0 != nullptr)
            {
                const float window = (1.0f - fastmath::cos (twoPi * voice.phase)) * 0.5f;
                const LoopReadPoint point (readable, voice.position);
                sumLeft  += window * point.read (channel0) * voice.gainLeft;
                sumRight += window * point.read (channel1) * voice.gainRight;
            }

            advanceVoice (voice, length, stopWithoutLoop);
        }

        left = sumLeft;
        right = sumRight;
    }

    // The first slot from `next` on, moving (index + 1) mod N, for which `busy` is false; `next`
    // follows the search. Returns -1 when every slot is busy.
    template <size_t N, typename Busy>
    int findFreeSlot (int& next, Busy&& busy) noexcept
    {
        constexpr int count = (int) N;
        next = ((next % count) + count) % count;
        const int start = next;
        while (busy (next))
        {
            next = (next + 1) % count;
            if (next == start)
                return -1;
        }
        return next;
    }

    // A voice pool rendered voice by voice over a block instead of sample by sample, for blocks
    // in which the pool renders on every sample, the loop has a length and nothing writes the
    // loop. While the block runs, the owner starts voices as usual, taking the free slot from
    // `findFree` and handing each new voice to `started`, and counts the block's samples with
    // `deferFrame`; `finish` then renders each voice's part of the block and adds the voices of
    // every sample in slot order, as renderVoices does, so the result is the same bit for bit.
    //
    // Which slots are free when a voice starts depends on when the earlier voices end: that is
    // worked out from their phase alone (the phase steps of the render, repeated only for a voice
    // that may end inside the block).
    template <size_t N>
    struct DeferredRender
    {
        struct Segment
        {
            GrainVoice voice;   // as it stands at `start`
            int start = 0;      // first sample it plays in the block
            int end = 0;        // first sample it no longer plays (past the block: blockLength + 1)
            int next = -1;      // the slot's next segment
        };

        bool on = false;

        // Room for the segments of a block of up to maxBlock samples whose voices each play for
        // at least `shortestLife` samples: the voices playing at its start and, per slot, one
        // more voice for every shortestLife samples and one for the remainder.
        void prepare (int maxBlock, int shortestLife)
        {
            capacityBlock = std::max (0, maxBlock);
            const int starts = capacityBlock / std::max (1, shortestLife) + 1;
            segments.assign ((size_t) ((int) N * (starts + 1)), Segment {});
            on = false;
        }

        // Starts a deferred block of numSamples samples; false (nothing changes) when the block
        // is longer than prepared for.
        bool begin (const std::array<GrainVoice, N>& voices, int numSamples) noexcept
        {
            if (numSamples < 1 || numSamples > capacityBlock || segments.empty())
                return false;

            on = true;
            cursor = 0;
            blockLength = numSamples;
            numSegments = 0;
            for (size_t k = 0; k < N; ++k)
            {
                first[k] = last[k] = -1;
                endOf[k] = 0;
                if (voices[k].active)
                    started ((int) k, voices[k]);
            }
            return true;
        }

        bool busy (int slot) const noexcept { return endOf[(size_t) slot] > cursor; }

        int findFree (int& next) const noexcept
        {
            return findFreeSlot<N> (next, [this] (int k) { return busy (k); });
        }

        // A voice started in `slot` at the present sample (before this sample's frame).
        void started (int slot, const GrainVoice& voice) noexcept
        {
            if (numSegments >= (int) segments.size())
            {
                jassertfalse; // more starts than the voices' shortest life allows
                return;
            }

            auto& segment = segments[(size_t) numSegments];
            segment.voice = voice;
            segment.start = cursor;
            segment.end = endOfVoice (voice, cursor);
            segment.next = -1;

            const auto k = (size_t) slot;
            if (last[k] >= 0)
                segments[(size_t) last[k]].next = numSegments;
            else
                first[k] = numSegments;
            last[k] = numSegments;
            endOf[k] = segment.end;
            ++numSegments;
        }

        void deferFrame() noexcept { ++cursor; }
        int framesDeferred() const noexcept { return cursor; }

        // Renders the deferred frames into left and right (the sum of the windowed voices, as
        // renderVoices gives it per sample, times `scale`) and leaves every voice as the
        // per-sample render would have left it.
        void finish (std::array<GrainVoice, N>& voices, const juce::AudioBuffer<float>& loop, int length,
                     float scale, float* left, float* right) noexcept
        {
            const int n = cursor;
            std::fill (left, left + n, 0.0f);
            std::fill (right, right + n, 0.0f);

            const int numChannels = loop.getNumChannels();
            const int readable = std::min (length, loop.getNumSamples());
            const float* channel0 = numChannels > 0 ? loop.getReadPointer (0) : nullptr;
            const float* channel1 = numChannels > 0 ? loop.getReadPointer (numChannels > 1 ? 1 : 0) : nullptr;

            for (size_t k = 0; k < N; ++k)
            {
                for (int s = first[k]; s >= 0; s = segments[(size_t) s].next)
                {
                    const auto& segment = segments[(size_t) s];
                    GrainVoice voice = segment.voice;
                    renderSegment (voice, segment.start, n, channel0, channel1, readable, length, left, right);
                    jassert (voice.active || segment.end <= n);
                    if (s == last[k])
                        voices[k] = voice;
                }
            }

            juce::FloatVectorOperations::multiply (left, scale, n);
            juce::FloatVectorOperations::multiply (right, scale, n);
            on = false;
        }

    private:
        std::vector<Segment> segments;
        std::array<int, N> first {}, last {}, endOf {};
        int numSegments = 0, cursor = 0, blockLength = 0, capacityBlock = 0;

        // The first sample at which a voice playing from sample `from` no longer plays, or
        // blockLength + 1 when it plays to the end of the block. Each frame the phase moves on by
        // the increment with a rounding of at most 2^-25 while it stays below 1; a voice whose
        // phase cannot reach 1 within the block even so is not stepped through.
        int endOfVoice (const GrainVoice& voice, int from) const noexcept
        {
            const int steps = blockLength - from;
            const double reach = (double) voice.phase
                                 + (double) steps * ((double) voice.phaseIncrement + 2.9802322387695312e-8);
            if (reach < 1.0 - 1.0e-9)
                return blockLength + 1;

            float phase = voice.phase;
            for (int i = from; i < blockLength; ++i)
            {
                phase += voice.phaseIncrement;
                if (phase >= 1.0f)
                    return i + 1;
            }
            return blockLength + 1;
        }

        // One voice from sample `start` until it ends or the frames run out, in chunks: first the
        // voice's steps through the chunk (where each frame reads, the window's angle), then the
        // chunk's windows in one vectorised pass, then the reads and sums.
        //
        // A chunk whose reads all stay clear of the loop's seam (its four points never wrap and
        // no step of the position wraps) takes a shorter step: the read point and the step are
        // then the plain floor, fraction and addition that LoopReadPoint and advanceVoice reduce to.
        static void renderSegment (GrainVoice& voice, int start, int n, const float* channel0, const float* channel1,
                                   int readable, int length, float* left, float* right) noexcept
        {
            constexpr float twoPi = 6.283185307179586f;
            constexpr int chunk = 64;
            float angles[chunk], windows[chunk], fractions[chunk], validity[chunk];
            int first[chunk], second[chunk], third[chunk], fourth[chunk];

            if (channel0 == nullptr || readable < 1)
            {
                for (int i = start; i < n && voice.active; ++i)
                    advanceVoice (voice, length, false);
                return;
            }

            for (int base = start; base < n && voice.active;)
            {
                const int most = std::min (chunk, n - base);
                int count = 0;

                // Clear of the seam: every position of the chunk, and the one after it, lies in
                // [1, readable - 3] with a sample to spare for the rounding of the steps (far below
                // one); a position or step that is not finite fails the test.
                const double span = (double) most * voice.increment;
                const double lowest = std::min (voice.position, voice.position + span);
                const double highest = std::max (voice.position, voice.position + span);
                const bool clear = lowest >= 2.0 && highest < (double) readable - 4.0;

                if (clear)
                {
                    double position = voice.position;
                    float phase = voice.phase;
                    bool active = true;
                    while (count < most && active)
                    {
                        angles[count] = twoPi * phase;
                        const double whole = (double) (int) position;
                        second[count] = (int) whole;
                        fractions[count] = (float) (position - whole);
                        position += voice.increment;
                        phase += voice.phaseIncrement;
                        active = ! (phase >= 1.0f);
                        ++count;
                    }
                    voice.position = position;
                    voice.phase = phase;
                    voice.active = active;

                    for (int j = 0; j < count; ++j)
                    {
                        first[j] = second[j] - 1;
                        third[j] = second[j] + 1;
                        fourth[j] = second[j] + 2;
                        validity[j] = 1.0f;
                    }
                }
                else
                {
                    for (; count < most && voice.active; ++count)
                    {
                        angles[count] = twoPi * voice.phase;
                        const LoopReadPoint point (readable, voice.position);
                        first[count] = point.i0;
                        second[count] = point.i1;
                        third[count] = point.i2;
                        fourth[count] = point.i3;
                        fractions[count] = point.t;
                        validity[count] = point.valid ? 1.0f : 0.0f;
                        advanceVoice (voice, length, false);
                    }
                }

                fastmath::cos (angles, windows, count);

                const float gainLeft = voice.gainLeft, gainRight = voice.gainRight;
                float* __restrict outLeft = left + base;
                float* __restrict outRight = right + base;
                int j = 0;

                // Clear of the seam, four frames at a time: the curve, window and gains of
                // loopCurve and the loop below, the same operations lane by lane.
                if (clear)
                {
                    const Float4 half = Float4::fill (0.5f), one = Float4::fill (1.0f);
                    const Float4 twoAndHalf = Float4::fill (2.5f), two = Float4::fill (2.0f), oneAndHalf = Float4::fill (1.5f);
                    const auto curve = [&] (const float* samples, const int* at, Float4 t)
                    {
                        const Float4 y0 = Float4::of (samples[at[0]], samples[at[1]], samples[at[2]], samples[at[3]]);
                        const Float4 y1 = Float4::of (samples[at[0] + 1], samples[at[1] + 1], samples[at[2] + 1], samples[at[3] + 1]);
                        const Float4 y2 = Float4::of (samples[at[0] + 2], samples[at[1] + 2], samples[at[2] + 2], samples[at[3] + 2]);
                        const Float4 y3 = Float4::of (samples[at[0] + 3], samples[at[1] + 3], samples[at[2] + 3], samples[at[3] + 3]);
                        const Float4 c1 = half * (y2 - y0);
                        const Float4 c2 = ((y0 - twoAndHalf * y1) + two * y2) - half * y3;
                        const Float4 c3 = half * (y3 - y0) + oneAndHalf * (y1 - y2);
                        return ((c3 * t + c2) * t + c1) * t + y1;
                    };

                    for (; j + 4 <= count; j += 4)
                    {
                        const Float4 window = (one - Float4::load (windows + j)) * half;
                        const Float4 t = Float4::load (fractions + j);
                        const Float4 readLeft = curve (channel0, first + j, t);
                        const Float4 readRight = curve (channel1, first + j, t);
                        (Float4::load (outLeft + j) + window * readLeft * Float4::fill (gainLeft)).store (outLeft + j);
                        (Float4::load (outRight + j) + window * readRight * Float4::fill (gainRight)).store (outRight + j);
                    }
                }

                // An invalid point (a position that is not finite) holds indices 0 and reads as
                // silence: the read is made anyway and not used.
                for (; j < count; ++j)
                {
                    const float window = (1.0f - windows[j]) * 0.5f;
                    const float t = fractions[j];
                    const int a = first[j], b = second[j], c = third[j], d = fourth[j];
                    const float curveLeft = loopCurve (channel0[a], channel0[b], channel0[c], channel0[d], t);
                    const float curveRight = loopCurve (channel1[a], channel1[b], channel1[c], channel1[d], t);
                    const float readLeft = validity[j] != 0.0f ? curveLeft : 0.0f;
                    const float readRight = validity[j] != 0.0f ? curveRight : 0.0f;
                    outLeft[j] += window * readLeft * gainLeft;
                    outRight[j] += window * readRight * gainRight;
                }
                base += count;
            }
        }
    };

    template <size_t N>
    void stopAll (std::array<GrainVoice, N>& voices) noexcept
    {
        for (auto& voice : voices)
            voice.active = false;
    }
}
