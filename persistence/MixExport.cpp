#include "persistence/MixExport.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>

#if JUCE_LINUX
 #include <sched.h>
#endif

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
// A worker thread of the render: woken for each stretch, it takes tasks until none is left. It
// runs until it is told to finish, and the renderer waits for it to end, however long that
// takes; it is never stopped by force.
class MixExportRenderer::Worker : private juce::Thread
{
public:
    explicit Worker (MixExportRenderer& owner) : juce::Thread ("Mix export"), renderer (owner) {}

    ~Worker() override
    {
        tellToFinish();
        stopThread (-1);
    }

    bool start() { return startThread(); }
    void wake() noexcept { notify(); }

    // Waits until the thread has ended (after tellToFinish()).
    void waitUntilEnded() { waitForThreadToExit (-1); }

    // Lets the worker end as soon as it wakes, without waiting for it.
    void tellToFinish() noexcept
    {
        signalThreadShouldExit();
        notify();
    }

private:
    void run() override
    {
        // The same floating-point environment as the calling thread's render.
        juce::ScopedNoDenormals noDenormals;

        for (;;)
        {
            wait (-1);
            if (threadShouldExit())
                return;

            for (int task = renderer.takeTask(); task >= 0; task = renderer.takeTask())
                renderer.runTask (task);
        }
    }

    MixExportRenderer& renderer;

    JUCE_DECLARE_NON_COPYABLE (Worker)
};

//==============================================================================================
double MixExportRenderer::renderRateFor (double processorRate) noexcept
{
    return juce::jmax (44100.0, processorRate);
}

int MixExportRenderer::defaultThreadCount() noexcept
{
    int cores = juce::SystemStats::getNumCpus();
   #if JUCE_LINUX
    // A process held to fewer cores (a host's affinity, taskset) would only make its worker
    // threads take turns on them.
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    if (sched_getaffinity (0, sizeof (allowed), &allowed) == 0)
        cores = std::min (cores, CPU_COUNT (&allowed));
   #endif
    return juce::jlimit (1, 8, cores);
}

MixExportRenderer::MixExportRenderer (const BrackwaterAudioProcessor& p, int threads)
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
    const auto master = computeMasterValues (lfoValues);
    for (int k = 0; k < numCopies; ++k)
    {
        auto& track = *copies[(size_t) k];
        applyTrackValues (k, master, lfoValues);
        track.playFade = get (p.playFadeParam);
        track.recFade = get (p.recFadeParam);
        track.snapSmoothers();
    }

    findCycle();
    if (cycleLength <= 0)
        return;

    alignTracks();
    prepareMasterSection (threads);
}

MixExportRenderer::~MixExportRenderer()
{
    // Every worker is told to finish first, so that they end side by side. None is freed before
    // all have ended: the worker that rendered a stretch's last track may still be waking the
    // others for its send tasks after those tasks have all been done and the render has returned.
    for (auto& worker : workers)
        worker->tellToFinish();
    for (auto& worker : workers)
        worker->waitUntilEnded();

    workers.clear();
}

int MixExportRenderer::getNumWorkerThreads() const noexcept
{
    return (int) workers.size();
}

float MixExportRenderer::modulated (int row, float value, const float* values) const noexcept
{
    return processor.getModulatedValue (row, value, values);
}

MixExportRenderer::MasterValues MixExportRenderer::computeMasterValues (const float* values) const noexcept
{
    const auto& p = processor;
    MasterValues m;
    m.filter = juce::jlimit (0.0f, 1.0f, modulated (p.masterModRows[1], get (p.masterFiltParam), values));
    m.resonance = juce::jlimit (0.0f, 1.0f, modulated (p.masterModRows[2], get (p.masterResParam), values));
    m.flutterDepth = juce::jlimit (0.0f, 1.0f, modulated (p.masterModRows[5], get (p.masterFlutterParam), values));
    m.stop = on (p.masterStopParam);
    m.speed = m.stop ? 0.0f : p.masterPitchRatio (values);
    return m;
}

void MixExportRenderer::applyTrackValues (int k, const MasterValues& master, const float* values) noexcept
{
    copies[(size_t) k]->applyBlockParameters (
        processor.makeTrackBlockParameters (k, values, master.speed, master.stop, false));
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

void MixExportRenderer::prepareMasterSection (int threads)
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
    for (auto* b : { &mainMix, &reverbSend, &delaySend, &busA, &busB, &silentInput })
    {
        b->setSize (2, blockSize);
        b->clear();
    }
    shimmerBuffer.setSize (2, shimmerBufferSize);
    shimmerBuffer.clear();
    flutterRing.setSize (2, blockSize + (int) (0.2 * rate));
    flutterRing.clear();
    flutterWriteIndex = 0;
    flutterAngle = 0.0f;

    for (auto& stretch : stretches)
    {
        stretch = std::make_unique<Stretch>();
        stretch->lfos.setSize (numLfos, stretchSize);
        stretch->lfos.clear();
        for (int k = 0; k < numCopies; ++k)
        {
            stretch->tracks[(size_t) k].setSize (2, stretchSize);
            stretch->tracks[(size_t) k].clear();
        }
        for (auto* b : { &stretch->morphed, &stretch->delayed, &stretch->reverberated })
        {
            b->setSize (2, stretchSize);
            b->clear();
        }
    }

    // A worker per track at most; with a single track the calling thread renders it.
    const int numWorkers = juce::jmin (threads, numCopies);
    if (numWorkers > 1)
    {
        workers.reserve ((size_t) numWorkers);
        for (int w = 0; w < numWorkers; ++w)
        {
            // A system out of threads renders on the workers it could start (and the calling
            // thread, which takes its share of the tasks too).
            auto worker = std::make_unique<Worker> (*this);
            if (! worker->start())
                break;
            workers.push_back (std::move (worker));
        }
    }
}

//==============================================================================================
void MixExportRenderer::render() noexcept
{
    juce::ScopedNoDenormals noDenormals;

    if (cycleLength <= 0)
        return;

    // Two stretches in flight: while the calling thread mixes and masters one, the tracks of the
    // next render.
    int slot = 0, next = 0;
    planStretch (*stretches[0], next);
    next += stretchSize;
    startTracks (*stretches[0]);
    waitForTracks();

    for (;;)
    {
        const bool more = next < cycleLength;
        if (more)
        {
            planStretch (*stretches[(size_t) (slot ^ 1)], next);
            next += stretchSize;
            startTracks (*stretches[(size_t) (slot ^ 1)]);
        }

        mixAndMaster (*stretches[(size_t) slot]);

        if (! more)
            break;

        waitForTracks();
        slot ^= 1;
    }
}

void MixExportRenderer::planStretch (Stretch& stretch, int start) noexcept
{
    stretch.numBlocks = 0;

    for (int j = 0; j < blocksPerStretch; ++j)
    {
        const int blockStart = start + j * blockSize;
        if (blockStart >= cycleLength)
            break;

        auto& block = stretch.blocks[j];
        block.start = blockStart;
        block.n = juce::jmin (blockSize, cycleLength - blockStart);

        // Each LFO frame by frame; the rest of a short block holds zeros.
        for (int i = 0; i < numLfos; ++i)
        {
            auto& lfo = lfos[(size_t) i];
            float* out = stretch.lfos.getWritePointer (i) + j * blockSize;
            lfo.tickEachSample (out, block.n);
            std::fill (out + block.n, out + blockSize, 0.0f);
            lfoValues[i] = lfo.getOutput();
            block.lfoValues[i] = lfoValues[i];
        }

        block.master = computeMasterValues (block.lfoValues);
        ++stretch.numBlocks;
    }
}

void MixExportRenderer::startTracks (Stretch& stretch) noexcept
{
    if (workers.empty())
    {
        for (int k = 0; k < numCopies; ++k)
            renderTrack (stretch, k);
        for (int task = 0; task < numSendTasks; ++task)
            runSendTask (stretch, task);
        return;
    }

    stretchInFlight = &stretch;
    nextSendTask.store (sendTasksClosed, std::memory_order_relaxed);
    sendTasksLeft.store (numSendTasks, std::memory_order_relaxed);
    tracksLeft.store (numCopies, std::memory_order_relaxed);
    nextTrack.store (0, std::memory_order_release);
    for (auto& worker : workers)
        worker->wake();
}

void MixExportRenderer::waitForTracks() noexcept
{
    if (workers.empty())
        return;

    // The calling thread takes the tasks no worker has taken yet, so the render never depends on
    // when (or whether) a worker gets to run; then it waits for those the workers took.
    for (int task = takeTask(); task >= 0; task = takeTask())
        runTask (task);

    tracksDone.wait (-1);
}

int MixExportRenderer::takeTask() noexcept
{
    int k = nextTrack.load (std::memory_order_acquire);
    while (k < numCopies)
        if (nextTrack.compare_exchange_weak (k, k + 1, std::memory_order_acq_rel))
            return k;

    const int task = nextSendTask.fetch_add (1, std::memory_order_acq_rel);
    return task < numSendTasks ? numCopies + task : -1;
}

void MixExportRenderer::runTask (int task) noexcept
{
    if (task < numCopies)
    {
        renderTrack (*stretchInFlight, task);
        if (tracksLeft.fetch_sub (1, std::memory_order_acq_rel) == 1)
        {
            // The last track of the stretch: the send tasks open, for every worker.
            nextSendTask.store (0, std::memory_order_release);
            for (auto& worker : workers)
                worker->wake();
        }
        return;
    }

    runSendTask (*stretchInFlight, task - numCopies);
    if (sendTasksLeft.fetch_sub (1, std::memory_order_acq_rel) == 1)
        tracksDone.signal();
}

void MixExportRenderer::runSendTask (Stretch& stretch, int task) noexcept
{
    switch (task)
    {
        case morphTask:  runMorph (stretch); break;
        case delayTask:  runDelay (stretch); break;
        case reverbTask: runReverb (stretch); break;
        default:         break;
    }
}

void MixExportRenderer::runMorph (Stretch& stretch) noexcept
{
    // Morph of the two buses, whatever the engine switch says, into the mix. Until a track first
    // feeds a bus, the engine would only turn silence into silence.
    const auto& p = processor;
    for (int j = 0; j < stretch.numBlocks; ++j)
    {
        const auto& block = stretch.blocks[j];
        const int n = block.n;
        busA.clear();
        busB.clear();
        for (int k = 0; k < numCopies; ++k)
        {
            const auto& mix = stretch.mix[k][j];
            if (mix.assign != 1 && mix.assign != 2)
                continue;
            morphFed = true;
            auto& bus = mix.assign == 1 ? busA : busB;
            for (int ch = 0; ch < 2; ++ch)
                bus.addFrom (ch, 0, stretch.tracks[(size_t) k].getReadPointer (ch) + j * blockSize, n, mix.gains[ch]);
        }

        float* channels[2] = { stretch.morphed.getWritePointer (0) + j * blockSize,
                               stretch.morphed.getWritePointer (1) + j * blockSize };
        juce::AudioBuffer<float> out (channels, 2, n);
        out.clear();
        if (morphFed)
            morph.process (busA, busB, out, n,
                           juce::jlimit (0.0f, 1.0f, modulated (morphBalanceRow, get (p.morphBalance), block.lfoValues)),
                           get (p.morphBlur), get (p.morphContrast));
        else
            morph.advanceIdle (n);
    }
}

void MixExportRenderer::sumSend (const Stretch& stretch, int j, float TrackMix::*amount,
                                 juce::AudioBuffer<float>& send) noexcept
{
    const int n = stretch.blocks[j].n;
    send.clear();
    for (int k = 0; k < numCopies; ++k)
    {
        const auto& mix = stretch.mix[k][j];
        for (int ch = 0; ch < 2; ++ch)
            send.addFrom (ch, 0, stretch.tracks[(size_t) k].getReadPointer (ch) + j * blockSize, n,
                          mix.*amount * mix.gains[ch]);
    }
}

void MixExportRenderer::runDelay (Stretch& stretch) noexcept
{
    const auto& p = processor;
    for (int j = 0; j < stretch.numBlocks; ++j)
    {
        const int n = stretch.blocks[j].n;
        sumSend (stretch, j, &TrackMix::delaySend, delaySend);

        float* channels[2] = { stretch.delayed.getWritePointer (0) + j * blockSize,
                               stretch.delayed.getWritePointer (1) + j * blockSize };
        juce::AudioBuffer<float> view (channels, 2, n);
        for (int ch = 0; ch < 2; ++ch)
            view.copyFrom (ch, 0, delaySend, ch, 0, n);
        delay.process (view, get (p.delayTimeParam), get (p.delayFeedbackParam), get (p.delayMixParam),
                       (int) get (p.delayTypeParam));
    }
}

void MixExportRenderer::runReverb (Stretch& stretch) noexcept
{
    for (int j = 0; j < stretch.numBlocks; ++j)
    {
        const int n = stretch.blocks[j].n;
        sumSend (stretch, j, &TrackMix::send, reverbSend);

        runReverbAndShimmer (n);
        for (int ch = 0; ch < 2; ++ch)
            std::copy (reverbSend.getReadPointer (ch), reverbSend.getReadPointer (ch) + n,
                       stretch.reverberated.getWritePointer (ch) + j * blockSize);
    }
}

void MixExportRenderer::renderTrack (Stretch& stretch, int k) noexcept
{
    const auto& p = processor;
    const auto& params = p.trackParams[(size_t) k];
    const auto* rows = p.trackModRows[k];
    auto& track = *copies[(size_t) k];
    auto& out = stretch.tracks[(size_t) k];

    for (int j = 0; j < stretch.numBlocks; ++j)
    {
        const auto& block = stretch.blocks[j];
        const int n = block.n;
        applyTrackValues (k, block.master, block.lfoValues);

        // The copies never record: their input is silence.
        float* channels[2] = { out.getWritePointer (0) + j * blockSize, out.getWritePointer (1) + j * blockSize };
        juce::AudioBuffer<float> trackBuffer (channels, 2, blockSize);
        // The tracks of a stretch share its LFO buffer and only read it; getWritePointer would
        // also mark the buffer as written, from several threads at once.
        float* lfoChannels[numLfos];
        for (int i = 0; i < numLfos; ++i)
            lfoChannels[i] = const_cast<float*> (stretch.lfos.getReadPointer (i)) + j * blockSize;
        const juce::AudioBuffer<float> lfoBuffer (lfoChannels, numLfos, blockSize);

        // A track that renders nothing leaves the buffer as it was: start each track from silence.
        trackBuffer.clear();
        track.render (silentInput, trackBuffer, n, 0.0f, 1, lfoBuffer, p.modulationMatrix, p.trackModRows[k], true, 0.0);

        // Width, ramped from the previous block's.
        const float width = 2.0f * juce::jlimit (0.0f, 1.0f, modulated (rows[widthEntry], get (params.width), block.lfoValues));
        const float previous = previousWidths[k];
        if (std::abs (width - 1.0f) > 0.001f || std::abs (previous - 1.0f) > 0.001f)
        {
            auto* left = channels[0];
            auto* right = channels[1];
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
        auto& mix = stretch.mix[k][j];
        const float gate = on (params.solo) ? 1.0f : ((on (params.mute) || anySolo) ? 0.0f : 1.0f);
        const float volume = get (params.volume);
        const float amp = volume * volume * gate;
        const float angle = (get (params.pan) + 1.0f) * 0.25f * juce::MathConstants<float>::pi;
        mix.gains[0] = std::cos (angle) * amp;
        mix.gains[1] = std::sin (angle) * amp;
        mix.assign = (int) get (p.morphAssign[(size_t) k]);
        mix.send = get (params.send);
        mix.delaySend = juce::jlimit (0.0f, 1.0f, modulated (rows[delaySendEntry], get (params.delaySend), block.lfoValues));
    }
}

void MixExportRenderer::mixAndMaster (const Stretch& stretch) noexcept
{
    for (int j = 0; j < stretch.numBlocks; ++j)
        masterBlock (stretch, j);
}

void MixExportRenderer::masterBlock (const Stretch& stretch, int j) noexcept
{
    const auto& block = stretch.blocks[j];
    const int n = block.n;

    // The tracks on the main mix in their order, then the morph and the delay return.
    mainMix.clear();
    for (int k = 0; k < numCopies; ++k)
    {
        const auto& mix = stretch.mix[k][j];
        if (mix.assign == 1 || mix.assign == 2)
            continue;
        for (int ch = 0; ch < 2; ++ch)
            mainMix.addFrom (ch, 0, stretch.tracks[(size_t) k].getReadPointer (ch) + j * blockSize, n, mix.gains[ch]);
    }
    for (int ch = 0; ch < 2; ++ch)
    {
        mainMix.addFrom (ch, 0, stretch.morphed.getReadPointer (ch) + j * blockSize, n);
        mainMix.addFrom (ch, 0, stretch.delayed.getReadPointer (ch) + j * blockSize, n);
    }

    const float* reverbOutput[2] = { stretch.reverberated.getReadPointer (0) + j * blockSize,
                                     stretch.reverberated.getReadPointer (1) + j * blockSize };
    runMasterFilter (n, block.master, block.lfoValues, reverbOutput);
    runFlutter (n, block.master);
    runTube (n, block.lfoValues);

    {
        auto limited = juce::dsp::AudioBlock<float> (mainMix).getSubBlock (0, (size_t) n);
        limiter.process (juce::dsp::ProcessContextReplacing<float> (limited));
    }

    for (int ch = 0; ch < 2; ++ch)
        result.copyFrom (ch, block.start, mainMix, ch, 0, n);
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

        // In stages over the block: the DC blocker, the shifter, the filters and the saturation.
        for (int i = 0; i < n; ++i)
            out[i] = blocker.process (wet[i]);
        shifter.process (out, out, n);
        for (int i = 0; i < n; ++i)
            out[i] = shimmerHighpass.processSample (ch, shimmerLowpass.processSample (ch, out[i] * 0.5f));
        for (int i = 0; i < n; ++i)
            out[i] = tanhApprox (out[i]);
    }
}

void MixExportRenderer::runMasterFilter (int n, const MasterValues& master, const float* values,
                                         const float* const* reverbOutput) noexcept
{
    const float f = master.filter;
    const float resonance = master.resonance;
    const float amount = juce::jlimit (0.0f, 1.0f, modulated (processor.masterModRows[3], get (processor.reverbParam), values));

    // Retuned only when the setting moves: the same setting gives the same coefficients.
    if (! filterTuning.isFor (f, resonance))
        filterTuning.tune (f, resonance, rate, masterLowpass, masterHighpass);
    const float makeup = filterTuning.makeup;
    const float drive = filterTuning.drive;

    for (int ch = 0; ch < 2; ++ch)
    {
        const float* send = reverbOutput[ch];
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

    // The block's angles first, then their sines (the precise form: the sine moves a read
    // position by up to 2 ms of samples).
    float sines[blockSize];
    for (int i = 0; i < n; ++i)
    {
        flutterAngle += step;
        if (flutterAngle > (float) twoPi)
            flutterAngle -= (float) twoPi;
        sines[i] = flutterAngle;
    }
    fastmath::sinPreciseNear (sines, sines, n);

    for (int i = 0; i < n; ++i)
    {
        double position = (double) flutterWriteIndex - ((double) sines[i] * depth + base);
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

void MixExportRenderer::runTube (int n, const float* values) noexcept
{
    const float t = juce::jlimit (0.0f, 1.0f, modulated (processor.masterModRows[4], get (processor.masterTubeParam), values));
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
