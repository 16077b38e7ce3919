#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/AmbientProcessor.h"
#include "engine/Distortion.h"
#include "engine/Divider.h"
#include "engine/DspHelpers.h"
#include "engine/GrainVoice.h"
#include "engine/ModulationMatrix.h"
#include "engine/ParameterSmoother.h"
#include "engine/RateChange.h"
#include "engine/ReferenceCountedBuffer.h"
#include "engine/RelaxedAtomic.h"
#include "engine/SliceState.h"
#include "engine/StretchEngine.h"
#include "engine/StutterEngine.h"
#include "engine/TrackBlockParameters.h"
#include "engine/TptFilter.h"
#include "engine/TrackFilter.h"

#include <array>
#include <atomic>
#include <vector>

// Buffers a track has replaced on the audio thread, waiting to be released on the message
// thread. One writer (the audio thread), one reader (the message thread); each entry carries
// the reference the buffer held in its slot. The queue keeps one slot free, so at most 2047
// buffers wait.
struct RetiredBufferQueue
{
    static constexpr int numSlots = 2048;

    RetiredBufferQueue() = default;
    ~RetiredBufferQueue();

    bool hasFreeSlot() const noexcept { return fifo.getFreeSpace() > 0; }
    int getNumWaiting() const noexcept { return fifo.getNumReady(); }

    // Audio thread: hands a buffer and its reference over; false (and nothing moved) when full.
    bool push (ReferenceCountedBuffer* buffer) noexcept;

    // Message thread: moves every waiting buffer into the release list, in order.
    void collect (juce::ReferenceCountedArray<ReferenceCountedBuffer>& buffersToRelease);

    juce::AbstractFifo fifo { numSlots };
    std::array<ReferenceCountedBuffer*, numSlots> slots {};

    JUCE_DECLARE_NON_COPYABLE (RetiredBufferQueue)
};

//==============================================================================================
// One of the eight loop tracks: its loop buffers (active, undo and pending), transport and
// recording state, playback and effect state, slice pattern and waveform overview.
//
// Loop content: samples [0, length) of the active buffer and [0, undoLength) of the undo buffer
// hold the loop and its undo copy; nothing past those lengths is ever read, so operations on the
// audio thread write what they make audible instead of clearing whole 60-second buffers. Every
// read and write is bounded by the installed buffer's own size, whatever `length` says.
//
// Threads: the render and the block road work on the audio thread; loop publishing, requests,
// slice edits and getters on the message thread; `prepare` on the host's thread while the
// host does not process. Buffers are made and freed only off the audio thread.
class LoopTrack
{
public:
    static constexpr int numGrainVoices = StutterEngine::numVoices;
    static constexpr int numStretchVoices = StretchEngine::numVoices;
    static constexpr int overviewSize = 400;
    static constexpr int displaySize = 512;
    static constexpr int declickSize = 4096;
    static constexpr int defaultMaxBlock = 8192;
    // Entries of a track's row of modulation-row numbers (one per modulated track parameter).
    static constexpr int numModulatedParameters = 21;

    LoopTrack();
    ~LoopTrack();

    //==========================================================================================
    // Host thread, while the host does not process: sizes or keeps the buffers and resets the
    // playback working state. maxBlock is the largest block the render will be given in one call;
    // larger blocks still render (in pieces), without allocating.
    void prepare (double newSampleRate, int trackIndex, int maxBlock = defaultMaxBlock);

    // Message thread: makes this track (not one the audio thread plays) a working copy of
    // another track for an offline render at newSampleRate: the source's loop (the published one
    // when the audio thread has not installed it yet), brought to the new rate by linear
    // interpolation, its length, play position and slice pattern; any non-empty play state
    // becomes playing. The copy keeps only the loop itself (no undo buffer, no room to record).
    void prepareCopyOf (const LoopTrack& source, double newSampleRate, int trackIndex, int maxBlock = defaultMaxBlock);

    // Message thread: makes a new loop from source (a mono source feeds both channels) and
    // publishes it; the audio thread installs it at the start of the track's next render.
    // sourceRate is the rate the source was made at, 0 for the track's own. A prepared track
    // brings a source at another rate to its own; before the first preparation the loop keeps
    // the source's rate (and its frames) until prepare brings it to the host's.
    void setLoopBuffer (const juce::AudioBuffer<float>& source, double sourceRate = 0.0);

    // Message thread: publishes a loop made elsewhere into the pending slot, releasing a
    // publication the audio thread has not installed yet. Lengths and state are the caller's.
    // A clear request still waiting is dropped: it was meant for the loop being replaced.
    void publishBuffer (ReferenceCountedBuffer::Ptr buffer);

    // The loop the track will play: the published one while it waits in the pending slot, else
    // the active one (null when there is none). The reference keeps it alive while it is read.
    // Safe on any thread while the audio thread plays and the timer releases replaced loops.
    ReferenceCountedBuffer::Ptr getNewestBuffer() const;

    // Message thread, before dropping collected buffers: false while a getNewestBuffer call is
    // between loading the active buffer and referencing it; the buffers then wait a tick.
    bool mayReleaseRetiredBuffers() const noexcept;

    //==========================================================================================
    // Stored form of the track (persistence/LoopTrackRecord.cpp), on the host's or the message
    // thread. The record holds the loop length, transport state, play position, optionally the
    // audio, and the slice pattern. Readers take versions 5 to 7 (5 has no audio flag).
    // storedRate is the rate the record's loop was made at, 0 when the state does not say (the
    // samples are then taken at the track's rate); a prepared track brings a loop stored at
    // another rate to its own, its length and play position with it.
    void writeToStream (juce::OutputStream& out, bool includeAudio);
    void readFromStream (juce::InputStream& in, int version, double storedRate = 0.0);

    // Bytes writeToStream produces at most for a loop of numSamples samples.
    static juce::int64 maxRecordBytes (int numSamples, bool includeAudio) noexcept;

    //==========================================================================================
    // Audio thread. None of these allocates or frees.

    // Replaces the loop with the newest numSamples of the input history ring. A request longer
    // than the ring takes the whole ring once; one longer than the capacity is cut to it.
    void captureRetro (const juce::AudioBuffer<float>& history, int writeIndex, int numSamples) noexcept;

    // Mixes the newest numSamples of the input history into the playing loop, ending at the
    // play head, with fades of `recFade` at both ends. A request longer than the ring mixes the
    // whole ring in once, so one block's work is bounded by the history, not by the tempo.
    void overdubRetro (const juce::AudioBuffer<float>& history, int writeIndex, int numSamples) noexcept;

    // Ends the take of `recordedLength` samples; with quantise (and SYNC on) the loop length
    // becomes a whole number of beats, a short take being filled by repeating it.
    void finishRecording (bool quantise) noexcept;

    // Copies the loop into the undo buffer.
    void storeUndoCopy() noexcept;

    // Installs a published loop, moving the replaced one into the retire queue. While the queue
    // is full the publication stays pending. Returns whether a buffer was installed.
    bool installPendingBuffer() noexcept;

    // Serve the requests other threads leave; each returns whether it acted. The caller keeps
    // any working play position of its own in step with `playPosition` afterwards.
    bool serviceClearRequest() noexcept;
    bool serviceUndoRequest() noexcept;
    bool takeSeekRequest() noexcept;
    void serviceDisplayRequest() noexcept;

    // Takes the newest slice pattern into `sliceAudio` and works out `sliceCount`.
    void takeSliceState() noexcept;

    // The highest sample index + 1 any read or write of the active loop may use.
    int getLoopLimit() const noexcept;

    //==========================================================================================
    // Playback (audio thread, or the thread of an offline render).

    // The block's modulated settings, handed over before each render.
    void updatePlaybackParameters (const TrackBlockParameters& p) noexcept;

    // updatePlaybackParameters plus the values the track takes directly: Flux and Aura amounts
    // and the slice division, decay and shift.
    void applyBlockParameters (const TrackBlockParameters& p) noexcept;

    void setPlaybackParameters (float pitchRatio, bool quantise, float masterSpeed, float newFilter,
                                float newResonance, bool newReverse, bool stop, float stopTime, bool stutter,
                                float stutterRate, float stutterPosition, float newStutterSize,
                                float newStutterSpread, bool stopEngaged, float newStretch, int newDivider,
                                bool newPlayEnabled) noexcept;

    // Turns the loop into one stereo block in trackBus (channels 0 and 1; the block replaces what
    // was there), recording or overdubbing recordInput into the loop as the play state asks.
    // lfoOutputBuffer holds each LFO's output for every sample of the block; the matrix and the
    // track's row of modulation-row numbers move the track filter at audio rate. isHostPlaying
    // freezes a synced loop when false; whether the head advances follows the `hostPlaying`
    // member (see followHost), which the block road keeps equal to it. A block longer than
    // prepare's maxBlock is rendered in consecutive pieces.
    void render (const juce::AudioBuffer<float>& recordInput, juce::AudioBuffer<float>& trackBus, int numSamples,
                 float recordThreshold, int syncMode, const juce::AudioBuffer<float>& lfoOutputBuffer,
                 const std::vector<ModulationRow>& modulationMatrix,
                 const int (&trackModRow)[numModulatedParameters], bool isHostPlaying, double ppqPosition) noexcept;

    // The block road's host sync for this track: tempo, the "SYNC" switch and the transport.
    // When the host starts playing under sync the loop restarts from its beginning, and its
    // first block fades in from silence. hostTempoTaken is false when hostBpm is the stand-in
    // for a host tempo the plug-in does not take: the loop then keeps its own position while
    // the host plays instead of following the host's song position.
    void followHost (double hostBpm, bool sync, bool isHostPlaying, bool hostTempoTaken = true) noexcept;

    // After a state load, so the next block starts from the loaded values without ramps: the
    // speed, filter and resonance smoothers sit at their targets and Flux and Aura at the
    // track's present amounts.
    void snapSmoothers() noexcept;

    // Samples of a retro grab of the given number of bars (4 beats each).
    static int retroGrabSamples (double bars, double tempo, double rate) noexcept;

    //==========================================================================================
    // Message thread: slice pattern edits (each publishes to the audio thread) and getters.
    void resetSlices();
    void publishSliceState() noexcept;
    // A copy of the message thread's pattern, safe on any thread (a state save takes one).
    SliceState copySliceEdit() const noexcept;
    // Replaces the whole pattern under the edit lock, from any thread but the audio thread (a
    // state load or a prepare on the host's thread); the caller publishes it.
    void replaceSliceEdit (const SliceState& pattern) noexcept;
    void setSliceValue (int row, int step, float value);
    void setSliceOrderEntry (int step, int slice);
    void addSliceMarker (float position);
    void removeSliceMarker (int index);
    int moveSliceMarker (int index, float position);
    void randomizeSliceRow (int row);
    void randomizeSliceRows();
    void shuffleSliceOrder (int newSliceDiv);
    void randomizeSliceMarkers();
    SliceData getSliceData() const;
    void setSliceData (const SliceData& data);
    std::vector<int> getSliceOrder() const;
    std::vector<float> getSliceStutter() const;
    std::vector<float> getSliceDecay() const;
    std::vector<float> getSlicePan() const;
    std::vector<float> getSliceWidth() const;
    std::vector<float> getSliceReverse() const;
    std::vector<float> getSliceMarkers() const;
    void getWaveformOverview (std::vector<float>& out) const;
    std::vector<float> getDisplayWaveform (int numPoints);

    // Moves on whenever the loop's audio is replaced or rewritten as a whole: a take or an
    // overdub ends, an undo or redo, a retro grab, a clear, a loop published by the message
    // thread being installed. The overview has been made from the new audio before the count
    // moves on, so a reader that sees a new count reads the new overview. The writes of a take
    // or an overdub in progress move the overview itself. Any thread.
    juce::uint32 getAudioGeneration() const noexcept { return audioGeneration.load (std::memory_order_acquire); }

    double getSampleRate() const noexcept { return sampleRate; }

    // The rate the samples of the track's loops were made at; 0 when not known.
    double getLoopRate() const noexcept { return loopRate; }

    // Whether a rate read from stored data is one a host may run at (8 to 768 kHz); any other
    // value comes from damaged data and counts as no rate at all.
    static bool isStoredRateUsable (double rate) noexcept { return rate >= 8000.0 && rate <= 768000.0; }

    // Brings the first loopLength frames of source to another rate by linear interpolation into
    // destination, from its frame 0: new frame j reads the source at j × change.step(), reading
    // across the loop's end back to its start (a loop is cyclic, so its last frame leads into
    // its first). Channel c of the destination reads source channel c modulo the source's
    // channels. Writes change.length (loopLength) frames, at most the destination's size.
    static void resampleLoop (const juce::AudioBuffer<float>& source, int loopLength, const RateChange& change,
                              juce::AudioBuffer<float>& destination) noexcept;

    //==========================================================================================
    // The track's data, in this order. Fields marked "render" or "stage" are the working values
    // of the playback render and the effect stages.
    std::atomic<bool> isReady { false };                        // the render skips the track while false
    std::atomic<ReferenceCountedBuffer*> activeBuffer { nullptr }; // holds one reference
    ReferenceCountedBuffer* undoBuffer = nullptr;               // holds one reference; audio thread
    // Holds one reference. Mutable: a reader on the message thread takes the buffer out for a
    // moment to reference it safely and puts it back (getNewestBuffer).
    mutable std::atomic<ReferenceCountedBuffer*> pendingBuffer { nullptr };
    RetiredBufferQueue retiredBuffers;
    mutable std::atomic<int> activeReaders { 0 }; // getNewestBuffer calls reading `activeBuffer`
    int capacity = 0;                     // samples per channel of each loop buffer the track makes; a stored
                                          // loop longer than that comes with a buffer of its own length
    int recordedLength = 0;               // samples recorded so far in the current take

    // The transport values below are the audio thread's, but a state save reads them on the
    // host's thread and a loop published on the message thread sets them: relaxed atomics.
    RelaxedAtomic<double> playPosition { 0.0 }; // samples
    RelaxedAtomic<int> length { 0 };      // loop length in samples; 0 means no loop
    int undoLength = 0;                   // loop length belonging to the undo buffer's content
    // Whether the undo buffer holds a step UNDO / REDO may swap in: taken by an overdub, a take
    // or a grab; none once a loop made elsewhere (a load, an import, a paste) is installed, since
    // the undo copy belongs to the loop that was replaced. Audio thread (and prepare).
    bool hasUndoStep = false;
    // The rate the samples of the loops (active, undo and pending) were made at: the track's
    // rate once prepared; before that, the rate a loader knew (0 when none did: the loop is then
    // taken at whatever rate the track is prepared at). Written by the loaders and prepare, read
    // by a state save on the host's thread.
    RelaxedAtomic<double> loopRate { 0.0 };
    double overdubWritePosition = 0.0;    // render
    double speedTarget = 1.0;             // render
    float filter = 0.5f, resonance = 0.0f; // targets of the track filter
    bool reverse = false;                 // render
    float stretch = 1.0f;                 // render
    bool quantiseActive = false, stutterOn = false; // render
    float grainRate = 10.0f;              // stutter grain rate, Hz
    bool playEnabled = true;              // render
    float stutterSize = 0.1f, stutterSpread = 0.0f; // stutter grain size (seconds) and spread
    int distType = 0;                     // 0 off, 1 Crunch, 2 Fold, 3 Bitcrush
    float distAmount = 0.0f;
    double stutterAnchor = 0.0;           // play position when the stutter engaged

    // The effect stages. Each owns its working state: the stutter grains, their timer, cycle,
    // position smoother and random source; the stretch voices; the divider exponent, segment,
    // edge fade and restart dip; the distortion band limit; the low/high-pass filter pair with
    // its smoothers and crossfade.
    StutterEngine stutterEngine;
    StretchEngine stretchEngine;
    Divider loopDivider;
    Distortion distortion;
    TrackFilter trackFilter;

    std::atomic<double> seekRequest { -1.0 }; // seek target left by the editor; -1 means none
    double seekTarget = -1.0;             // render
    float seekGain = 1.0f;                // render
    bool retriggerRequested = false;      // set by the block road on a MIDI retrigger
    float playFade = 0.005f;              // "PLAY_FADE" in seconds, written by the block road
    float declickGain = 0.0f;             // render
    std::vector<float> declickGains;      // render; one per sample of the largest block, sized by prepare
    std::vector<float> renderScratch;     // render; eight rows as long as declickGains: input chain, stage input,
                                          // a grain pool's output, the envelopes and gains it is mixed with
    float recFade = 0.001f;               // "REC_FADE" in seconds; also the length of the loop fades
    float stutterMix = 0.0f, stretchMix = 0.0f; // render
    // Whether the render may render a grain pool block by block when that gives the same result
    // (tests clear it to compare with the per-sample render), and how many blocks it did so.
    bool grainPoolsByBlock = true;
    int64_t blocksWithDeferredPool = 0;   // render
    RelaxedAtomic<int> playState { 0 };   // 0 empty, 1 armed, 2 recording, 3 playing, 4 overdubbing
    double sampleRate = 44100.0;
    double bpm = 120.0;                   // host tempo, written by the block road
    bool hostTempoTaken = true;           // bpm is the host's own, not the stand-in; written by the block road
    bool hostPlayingLastRender = false, syncEnabled = false, hostWasPlaying = false, hostPlaying = false;
    TptFilter inputFilter;      // anti-imaging low-pass on the input
    ParameterSmoother speedSmoother;
    AmbientProcessor ambient;             // Flux and Aura
    float flux = 0.0f, aura = 0.0f;       // written by the block road
    std::array<float, 2> previousInput {};
    std::array<RelaxedAtomic<float>, overviewSize> overview {}; // waveform overview, decimated from channel 0
    std::array<DcBlocker, 2> inputDcBlockers, outputDcBlockers;
    RelaxedAtomic<int> sliceDiv { 0 };    // 0..7, written by the block road
    RelaxedAtomic<int> sliceCount { 0 };  // slices in use, written by the render, read by the editor
    SliceState sliceEdit;                 // the message thread's copy of the slice pattern
    mutable juce::SpinLock sliceEditLock; // held while sliceEdit changes or is copied off the message thread
    SliceMailbox sliceMailbox;            // carries the newest pattern to the audio thread
    SliceState sliceAudio;                // the audio thread's copy
    juce::Random sliceRandom;             // random source of the slice randomisers
    RelaxedAtomic<float> sliceDecay { 1.0f }, sliceShift { 0.0f }; // written by the block road
    std::atomic<int> currentSlice { -1 }; // render; -1 when not slicing
    double slicePhase = 0.0;              // render
    float overdubMix = 0.0f;              // render
    RelaxedAtomic<float> playheadFraction { 0.0f }; // render, for the editor
    std::atomic<float> currentSlicePan { 0.0f }, currentSliceWidth { 0.5f }; // render, for the mix
    RelaxedAtomic<float> trackOutputLevel { 0.0f }; // output peak meter
    float levelDecay = 0.0f;              // per-sample meter decay, set by prepare
    std::atomic<bool> undoRequested { false }, clearRequested { false };
    std::vector<float> displayWaveform;   // display copy for the slice editor; 512 after prepare
    std::atomic<bool> displayRequested { false };
    std::atomic<int> displayLock { 0 };   // spin lock over displayWaveform: 0 free, 1 held
    bool slicesInitialized = false;       // the slice pattern was reset or loaded once
    std::atomic<juce::uint32> audioGeneration { 0 }; // see getAudioGeneration

private:
    // The playback working state prepare resets: filters, smoothers, stages, slices, declick.
    void resetWorkingState (int trackIndex, int maxBlock);

    void renderBlock (const juce::AudioBuffer<float>& recordInput, juce::AudioBuffer<float>& trackBus, int numSamples,
                      float recordThreshold, int syncMode, const juce::AudioBuffer<float>& lfoOutputBuffer,
                      const std::vector<ModulationRow>& modulationMatrix, int filterModulationRow,
                      bool isHostPlaying, double ppqPosition) noexcept;
    void writeHostStopFade (juce::AudioBuffer<float>& trackBus, int numSamples) noexcept;
    void lockToHost (double& position, double ppqPosition, bool dividerActive) noexcept;
    bool mapSlice (double position, int loopLength, int numSlices, double& readPosition, float& envelope) noexcept;
    void decayMeter (float blockDecay) noexcept;
    void writeOverdub (int channel, float x, float prev, double position, int loopLength, int limit,
                       float* samples) noexcept;
    double playPlainly (int from, int numSamples, double position, int loopLength, float absSpeed,
                        float* const* loop, float* const* pre) noexcept;
    void processInputChain (const float* const* input, int inputSamples, int numSamples, float* const* xs) noexcept;
    void processOutputChain (float* const* pre, int firstPlayed, int numSamples,
                             const juce::AudioBuffer<float>& lfoOutputBuffer, float* const* bus,
                             const float* const* input, int inputSamples, float* const* xs) noexcept;
    template <bool withInput>
    void processDistortedChain (float* const* pre, int firstPlayed, int numSamples,
                                const juce::AudioBuffer<float>& lfoOutputBuffer, float* const* bus,
                                const float* const* input, int inputSamples, float* const* xs) noexcept;
    // Steps the track filter through the block segment by segment (a retune apart, or the rest of
    // the block once it is steady) and hands each segment's samples to runStages (from, end,
    // halves, mixes): 0 the low-pass half alone, 1 the high-pass half alone, 2 both weighted by
    // the crossfade mixes[i - from].
    template <typename RunStages>
    void forEachFilterSegment (int firstPlayed, int numSamples, bool withInput,
                               const juce::AudioBuffer<float>& lfoOutputBuffer, RunStages&& runStages) noexcept;

    template <typename Edit>
    auto editSlices (Edit&& edit);

    // For a loop a loader brings, made at sourceRate (0 when not known): the change that brings
    // it to a prepared track's rate, none when it needs none. Before the first preparation the
    // track takes the source's rate as its own instead (no change), and prepare then brings the
    // loop to the host's.
    RateChange takeIncomingRate (double sourceRate) noexcept;
    void rebuildOverview (const ReferenceCountedBuffer* loop, int loopLength) noexcept;
    // The overview made afresh from the loop (empty without one) and the generation moved on.
    void loopAudioChanged (const ReferenceCountedBuffer* loop, int loopLength) noexcept;
    void applyEdgeFades (ReferenceCountedBuffer& loop, int loopLength) noexcept;
    void lockDisplay() noexcept;

    JUCE_DECLARE_NON_COPYABLE (LoopTrack)
};

// Message thread: moves every retired buffer of the track into the processor's release list.
void collectRetiredBuffers (LoopTrack& track, juce::ReferenceCountedArray<ReferenceCountedBuffer>& buffersToRelease);
