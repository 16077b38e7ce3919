#include "persistence/MixExport.h"

#include <cmath>

namespace
{
    constexpr int shimmerType = 3;
    constexpr double twoPi = 6.283185307179586;

    // Entries of a track's row of `trackModRows` the mix reads.
    constexpr int widthEntry = 6;
    constexpr int delaySendEntry = 15;

    float get (const std::atomic<float>* value) noexcept { return value->load (std::memory_order_relaxed); }
    bool on (const std::atomic<float>* value) noexcept { return get (value) > 0.5f; }

    // |speed target x stretch| of a track, the rate at which its loop passes.
    double passRate (const LoopTrack& track) noexcept
    {
        return std::abs (track.speedTarget * (double) track.stretch);
    }
}

//==============================================================================================
double MixExportRenderer::renderRateFor (double processorRate) noexcept
{
    return juce::jmax (44100.0, processorRate);
}

MixExportRenderer::MixExportRenderer (const BrackwaterAudioProcessor& p)
    : processor (p), rate (renderRateFor (p.getSampleRate()))
{
    numCopies = juce::jlimit (0, numTracks, p.numActiveTracks.load());

    for (int i = 0; i < numLfos; ++i)
    {
        lfos[(size_t) i] = p.lfos[(size_t) i];
        // The copies tick at the render rate, so below 44.1 kHz they keep the session's speed.
        lfos[(size_t) i].prepare (rate);
        lfoValues[i] = lfos[(size_t) i].getOutput();
    }

    for (int k = 0; k < numCopies; ++k)
    {
        copies[(size_t) k] = std::make_unique<LoopTrack>();
        copies[(size_t) k]->prepareCopyOf (p.tracks[(size_t) k], rate, k, blockSize);
        copies[(size_t) k]->snapSmoothers();
        anySolo = anySolo || on (p.trackParams[(size_t) k].solo);
    }

    // The first block's values, so the render starts without ramps.
    const auto master = computeMasterValues();
    for (int k = 0; k < numCopies; ++k)
    {
        auto& track = *copies[(size_t) k];
        applyTrackValues (k, master);
        track.playFade = get (p.playFadeParam);
        track.recFade = get (p.recFadeParam);
        track.snapSmoothers();
    }

    findCycle();
    if (cycleLength <= 0)
        return;

    alignTracks();
    prepareMasterSection();
}

float MixExportRenderer::modulated (int row, float value) const noexcept
{
    return processor.getModulatedValue (row, value, lfoValues);
}

MixExportRenderer::MasterValues MixExportRenderer::computeMasterValues() const noexcept
{
    const auto& p = processor;
    MasterValues m;
    m.filter = juce::jlimit (0.0f, 1.0f, modulated (p.masterModRows[1], get (p.masterFiltParam)));
    m.resonance = juce::jlimit (0.0f, 1.0f, modulated (p.masterModRows[2], get (p.masterResParam)));
    m.flutterDepth = juce::jlimit (0.0f, 1.0f, modulated (p.masterModRows[5], get (p.masterFlutterParam)));
    m.stop = on (p.masterStopParam);
    m.speed = m.stop ? 0.0f : p.masterPitchRatio (lfoValues);
    return m;
}

void MixExportRenderer::applyTrackValues (int k, const MasterValues& master) noexcept
{
    copies[(size_t) k]->applyBlockParameters (
        processor.makeTrackBlockParameters (k, lfoValues, master.speed, master.stop, false));
}

void MixExportRenderer::findCycle() noexcept
{
    for (int k = 0; k < numCopies; ++k)
    {
        const auto& track = *copies[(size_t) k];
        if (track.length <= 0)
            continue;

        const int cycle = (int) ((double) track.length / juce::jmax (0.1, passRate (track)));
        if (cycle > cycleLength)
        {
            cycleLength = cycle;
            referenceTrack = k;
        }
    }
}

void MixExportRenderer::alignTracks() noexcept
{
    // The render starts where the reference loop's cycle starts; every other loop is moved back
    // by the time that has passed since, at its own rate.
    const auto rateOf = [] (const LoopTrack& track)
    {
        const double r = passRate (track);
        return r < 0.001 ? 1.0 : r;
    };

    const auto& reference = *copies[(size_t) referenceTrack];
    const double travelled = reference.reverse ? (double) reference.length - reference.playPosition.get()
                                               : reference.playPosition.get();
    const double elapsed = travelled / rateOf (reference);

    for (int k = 0; k < numCopies; ++k)
    {
        auto& track = *copies[(size_t) k];
        if (track.length <= 0)
            continue;

        const double loopLength = (double) track.length;
        const double shift = rateOf (track) * elapsed;
        double position = track.reverse ? track.playPosition + shift : track.playPosition - shift;
        position = std::fmod (position, loopLength);
        if (position < 0.0)
            position += loopLength;
        track.playPosition = position < loopLength ? position : 0.0;
    }
}

void MixExportRenderer::prepareMasterSection()
{
    const juce::dsp::ProcessSpec spec { rate, (juce::uint32) blockSize, 2 };

    delay.prepare (rate, 100 + (int) (2.0 * rate));
    for (auto& shifter : shifters)
        shifter.prepare (rate);
    morph.prepare (spec);

    const int type = processor.reverbType.load();
    shimmer = type == shimmerType;
    // The room is set before the rate, so the reverb starts at it instead of gliding there.
    juce::Reverb::Parameters room;
    BrackwaterAudioProcessor::setRoomParameters (room, type);
    reverb.setParameters (room);
    reverb.prepare (spec);
    reverb.reset();

    for (auto* filter : { &masterLowpass, &masterHighpass, &shimmerLowpass, &shimmerHighpass })
    {
        filter->prepare (spec);
        filter->reset();
    }
    masterLowpass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    masterHighpass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    shimmerLowpass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    shimmerLowpass.setCutoffFrequency (9000.0f);
    shimmerHighpass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    shimmerHighpass.setCutoffFrequency (150.0f);

    limiter.prepare (spec);
    limiter.setThreshold (0.0f);
    limiter.setRelease (200.0f);

    morphBalanceRow = processor.getParameterRow ("MORPH_BALANCE");

    result.setSize (2, cycleLength);
    result.clear();
    for (auto* b : { &mainMix, &trackBuffer, &reverbSend, &delaySend, &delayWork, &busA, &busB })
    {
        b->setSize (2, blockSize);
        b->clear();
    }
    lfoBuffer.setSize (numLfos, blockSize);
    lfoBuffer.clear();
    shimmerBuffer.setSize (2, shimmerBufferSize);
    shimmerBuffer.clear();
    flutterRing.setSize (2, blockSize + (int) (0.2 * rate));
    flutterRing.clear();
    flutterWriteIndex = 0;
    flutterAngle = 0.0f;
}

//==============================================================================================
void MixExportRenderer::render() noexcept
{
    juce::ScopedNoDenormals noDenormals;

    for (int start = 0; start < cycleLength; start += blockSize)
        renderBlock (start, juce::jmin (blockSize, cycleLength - start));
}

void MixExportRenderer::renderBlock (int start, int n) noexcept
{
    for (auto* b : { &mainMix, &reverbSend, &delaySend, &delayWork, &busA, &busB })
        b->clear();

    tickLfos (n);
    const auto master = computeMasterValues();

    for (int k = 0; k < numCopies; ++k)
        renderTrack (k, n, master);

    // Morph of the two buses, whatever the engine switch says, straight into the mix. Until a
    // track first feeds a bus, the engine would only turn silence into silence.
    const auto& p = processor;
    if (morphFed)
        morph.process (busA, busB, mainMix, n, juce::jlimit (0.0f, 1.0f, modulated (morphBalanceRow, get (p.morphBalance))),
                       get (p.morphBlur), get (p.morphContrast));
    else
        morph.advanceIdle (n);

    // Delay.
    for (int ch = 0; ch < 2; ++ch)
        delayWork.copyFrom (ch, 0, delaySend, ch, 0, n);
    {
        juce::AudioBuffer<float> view (delayWork.getArrayOfWritePointers(), 2, n);
        delay.process (view, get (p.delayTimeParam), get (p.delayFeedbackParam), get (p.delayMixParam),
                       (int) get (p.delayTypeParam));
    }
    for (int ch = 0; ch < 2; ++ch)
        mainMix.addFrom (ch, 0, delayWork, ch, 0, n);

    runReverbAndShimmer (n);
    runMasterFilter (n, master);
    runFlutter (n, master);
    runTube (n);

    {
        auto block = juce::dsp::AudioBlock<float> (mainMix).getSubBlock (0, (size_t) n);
        limiter.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    for (int ch = 0; ch < 2; ++ch)
        result.copyFrom (ch, start, mainMix, ch, 0, n);
}

void MixExportRenderer::tickLfos (int n) noexcept
{
    for (int i = 0; i < numLfos; ++i)
    {
        auto& lfo = lfos[(size_t) i];
        float* out = lfoBuffer.getWritePointer (i);
        lfo.tickEachSample (out, n);
        std::fill (out + n, out + blockSize, 0.0f);
        lfoValues[i] = lfo.getOutput();
    }
}

void MixExportRenderer::renderTrack (int k, int n, const MasterValues& master) noexcept
{
    const auto& p = processor;
    const auto& params = p.trackParams[(size_t) k];
    const auto* rows = p.trackModRows[k];
    auto& track = *copies[(size_t) k];

    applyTrackValues (k, master);

    // A track that renders nothing leaves the buffer as it was: start each track from silence.
    trackBuffer.clear();
    track.render (mainMix, trackBuffer, n, 0.0f, 1, lfoBuffer, p.modulationMatrix, p.trackModRows[k], true, 0.0);

    // Width, ramped from the previous block's.
    const float width = 2.0f * juce::jlimit (0.0f, 1.0f, modulated (rows[widthEntry], get (params.width)));
    const float previous = previousWidths[k];
    if (std::abs (width - 1.0f) > 0.001f || std::abs (previous - 1.0f) > 0.001f)
    {
        auto* left = trackBuffer.getWritePointer (0);
        auto* right = trackBuffer.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            const float g = previous + (width - previous) * (float) (i + 1) / (float) n;
            const float mid = 0.5f * (left[i] + right[i]);
            const float side = 0.5f * (left[i] - right[i]) * g;
            left[i] = mid + side;
            right[i] = mid - side;
        }
    }
    previousWidths[k] = width;

    // Gains, constant over the block: solo over mute, square-law volume, equal-power pan.
    const float gate = on (params.solo) ? 1.0f : ((on (params.mute) || anySolo) ? 0.0f : 1.0f);
    const float volume = get (params.volume);
    const float amp = volume * volume * gate;
    const float angle = (get (params.pan) + 1.0f) * 0.25f * juce::MathConstants<float>::pi;
    const float gains[2] = { std::cos (angle) * amp, std::sin (angle) * amp };

    const int assign = (int) get (p.morphAssign[(size_t) k]);
    morphFed = morphFed || assign == 1 || assign == 2;
    auto& destination = assign == 1 ? busA : (assign == 2 ? busB : mainMix);
    const float send = get (params.send);
    const float delaySendAmount = juce::jlimit (0.0f, 1.0f, modulated (rows[delaySendEntry], get (params.delaySend)));

    for (int ch = 0; ch < 2; ++ch)
    {
        const float* x = trackBuffer.getReadPointer (ch);
        destination.addFrom (ch, 0, x, n, gains[ch]);
        reverbSend.addFrom (ch, 0, x, n, send * gains[ch]);
        delaySend.addFrom (ch, 0, x, n, delaySendAmount * gains[ch]);
    }
}

void MixExportRenderer::runReverbAndShimmer (int n) noexcept
{
    if (shimmer)
        for (int ch = 0; ch < 2; ++ch)
            reverbSend.addFrom (ch, 0, shimmerBuffer, ch, 0, n, 0.12f);

    {
        auto block = juce::dsp::AudioBlock<float> (reverbSend).getSubBlock (0, (size_t) n);
        reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    if (! shimmer)
        return;

    for (int ch = 0; ch < 2; ++ch)
    {
        const float* wet = reverbSend.getReadPointer (ch);
        float* out = shimmerBuffer.getWritePointer (ch);
        auto& blocker = shimmerBlockers[(size_t) ch];
        auto& shifter = shifters[(size_t) ch];

        for (int i = 0; i < n; ++i)
        {
            float y = shifter.processSample (blocker.process (wet[i])) * 0.5f;
            y = shimmerLowpass.processSample (ch, y);
            y = shimmerHighpass.processSample (ch, y);
            out[i] = tanhApprox (y);
        }
    }
}

void MixExportRenderer::runMasterFilter (int n, const MasterValues& master) noexcept
{
    const float f = master.filter;
    const float resonance = master.resonance;
    const float amount = juce::jlimit (0.0f, 1.0f, modulated (processor.masterModRows[3], get (processor.reverbParam)));

    // Retuned only when the setting moves: the same setting gives the same coefficients.
    if (! filterTuning.isFor (f, resonance))
        filterTuning.tune (f, resonance, rate, masterLowpass, masterHighpass);
    const float makeup = filterTuning.makeup;
    const float drive = filterTuning.drive;

    for (int ch = 0; ch < 2; ++ch)
    {
        const float* send = reverbSend.getReadPointer (ch);
        float* main = mainMix.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
        {
            const float x = (amount * send[i] + main[i]) * makeup;
            const float y = tanhApprox (f * masterHighpass.processSample (ch, x)
                                        + (1.0f - f) * masterLowpass.processSample (ch, x)) * drive;
            main[i] = std::isfinite (y) ? y : 0.0f;
        }
    }
}

void MixExportRenderer::runFlutter (int n, const MasterValues& master) noexcept
{
    const int ringLength = flutterRing.getNumSamples();
    const float step = (float) ((15.0 * (double) get (processor.masterFlutterRateParam) + 5.0) / rate * twoPi);
    const double depth = (double) master.flutterDepth * 0.002 * rate;
    const double base = 0.005 * rate;
    float* ring[2] = { flutterRing.getWritePointer (0), flutterRing.getWritePointer (1) };
    float* main[2] = { mainMix.getWritePointer (0), mainMix.getWritePointer (1) };

    for (int i = 0; i < n; ++i)
    {
        flutterAngle += step;
        if (flutterAngle > (float) twoPi)
            flutterAngle -= (float) twoPi;

        double position = (double) flutterWriteIndex - ((double) std::sin (flutterAngle) * depth + base);
        // fmod leaves a value already inside (-length, length) exactly as it is.
        if (position <= -(double) ringLength || position >= (double) ringLength)
            position = std::fmod (position, (double) ringLength);
        if (position < 0.0)
            position += (double) ringLength;
        int j = (int) position;
        const float fraction = (float) (position - (double) j);
        if (j >= ringLength)
            j -= ringLength;
        const int next = j + 1 < ringLength ? j + 1 : 0;

        for (int ch = 0; ch < 2; ++ch)
        {
            ring[ch][flutterWriteIndex] = main[ch][i];
            main[ch][i] = ring[ch][j] + (ring[ch][next] - ring[ch][j]) * fraction;
        }

        if (++flutterWriteIndex >= ringLength)
            flutterWriteIndex = 0;
    }
}

void MixExportRenderer::runTube (int n) noexcept
{
    const float t = juce::jlimit (0.0f, 1.0f, modulated (processor.masterModRows[4], get (processor.masterTubeParam)));
    if (t <= 0.001f)
        return;

    const float push = 1.0f + 2.5f * t;
    const float level = 1.0f / (1.0f + 0.4f * t);
    for (int ch = 0; ch < 2; ++ch)
    {
        float* samples = mainMix.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            samples[i] = tanhApprox (push * samples[i]) * level;
    }
}

//==============================================================================================
bool MixExportRenderer::writeTo (const juce::File& file) const
{
    if (cycleLength <= 0)
        return false;

    const juce::TemporaryFile temporary (file);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), 16384);
        if (! stream->openedOk())
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release();

        if (! writer->writeFromAudioSampleBuffer (result, 0, cycleLength))
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

//==============================================================================================
void BrackwaterAudioProcessor::exportMixToWav (const juce::File& file)
{
    MixExportRenderer renderer (*this);
    if (renderer.getCycleLength() <= 0)
        return;

    renderer.render();
    renderer.writeTo (file);
}
