/*
 * Times the processor's post-track stages, and the morph engine alone, at 48 kHz in 512-sample
 * blocks, reporting seconds of audio per second of process CPU time. runMasterScenario prepares a
 * processor and sets its parameters and smoothers. Then in each iteration it refills the input
 * noise outside the timing and calls the mixing, ducker, master and meter methods directly, in the
 * order a block runs them. The two registered master cases differ only in MORPH_ENABLE.
 */
#include "engine/BrackwaterAudioProcessor.h"
#include "bench/BenchClock.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    void setParameter (BrackwaterAudioProcessor& p, const juce::String& id, float value)
    {
        auto* parameter = p.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void fillNoise (juce::AudioBuffer<float>& b, juce::Random& random, float level)
    {
        // Writes blockSize samples to every channel, so each buffer passed here needs at least
        // that many; values are uniform in ±level.
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
                b.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
    }

    void reportRealtimeFactor (benchmark::State& state, double cpu, int64_t blocks)
    {
        // For example, 1000 blocks are 1000 × 512 / 48000 ≈ 10.67 s of audio; measured against 0.1
        // s of CPU that is a factor of about 107, and zero CPU time reports 0.
        const double audioSeconds = (double) blocks * blockSize / sampleRate;
        state.counters["realtime_factor"] = cpu > 0.0 ? audioSeconds / cpu : 0.0;
    }

    // The stages after the tracks, as one block runs them: four tracks mixed (one on each morph
    // bus, one fed to the sidechain), the morph and send mix, the ducker, the master chain with
    // every stage working, and the output meter.
    void runMasterScenario (benchmark::State& state, bool morph)
    {
        BrackwaterAudioProcessor p;
        p.setRateAndBufferSizeDetails (sampleRate, blockSize);
        p.prepareToPlay (sampleRate, blockSize);

        setParameter (p, "REVERB", 0.5f);
        setParameter (p, "DELAY_MIX", 0.5f);
        setParameter (p, "DELAY_FDBK", 0.6f);
        setParameter (p, "DELAY_TYPE", 2.0f);
        setParameter (p, "MASTER_FLUTTER", 0.5f);
        setParameter (p, "MASTER_TUBE", 0.5f);
        setParameter (p, "MASTER_FILT", 0.3f);
        setParameter (p, "MASTER_RES", 0.5f);
        setParameter (p, "SC_THRESH", 0.5f);
        setParameter (p, "SC_DEPTH", 1.0f);
        setParameter (p, "MORPH_ENABLE", morph ? 1.0f : 0.0f);
        setParameter (p, "MORPH_BALANCE", 0.4f);
        setParameter (p, "MORPH_BLUR", 0.5f);
        setParameter (p, "MORPH_CONTRAST", 1.5f);
        setParameter (p, "MORPH_ASSIGN_2", 1.0f);
        setParameter (p, "MORPH_ASSIGN_3", 2.0f);
        setParameter (p, "SC_FEED_4", 1.0f);
        for (int k = 1; k <= 4; ++k)
        {
            setParameter (p, "SEND_" + juce::String (k), 0.4f);
            setParameter (p, "DELAY_SEND_" + juce::String (k), 0.3f);
            setParameter (p, "WIDTH_" + juce::String (k), 0.8f);
        }
        p.setReverbType (3);

        // Each smoother's current value is set equal to its target, so the timed blocks begin with
        // these stages at 0.5 rather than starting from another value.
        for (auto* s : { &p.masterFilterSmoother, &p.masterResonanceSmoother, &p.reverbAmountSmoother,
                         &p.flutterDepthSmoother, &p.tubeSmoother })
            s->current = s->target = 0.5f;

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::Random random (1);
        // All eight LFO outputs are zero for every mixTrack call.
        const float lfoSnapshot[8] {};
        double cpu = 0.0;
        int64_t blocks = 0;

        for (auto _ : state)
        {
            state.PauseTiming();
            fillNoise (buffer, random, 0.2f);
            state.ResumeTiming();

            // Timing starts before the denormal guard and the reverb type update, so both are
            // counted in every block.
            const double start = cpuSeconds();
            juce::ScopedNoDenormals noDenormals;
            p.applyReverbType();
            // The send, sidechain and morph buses are emptied before the tracks are mixed, every
            // block.
            for (auto* b : { &p.reverbSend, &p.delaySend, &p.sidechainDetector, &p.sidechainFedMix,
                             &p.morphBusA, &p.morphBusB, &p.morphOutput })
                b->clear (0, blockSize);
            for (int k = 0; k < 4; ++k)
            {
                // Each track's bus gets the current contents of buffer with left and right
                // swapped.
                for (int ch = 0; ch < 2; ++ch)
                    p.trackBus.copyFrom (ch, 0, buffer, 1 - ch, 0, blockSize);
                p.mixTrack (k, blockSize, lfoSnapshot, false, buffer);
            }
            p.mixMorphAndSends (buffer, blockSize);
            p.runSidechainDucker (blockSize);
            p.processMasterChain (buffer, blockSize);
            p.updateOutputMeter (buffer, blockSize);
            cpu += cpuSeconds() - start;
            ++blocks;
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        reportRealtimeFactor (state, cpu, blocks);
    }
}

static void BM_MasterChainAllStages (benchmark::State& state) { runMasterScenario (state, false); }
BENCHMARK (BM_MasterChainAllStages)->Name ("master_chain_all_stages")->Unit (benchmark::kMicrosecond);

static void BM_MasterChainWithMorph (benchmark::State& state) { runMasterScenario (state, true); }
BENCHMARK (BM_MasterChainWithMorph)->Name ("master_chain_all_stages_morph_on")->Unit (benchmark::kMicrosecond);

// The morph engine alone, both buses carrying noise, stereo.
static void BM_MorphEngine (benchmark::State& state)
{
    MorphEngine engine;
    // A ProcessSpec of 48 kHz, a 512-sample maximum block and two channels.
    engine.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    juce::AudioBuffer<float> busA (2, blockSize), busB (2, blockSize), out (2, blockSize);
    juce::Random random (2);
    double cpu = 0.0;
    int64_t blocks = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        fillNoise (busA, random, 0.3f);
        fillNoise (busB, random, 0.3f);
        // The noise refill and the clearing of the output happen outside the timing; the
        // cpuSeconds interval holds only the process call.
        out.clear();
        state.ResumeTiming();

        const double start = cpuSeconds();
        juce::ScopedNoDenormals noDenormals;
        engine.process (busA, busB, out, blockSize, 0.5f, 0.5f, 1.5f);
        cpu += cpuSeconds() - start;
        ++blocks;
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    reportRealtimeFactor (state, cpu, blocks);
}
BENCHMARK (BM_MorphEngine)->Name ("morph_engine")->Unit (benchmark::kMicrosecond);
