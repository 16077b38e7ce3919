/*
 * Mixes each track's rendered stereo block into the master, the morph buses, the sends and the
 * track's own output bus, and turns the detector signal into per-sample ducking gains. mixTrack
 * applies width, pan and volume to trackBus and routes it, ramping each gain from a per-track last
 * value so changes do not step. mixMorphAndSends combines the two morph buses and feeds the result
 * to both sends and the master. runSidechainDucker fills sidechainGain, which processMasterChain
 * multiplies in, and updateOutputMeter keeps a peak level that decays over quieter blocks.
 */
#include "engine/BrackwaterAudioProcessor.h"

#include <cmath>

namespace
{
    // Indices into a track's row of `trackModRows`.
    constexpr int panRow = 5;
    constexpr int widthRow = 6;
    constexpr int delaySendRow = 15;

    // A stored value above 0.5 counts as on.
    bool isOn (const std::atomic<float>* rawValue) noexcept { return rawValue->load() > 0.5f; }
}

// Clears the first n samples of each enabled track output bus (bus k+1), so the adds in mixTrack
// start from silence; a bus whose channel range falls outside the buffer is skipped.
void BrackwaterAudioProcessor::clearTrackOutputs (juce::AudioBuffer<float>& buffer, int n)
{
    n = juce::jmin (n, buffer.getNumSamples());

    for (int k = 0; k < numTracks; ++k)
    {
        const int busIndex = k + 1;
        auto* bus = getBus (false, busIndex);
        if (bus == nullptr || ! bus->isEnabled())
            continue;

        const int first = getChannelIndexInProcessBlockBuffer (false, busIndex, 0);
        const int count = bus->getNumberOfChannels();
        if (first < 0 || first + count > buffer.getNumChannels())
            continue;

        for (int ch = first; ch < first + count; ++ch)
            buffer.clear (ch, 0, n);
    }
}

void BrackwaterAudioProcessor::mixTrack (int k, int numSamples, const float* lfoSnapshot, bool anySolo,
                                         juce::AudioBuffer<float>& buffer)
{
    // An invalid track index or a trackBus with fewer than two channels leaves everything
    // unchanged.
    if (k < 0 || k >= numTracks || trackBus.getNumChannels() < 2)
        return;

    const int n = juce::jmin (numSamples, trackBus.getNumSamples(), buffer.getNumSamples());
    if (n <= 0)
        return;

    const auto& p = trackParams[(size_t) k];
    const auto* rows = trackModRows[k];
    const auto& track = tracks[(size_t) k];
    const bool feedsSidechain = isOn (p.scFeed);

    // The block as rendered keys the ducker.
    if (feedsSidechain)
        for (int ch = 0; ch < juce::jmin (trackBus.getNumChannels(), sidechainDetector.getNumChannels()); ++ch)
            sidechainDetector.addFrom (ch, 0, trackBus.getReadPointer (ch), n);

    // Stereo width, ramped from the previous block's width.
    const float width = 2.0f * juce::jlimit (0.0f, 1.0f, getModulatedValue (rows[widthRow], p.width->load(), lfoSnapshot))
                        * 2.0f * track.currentSliceWidth;
    // The mid/side pass is skipped only when both this width and the previous one are within 0.001
    // of 1.
    if (std::abs (width - 1.0f) > 0.001f || std::abs (lastWidths[k] - 1.0f) > 0.001f)
    {
        auto* left = trackBus.getWritePointer (0);
        auto* right = trackBus.getWritePointer (1);
        // The gain rises before each use, so the last sample reaches the new width; from 1 to 1.5
        // over 100 samples it grows by 0.005 per sample.
        const float step = (width - lastWidths[k]) / (float) n;
        float g = lastWidths[k];
        for (int i = 0; i < n; ++i)
        {
            g += step;
            const float mid = 0.5f * (left[i] + right[i]);
            const float side = 0.5f * (left[i] - right[i]);
            left[i] = mid + g * side;
            right[i] = mid - g * side;
        }
    }
    // Stored even when the pass was skipped, so the next ramp starts from it.
    lastWidths[k] = width;

    // Gains: square-law volume, solo over mute, equal-power pan.
    const float gate = isOn (p.solo) ? 1.0f : ((isOn (p.mute) || anySolo) ? 0.0f : 1.0f);
    const float volume = p.volume->load();
    const float amp = volume * volume * gate;
    const float pan = juce::jlimit (-1.0f, 1.0f, track.currentSlicePan
                                                     + juce::jlimit (-1.0f, 1.0f, getModulatedValue (rows[panRow], p.pan->load(), lfoSnapshot)));
    // Maps pan -1..1 to 0..pi/2: centre gives about 0.707 per side, and full left gives gL = amp
    // and gR = 0.
    const float theta = (pan + 1.0f) * juce::MathConstants<float>::pi / 4.0f;
    const float gL = std::cos (theta) * amp;
    const float gR = std::sin (theta) * amp;

    const float send = p.send->load();
    float rL = gL * send, rR = gR * send;
    const float delay = juce::jlimit (0.0f, 1.0f, getModulatedValue (rows[delaySendRow], p.delaySend->load(), lfoSnapshot));
    float dL = gL * delay, dR = gR * delay;

    // Routing.
    const int assign = (int) morphAssign[(size_t) k]->load();
    // Tracks assigned to morph bus A or B feed only that bus; their sends drop to zero, which also
    // ramps them out from last block's values.
    if (assign == 1 || assign == 2)
    {
        rL = rR = dL = dR = 0.0f;
        auto& bus = assign == 1 ? morphBusA : morphBusB;
        bus.addFromWithRamp (0, 0, trackBus.getReadPointer (0), n, lastDirectGainL[k], gL);
        if (bus.getNumChannels() > 1)
            bus.addFromWithRamp (1, 0, trackBus.getReadPointer (1), n, lastDirectGainR[k], gR);
    }
    else
    {
        // A track that keys the ducker goes into sidechainFedMix, which processMasterChain adds
        // after ducking.
        auto& destination = feedsSidechain ? sidechainFedMix : buffer;
        if (destination.getNumChannels() > 0)
        {
            destination.addFromWithRamp (0, 0, trackBus.getReadPointer (0), n, lastDirectGainL[k], gL);
            if (destination.getNumChannels() > 1)
                destination.addFromWithRamp (1, 0, trackBus.getReadPointer (1), n, lastDirectGainR[k], gR);
        }
    }
    lastDirectGainL[k] = gL;
    lastDirectGainR[k] = gR;

    // The track's own output bus, whatever the routing.
    const int busIndex = k + 1;
    // The per-track bus takes the current gains without a ramp, unlike the other destinations.
    if (auto* bus = getBus (false, busIndex); bus != nullptr && bus->isEnabled())
    {
        const int first = getChannelIndexInProcessBlockBuffer (false, busIndex, 0);
        const int count = bus->getNumberOfChannels();
        if (first >= 0 && count > 0 && first + count <= buffer.getNumChannels())
        {
            buffer.addFrom (first, 0, trackBus.getReadPointer (0), n, gL);
            if (count > 1)
                buffer.addFrom (first + 1, 0, trackBus.getReadPointer (1), n, gR);
        }
    }

    // Sends.
    reverbSend.addFromWithRamp (0, 0, trackBus.getReadPointer (0), n, lastReverbSendL[k], rL);
    if (reverbSend.getNumChannels() > 1)
        reverbSend.addFromWithRamp (1, 0, trackBus.getReadPointer (1), n, lastReverbSendR[k], rR);
    delaySend.addFromWithRamp (0, 0, trackBus.getReadPointer (0), n, lastDelaySendL[k], dL);
    if (delaySend.getNumChannels() > 1)
        delaySend.addFromWithRamp (1, 0, trackBus.getReadPointer (1), n, lastDelaySendR[k], dR);
    // These become the ramp start points for the next block.
    lastReverbSendL[k] = rL;
    lastReverbSendR[k] = rR;
    lastDelaySendL[k] = dL;
    lastDelaySendR[k] = dR;
}

void BrackwaterAudioProcessor::mixMorphAndSends (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const int n = juce::jmin (numSamples, morphOutput.getNumSamples(), buffer.getNumSamples());
    if (n <= 0)
        return;

    if (morphEnableParam->load() > 0.5f)
    {
        morphEngine.process (morphBusA, morphBusB, morphOutput, n, morphBalance->load(), morphBlur->load(),
                             morphContrast->load());
    }
    else
    {
        // With morph off, the two buses are simply summed into morphOutput.
        for (const auto* bus : { &morphBusA, &morphBusB })
        {
            if (morphOutput.getNumChannels() > 0 && bus->getNumChannels() > 0)
                morphOutput.addFrom (0, 0, bus->getReadPointer (0), n);
            if (morphOutput.getNumChannels() > 1 && bus->getNumChannels() > 1)
                morphOutput.addFrom (1, 0, bus->getReadPointer (1), n);
        }
    }

    // The morph result feeds both sends at half gain and the master at full gain.
    for (int ch = 0; ch < morphOutput.getNumChannels(); ++ch)
    {
        if (ch < reverbSend.getNumChannels())
            reverbSend.addFrom (ch, 0, morphOutput.getReadPointer (ch), n, 0.5f);
        if (ch < delaySend.getNumChannels())
            delaySend.addFrom (ch, 0, morphOutput.getReadPointer (ch), n, 0.5f);
    }

    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels(), morphOutput.getNumChannels()); ++ch)
        buffer.addFrom (ch, 0, morphOutput.getReadPointer (ch), n);
}

void BrackwaterAudioProcessor::runSidechainDucker (int numSamples)
{
    const int n = juce::jmin (numSamples, (int) sidechainGain.size());

    sidechainFollower.updateCoefficients (scReleaseParam->load());
    // Maps the parameter linearly to the range -60 to 0; 0.5 gives -30.
    const float threshold = 60.0f * scThreshParam->load() - 60.0f;
    const float depth = scDepthParam->load();
    const float* detector = sidechainDetector.getNumChannels() > 0 ? sidechainDetector.getReadPointer (0) : nullptr;
    float peak = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        // Only channel 0 of the detector is read, and samples past its length count as silence.
        const float x = detector != nullptr && i < sidechainDetector.getNumSamples() ? std::abs (detector[i]) : 0.0f;
        peak = juce::jmax (peak, x);
        sidechainGain[(size_t) i] = SidechainFollower::gainFor (sidechainFollower.process (x), threshold, depth);
    }

    // The meter falls by 10% per block unless this block's peak is higher.
    sidechainLevel.store (juce::jmax (peak, sidechainLevel.load() * 0.9f));
}

void BrackwaterAudioProcessor::updateOutputMeter (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    const int n = juce::jmin (numSamples, buffer.getNumSamples());
    float m = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels() && n > 0; ++ch)
        m = juce::jmax (m, buffer.getMagnitude (ch, 0, n));

    const float stored = outputLevel.load();
    // A louder block replaces the level; otherwise it decays by 8% per block.
    outputLevel.store (m > stored ? m : stored * 0.92f);
}
