/*
 * Sets up the processor around its per-track engines. It declares the buses: stereo main input and
 * output, a stereo sidechain, and one stereo output per track that stays off until the host
 * enables it. It caches atomic pointers to the parameters it reads and maps parameters to
 * modulation-matrix rows in host order. prepareToPlay sizes every scratch buffer and delay line
 * for the larger of the host block and minimumBlockCapacity, resets smoothers and DSP units, then
 * marks the processor prepared and starts the timer that serves work left by the audio thread.
 * Saving and restoring state run under settingLock, so they never interleave with the timer's
 * glide or randomise steps.
 */
#include "engine/BrackwaterAudioProcessor.h"
#include "persistence/AudioFileImport.h"

#include "editor/BrackwaterAudioProcessorEditor.h"

#include <cmath>

namespace
{
    // Prefix of each track's trigger parameter; appending the 1-based track number gives e.g.
    // "TRIG_3" for track index 2.
    const char* const trackFamilyTrig = "TRIG_";

    // Declares the main stereo input, sidechain and main output, all enabled by default, then one
    // stereo output per track, which is disabled by default.
    template <typename Properties>
    Properties makeBusesProperties (Properties buses)
    {
        buses = buses
                         .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                         .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true)
                         .withOutput ("Output", juce::AudioChannelSet::stereo(), true);

        // Track outputs become output buses 1..numTracks, the range isBusesLayoutSupported checks
        // from index 1 on.
        for (int t = 1; t <= BrackwaterAudioProcessor::numTracks; ++t)
            buses = buses.withOutput ("Track " + juce::String (t) + " Out", juce::AudioChannelSet::stereo(), false);

        return buses;
    }

    // setSize is told neither to keep old samples nor to clear extra space, so the explicit clear
    // is what leaves the buffer silent.
    void sizeAndClear (juce::AudioBuffer<float>& buffer, int channels, int samples)
    {
        buffer.setSize (channels, samples, false, false, false);
        buffer.clear();
    }
}

//==============================================================================================
const juce::StringArray& BrackwaterAudioProcessor::getTrackModPrefixes()
{
    // The order here is the column j of trackModRows; a track's row is found by appending its
    // 1-based number, e.g. "FILT_" + "2".
    static const juce::StringArray prefixes { "PITCH_", "FILT_", "RES_", "FLUX_", "AURA_", "PAN_", "WIDTH_",
                                              "STUTTER_RATE_", "STUTTER_POS_", "STUTTER_SIZE_", "STUTTER_SPREAD_",
                                              "SLICE_DECAY_", "SLICE_SHIFT_", "STRETCH_", "SEND_", "DELAY_SEND_",
                                              "DIST_TYPE_", "DIST_AMOUNT_", "SC_FEED_", "DIVIDER_", "DIVIDER_SMOOTH_" };
    return prefixes;
}

const juce::StringArray& BrackwaterAudioProcessor::getMasterModIds()
{
    // The order here is the index j of masterModRows.
    static const juce::StringArray ids { "MASTER_PITCH", "MASTER_FILT", "MASTER_RES", "REVERB",
                                         "MASTER_TUBE", "MASTER_FLUTTER", "TEXTURE_AMOUNT", "DRY_VOL" };
    return ids;
}

// The constructor adds and the destructor removes a listener for exactly this list, so both must
// build the same IDs: one trigger per snapshot, the retro and navigation buttons, and one
// randomise button per track.
juce::StringArray BrackwaterAudioProcessor::getListenedParameterIds()
{
    juce::StringArray ids;
    for (int n = 1; n <= numSnapshots; ++n)
        ids.add ("SNAP_TRIG_" + juce::String (n));
    ids.addArray ({ "RETRO_4BAR", "RETRO_2BAR", "RETRO_1BAR", "RETRO_HALF", "RETRO_QUARTER",
                    "SNAPSHOT_MORPH", "MORPH_ENABLE", "NAV_PREV", "NAV_NEXT", "RND_ALL", "MASTER_HARM_TRIG" });
    for (int n = 1; n <= numTracks; ++n)
        ids.add ("RND_TRK_" + juce::String (n));
    return ids;
}

//==============================================================================================
BrackwaterAudioProcessor::BrackwaterAudioProcessor()
    : juce::AudioProcessor (makeBusesProperties (BusesProperties())),
      apvts (*this, nullptr, "Parameters", createParameterLayout())
{
    AudioFileImport::registerFormats (formatManager);

    // Keeps the message thread's ID only when the processor is built on that thread; otherwise
    // messageThreadId keeps its default.
    if (juce::MessageManager::existsAndIsCurrentThread())
        messageThreadId = juce::Thread::getCurrentThreadId();

    // Must run before anything reads the cached pointers; raw asserts in debug builds that each ID
    // exists in the layout.
    cacheRawValues();

    for (const auto& id : getListenedParameterIds())
        apvts.addParameterListener (id, this);

    // Small starting sizes; prepareToPlay resizes these buffers for the real block size and sample
    // rate.
    sizeAndClear (reverbSend, 2, 512);
    sizeAndClear (trackBus, 2, 512);
    sizeAndClear (flutterLine, 2, 1024);
    sizeAndClear (inputHistory, 2, 4096);

    reverbParameters.roomSize = 0.5f;
    reverbParameters.damping = 0.5f;
    reverbParameters.wetLevel = 0.33f;
    reverbParameters.dryLevel = 0.4f;
    reverbParameters.width = 1.0f;
    reverbParameters.freezeMode = 0.0f;

    // Each listed smoother starts from its default state; prepareToPlay later gives the audio
    // smoothers their coefficient and sample rate.
    for (auto* s : { &masterFilterSmoother, &masterResonanceSmoother, &masterSpeedSmoother, &dryVolumeSmoother,
                     &reverbAmountSmoother, &flutterDepthSmoother, &tubeSmoother })
        *s = ParameterSmoother {};

    readUserSettings();

    // Matrix rows follow the host order of the parameters.
    int row = 0;
    // Each parameter that has an ID takes the next row, in host order, until numModulationRows
    // rows are used. Later parameters, and those without an ID, get no row, and getParameterRow
    // returns -1 for them.
    for (auto* parameter : getParameters())
    {
        if (row >= numModulationRows)
            break;

        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            paramRowIndex[withId->paramID] = row++;
    }

    modulationMatrix.resize ((size_t) numModulationRows);

    // For example, trackModRows[1][1] is the row of "FILT_2", or -1 if that parameter fell outside
    // the first numModulationRows.
    for (int t = 0; t < numTracks; ++t)
        for (int j = 0; j < numTrackModParams; ++j)
            trackModRows[t][j] = getParameterRow (getTrackModPrefixes()[j] + juce::String (t + 1));

    for (int j = 0; j < numMasterModParams; ++j)
        masterModRows[j] = getParameterRow (getMasterModIds()[j]);
}

BrackwaterAudioProcessor::~BrackwaterAudioProcessor()
{
    // The timer stops first, so no callback runs while settings are saved and listeners removed.
    stopTimer();

    saveUserSettings();

    for (const auto& id : getListenedParameterIds())
        apvts.removeParameterListener (id, this);
}

// Returns the parameter's atomic value; only debug builds catch an ID missing from the layout.
std::atomic<float>* BrackwaterAudioProcessor::raw (const juce::String& parameterID) const
{
    auto* value = apvts.getRawParameterValue (parameterID);
    jassert (value != nullptr);
    return value;
}

// Each pointer is looked up by string once here, so the audio thread only loads atomics.
void BrackwaterAudioProcessor::cacheRawValues()
{
    snapshotGlide = raw ("SNAPSHOT_GLIDE");

    for (int t = 0; t < numTracks; ++t)
    {
        // Parameter IDs carry the 1-based track number while the arrays use the 0-based index.
        const juce::String n (t + 1);
        auto& p = trackParams[(size_t) t];
        p.trig = raw (trackFamilyTrig + n);
        p.clear = raw ("CLEAR_" + n);
        p.reverse = raw ("REV_" + n);
        p.volume = raw ("VOL_" + n);
        p.send = raw ("SEND_" + n);
        p.width = raw ("WIDTH_" + n);
        p.pitch = raw ("PITCH_" + n);
        p.pitchQuant = raw ("PITCH_QUANT_" + n);
        p.filter = raw ("FILT_" + n);
        p.resonance = raw ("RES_" + n);
        p.stop = raw ("STOP_" + n);
        p.stopTime = raw ("STOP_TIME_" + n);
        p.stutter = raw ("STUTTER_" + n);
        p.stutterRate = raw ("STUTTER_RATE_" + n);
        p.stutterPos = raw ("STUTTER_POS_" + n);
        p.pan = raw ("PAN_" + n);
        p.harm = raw ("HARM_" + n);
        p.flux = raw ("FLUX_" + n);
        p.aura = raw ("AURA_" + n);
        p.stretch = raw ("STRETCH_" + n);
        p.stutterSize = raw ("STUTTER_SIZE_" + n);
        p.stutterSpread = raw ("STUTTER_SPREAD_" + n);
        p.delaySend = raw ("DELAY_SEND_" + n);
        p.sliceDiv = raw ("SLICE_DIV_" + n);
        p.sliceDecay = raw ("SLICE_DECAY_" + n);
        p.sliceShift = raw ("SLICE_SHIFT_" + n);
        p.dividerSmooth = raw ("DIVIDER_SMOOTH_" + n);
        p.divider = raw ("DIVIDER_" + n);
        p.distType = raw ("DIST_TYPE_" + n);
        p.distAmount = raw ("DIST_AMOUNT_" + n);
        p.mute = raw ("MUTE_" + n);
        p.solo = raw ("SOLO_" + n);
        p.scFeed = raw ("SC_FEED_" + n);
        // One morph assignment per track, kept in its own array beside trackParams.
        morphAssign[(size_t) t] = raw ("MORPH_ASSIGN_" + n);
    }

    morphBalance = raw ("MORPH_BALANCE");
    morphBlur = raw ("MORPH_BLUR");
    morphContrast = raw ("MORPH_CONTRAST");

    reverbParam = raw ("REVERB");
    syncParam = raw ("SYNC");
    masterFiltParam = raw ("MASTER_FILT");
    masterResParam = raw ("MASTER_RES");
    masterPitchParam = raw ("MASTER_PITCH");
    masterPitchQuantParam = raw ("MASTER_PITCH_QUANT");
    masterStopParam = raw ("MASTER_STOP");
    masterStopTimeParam = raw ("MASTER_STOP_TIME");
    dryVolParam = raw ("DRY_VOL");
    masterFlutterParam = raw ("MASTER_FLUTTER");
    masterFlutterRateParam = raw ("MASTER_FLUTTER_RATE");
    masterTubeParam = raw ("MASTER_TUBE");

    delayTimeParam = raw ("DELAY_TIME");
    delayFeedbackParam = raw ("DELAY_FDBK");
    delayMixParam = raw ("DELAY_MIX");
    delayTypeParam = raw ("DELAY_TYPE");
    scThreshParam = raw ("SC_THRESH");
    scDepthParam = raw ("SC_DEPTH");
    scReleaseParam = raw ("SC_RELEASE");

    textureTypeParam = raw ("TEXTURE_TYPE");
    textureAmountParam = raw ("TEXTURE_AMOUNT");
    texturePitchParam = raw ("TEXTURE_PITCH");
    recThreshParam = raw ("REC_THRESH");
    syncModeParam = raw ("SYNC_MODE");
    recFadeParam = raw ("REC_FADE");
    playFadeParam = raw ("PLAY_FADE");
    midiModeParam = raw ("MIDI_MODE");
    snapshotMorphParam = raw ("SNAPSHOT_MORPH");

    for (int i = 0; i < numLfos; ++i)
    {
        // LFO IDs are 1-based too, e.g. "LFO1_RATE" for index 0.
        const juce::String prefix ("LFO" + juce::String (i + 1));
        auto& l = lfoParams[(size_t) i];
        l.rate = raw (prefix + "_RATE");
        l.sync = raw (prefix + "_SYNC");
        l.division = raw (prefix + "_DIV");
        l.shape = raw (prefix + "_SHAPE");
        l.draw = raw (prefix + "_DRAW");
    }

    masterResampleParam = raw ("MASTER_RESAMPLE");
    morphEnableParam = raw ("MORPH_ENABLE");
}

// -1 means the parameter has no modulation row.
int BrackwaterAudioProcessor::getParameterRow (const juce::String& parameterID) const
{
    const auto found = paramRowIndex.find (parameterID);
    return found != paramRowIndex.end() ? found->second : -1;
}

//==============================================================================================
const juce::String BrackwaterAudioProcessor::getName() const { return "Kestrelia V5.0 Lanternfold"; }
double BrackwaterAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool BrackwaterAudioProcessor::acceptsMidi() const { return true; }
bool BrackwaterAudioProcessor::producesMidi() const { return false; }
bool BrackwaterAudioProcessor::hasEditor() const { return true; }
int BrackwaterAudioProcessor::getNumPrograms() { return 1; }
int BrackwaterAudioProcessor::getCurrentProgram() { return 0; }
void BrackwaterAudioProcessor::setCurrentProgram (int) {}

// A VST3 host's program list refuses a program without a name.
const juce::String BrackwaterAudioProcessor::getProgramName (int) { return "Default"; }
void BrackwaterAudioProcessor::changeProgramName (int, const juce::String&) {}

// takeNewerUserSettings runs before the editor is built, so the editor starts from whatever that
// call loaded.
juce::AudioProcessorEditor* BrackwaterAudioProcessor::createEditor()
{
    takeNewerUserSettings();
    return new BrackwaterAudioProcessorEditor (*this);
}

// Accepts only stereo main input and output. The sidechain may be disabled, stereo or mono, and
// each track output disabled or stereo. A layout with no input or no output bus is refused.
bool BrackwaterAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.outputBuses.isEmpty() || layouts.inputBuses.isEmpty())
        return false;

    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    if (layouts.getMainInputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto& sidechain = layouts.inputBuses.getReference (1);
        if (! sidechain.isDisabled() && sidechain != juce::AudioChannelSet::stereo()
            && sidechain != juce::AudioChannelSet::mono())
            return false;
    }

    for (int bus = 1; bus < layouts.outputBuses.size(); ++bus)
    {
        const auto& trackOut = layouts.outputBuses.getReference (bus);
        if (! trackOut.isDisabled() && trackOut != juce::AudioChannelSet::stereo())
            return false;
    }

    return true;
}

//==============================================================================================
void BrackwaterAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Buffers are sized for at least minimumBlockCapacity samples even when the host announces a
    // smaller block.
    const int maxBlock = juce::jmax (samplesPerBlock, minimumBlockCapacity);
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maxBlock, 2 };

    reverb.prepare (spec);
    reverbAtRest = true;
    reverbSettledSamples = 0;
    // A room size of -1 lies outside the reverb's 0..1 range, so the cached settled parameters
    // match no real setting.
    settledReverbParameters.roomSize = -1.0f;

    limiter.prepare (spec);
    // A 0 dB ceiling with a 200 ms release.
    limiter.setThreshold (0.0f);
    limiter.setRelease (200.0f);

    masterLowpass.prepare (spec);
    masterLowpass.reset();
    masterLowpass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    masterHighpass.prepare (spec);
    masterHighpass.reset();
    masterHighpass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    masterFilterTuning = {};

    shimmerLowpass.prepare (spec);
    shimmerLowpass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    shimmerLowpass.setCutoffFrequency (limitCutoff (9000.0f, sampleRate));
    shimmerHighpass.prepare (spec);
    shimmerHighpass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    shimmerHighpass.setCutoffFrequency (150.0f);

    // The constructor already sized the matrix; this only grows it and never shrinks it.
    if (modulationMatrix.size() < (size_t) numModulationRows)
        modulationMatrix.resize ((size_t) numModulationRows);

    for (auto* b : { &trackBus, &reverbSend, &delaySend, &sidechainDetector, &sidechainFedMix, &morphBusA,
                     &morphBusB, &morphOutput, &recordInput, &delayReturn, &shimmerBuffer })
        sizeAndClear (*b, 2, maxBlock);
    sizeAndClear (lfoOutputBuffer, numLfos, maxBlock);
    sidechainGain.assign ((size_t) maxBlock, 0.0f);

    // One block plus 0.2 s of delay: at 48 kHz with a 512-sample block that is 512 + 9600 = 10112
    // samples per channel.
    sizeAndClear (flutterLine, 2, maxBlock + (int) (0.2 * sampleRate));
    flutterWritePosition = 0;
    flutterPhase = 0.0f;
    flutterDepthSmoother.sampleRate = sampleRate;
    // A 0.1 s time constant counted in 512-sample steps: at 48 kHz, 48000 / 512 * 0.1 = 9.375
    // steps, so the coefficient is 1 - e^(-1/9.375) ≈ 0.101.
    flutterDepthSmoother.coefficient = (float) (1.0 - std::exp (-1.0 / (sampleRate / 512.0 * 0.1)));
    flutterDepthSmoother.setCurrentAndTarget (0.0f);

    // The same form with a 0.05 s time constant: at 48 kHz, 4.6875 steps give c ≈ 0.192.
    const float c = 1.0f - std::exp (-1.0f / ((float) sampleRate / 512.0f * 0.05f));
    masterFilterSmoother.setCurrentAndTarget (0.5f);
    masterResonanceSmoother.setCurrentAndTarget (0.0f);
    masterSpeedSmoother.setCurrentAndTarget (1.0f);
    // Dry volume starts at the parameter's current value, so the first blocks do not fade in from
    // another level.
    dryVolumeSmoother.setCurrentAndTarget (dryVolParam->load());
    reverbAmountSmoother.setCurrentAndTarget (0.0f);
    for (auto* s : { &masterFilterSmoother, &masterResonanceSmoother, &masterSpeedSmoother, &dryVolumeSmoother,
                     &reverbAmountSmoother })
    {
        s->coefficient = c;
        s->sampleRate = sampleRate;
    }

    sidechainFollower.sampleRate = sampleRate;
    sidechainFollower.envelope = 0.0f;
    // Per-sample one-pole coefficients: a 10 ms attack and a 200 ms release for the sidechain
    // envelope.
    sidechainFollower.attackCoefficient = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.01)));
    sidechainFollower.releaseCoefficient = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.2)));
    sidechainLevel = 0.0f;
    textureGenerator.sampleRate = sampleRate;

    // Thirty seconds of input plus 100 samples: at 44.1 kHz that is 1,323,100 samples per channel.
    sizeAndClear (inputHistory, 2, 100 + (int) (30.0 * sampleRate));
    historyWritePosition = 0;

    tubeSmoother.sampleRate = sampleRate;
    tubeSmoother.coefficient = c;
    tubeSmoother.setCurrentAndTarget (0.0f);
    tube.prepare (sampleRate);
    outputLevel = 0.0f;

    // Room for up to two seconds of delay plus 100 samples.
    masterDelay.prepare (sampleRate, 100 + (int) (2.0 * sampleRate));
    for (auto& shifter : shimmerShifters)
        shifter.prepare (sampleRate);
    morphEngine.prepare (spec);

    // The reported latency follows the morph engine; setStateInformation compares it again after a
    // restore.
    setLatencySamples (morphLatencySamples());

    for (auto* blocker : { &shimmerDcBlockers[0], &shimmerDcBlockers[1], &outputDcBlockers[0], &outputDcBlockers[1] })
        blocker->prepare (sampleRate);

    for (int t = 0; t < numTracks; ++t)
        tracks[(size_t) t].prepare (sampleRate, t, maxBlock);

    for (auto& lfo : lfos)
        lfo.prepare (sampleRate);

    for (int t = 0; t < numTracks; ++t)
    {
        // Last per-track gains and sends restart at zero and widths at 1, so the first ramps start
        // from silence.
        lastDirectGainL[t] = lastDirectGainR[t] = 0.0f;
        lastReverbSendL[t] = lastReverbSendR[t] = 0.0f;
        lastDelaySendL[t] = lastDelaySendR[t] = 0.0f;
        lastWidths[t] = 1.0f;
    }

    isPrepared = true;

    // From here the audio thread may leave work for the message thread.
    servingAudioThread = true;
    startProcessorTimer();
}

// Keeps everything allocated; the timer may stop once nothing waits.
void BrackwaterAudioProcessor::releaseResources()
{
    servingAudioThread = false;
}

//==============================================================================================
double BrackwaterAudioProcessor::getLevelHistorySeconds() const noexcept
{
    // Before the host sets a rate, getSampleRate reads 0, so 44.1 kHz stands in to keep the
    // division finite.
    double rate = getSampleRate();
    if (rate < 1.0)
        rate = 44100.0;
    return (double) LevelHistory::numEntries * LevelHistory::samplesPerEntry / rate;
}

//==============================================================================================
void BrackwaterAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Not in the middle of a glide step or a randomise of the timer's.
    const juce::ScopedLock setting (settingLock);
    // Writes the host's copy of the state while the timer's glide or randomise work is held off.
    saveHostState (destData);
}

void BrackwaterAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The timer's work runs whole before the restore or after it, never in between. Work asked
    // for before the restore, or by the parameter changes of the restore itself (a morph
    // position, say), would change what was restored: the host expects every parameter to read
    // what it saved.
    const juce::ScopedLock setting (settingLock);
    deferredWork.discardAll();
    loadHostState (data, sizeInBytes);
    deferredWork.discardAll();

    // What the restore did to the morph engine switch still reaches the host as a latency.
    if (morphLatencySamples() != getLatencySamples())
    {
        // The latency change is left for the timer to apply, and the timer is started in case it
        // had stopped.
        deferredWork.request (DeferredWork::Kind::updateLatency);
        startProcessorTimer();
    }
}

//==============================================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The plugin wrapper calls this once for each instance it creates.
    return new BrackwaterAudioProcessor();
}
