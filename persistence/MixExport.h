#pragma once

#include "engine/BrackwaterAudioProcessor.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// The offline render of the loop mix: one cycle of the longest loop, played by copies of the
// active tracks and the LFOs through a master section of its own, while the live engine goes on
// untouched (it is only read: parameter values, modulation depths, tracks, LFOs, reverb type).
//
// Building the renderer (message thread) makes every temporary object, buffer and worker thread;
// `render` then works in place on them and allocates nothing.
//
// The render runs in stretches of up to 128 blocks. The tracks of a stretch render first, each
// into its own buffer, on worker threads (a track depends on nothing but its own copy, the LFO
// copies and the parameters). Then three parts of the master section that depend only on the
// tracks run side by side, each through the whole stretch: the morph engine on the two buses,
// the delay on the delay send, and the reverb with its shimmer on the reverb send. The calling
// thread then mixes the stretch block by block (the tracks in their order, the morph, the delay)
// and runs the rest of the master section, while the workers go on with the next stretch; what
// the workers have not taken by then it renders itself before it waits for the rest. With
// one thread the calling thread does every part itself, in the same steps, so the result is the
// same sample for sample whatever the number of threads.
class MixExportRenderer
{
public:
    static constexpr int blockSize = 32;
    static constexpr int blocksPerStretch = 128;
    static constexpr int stretchSize = blockSize * blocksPerStretch;
    static constexpr int shimmerBufferSize = 8192;
    static constexpr int numTracks = BrackwaterAudioProcessor::numTracks;
    static constexpr int numLfos = BrackwaterAudioProcessor::numLfos;

    // `threads` renders the tracks on that many worker threads besides the calling thread (at
    // most one per active track); 1 or less renders everything on the calling thread.
    explicit MixExportRenderer (const BrackwaterAudioProcessor& processor, int threads = defaultThreadCount());
    ~MixExportRenderer();

    // The cores this process may run on (the machine's, or fewer under an affinity mask), at
    // most 8.
    static int defaultThreadCount() noexcept;

    // Worker threads the tracks render on (0: the calling thread renders them).
    int getNumWorkerThreads() const noexcept;

    // The render rate: the processor's rate, but at least 44100 Hz (44100 before preparation).
    static double renderRateFor (double processorRate) noexcept;

    double getSampleRate() const noexcept { return rate; }

    // Frames of one cycle of the longest loop at its speed and stretch; 0 when no active track
    // has a loop (then nothing else was built and there is nothing to render).
    int getCycleLength() const noexcept { return cycleLength; }

    // The track whose cycle is the longest (the first of equals); -1 without a loop.
    int getReferenceTrack() const noexcept { return referenceTrack; }

    int getNumTracks() const noexcept { return numCopies; }
    const LoopTrack& getTrackCopy (int k) const noexcept { return *copies[(size_t) k]; }

    // Renders the whole cycle into the result.
    void render() noexcept;

    // The rendered cycle: 2 channels by getCycleLength() frames.
    const juce::AudioBuffer<float>& getResult() const noexcept { return result; }

    // Writes the result as a 24-bit stereo WAV file at the render rate, replacing any file at the
    // path. The file is written beside it first, so a failure leaves an existing file as it was.
    bool writeTo (const juce::File& file) const;

private:
    struct MasterValues
    {
        float filter = 0.5f, resonance = 0.0f, flutterDepth = 0.0f, speed = 1.0f;
        bool stop = false;
    };

    // One block of a stretch: where it lies and the LFO outputs and master values it renders with.
    struct BlockPlan
    {
        int start = 0, n = 0;
        float lfoValues[numLfos] {};
        MasterValues master;
    };

    // How one track's block goes into the mix: its channel gains, sends and routing.
    struct TrackMix
    {
        float gains[2] {};
        float send = 0.0f, delaySend = 0.0f;
        int assign = 0;
    };

    // One of the two stretches in flight: planned by the calling thread, its tracks and then the
    // morph, delay and reverb rendered by the workers (or the calling thread), then mixed and
    // mastered by the calling thread.
    struct Stretch
    {
        int numBlocks = 0;
        BlockPlan blocks[blocksPerStretch];
        juce::AudioBuffer<float> lfos;                              // numLfos x stretchSize
        std::array<juce::AudioBuffer<float>, numTracks> tracks;     // 2 x stretchSize each
        TrackMix mix[numTracks][blocksPerStretch];
        // 2 x stretchSize each: the morph's output, the delay's return and the reverb's output.
        juce::AudioBuffer<float> morphed, delayed, reverberated;
    };

    // The parts of the master section that follow the tracks of a stretch and depend on nothing
    // else, each a task of its own.
    enum SendTask { morphTask, delayTask, reverbTask, numSendTasks };

    class Worker;

    float modulated (int row, float value, const float* lfoValues) const noexcept;
    MasterValues computeMasterValues (const float* lfoValues) const noexcept;
    void applyTrackValues (int k, const MasterValues& master, const float* lfoValues) noexcept;
    void findCycle() noexcept;
    void alignTracks() noexcept;
    void prepareMasterSection (int threads);

    // Ticks the LFO copies through the stretch starting at frame `start` and notes each block's
    // values.
    void planStretch (Stretch& stretch, int start) noexcept;
    // Renders track k through the stretch into its buffer, with its mix values.
    void renderTrack (Stretch& stretch, int k) noexcept;
    // The morph, the delay or the reverb and shimmer through the stretch, from its tracks.
    void runSendTask (Stretch& stretch, int task) noexcept;
    void runMorph (Stretch& stretch) noexcept;
    // Block j's send: every track times its gains and its amount of that send, in track order.
    void sumSend (const Stretch& stretch, int j, float TrackMix::*amount, juce::AudioBuffer<float>& send) noexcept;
    void runDelay (Stretch& stretch) noexcept;
    void runReverb (Stretch& stretch) noexcept;

    // Renders the stretch's tracks and then its send tasks: on the workers when there are any
    // (then call waitForTracks before using them), else here.
    void startTracks (Stretch& stretch) noexcept;
    // Takes a share of the tasks the workers have not taken, then waits until every task of the
    // stretch is done.
    void waitForTracks() noexcept;
    // Tasks of the stretch in flight: 0 .. numCopies - 1 its tracks, then its send tasks, which
    // open once every track is done. Takes the next one that is open; -1 when there is none.
    int takeTask() noexcept;
    void runTask (int task) noexcept;
    void mixAndMaster (const Stretch& stretch) noexcept;

    void masterBlock (const Stretch& stretch, int j) noexcept;
    void runReverbAndShimmer (int n) noexcept;
    void runMasterFilter (int n, const MasterValues& master, const float* lfoValues, const float* const* reverbOutput) noexcept;
    void runFlutter (int n, const MasterValues& master) noexcept;
    void runTube (int n, const float* lfoValues) noexcept;

    const BrackwaterAudioProcessor& processor;
    double rate = 44100.0;
    int numCopies = 0;
    int cycleLength = 0;
    int referenceTrack = -1;
    bool anySolo = false;
    bool shimmer = false;
    bool morphFed = false;     // a track has fed a morph bus since the render began
    int morphBalanceRow = -1;

    std::array<std::unique_ptr<LoopTrack>, numTracks> copies;
    std::array<LfoState, numLfos> lfos;
    float lfoValues[numLfos] {};

    MasterDelay delay;
    std::array<PitchShifter, 2> shifters;
    MorphEngine morph;
    MasterReverb reverb;
    TptFilter masterLowpass, masterHighpass, shimmerLowpass, shimmerHighpass;
    MasterLimiter limiter;

    juce::AudioBuffer<float> result;
    juce::AudioBuffer<float> mainMix, reverbSend, delaySend, busA, busB, silentInput;
    juce::AudioBuffer<float> shimmerBuffer, flutterRing;
    std::array<std::unique_ptr<Stretch>, 2> stretches;
    int flutterWriteIndex = 0;
    float flutterAngle = 0.0f;
    // The master filter's setting when last tuned (position, resonance) and its makeup gain.
    MasterFilterTuning filterTuning;
    std::array<DcBlocker, 2> shimmerBlockers {};
    float previousWidths[numTracks] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };

    // The worker threads and the hand-over of a stretch to them.
    std::vector<std::unique_ptr<Worker>> workers;
    Stretch* stretchInFlight = nullptr;
    // The send tasks stay closed (nextSendTask far past them) until the last track is done.
    static constexpr int sendTasksClosed = 1 << 24;
    std::atomic<int> nextTrack { 0 }, tracksLeft { 0 }, nextSendTask { sendTasksClosed }, sendTasksLeft { 0 };
    juce::WaitableEvent tracksDone;

    JUCE_DECLARE_NON_COPYABLE (MixExportRenderer)
};
