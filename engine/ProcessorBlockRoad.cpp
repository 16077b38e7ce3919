// One audio block, from the host's buffer to the master output.
#include "engine/BrackwaterAudioProcessor.h"

#include <cmath>
#include <utility>

namespace
{
    constexpr int triggerNotes[8] = { 48, 50, 52, 53, 55, 57, 59, 60 };

    bool on (const std::atomic<float>* value) noexcept { return value->load (std::memory_order_relaxed) > 0.5f; }
    float get (const std::atomic<float>* value) noexcept { return value->load (std::memory_order_relaxed); }

    // One press of a track's record trigger moves it one state on: empty to armed (with a
    // threshold) or recording, armed to recording, recording to playing, playing to
    // overdubbing and back.
    void stepRecordCycle (LoopTrack& track, float recThreshold)
    {
        switch (track.playState)
        {
            case 0:
                if (recThreshold > 0.001f)
                    track.playState = 1;
                else
                {
                    track.playState = 2;
                    track.recordedLength = 0;
                }
                break;
            case 1:
                track.playState = 2;
                track.recordedLength = 0;
                break;
            case 2:
                track.finishRecording (true);
                break;
            case 3:
                track.storeUndoCopy();
                track.playState = 4;
                track.overdubWritePosition = track.playPosition;
                break;
            case 4:
                track.playState = 3;
                break;
            default:
                break;
        }
    }
}

void BrackwaterAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    if (! isPrepared)
        return;

    // A block longer than the prepared scratch buffers (hosts promise not to send one) runs in
    // pieces that fit; its MIDI counts for the first piece.
    const int capacity = trackBus.getNumSamples();
    const int total = buffer.getNumSamples();

    if (total <= capacity)
    {
        processBlockPiece (buffer, midi);
        return;
    }

    const int numChannels = juce::jmin (buffer.getNumChannels(), maxBlockChannels);
    float* pieceChannels[maxBlockChannels] {};

    for (int start = 0; start < total; start += capacity)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            pieceChannels[ch] = buffer.getWritePointer (ch) + start;

        juce::AudioBuffer<float> piece (pieceChannels, numChannels, juce::jmin (capacity, total - start));
        processBlockPiece (piece, start == 0 ? midi : noMidi);
    }
}

void BrackwaterAudioProcessor::processBlockPiece (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    // A state was just loaded: every smoother starts at its value, without a ramp.
    if (stateLoaded.exchange (false))
    {
        masterFilterSmoother.setCurrentAndTarget (get (masterFiltParam));
        masterResonanceSmoother.setCurrentAndTarget (get (masterResParam));
        flutterDepthSmoother.setCurrentAndTarget (get (masterFlutterParam));
        tubeSmoother.setCurrentAndTarget (get (masterTubeParam));
        tube.snapToSetting();
        reverbAmountSmoother.setCurrentAndTarget (get (reverbParam));
        dryVolumeSmoother.setCurrentAndTarget (get (dryVolParam));
        masterSpeedSmoother.setCurrentAndTarget (get (masterPitchParam));

        const int loadedTracks = getActiveTrackCount();
        for (int k = 0; k < loadedTracks; ++k)
            tracks[(size_t) k].snapSmoothers();
    }

    // Non-finite input becomes silence before anything reads it.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }

    // Tempo and position, asked once: the tempo (120 when the host gives none, or 10 or less)
    // is published for the other threads; the PPQ position locks synced LFOs and the tracks,
    // the tracks only while the host's own tempo is the one taken.
    double bpm = 120.0;
    bool hostTempoTaken = false;
    bool positionValid = false;
    bool hostPlaying = false;
    double ppqPosition = 0.0;

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            positionValid = true;
            if (const auto tempo = position->getBpm(); tempo.hasValue() && *tempo > 10.0)
            {
                bpm = *tempo;
                hostTempoTaken = true;
            }
            if (const auto ppq = position->getPpqPosition())
                ppqPosition = *ppq;
            hostPlaying = position->getIsPlaying();
        }
    }

    publishedHostBpm.store (bpm, std::memory_order_relaxed);

    // LFO settings.
    updateLfoSettings (bpm, ppqPosition, positionValid);

    // Scratch buffers.
    for (auto* b : { &trackBus, &reverbSend, &delaySend, &sidechainDetector, &sidechainFedMix, &morphBusA, &morphBusB })
        b->clear (0, n);

    // Output-only channels.
    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, n);

    // Sidechain.
    if (auto* sidechainBus = getBus (true, 1); sidechainBus != nullptr && sidechainBus->isEnabled())
    {
        auto sidechain = getBusBuffer (buffer, true, 1);
        for (int ch = 0; ch < juce::jmin (2, sidechain.getNumChannels(), sidechainDetector.getNumChannels()); ++ch)
            sidechainDetector.addFrom (ch, 0, sidechain, ch, 0, n);
    }

    // MIDI notes count for the whole block. The held count is the number of keys down: an off
    // for a key that is not down, or a second on for one that is, leaves it as it is.
    std::copy (std::begin (noteHeld), std::end (noteHeld), std::begin (noteHeldPrevious));
    bool chromaticRetrigger = false;

    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();

        if (message.isNoteOn())
        {
            if (heldNoteCount.load() == 0)
                chromaticRetrigger = true;
            lastMidiNote = message.getNoteNumber();
            if (! std::exchange (noteHeld[message.getNoteNumber()], true))
                heldNoteCount.fetch_add (1);
        }
        else if (message.isNoteOff())
        {
            if (std::exchange (noteHeld[message.getNoteNumber()], false))
                heldNoteCount.fetch_sub (1);
        }
        else if (message.isAllNotesOff())
        {
            heldNoteCount = 0;
            std::fill (std::begin (noteHeld), std::end (noteHeld), false);
        }
    }

    // Every block-rate modulation of this block uses the LFOs as the previous block left them.
    float lfoSnapshot[numLfos];
    for (int i = 0; i < numLfos; ++i)
        lfoSnapshot[i] = lfos[(size_t) i].getOutput();

    // Texture noise on the input.
    const int textureType = (int) get (textureTypeParam);
    const float textureAmount = juce::jlimit (0.0f, 1.0f, getModulatedValue (masterModRows[6], get (textureAmountParam), lfoSnapshot));
    const float texturePitch = get (texturePitchParam);
    textureGenerator.updatePitch (texturePitch);
    const bool resample = on (masterResampleParam);
    const bool textureOn = textureAmount > 0.001f && textureType > 0;

    if (! resample && textureOn)
    {
        auto* const* channels = buffer.getArrayOfWritePointers();
        for (int i = 0; i < n; ++i)
        {
            const float noise = textureGenerator.getNextSample (textureType, textureAmount, texturePitch);
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] += noise;
        }
    }

    // What the tracks record.
    recordInput.clear (0, n);
    if (numChannels > 0)
        for (int ch = 0; ch < recordInput.getNumChannels(); ++ch)
            recordInput.copyFrom (ch, 0, buffer, ch % numChannels, 0, n);

    // Dry level.
    dryVolumeSmoother.target = juce::jlimit (0.0f, 1.0f, getModulatedValue (masterModRows[7], get (dryVolParam), lfoSnapshot));
    if (dryVolumeSmoother.current == dryVolumeSmoother.target)
    {
        // Settled: every sample of the block gets the same gain, and a gain of 1 changes nothing.
        if (dryVolumeSmoother.current != 1.0f)
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), dryVolumeSmoother.current, n);
    }
    else
    {
        auto* const* channels = buffer.getArrayOfWritePointers();
        for (int i = 0; i < n; ++i)
        {
            const float gain = dryVolumeSmoother.getNextValue();
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] *= gain;
        }
    }

    // Resample mode records the previous block's mix instead of the input.
    if (resample && flutterLine.getNumSamples() > 0)
    {
        const int lineLength = flutterLine.getNumSamples();
        int start = flutterWritePosition - n;
        while (start < 0)
            start += lineLength;

        for (int ch = 0; ch < juce::jmin (recordInput.getNumChannels(), flutterLine.getNumChannels()); ++ch)
        {
            const int first = juce::jmin (n, lineLength - start);
            recordInput.copyFrom (ch, 0, flutterLine, ch, start, first);
            if (first < n)
                recordInput.copyFrom (ch, first, flutterLine, ch, 0, n - first);
            recordInput.applyGain (ch, 0, n, 0.95f);
        }

        for (int ch = 0; ch < juce::jmin (2, numChannels); ++ch)
            buffer.clear (ch, 0, n);

        if (textureOn)
        {
            for (int i = 0; i < n; ++i)
            {
                const float noise = textureGenerator.getNextSample (textureType, textureAmount, texturePitch);
                for (int ch = 0; ch < numChannels; ++ch)
                    buffer.setSample (ch, i, noise);
            }
        }
    }

    // The LFOs run once per sample.
    advanceLfos (n);

    // Level history.
    if (recordInput.getNumChannels() > 0)
        inputLevelHistory.process (recordInput, n);

    // Input history ring.
    const int historyLength = inputHistory.getNumSamples();
    if (recordInput.getNumChannels() > 0 && historyLength > 0)
    {
        for (int ch = 0; ch < juce::jmin (recordInput.getNumChannels(), inputHistory.getNumChannels()); ++ch)
        {
            int written = 0;
            while (written < n)
            {
                const int position = (historyWritePosition + written) % historyLength;
                const int chunk = juce::jmin (n - written, historyLength - position);
                inputHistory.copyFrom (ch, position, recordInput, ch, written, chunk);
                written += chunk;
            }
        }
        historyWritePosition = (historyWritePosition + n) % historyLength;
    }

    // A pending retro grab; the grab includes the current block.
    const float bars = retroRequestBars.exchange (0.0f);
    if (bars > 0.0f && historyLength > 0)
    {
        const int samples = LoopTrack::retroGrabSamples ((double) bars, getHostBpm(), getSampleRate());
        int target = selectedTrack.load();
        if (target > 7 || target < 0)
            target = 0;
        // Raised, never lowered: the editor may change the count at the same time.
        for (int count = numActiveTracks.load(); target >= juce::jlimit (4, numTracks, count);)
            if (numActiveTracks.compare_exchange_weak (count, target + 1))
                break;

        // A loop a load or an import published, and a clear asked for, were asked for before
        // the grab: they are served first, so that the track's render does not replace the
        // grabbed loop with them.
        auto& track = tracks[(size_t) target];
        track.installPendingBuffer();
        track.serviceClearRequest();
        if (track.playState == 3 || track.playState == 4)
            track.overdubRetro (inputHistory, historyWritePosition, samples);
        else
            track.captureRetro (inputHistory, historyWritePosition, samples);
    }

    morphOutput.clear (0, n);

    // Per-block settings.
    const bool sync = on (syncParam);
    const float recFade = get (recFadeParam);
    const int midiMode = juce::roundToInt (get (midiModeParam));
    const int held = heldNoteCount.load();
    const int note = lastMidiNote.load();

    // Common speed.
    float r = masterPitchRatio (lfoSnapshot);
    const bool masterQuantise = on (masterPitchQuantParam);
    if (midiMode == 1 && held > 0 && note >= 0)
        r *= std::pow (2.0f, (float) (note - 48) / 12.0f);

    const bool masterStop = on (masterStopParam);
    if (masterStop)
        r = 0.0f;

    masterSpeedSmoother.coefficient = 1.0f - std::exp (-1.0f / ((float) masterSpeedSmoother.sampleRate / 512.0f
                                                                  * juce::jmax (0.01f, get (masterStopTimeParam))));
    if (masterQuantise && ! masterStop && ! glideActive.load())
        masterSpeedSmoother.current = r;
    masterSpeedSmoother.target = r;
    const float masterSpeed = masterSpeedSmoother.getNextValue();

    // Master targets.
    masterFilterSmoother.target = juce::jlimit (0.0f, 1.0f, getModulatedValue (masterModRows[1], get (masterFiltParam), lfoSnapshot));
    masterResonanceSmoother.target = juce::jlimit (0.0f, 1.0f, getModulatedValue (masterModRows[2], get (masterResParam), lfoSnapshot));
    reverbAmountSmoother.target = juce::jlimit (0.0f, 1.0f, getModulatedValue (masterModRows[3], get (reverbParam), lfoSnapshot));
    flutterDepthSmoother.target = juce::jlimit (0.0f, 1.0f, getModulatedValue (masterModRows[5], get (masterFlutterParam), lfoSnapshot));
    tubeSmoother.target = juce::jlimit (0.0f, 1.0f, getModulatedValue (masterModRows[4], get (masterTubeParam), lfoSnapshot));
    tubeSmoother.getNextValue();

    // Reverb room.
    applyReverbType();

    const float recThreshold = get (recThreshParam);
    const int syncMode = (int) get (syncModeParam);
    const int activeTracks = getActiveTrackCount();
    bool anySolo = false;
    for (int k = 0; k < activeTracks; ++k)
        anySolo = anySolo || on (trackParams[(size_t) k].solo);

    // Each enabled track output carries its own track only.
    clearTrackOutputs (buffer, n);

    // The record triggers and clear buttons as this block finds them, with the turnovers of the
    // loads' restores: a restored value is not a press. While a restore is under way no toggle
    // acts; the next block compares against the same baseline.
    ToggleRestores::Reading toggles;
    const bool togglesSettled = toggleRestores.read ([this] (int i)
    {
        const auto& raw = trackParams[(size_t) (i % numTracks)];
        return i < numTracks ? raw.trig : raw.clear;
    }, toggles);

    // Each active track.
    for (int k = 0; k < activeTracks; ++k)
    {
        auto& track = tracks[(size_t) k];

        // MIDI gate and retrigger.
        bool gated = false;
        if (midiMode == 1)
        {
            if (chromaticRetrigger)
                track.retriggerRequested = true;
            gated = held == 0;
        }
        else if (midiMode == 2)
        {
            const int triggerNote = triggerNotes[k % 8];
            if (noteHeld[triggerNote] && ! noteHeldPrevious[triggerNote])
                track.retriggerRequested = true;
            gated = ! noteHeld[triggerNote];
        }

        // A clear asked for before this block (the editor's CLEAR, the initialise, a load) comes
        // before the block's presses, so that a press made meanwhile steps the emptied track.
        track.serviceClearRequest();

        if (togglesSettled)
        {
            // Record trigger: any change of the parameter moves the track one state on.
            const float trig = toggles.values[k];
            const auto trigTurnovers = toggles.turnovers[k];
            if (std::abs (ToggleRestores::pressedValue (trig, trigTurnovers, lastTrigTurnovers[k]) - lastTrigValues[k]) > 0.1f)
                stepRecordCycle (track, recThreshold);
            lastTrigValues[k] = trig;
            lastTrigTurnovers[k] = trigTurnovers;

            // Clear on a rising edge.
            const float clear = toggles.values[numTracks + k];
            const auto clearTurnovers = toggles.turnovers[numTracks + k];
            if (ToggleRestores::pressedValue (clear, clearTurnovers, lastClearTurnovers[k]) > 0.5f && lastClearValues[k] <= 0.5f)
                track.clearRequested = true;
            lastClearValues[k] = clear;
            lastClearTurnovers[k] = clearTurnovers;
        }

        // Host sync: the transport's start restarts synced loops from their beginning.
        track.followHost (bpm, sync, hostPlaying, hostTempoTaken);

        const auto block = makeTrackBlockParameters (k, lfoSnapshot, masterSpeed, masterStop, gated);
        track.recFade = recFade;
        track.applyBlockParameters (block);
        track.playFade = block.playFade;

        track.render (recordInput, trackBus, n, recThreshold, syncMode, lfoOutputBuffer, modulationMatrix,
                      trackModRows[k], hostPlaying, ppqPosition);

        mixTrack (k, n, lfoSnapshot, anySolo, buffer);
    }

    // After the tracks.
    mixMorphAndSends (buffer, n);
    runSidechainDucker (n);
    processMasterChain (buffer, n);
    updateOutputMeter (buffer, n);
}

//==============================================================================================
float BrackwaterAudioProcessor::masterPitchRatio (const float* lfoValues) const noexcept
{
    float r = juce::jlimit (0.25f, 4.0f, getModulatedValue (masterModRows[0], get (masterPitchParam), lfoValues));
    if (on (masterPitchQuantParam))
        r = std::pow (2.0f, std::round (12.0f * std::log2 (r)) / 12.0f);
    return r;
}

TrackBlockParameters BrackwaterAudioProcessor::makeTrackBlockParameters (int k, const float* lfoValues, float masterSpeed,
                                                                         bool masterStop, bool gated) const noexcept
{
    const auto& p = trackParams[(size_t) k];

    // Stop logic.
    const bool trackStop = on (p.stop);
    const float stopTime = masterStop ? get (masterStopTimeParam) : get (p.stopTime);
    const bool instantMasterStop = masterStop && get (masterStopTimeParam) <= 0.005f;
    const bool instantTrackStop = trackStop && stopTime <= 0.005f;

    TrackBlockParameters block;
    if (gated || instantMasterStop || instantTrackStop)
    {
        block.stop = false;
        block.playEnabled = false;
    }
    else if (masterStop || trackStop)
    {
        block.stop = true;
        block.playEnabled = true;
    }
    else
    {
        block.stop = false;
        block.playEnabled = true;
    }

    auto mod = [&] (int entry, const std::atomic<float>* value)
    {
        return getModulatedValue (trackModRows[k][entry], get (value), lfoValues);
    };

    block.pitchRatio = juce::jlimit (0.25f, 4.0f, mod (0, p.pitch));
    block.quantise = on (p.pitchQuant);
    block.masterSpeed = masterSpeed;
    block.filter = juce::jlimit (0.0f, 1.0f, mod (1, p.filter));
    block.resonance = juce::jlimit (0.0f, 1.0f, mod (2, p.resonance));
    block.reverse = on (p.reverse);
    block.stopTime = stopTime;
    block.stutter = on (p.stutter);
    block.stutterRate = juce::jlimit (0.0f, 1.0f, mod (7, p.stutterRate));
    block.stutterPosition = juce::jlimit (0.0f, 1.0f, mod (8, p.stutterPos));
    block.stutterSize = juce::jlimit (0.0f, 1.0f, mod (9, p.stutterSize));
    block.stutterSpread = juce::jlimit (0.0f, 1.0f, mod (10, p.stutterSpread));
    block.stopEngaged = block.stop;
    block.flux = juce::jlimit (0.0f, 1.0f, mod (3, p.flux));
    block.aura = juce::jlimit (0.0f, 1.0f, mod (4, p.aura));
    block.sliceDiv = (int) get (p.sliceDiv);
    block.sliceDecay = juce::jlimit (0.0f, 1.0f, mod (11, p.sliceDecay));
    block.sliceShift = juce::jlimit (-0.5f, 0.5f, mod (12, p.sliceShift));
    block.playFade = get (playFadeParam);
    block.recFade = get (recFadeParam);
    block.stretch = juce::jlimit (0.25f, 4.0f, mod (13, p.stretch));
    block.distType = (int) get (p.distType);
    block.distAmount = juce::jlimit (0.0f, 1.0f, mod (17, p.distAmount));
    const float dividerModulation = getModulatedValue (trackModRows[k][19], 0.0f, lfoValues);
    // Nearest whole division, halves away from zero.
    block.divider = (int) std::lround (juce::jlimit (0.0f, 6.0f, get (p.divider) + 6.0f * dividerModulation));
    block.dividerSmooth = get (p.dividerSmooth);
    return block;
}
