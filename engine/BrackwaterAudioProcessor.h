#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/ToggleRestores.h"
#include "engine/DeferredWork.h"
#include "engine/DspHelpers.h"
#include "engine/LevelHistory.h"
#include "engine/MasterFilterTuning.h"
#include "engine/LfoState.h"
#include "engine/LoopTrack.h"
#include "engine/MasterLimiter.h"
#include "engine/MasterDelay.h"
#include "engine/MasterTube.h"
#include "engine/ModulationMatrix.h"
#include "engine/MorphEngine.h"
#include "engine/ParameterSmoother.h"
#include "engine/MasterReverb.h"
#include "engine/PitchShifter.h"
#include "engine/ReferenceCountedBuffer.h"
#include "engine/RelaxedAtomic.h"
#include "engine/SidechainFollower.h"
#include "engine/SnapshotSlot.h"
#include "engine/TextureGenerator.h"
#include "engine/TptFilter.h"
#include "engine/TrackClipboard.h"
#include "persistence/PresetWriter.h"
#include "persistence/UserSettings.h"

#include <array>
#include <atomic>
#include <map>
#include <vector>

// The plug-in: owns every piece of engine state and answers the host.
class BrackwaterAudioProcessor : public juce::AudioProcessor,
                                 public juce::Timer,
                                 public juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr int numTracks = 8;
    static constexpr int numLfos = 8;
    static constexpr int numSnapshots = 8;
    static constexpr int numModulationRows = 512;
    static constexpr int numTrackModParams = 21;
    static constexpr int numMasterModParams = 8;
    static constexpr int minimumBlockCapacity = 8192;

    BrackwaterAudioProcessor();
    ~BrackwaterAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==========================================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void timerCallback() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==========================================================================================
    // Host tempo: asked of the play head on the audio thread at the start of every block and
    // published here, so that any thread may read it.
    double getHostBpm() const noexcept { return publishedHostBpm.load (std::memory_order_relaxed); }
    double getLevelHistorySeconds() const noexcept;

    // Preset folder and user settings. `setPresetFolder` is a choice of folder (the folder
    // chooser, a first run, an older host state that names one): it lists the folder and stores
    // it in the user settings. `scanPresetFolder` only lists it, as after a save into it.
    void setPresetFolder (const juce::File& folder);
    void scanPresetFolder (const juce::File& folder);
    void saveUserSettings();
    // Takes the preset folder, theme and scale another instance stored since this one last read
    // or wrote them.
    void takeNewerUserSettings();
    static juce::File getDefaultPresetFolder();
    static juce::PropertiesFile::Options getUserSettingsOptions();

    // Preset files (persistence/PresetFiles.cpp), message thread. A preset is one file with the
    // state and one record per active track without audio; each non-empty loop goes to
    // "Track_N.wav" in the folder "<name>_Samples" beside it. A save is all or nothing: when it
    // fails, the preset and its sample folder are as they were and the result says what failed.
    // Loading reads the current layout and the two older ones. A load returns false, having
    // changed nothing, when there is no file to load, its header is not a preset's, or its state
    // tree cannot be read.
    juce::Result savePresetFile (const juce::File& file);
    bool loadPresetFile (const juce::File& file);
    // Stepping wraps at the ends of the preset folder's list and passes over presets that fail
    // to load (added to `skipped` when given), on to the next one in that direction; false when
    // none of the list loads.
    bool loadNextPreset (juce::Array<juce::File>* skipped = nullptr);
    bool loadPreviousPreset (juce::Array<juce::File>* skipped = nullptr);
    bool loadPresetAtIndex (int index);

    // Matrix row of a parameter (-1 when the ID is unknown).
    int getParameterRow (const juce::String& parameterID) const;

    //==========================================================================================
    // Modulation matrix. Writers take `modulationLock` (message thread, or the host's thread
    // while a state loads); readers load the atomic cells without it. An LFO index outside 0..7
    // or an unknown parameter ID writes nothing.
    int getModulationRow (const juce::String& paramID) const;
    float getModulatedValue (int row, float value, const float* lfoValues) const noexcept;
    float getModulationDepth (int row, int lfoIndex) const noexcept;
    void setModulationDepth (const juce::String& paramID, int lfoIndex, float depth);
    void clearModulation (const juce::String& paramID);
    void clearAllModulation();

    // LFOs, audio thread. Copies each LFO's parameters into it at the start of a block and, for
    // synced LFOs, locks the phase to the host position when the host gave one.
    void updateLfoSettings (double bpm, double ppqPosition, bool positionValid) noexcept;
    // Ticks every LFO once per sample for numSamples samples; channel i of `lfoOutputBuffer`
    // receives LFO i's output.
    void advanceLfos (int numSamples) noexcept;

    bool hasBeenPrepared() const noexcept { return isPrepared; }

    // The editor and the audio thread's retro grab both write `numActiveTracks`; whatever they
    // leave there, 4 to 8 tracks are active.
    int getActiveTrackCount() const noexcept { return juce::jlimit (4, numTracks, numActiveTracks.load()); }

    // Sets the number of active tracks (4 to 8) for a load or a reset, first moving the selected
    // track onto the last of them when it lies beyond, so that nothing stays bound to a track
    // that is no longer shown or processed.
    void setActiveTrackCount (int count);

    //==========================================================================================
    // Saved state (persistence/). The state tree "KestreliaState" holds everything but the loop
    // audio; loading applies a valid tree and raises `stateLoaded`. The host state wraps it with
    // a header and one loop-track record per active track; two older forms are still read.
    juce::ValueTree createStateTree();
    void loadStateFromTree (const juce::ValueTree& tree, bool restorePresetFolder);

    // Loaders of a stored track count (host state, preset files): the count sets the active
    // tracks (4 to 8) and the returned number of track records follows (0 to 8); the tracks
    // without a record are cleared and reset by resetTracksFrom.
    int applyStoredTrackCount (int storedCount);
    void resetTracksFrom (int firstTrack);

    // The rate the tracks' loops were made at (the first track that knows it; all do once the
    // processor is prepared), 0 when none knows it. A state tree records it as
    // "loopSampleRate"; getStoredLoopSampleRate reads it back, 0 when the tree has none or
    // holds a rate no host runs at.
    double getLoopSampleRate() const noexcept;
    static double getStoredLoopSampleRate (const juce::ValueTree& tree);
    void saveHostState (juce::MemoryBlock& destData);
    void loadHostState (const void* data, int sizeInBytes);

    // The older XML state. The host form also takes the randomise groups and the preset folder;
    // the preset form takes neither.
    enum class LegacyXmlForm { host, preset };
    void loadLegacyXmlState (const juce::XmlElement& root, LegacyXmlForm form);

    // Applies a preset folder read from stored data, when it is an absolute path on this system.
    void restoreStoredPresetFolder (const juce::String& path);

    //==========================================================================================
    // Snapshots, message thread. Store, recall and morph ignore slots outside 0..7; recall and
    // morph ignore slots that were never stored. The slots and the glide state are guarded by
    // `snapshotLock`, which a state save or load on the host's thread takes as well (before
    // `modulationLock` when it needs both).
    void storeSnapshot (int slot);
    void recallSnapshot (int slot);
    void morphSnapshots (float position);
    // Ends a running glide where it stands and drops its targets, so that no later tick moves a
    // parameter towards the slot it was gliding to.
    void endGlide();
    // Writes a value the user asked for (a paste, a randomise, a harmonise, a track reset): the
    // parameter leaves a running glide first, so that no later tick moves it away again.
    void setParameterOverGlide (const juce::String& parameterID, float normalisedValue);

    // Replaces the parameter tree's state with `newState`, ending a running glide first.
    // Parameters the tree lacks, or holds without a finite value, keep their present values (the
    // framework alone would set them to their defaults), and where the tree holds an ID twice the
    // first entry counts. The result keeps the type "Parameters" whatever the type of `newState`.
    // The record triggers and clear buttons take their stored values only for a load (`restore`),
    // and never as a press; a snapshot recall keeps them as they are.
    enum class StoredToggles { restore, keep };
    void replaceParameterState (const juce::ValueTree& newState, StoredToggles storedToggles);

    // Puts values back into record triggers and clear buttons (other parameters are passed
    // over) without the audio thread taking a turnover for a press.
    struct ToggleValue
    {
        juce::RangedAudioParameter* parameter;
        float normalised;
    };
    void restoreToggleValues (const std::vector<ToggleValue>& values);

    //==========================================================================================
    // Bulk parameter actions, message thread (reset also on a thread that loads a state).
    // Track indexes of 8 or more do nothing.
    void randomizeTrack (int trackIndex);
    void harmonizeTracks();
    void resetTrackParameters (int trackIndex);

    struct HarmonyChord
    {
        int numIntervals;
        std::array<int, 5> intervals;
    };
    // Semitones above the chord root.
    static const std::array<HarmonyChord, 24> harmonyChords;

    //==========================================================================================
    // Loop tracks, from the message thread (engine/ProcessorTracks.cpp).
    void requestClearTrack (int trackIndex);
    void requestUndoRedo();
    void requestRetroGrab (float bars);

    // Publishes a new loop into a track and makes sure the buffer it replaces gets released.
    // sourceRate is the rate the source was made at, 0 for the track's own (LoopTrack::setLoopBuffer).
    void setTrackLoopBuffer (int trackIndex, const juce::AudioBuffer<float>& source, double sourceRate = 0.0);

    // The processor's 30 Hz message-thread timer releases the loop buffers the audio thread
    // retires, steps snapshot glides and carries out the parameter listener's requests. It runs
    // while the processor is prepared to play, and otherwise while any of that work waits; every
    // operation that publishes a loop buffer starts it. Starting a running timer changes nothing.
    void startProcessorTimer();
    void startBufferReleaseTimer() { startProcessorTimer(); }

    // Drops the buffers collected at the previous call and collects the tracks' retired buffers.
    // Returns whether buffers still wait (collected now or pending in a track).
    bool releaseRetiredBuffers();

    // Decodes an audio file into a track's loop (persistence/AudioFileImport.cpp). An index
    // outside 0..7 or a file that cannot be read changes nothing, and the result says why.
    juce::Result loadAudioFileIntoTrack (int trackIndex, const juce::File& file);

    void randomizeSliceRows (int trackIndex);
    void randomizeSlicePattern (int trackIndex);

    // Track copy and paste, message thread (engine/TrackClipboard.cpp). Indexes outside 0..7 do
    // nothing; a paste before the first copy does nothing.
    void copyTrackSettings (int trackIndex);
    void pasteTrackSettings (int trackIndex);

    //==========================================================================================
    // Master section (engine/ProcessorMasterChain.cpp).

    // Message thread: asks for a reverb room type (0 ROOM, 1 HALL, 2 CATH, 3 SHIM). The audio
    // thread takes it over in applyReverbType at the start of its next block.
    void setReverbType (int type);

    // Audio thread, at the start of a block: takes over a requested reverb type (emptying the
    // shimmer loop when one was requested) and hands the room of the active type to the reverb.
    void applyReverbType();

    // The reverb settings of a room type: size, damping, fully wet.
    static void setRoomParameters (juce::Reverb::Parameters& parameters, int type) noexcept;

    // Audio thread: turns the block's first n samples of the main output channels into the
    // plug-in's output (delay return, ducking, sidechain-fed mix, reverb and shimmer, filter,
    // flutter, tube, DC blocking, limiter, guard).
    void processMasterChain (juce::AudioBuffer<float>& buffer, int n);

    //==========================================================================================
    // Track mix, morph and send mix, ducker and meters (engine/ProcessorMix.cpp), audio thread.

    // Before the tracks are mixed: empties every enabled track output bus of the block buffer,
    // so that each carries its own track only.
    void clearTrackOutputs (juce::AudioBuffer<float>& buffer, int n);

    // Mixes track k's rendered block from `trackBus`: sidechain feed, width, volume, mute and
    // solo, pan, routing (main output, sidechain-fed mix or a morph bus), its track output bus and
    // the ramped sends. lfoSnapshot holds the eight LFO outputs of the previous block.
    void mixTrack (int k, int n, const float* lfoSnapshot, bool anySolo, juce::AudioBuffer<float>& buffer);

    // After the last track: the morph output (engine or plain sum) into the sends and the main output.
    void mixMorphAndSends (juce::AudioBuffer<float>& buffer, int n);

    // Fills sidechainGain for the block's n samples and updates the sidechain meter.
    void runSidechainDucker (int n);

    // After the master chain: the output meter.
    void updateOutputMeter (const juce::AudioBuffer<float>& buffer, int n);

    //==========================================================================================
    // Block values shared by the block road and the offline mix render (engine/ProcessorBlockRoad.cpp).

    // The common speed ratio: "MASTER_PITCH" with its modulation by lfoValues (the eight LFO
    // outputs), within 0.25..4, on whole semitones while "MASTER_PITCH_QUANT" is on.
    float masterPitchRatio (const float* lfoValues) const noexcept;

    // Track k's playback values for one block from its parameters, modulated by lfoValues:
    // masterSpeed is the common speed, masterStop whether "Stop All" is on, gated whether the
    // MIDI gate holds the track silent.
    TrackBlockParameters makeTrackBlockParameters (int k, const float* lfoValues, float masterSpeed, bool masterStop,
                                                   bool gated) const noexcept;

    //==========================================================================================
    // Offline render of one cycle of the loop mix to a stereo 24-bit WAV file
    // (persistence/MixExport.cpp), message thread. Writes nothing when no active track has a loop.
    void exportMixToWav (const juce::File& file);

    //==========================================================================================
    // Raw values of one track's parameters, cached once so the audio thread never looks up IDs.
    struct TrackRawValues
    {
        std::atomic<float>* trig = nullptr;
        std::atomic<float>* clear = nullptr;
        std::atomic<float>* reverse = nullptr;
        std::atomic<float>* volume = nullptr;
        std::atomic<float>* send = nullptr;
        std::atomic<float>* width = nullptr;
        std::atomic<float>* pitch = nullptr;
        std::atomic<float>* pitchQuant = nullptr;
        std::atomic<float>* filter = nullptr;
        std::atomic<float>* resonance = nullptr;
        std::atomic<float>* stop = nullptr;
        std::atomic<float>* stopTime = nullptr;
        std::atomic<float>* stutter = nullptr;
        std::atomic<float>* stutterRate = nullptr;
        std::atomic<float>* stutterPos = nullptr;
        std::atomic<float>* pan = nullptr;
        std::atomic<float>* harm = nullptr;
        std::atomic<float>* flux = nullptr;
        std::atomic<float>* aura = nullptr;
        std::atomic<float>* stretch = nullptr;
        std::atomic<float>* stutterSize = nullptr;
        std::atomic<float>* stutterSpread = nullptr;
        std::atomic<float>* delaySend = nullptr;
        std::atomic<float>* sliceDiv = nullptr;
        std::atomic<float>* sliceDecay = nullptr;
        std::atomic<float>* sliceShift = nullptr;
        std::atomic<float>* dividerSmooth = nullptr;
        std::atomic<float>* divider = nullptr;
        std::atomic<float>* distType = nullptr;
        std::atomic<float>* distAmount = nullptr;
        std::atomic<float>* mute = nullptr;
        std::atomic<float>* solo = nullptr;
        std::atomic<float>* scFeed = nullptr;
    };

    // Raw values of one LFO's settings, cached so that no block looks them up by ID.
    struct LfoRawValues
    {
        std::atomic<float>* rate = nullptr;
        std::atomic<float>* sync = nullptr;
        std::atomic<float>* division = nullptr;
        std::atomic<float>* shape = nullptr;
        std::atomic<float>* draw = nullptr;
    };

    //==========================================================================================
    // Members, in the order they are built.
    std::atomic<int> morphSlotA { -1 }, morphSlotB { -1 };
    int trackModRows[numTracks][numTrackModParams] {};
    int masterModRows[numMasterModParams] { -1, -1, -1, -1, -1, -1, -1, -1 };
    std::atomic<bool> clipboardFull { false };
    std::atomic<bool> stateLoaded { false };
    // Set by the editor on the message thread, read by a state save on the host's thread.
    RelaxedAtomic<int> themeIndex { 0 };
    float guiScale = 1.0f;
    std::array<SnapshotSlot, numSnapshots> snapshots;
    std::atomic<float>* snapshotGlide = nullptr;
    bool randomizeGroups[8] { true, true, true, true, true, true, true, true };
    juce::File presetFolder;
    juce::Array<juce::File> presetFiles;
    int currentPresetIndex = -1;
    // Writes the preset saves (a test may give it streams of its own).
    PresetWriter presetWriter;
    std::atomic<int> selectedTrack { 0 };
    std::array<LoopTrack, numTracks> tracks;
    std::atomic<int> numActiveTracks { 4 };
    LevelHistory inputLevelHistory;
    juce::AudioProcessorValueTreeState apvts;
    std::array<TrackRawValues, numTracks> trackParams;
    MorphEngine morphEngine;
    juce::AudioBuffer<float> morphBusA, morphBusB;
    std::atomic<float>* morphBalance = nullptr;
    std::atomic<float>* morphBlur = nullptr;
    std::atomic<float>* morphContrast = nullptr;
    std::array<std::atomic<float>*, numTracks> morphAssign {};
    std::atomic<float>* reverbParam = nullptr;
    std::atomic<float>* syncParam = nullptr;
    std::atomic<float>* masterFiltParam = nullptr;
    std::atomic<float>* masterResParam = nullptr;
    std::atomic<float>* masterPitchParam = nullptr;
    std::atomic<float>* masterPitchQuantParam = nullptr;
    std::atomic<float>* masterStopParam = nullptr;
    std::atomic<float>* masterStopTimeParam = nullptr;
    std::atomic<float>* dryVolParam = nullptr;
    std::atomic<float>* masterFlutterParam = nullptr;
    std::atomic<float>* masterFlutterRateParam = nullptr;
    std::atomic<float>* masterTubeParam = nullptr;
    std::atomic<float> outputLevel { 0.0f };
    std::atomic<float>* delayTimeParam = nullptr;
    std::atomic<float>* delayFeedbackParam = nullptr;
    std::atomic<float>* delayMixParam = nullptr;
    std::atomic<float>* delayTypeParam = nullptr;
    std::atomic<float>* scThreshParam = nullptr;
    std::atomic<float>* scDepthParam = nullptr;
    std::atomic<float>* scReleaseParam = nullptr;
    SidechainFollower sidechainFollower;
    std::atomic<float> sidechainLevel { 0.0f };
    TextureGenerator textureGenerator;
    std::atomic<float>* textureTypeParam = nullptr;
    std::atomic<float>* textureAmountParam = nullptr;
    std::atomic<float>* texturePitchParam = nullptr;
    std::atomic<float>* recThreshParam = nullptr;
    std::atomic<float>* syncModeParam = nullptr;
    std::atomic<float>* recFadeParam = nullptr;
    std::atomic<float>* playFadeParam = nullptr;
    std::atomic<float>* midiModeParam = nullptr;
    juce::AudioBuffer<float> inputHistory;
    std::atomic<float>* snapshotMorphParam = nullptr;
    juce::AudioBuffer<float> sidechainFedMix;
    juce::AudioBuffer<float> sidechainDetector;
    juce::AudioBuffer<float> recordInput;
    juce::AudioBuffer<float> lfoOutputBuffer;
    int historyWritePosition = 0;
    std::atomic<float> retroRequestBars { 0.0f };
    juce::ReferenceCountedArray<ReferenceCountedBuffer> buffersToRelease;
    std::atomic<int> lastMidiNote { -1 };
    std::atomic<int> heldNoteCount { 0 };
    bool noteHeld[128] {};
    bool noteHeldPrevious[128] {};
    std::array<LfoState, numLfos> lfos;
    std::vector<ModulationRow> modulationMatrix;
    std::map<juce::String, int> paramRowIndex;
    juce::CriticalSection modulationLock;
    bool isPrepared = false;
    juce::AudioFormatManager formatManager;
    MasterReverb reverb;
    juce::Reverb::Parameters reverbParameters;
    // The reverb has taken nothing but silence since it was prepared (so it holds only zeros), and
    // has run `reverbSettledSamples` samples at the room it was last given.
    bool reverbAtRest = true;
    int reverbSettledSamples = 0;
    juce::Reverb::Parameters settledReverbParameters;
    TptFilter masterLowpass, masterHighpass;
    // The filter position and resonance the master filters are tuned to, and the makeup and
    // drive that go with them (position -1: not tuned yet).
    MasterFilterTuning masterFilterTuning;
    ParameterSmoother masterFilterSmoother, masterResonanceSmoother, masterSpeedSmoother, dryVolumeSmoother;
    juce::AudioBuffer<float> reverbSend, delaySend, trackBus, morphOutput, delayReturn;
    ParameterSmoother reverbAmountSmoother;
    float lastTrigValues[numTracks] {};
    float lastClearValues[numTracks] {};
    // The loads' restores of the record triggers and clear buttons, and how many of them each
    // track's toggles had seen when the audio thread last acted on them: a restored value is
    // never a press.
    ToggleRestores toggleRestores;
    std::uint32_t lastTrigTurnovers[numTracks] {};
    std::uint32_t lastClearTurnovers[numTracks] {};
    float lastDirectGainL[numTracks] {}, lastDirectGainR[numTracks] {};
    float lastReverbSendL[numTracks] {}, lastReverbSendR[numTracks] {};
    float lastDelaySendL[numTracks] {}, lastDelaySendR[numTracks] {};
    float lastWidths[numTracks] {};
    juce::AudioBuffer<float> flutterLine;
    int flutterWritePosition = 0;
    float flutterPhase = 0.0f;
    ParameterSmoother flutterDepthSmoother;
    // The requested reverb type (read by the editor); the audio thread runs `activeReverbType`
    // and takes a new request over at the start of a block.
    std::atomic<int> reverbType { 1 };
    std::atomic<bool> reverbTypeChanged { false };
    int activeReverbType = 1;
    ParameterSmoother tubeSmoother;
    MasterTube tube;
    MasterDelay masterDelay;
    std::array<PitchShifter, 2> shimmerShifters;
    juce::AudioBuffer<float> shimmerBuffer;
    TptFilter shimmerLowpass, shimmerHighpass;
    std::array<DcBlocker, 2> shimmerDcBlockers, outputDcBlockers;
    MasterLimiter limiter;
    std::vector<float> sidechainGain;
    double glideProgress = 0.0, glideStep = 0.0;
    std::atomic<bool> glideActive { false };
    int glideSlot = -1;

    struct GlideTarget
    {
        juce::RangedAudioParameter* parameter = nullptr;
        float start = 0.0f, target = 0.0f; // normalised
    };
    std::vector<GlideTarget> glideTargets;
    // Moves whenever the glide ends early or loses targets, so that a tick already under way
    // writes nothing that was taken out of it.
    std::atomic<std::uint32_t> glideRevision { 0 };
    juce::CriticalSection snapshotLock;
    // One writer of the whole setting at a time. The host's state load and save (on the host's
    // thread, which is not the message thread while no editor is open) and the timer's own work
    // (glide steps and the listener's requests) each hold it from start to end, so that none of
    // them lands in the middle of another: a load that has returned is never overwritten by
    // work asked for before it, and a save never holds half of a glide step or a randomise.
    // Never taken on the audio thread or in the parameter listener; taken before
    // `snapshotLock` and `modulationLock`.
    juce::CriticalSection settingLock;
    // The user settings file, and the preset folder, theme and scale as this instance last read
    // or wrote them there: only what changed here since is written back, so that what another
    // instance stored in the meantime stays.
    UserSettings userSettings { getUserSettingsOptions() };
    juce::String syncedPresetFolder;
    int syncedThemeIndex = 0;
    float syncedGuiScale = 1.25f;
    TrackClipboard trackClipboard;

    // Cached pointers that replace the per-block lookups by ID.
    std::array<LfoRawValues, numLfos> lfoParams;
    std::atomic<float>* masterResampleParam = nullptr;
    std::atomic<float>* morphEnableParam = nullptr;

    // Requests the parameter listener leaves for the message thread (any thread may leave one).
    DeferredWork deferredWork;
    // From prepareToPlay to releaseResources the audio thread may leave requests, so the timer
    // keeps running to serve them.
    std::atomic<bool> servingAudioThread { false };
    // The message thread as the timer last saw it (or construction, when it ran there): the
    // listener tells it from other threads without a lock.
    std::atomic<juce::Thread::ThreadID> messageThreadId { nullptr };

    // The tempo of the latest block, published by the audio thread.
    std::atomic<double> publishedHostBpm { 120.0 };

    // IDs of the 27 parameters the processor listens to.
    static juce::StringArray getListenedParameterIds();

    // Prefixes of the per-track parameters that have a modulation row, in `trackModRows` order.
    static const juce::StringArray& getTrackModPrefixes();
    static const juce::StringArray& getMasterModIds();

private:
    static constexpr int maxBlockChannels = 31;   // what a referencing buffer holds without allocating
    void processBlockPiece (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi);
    const juce::MidiBuffer noMidi;

    // Writes a normalised value through the parameter object so the host hears of it; an ID
    // that does not exist is skipped.
    void setNormalisedParameter (const juce::String& parameterID, float normalisedValue);
    float getNormalisedParameter (const juce::String& parameterID) const;

    // Deferred work of the listened parameters, carried out by the timer on the message thread:
    // every waiting request, oldest first; a trigger's action first sets the trigger back to 0
    // once more from here, outside the host's own parameter callback, so the host learns of it.
    void serveDeferredWork();
    void updateMorphLatency();
    // The latency the morph engine switch asks for: 1024 samples while it is on, else none.
    int morphLatencySamples() const noexcept;
    void recallSnapshotWorkItem (int slot);
    void morphSnapshotsWorkItem (float position);
    void randomizeAllWorkItem();
    void randomizeTrackWorkItem (int trackIndex);
    void harmonizeWorkItem();
    void repaintActiveEditor();

    std::atomic<float>* raw (const juce::String& parameterID) const;
    void cacheRawValues();
    void readUserSettings();
    bool stepToLoadablePreset (int direction, juce::Array<juce::File>* skipped);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrackwaterAudioProcessor)
};
