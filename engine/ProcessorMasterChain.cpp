/*
 * Runs the stereo master bus after the tracks are mixed, and holds the reverb type switch that
 * feeds it. The block is cut to the shortest scratch buffer. Then the delay return is added, the
 * result is ducked by the per-sample sidechain gains, the sidechain-fed mix is added, and the
 * reverb processes its send, with shimmer feedback from the previous block when type 3 is active.
 * The reverb return is blended in ahead of the master filter, and flutter, tube, DC blocking, the
 * limiter and a finite-value guard follow in that order. setReverbType only flags a change, so a
 * new type reaches the reverb only when applyReverbType next runs.
 */
#include "engine/BrackwaterAudioProcessor.h"
#include "engine/FastMath.h"

#include <cmath>

namespace
{
    // Reverb type that also turns on the shimmer feedback loop; setRoomParameters gives it the
    // default case.
    constexpr int shimmerType = 3;

    // Replaces NaN, infinity and any value below 1e-9 in magnitude with zero, so neither a
    // blown-up sample nor a denormal-sized tail stays in recursive state. Example: 5e-10 returns
    // 0, while 0.3 returns 0.3.
    float cleanSample (float x) noexcept
    {
        return (! std::isfinite (x) || std::abs (x) < 1.0e-9f) ? 0.0f : x;
    }

}

// Only records the request. The reverb, the shimmer buffer and the highpass are changed in
// applyReverbType, on its next call.
void BrackwaterAudioProcessor::setReverbType (int type)
{
    reverbType.store (type);
    reverbTypeChanged.store (true);
}

void BrackwaterAudioProcessor::applyReverbType()
{
    // exchange clears the flag while reading it, so several requests before this runs clear the
    // shimmer state once, and the last stored type wins.
    if (reverbTypeChanged.exchange (false))
    {
        activeReverbType = reverbType.load();
        // Clearing the feedback buffer and the highpass state keeps leftover shimmer from the
        // previous type out of the new reverb.
        shimmerBuffer.clear();
        shimmerHighpass.reset();
    }

    // Parameters are rebuilt and set on every call, not only after a change; the comparison below
    // detects whether anything actually moved.
    setRoomParameters (reverbParameters, activeReverbType);
    reverb.setParameters (reverbParameters);

    const auto& r = reverbParameters;
    const auto& s = settledReverbParameters;
    // Any change in a reverb parameter restarts the settle count, so processMasterChain must
    // process another 8192 samples before it may skip the reverb.
    if (r.roomSize != s.roomSize || r.damping != s.damping || r.wetLevel != s.wetLevel || r.dryLevel != s.dryLevel
        || r.width != s.width || r.freezeMode != s.freezeMode)
    {
        settledReverbParameters = reverbParameters;
        reverbSettledSamples = 0;
    }
}

// Types 0, 1 and 2 have their own room size and damping, and 3 or any other value falls to the
// default. Wet is forced to 1 and dry to 0, so the reverb leaves only its wet signal in
// reverbSend, which processMasterChain scales by the reverb amount.
void BrackwaterAudioProcessor::setRoomParameters (juce::Reverb::Parameters& parameters, int type) noexcept
{
    switch (type)
    {
        case 0:  parameters.roomSize = 0.4f;  parameters.damping = 0.2f; break;
        case 1:  parameters.roomSize = 0.75f; parameters.damping = 0.5f; break;
        case 2:  parameters.roomSize = 0.95f; parameters.damping = 0.8f; break;
        default: parameters.roomSize = 0.85f; parameters.damping = 0.0f; break;
    }
    parameters.wetLevel = 1.0f;
    parameters.dryLevel = 0.0f;
}

// Its inputs are sidechainGain from runSidechainDucker and the sends and sidechainFedMix filled by
// mixTrack and mixMorphAndSends, so those must already hold this block's data.
void BrackwaterAudioProcessor::processMasterChain (juce::AudioBuffer<float>& buffer, int numSamples)
{
    // Every scratch buffer holds the prepared block capacity; a longer block is cut to it.
    const int n = juce::jmin (juce::jmin (numSamples, buffer.getNumSamples()),
                              juce::jmin (delayReturn.getNumSamples(), reverbSend.getNumSamples()),
                              (int) sidechainGain.size());
    // A zero-length block or unprepared scratch buffers leave the buffer untouched.
    if (n <= 0)
        return;

    // Only the first two channels go through the chain; further channels, such as per-track output
    // buses, keep what was mixed into them.
    const int c = juce::jmin (2, buffer.getNumChannels());
    // The filter smoother's stored rate serves as the block's sample rate, both for filter tuning
    // and for flutter timing.
    const double sampleRate = masterFilterSmoother.sampleRate;

    // Delay return.
    for (int ch = 0; ch < juce::jmin (delaySend.getNumChannels(), delayReturn.getNumChannels()); ++ch)
        delayReturn.copyFrom (ch, 0, delaySend, ch, 0, n);

    // The delay runs on a two-channel view limited to n samples, so it never processes the unused
    // tail of the scratch buffer.
    if (delayReturn.getNumChannels() >= 2)
    {
        float* channels[2] = { delayReturn.getWritePointer (0), delayReturn.getWritePointer (1) };
        juce::AudioBuffer<float> view (channels, 2, n);
        masterDelay.process (view, delayTimeParam->load(), delayFeedbackParam->load(), delayMixParam->load(),
                             (int) delayTypeParam->load());
    }

    for (int k = 0; k < juce::jmin (c, delayReturn.getNumChannels()); ++k)
        buffer.addFrom (k, 0, delayReturn.getReadPointer (k), n);

    // Ducking of everything so far; the sidechain-fed mix joins after it.
    for (int k = 0; k < c; ++k)
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (k), sidechainGain.data(), n);

    // Added after the multiply, so tracks that key the ducker are not ducked by their own signal.
    for (int k = 0; k < juce::jmin (sidechainFedMix.getNumChannels(), buffer.getNumChannels()); ++k)
        buffer.addFrom (k, 0, sidechainFedMix.getReadPointer (k), n);

    // Reverb, fed with the shimmer of the previous block.
    const bool shimmer = activeReverbType == shimmerType;
    // The shimmer buffer still holds what the previous block wrote, so the pitched signal
    // re-enters the reverb one block later at a gain of 0.12, closing the feedback loop.
    if (shimmer && shimmerBuffer.getNumSamples() >= n && shimmerBuffer.getNumChannels() >= 2
        && reverbSend.getNumChannels() >= 2)
    {
        reverbSend.addFrom (0, 0, shimmerBuffer.getReadPointer (0), n, 0.12f);
        reverbSend.addFrom (1, 0, shimmerBuffer.getReadPointer (1), n, 0.12f);
    }

    {
        // A reverb holding only zeros, fed silence once its parameter ramps (10 ms) have long
        // finished, would return silence and stay as it is: the send already holds that.
        bool sendSilent = true;
        // Stops at the first nonzero sample in any channel of the send.
        for (int k = 0; k < reverbSend.getNumChannels() && sendSilent; ++k)
        {
            const auto* send = reverbSend.getReadPointer (k);
            for (int i = 0; i < n && sendSilent; ++i)
                sendSilent = send[i] == 0.0f;
        }

        // The reverb is skipped only when all three conditions hold: it was already at rest, this
        // send is silent, and 8192 samples have been processed since the last parameter change.
        // Example: after a change with n = 512, 16 silent blocks are still processed before
        // skipping starts.
        constexpr int settleSamples = 8192;
        if (! (reverbAtRest && sendSilent && reverbSettledSamples >= settleSamples))
        {
            auto block = juce::dsp::AudioBlock<float> (reverbSend).getSubBlock (0, (size_t) n);
            reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
            reverbSettledSamples = juce::jmin (reverbSettledSamples + n, settleSamples);
            // This method can only clear reverbAtRest, never set it, so a silent send alone does
            // not bring the skip back.
            reverbAtRest = reverbAtRest && sendSilent;
        }
    }

    // One smoother step per block, so the reverb amount changes in steps of whole blocks.
    const float a = reverbAmountSmoother.getNextValue();

    // Builds the next block's shimmer feed from this block's reverb output, which now sits in
    // reverbSend.
    if (shimmer && shimmerBuffer.getNumChannels() >= 2 && reverbSend.getNumChannels() >= 2)
    {
        // m limits writes to the shimmer buffer's length; if that buffer is shorter than the next
        // block, the add at the top of that block is skipped.
        const int m = juce::jmin (shimmerBuffer.getNumSamples(), n);
        const auto* sendL = reverbSend.getReadPointer (0);
        const auto* sendR = reverbSend.getReadPointer (1);
        auto* shimL = shimmerBuffer.getWritePointer (0);
        auto* shimR = shimmerBuffer.getWritePointer (1);
        float largest = 0.0f;
        // The blockers are copied, run over the block and written back at the end; without the
        // write-back they would restart from old state every block.
        auto blockerL = shimmerDcBlockers[0], blockerR = shimmerDcBlockers[1];

        // In stages over the block: the DC blockers, the shifters, the filters, the saturation.
        for (int i = 0; i < m; ++i)
        {
            shimL[i] = blockerL.process (sendL[i]);
            shimR[i] = blockerR.process (sendR[i]);
        }
        // Shifts both channels in place, with the same pointers given as input and output.
        PitchShifter::processPair (shimmerShifters[0], shimmerShifters[1], shimL, shimL, shimR, shimR, m);

        // Each sample passes the lowpass before the highpass; as with the blockers, the local
        // copies are stored back after the loop.
        auto lowpass = shimmerLowpass, highpass = shimmerHighpass;
        for (int i = 0; i < m; ++i)
        {
            shimL[i] = highpass.processSample (0, lowpass.processSample (0, shimL[i]));
            shimR[i] = highpass.processSample (1, lowpass.processSample (1, shimR[i]));
        }
        shimmerLowpass = lowpass;
        shimmerHighpass = highpass;

        for (int i = 0; i < m; ++i)
        {
            shimL[i] = cleanSample (tanhApprox (shimL[i]));
            shimR[i] = cleanSample (tanhApprox (shimR[i]));
            // largest is the peak after saturation and cleaning, which the runaway check below
            // compares against 2.
            largest = juce::jmax (largest, std::abs (shimL[i]), std::abs (shimR[i]));
        }
        shimmerDcBlockers[0] = blockerL;
        shimmerDcBlockers[1] = blockerR;

        // A runaway loop is emptied at once.
        if (largest > 2.0f)
            shimmerBuffer.clear();
    }

    // Master filter: low-pass and high-pass blended by the position, with makeup and drive.
    {
        float* outputs[2] = { buffer.getWritePointer (0), c > 1 ? buffer.getWritePointer (1) : nullptr };
        const float* sends[2] = { reverbSend.getNumChannels() > 0 ? reverbSend.getReadPointer (0) : nullptr,
                                  reverbSend.getNumChannels() > 1 ? reverbSend.getReadPointer (1) : nullptr };

        auto& position = masterFilterSmoother;
        auto& resonance = masterResonanceSmoother;
        // The per-sample path runs whenever either smoother is still ramping; equal current and
        // target values mean no ramp in this block.
        if (position.current == position.target && resonance.current == resonance.target)
        {
            // At rest every step gives the same setting: one tuning for the block, then each
            // stage over the whole block (only the filters carry state from sample to sample).
            const float v = position.current, w = resonance.current;
            // isFor skips retuning when the setting matches the last tune, so a filter at rest
            // costs no coefficient work.
            if (! masterFilterTuning.isFor (v, w))
                masterFilterTuning.tune (v, w, sampleRate, masterLowpass, masterHighpass);
            const float g = masterFilterTuning.makeup, d = masterFilterTuning.drive;
            auto lowpass = masterLowpass, highpass = masterHighpass;

            for (int k = 0; k < c; ++k)
            {
                float* out = outputs[k];
                const float* send = sends[k];
                // The reverb return, scaled by the amount, joins the dry mix and the sum takes the
                // makeup gain before filtering; a missing send channel adds nothing.
                for (int i = 0; i < n; ++i)
                    out[i] = (a * (send != nullptr ? send[i] : 0.0f) + out[i]) * g;
            }

            // The four-lane path needs two channels and filters still set to lowpass and highpass;
            // otherwise each channel runs through processSample.
            if (c == 2 && lowpass.getType() == TptFilter::Type::lowpass && highpass.getType() == TptFilter::Type::highpass)
            {
                // Both channels of both filters side by side: four recursions in step.
                const TptFilter* const filters[4] = { &lowpass, &lowpass, &highpass, &highpass };
                // Lanes 0 and 1 are the lowpass left and right, lanes 2 and 3 the highpass left
                // and right; l[0], l[1], h[2] and h[3] read them back.
                auto lanes = TptLanes::of (filters, { 0, 1, 0, 1 });
                float* left = outputs[0];
                float* right = outputs[1];
                for (int i = 0; i < n; ++i)
                {
                    Float4 low, high;
                    lanes.step (Float4::of (left[i], right[i], left[i], right[i]), low, high);
                    float l[4], h[4];
                    low.store (l);
                    high.store (h);
                    // Crossfades by position: v = 0 gives only the lowpass, v = 1 only the
                    // highpass, and v = 0.25 takes 0.75 of low and 0.25 of high.
                    left[i] = (1.0f - v) * l[0] + v * h[2];
                    right[i] = (1.0f - v) * l[1] + v * h[3];
                }
                // The lanes hold the advanced filter state, which must go back into the local
                // filters before those are stored in the members.
                lanes.storeLane (0, lowpass, 0);
                lanes.storeLane (1, lowpass, 1);
                lanes.storeLane (2, highpass, 0);
                lanes.storeLane (3, highpass, 1);
            }
            else
            {
                for (int k = 0; k < c; ++k)
                {
                    float* out = outputs[k];
                    for (int i = 0; i < n; ++i)
                        out[i] = (1.0f - v) * lowpass.processSample (k, out[i]) + v * highpass.processSample (k, out[i]);
                }
            }

            for (int k = 0; k < c; ++k)
            {
                float* out = outputs[k];
                for (int i = 0; i < n; ++i)
                    out[i] = cleanSample (tanhApprox (out[i]) * d);
            }

            masterLowpass = lowpass;
            masterHighpass = highpass;
        }
        else
        {
            // Both smoothers advance once per sample, and the member filters are run directly
            // because tune may change them mid-block.
            for (int i = 0; i < n; ++i)
            {
                const float v = position.getNextValue();
                const float w = resonance.getNextValue();

                // Retuned every 8 samples; a setting the filters already have gives the same values.
                if ((i & 7) == 0 && ! masterFilterTuning.isFor (v, w))
                    masterFilterTuning.tune (v, w, sampleRate, masterLowpass, masterHighpass);
                // Between tunings these keep the values from the last tune.
                const float g = masterFilterTuning.makeup, d = masterFilterTuning.drive;

                for (int k = 0; k < c; ++k)
                {
                    const float send = sends[k] != nullptr ? sends[k][i] : 0.0f;
                    const float x = (a * send + outputs[k][i]) * g;
                    const float y = (1.0f - v) * masterLowpass.processSample (k, x) + v * masterHighpass.processSample (k, x);
                    outputs[k][i] = cleanSample (tanhApprox (y) * d);
                }
            }
        }
    }

    // Tape flutter: a modulated delay of 5 ms plus up to 2 ms, read by Catmull-Rom.
    if (flutterLine.getNumSamples() > 0)
    {
        // Flutter depth also advances only one smoother step per block.
        const float f = flutterDepthSmoother.getNextValue();
        // The rate parameter maps linearly: 0 gives 5 and 1 gives 20.
        const float rate = 15.0f * masterFlutterRateParam->load() + 5.0f;
        // In samples, at 48 kHz a full depth of f = 1 is 96 samples and base is 240.
        const double depth = f * 0.002 * sampleRate;
        const double base = 0.005 * sampleRate;
        const int lineLength = flutterLine.getNumSamples();
        const float phaseStep = juce::MathConstants<float>::twoPi * rate / (float) sampleRate;
        const int lineChannels = juce::jmin (c, flutterLine.getNumChannels());
        float* lines[2] = { lineChannels > 0 ? flutterLine.getWritePointer (0) : nullptr,
                            lineChannels > 1 ? flutterLine.getWritePointer (1) : nullptr };
        float* outputs[2] = { buffer.getWritePointer (0), c > 1 ? buffer.getWritePointer (1) : nullptr };

        // In runs shorter than the shortest delay (5 ms less 2 ms of depth, less the read's reach
        // of two samples): a run's samples go into the line first, then the reads, which only
        // reach samples from before the run.
        constexpr int maxRun = 64;
        // Example at 48 kHz with f = 1: 240 - 96 - 3 = 141, clamped to 64; the lower bound keeps
        // at least one sample per run.
        const int runLength = juce::jlimit (1, maxRun, (int) (base - std::abs (depth)) - 3);
        float sines[maxRun], fractions[maxRun];
        int taps[4][maxRun];

        for (int done = 0; done < n; done += runLength)
        {
            const int count = juce::jmin (runLength, n - done);

            for (int k = 0; k < count; ++k)
            {
                // A single subtraction wraps the phase, which is enough while phaseStep stays
                // below two pi.
                flutterPhase += phaseStep;
                if (flutterPhase > juce::MathConstants<float>::twoPi)
                    flutterPhase -= juce::MathConstants<float>::twoPi;
                // sines first holds phases, and sinPreciseNear turns them into sines in place.
                // With zero depth they stay phases, but the delay below then ignores them.
                sines[k] = flutterPhase;
            }
            // Without depth the sine contributes exactly nothing. It moves the read by up to 2 ms
            // of samples: the precise form.
            if (depth != 0.0)
                fastmath::sinPreciseNear (sines, sines, count);

            for (int k = 0; k < count; ++k)
            {
                const int write = flutterWritePosition + k < lineLength ? flutterWritePosition + k
                                                                        : flutterWritePosition + k - lineLength;
                const double delay = depth != 0.0 ? sines[k] * depth + base : base;
                // The read point lies delay samples behind the write, and adding the length wraps
                // a negative value. Example: write 10, delay 240.5, length 1000 gives h 769.5, j
                // 769, fraction 0.5 and taps 768, 769, 770, 771.
                double h = (double) write - delay;
                while (h < 0.0)
                    h += (double) lineLength;
                int j = (int) h;
                fractions[k] = (float) (h - (double) j);
                if (j >= lineLength)
                    j -= lineLength;

                int j1 = j + 1, j2 = j + 2;
                while (j1 >= lineLength)
                    j1 -= lineLength;
                while (j2 >= lineLength)
                    j2 -= lineLength;
                // Catmull-Rom needs one sample before j and two after, so the taps span j-1 to j+2
                // with wraparound.
                taps[0][k] = j > 0 ? j - 1 : lineLength - 1;
                taps[1][k] = j;
                taps[2][k] = j1;
                taps[3][k] = j2;
            }

            for (int ch = 0; ch < lineChannels; ++ch)
            {
                float* line = lines[ch];
                float* out = outputs[ch] + done;
                // The run is split where it passes the end of the line, with the rest written from
                // index 0.
                const int firstPart = juce::jmin (count, lineLength - flutterWritePosition);
                std::copy (out, out + firstPart, line + flutterWritePosition);
                std::copy (out + firstPart, out + count, line);

                for (int k = 0; k < count; ++k)
                    out[k] = catmullRom (line[taps[0][k]], line[taps[1][k]], line[taps[2][k]], line[taps[3][k]],
                                         fractions[k]);
            }

            // The write position advances once per run after all channels, so both channels share
            // it.
            flutterWritePosition += count;
            if (flutterWritePosition >= lineLength)
                flutterWritePosition -= lineLength;
        }
    }

    // Tube warmth, coming in and going out over 10 ms.
    {
        float* channels[2] = { buffer.getWritePointer (0), c > 1 ? buffer.getWritePointer (1) : nullptr };
        // The tube amount also takes a single smoother step per block.
        tube.process (channels, c, n, tubeSmoother.getNextValue());
    }

    // DC blocking. The blockers work on local copies, so their state stays in registers, and
    // both channels run in one loop, so the two recursions overlap.
    if (c == 2)
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        auto blockerL = outputDcBlockers[0];
        auto blockerR = outputDcBlockers[1];
        for (int i = 0; i < n; ++i)
        {
            left[i] = blockerL.process (left[i]);
            right[i] = blockerR.process (right[i]);
        }
        outputDcBlockers[0] = blockerL;
        outputDcBlockers[1] = blockerR;
    }
    else
    {
        for (int k = 0; k < c; ++k)
        {
            auto* samples = buffer.getWritePointer (k);
            auto blocker = outputDcBlockers[(size_t) k];
            for (int i = 0; i < n; ++i)
                samples[i] = blocker.process (samples[i]);
            outputDcBlockers[(size_t) k] = blocker;
        }
    }

    // Limiter and the final guard.
    {
        // The limiter sees only the first c channels and n samples, so any further channels pass
        // untouched.
        auto block = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, (size_t) c).getSubBlock (0, (size_t) n);
        limiter.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    // Any non-finite value left after the limiter is zeroed before the block leaves the chain.
    for (int k = 0; k < c; ++k)
    {
        auto* samples = buffer.getWritePointer (k);
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }
}
