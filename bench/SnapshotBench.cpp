#include "engine/BrackwaterAudioProcessor.h"

#include <benchmark/benchmark.h>

// Message-thread cost of the snapshot operations on a full setting: two slots that differ in
// every float and carry 64 modulation links each. A morph runs once per change of the morph
// position, so its cost bounds how fast a host may automate it.
namespace
{
    void fillSlots (BrackwaterAudioProcessor& processor)
    {
        for (int slot = 0; slot < 2; ++slot)
        {
            for (auto* parameter : processor.getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                    if (! ranged->paramID.startsWith ("SNAP_TRIG_") && ranged->paramID != "SNAPSHOT_GLIDE")
                        ranged->setValueNotifyingHost (slot == 0 ? 0.2f : 0.8f);

            processor.clearAllModulation();
            for (int t = 1; t <= 8; ++t)
                for (int i = 0; i < 8; ++i)
                    processor.setModulationDepth ("FILT_" + juce::String (t), i, 0.1f * (float) (slot + 1));

            processor.storeSnapshot (slot);
        }
        processor.morphSlotA = 0;
        processor.morphSlotB = 1;
    }
}

static void BM_SnapshotMorphStep (benchmark::State& state)
{
    BrackwaterAudioProcessor processor;
    fillSlots (processor);
    float position = 0.0f;

    for (auto _ : state)
    {
        position = position > 0.95f ? 0.0f : position + 0.05f;
        processor.morphSnapshots (position);
    }
}
BENCHMARK (BM_SnapshotMorphStep)->Unit (benchmark::kMicrosecond);

static void BM_SnapshotRecallImmediate (benchmark::State& state)
{
    BrackwaterAudioProcessor processor;
    fillSlots (processor);
    int slot = 0;

    for (auto _ : state)
    {
        processor.recallSnapshot (slot);
        slot = 1 - slot;
    }
}
BENCHMARK (BM_SnapshotRecallImmediate)->Unit (benchmark::kMicrosecond);

static void BM_SnapshotGlideTick (benchmark::State& state)
{
    BrackwaterAudioProcessor processor;
    fillSlots (processor);
    processor.snapshotGlide->store (5.0f);
    int slot = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        if (! processor.glideActive)
        {
            processor.recallSnapshot (slot);
            slot = 1 - slot;
        }
        state.ResumeTiming();
        processor.timerCallback();
    }
}
BENCHMARK (BM_SnapshotGlideTick)->Unit (benchmark::kMicrosecond);
