/*
 * Tests LfoState's shapes, rates, drawn table and random steps, then the processor that feeds
 * eight LFOs from parameters each block, using GoogleTest. Each LFO is driven in a fixed order:
 * prepare sets the sample rate and the default table, setSettings sets rate, sync, division,
 * shape, draw mode and tempo, and tick or tickEachSample moves the phase and recomputes the output
 * that getOutput returns. On the processor side, updateLfoSettings copies the parameters into the
 * LFOs and places synced phases at the song position, advanceLfos runs a block into
 * lfoOutputBuffer, and getModulatedValue reads the resulting values.
 */
#include "engine/LfoState.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    // An LFO at 1 Hz and a rate of 64 samples per second: each tick moves the phase by exactly
    // 1/64, so k ticks from phase 0 land on phase k/64.
    LfoState makeStepLfo (int shape, bool drawMode = false, double sampleRate = 64.0)
    {
        LfoState lfo;
        lfo.prepare (sampleRate);
        // Sync is off, so division 2 and tempo 120 do not affect the rate; the 1 Hz free rate
        // applies.
        lfo.setSettings (1.0f, false, 2, shape, drawMode, 120.0);
        return lfo;
    }

    // The LFO is taken by value, so each call starts from the state it was given; the drawn-table
    // test relies on this to read three phases from the same starting LFO.
    float outputAfterTicks (LfoState lfo, int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            lfo.tick (1);
        return lfo.getOutput();
    }

    struct ShapeCase
    {
        int shape;
        int ticks; // phase = ticks / 64 (64 wraps to phase 0)
        float expected;
        // A tolerance of zero demands an exact value, which the square and unknown-shape cases
        // give.
        float tolerance;
    };
}

TEST (LfoShapes, ValuesAtPhases)
{
    // The sine cases get looser tolerances because they go through the fast approximation, and the
    // 64-tick wrap also carries accumulated float error.
    const ShapeCase cases[] = {
        // "Sine": sin(2 pi p) through the fast approximation
        { LfoState::sineShape, 16, 1.0f, 1.0e-3f },
        { LfoState::sineShape, 32, 0.0f, 1.0e-3f },
        { LfoState::sineShape, 48, -1.0f, 1.0e-3f },
        { LfoState::sineShape, 64, 0.0f, 2.0e-3f },
        { LfoState::sineShape, 8, 0.70710678f, 1.0e-3f },
        // "Tri": starts at +1, reaches -1 at phase 0.5
        { LfoState::triangleShape, 64, 1.0f, 1.0e-6f },
        { LfoState::triangleShape, 16, 0.0f, 1.0e-6f },
        { LfoState::triangleShape, 32, -1.0f, 1.0e-6f },
        { LfoState::triangleShape, 48, 0.0f, 1.0e-6f },
        // "Saw" and "RampUp": 2p - 1
        { LfoState::sawShape, 64, -1.0f, 1.0e-6f },
        { LfoState::sawShape, 16, -0.5f, 1.0e-6f },
        { LfoState::sawShape, 48, 0.5f, 1.0e-6f },
        { LfoState::rampUpShape, 64, -1.0f, 1.0e-6f },
        { LfoState::rampUpShape, 48, 0.5f, 1.0e-6f },
        // "Square": +1 below phase 0.5, else -1
        { LfoState::squareShape, 1, 1.0f, 0.0f },
        { LfoState::squareShape, 31, 1.0f, 0.0f },
        { LfoState::squareShape, 32, -1.0f, 0.0f },
        { LfoState::squareShape, 63, -1.0f, 0.0f },
        // "RampDown": 1 - 2p
        { LfoState::rampDownShape, 64, 1.0f, 1.0e-6f },
        { LfoState::rampDownShape, 48, -0.5f, 1.0e-6f },
        // unknown shapes give 0
        { 7, 16, 0.0f, 0.0f },
        { -1, 16, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("shape " + std::to_string (c.shape) + " at phase " + std::to_string (c.ticks) + "/64");
        EXPECT_NEAR (outputAfterTicks (makeStepLfo (c.shape), c.ticks), c.expected, c.tolerance);
    }
}

TEST (LfoShapes, SawAndRampUpAgreeOverACycle)
{
    // At 1000 samples per second, 2500 ticks of a 1 Hz LFO cover two and a half cycles, so the
    // comparison crosses two wraps.
    auto saw = makeStepLfo (LfoState::sawShape, false, 1000.0);
    auto rampUp = makeStepLfo (LfoState::rampUpShape, false, 1000.0);

    for (int i = 0; i < 2500; ++i)
    {
        saw.tick (1);
        rampUp.tick (1);
        ASSERT_EQ (saw.getOutput(), rampUp.getOutput()) << "tick " << i;
    }
}

TEST (LfoRates, FreeLfoAtOneHertzCompletesACycleInASecond)
{
    LfoState lfo;
    lfo.prepare (48000.0);
    lfo.setSettings (1.0f, false, 2, LfoState::squareShape, false, 120.0);

    // Square is positive for the first half of a cycle, so counting positive outputs up to the
    // first wrap measures that half cycle: about 24000 ticks at 48 kHz.
    int positiveTicks = 0;
    int wrapTick = -1;
    float previousPhase = 0.0f;

    for (int i = 1; i <= 48100; ++i)
    {
        lfo.tick (1);
        if (wrapTick < 0 && lfo.getOutput() > 0.0f)
            ++positiveTicks;
        // With a positive rate the phase only falls at a wrap, so the first fall marks the end of
        // the first cycle.
        if (wrapTick < 0 && lfo.getPhase() < previousPhase)
            wrapTick = i;
        previousPhase = lfo.getPhase();
    }

    // Single-precision accumulation drifts a little from the exact 48000 and 24000.
    EXPECT_NEAR (wrapTick, 48000, 60);
    EXPECT_NEAR (positiveTicks, 24000, 30);
}

TEST (LfoRates, TickAdvancesByTheSampleCount)
{
    LfoState lfo;
    lfo.prepare (100.0);
    lfo.setSettings (2.0f, false, 2, LfoState::sawShape, false, 120.0);

    lfo.tick (10); // 2 Hz over 10 of 100 samples: a fifth of a cycle
    EXPECT_NEAR (lfo.getPhase(), 0.2f, 1.0e-6f);
    // Saw is 2p - 1, so phase 0.2 gives -0.6.
    EXPECT_NEAR (lfo.getOutput(), -0.6f, 1.0e-6f);

    lfo.tick (45); // 0.2 + 0.9 wraps to 0.1
    // The wider tolerance covers the error that builds up over 45 single-precision steps.
    EXPECT_NEAR (lfo.getPhase(), 0.1f, 1.0e-5f);
}

TEST (LfoRates, RateAtOrBelowTheMinimumFreezesTheLfo)
{
    LfoState lfo;
    lfo.prepare (48000.0);
    lfo.setSettings (1.0f, false, 2, LfoState::sawShape, false, 120.0);
    for (int i = 0; i < 1000; ++i)
        lfo.tick (1);

    const float phase = lfo.getPhase();
    const float output = lfo.getOutput();

    // The shape also changes to triangle, yet the output stays the saw's value from phase
    // 1000/48000, so a frozen tick recomputes nothing.
    for (float frozenRate : { 0.0001f, 0.0f, -3.0f })
    {
        lfo.setSettings (frozenRate, false, 2, LfoState::triangleShape, false, 120.0);
        lfo.tick (1);
        EXPECT_EQ (lfo.getPhase(), phase);
        EXPECT_EQ (lfo.getOutput(), output);
    }
}

TEST (LfoRates, DivisionListAndSyncedRates)
{
    struct DivisionCase
    {
        int division;
        double beats;
        float rateAt120;
    };

    const DivisionCase cases[] = {
        { 0, 16.0, 0.125f },    // "4/1"
        { 1, 8.0, 0.25f },      // "2/1"
        { 2, 4.0, 0.5f },       // "1/1"
        { 3, 2.0, 1.0f },       // "1/2"
        { 4, 1.0, 2.0f },       // "1/4"
        { 5, 0.5, 4.0f },       // "1/8"
        { 6, 0.25, 8.0f },      // "1/16"
        { 7, 0.125, 16.0f },    // "1/32"
        { 8, 0.0625, 32.0f },   // "1/64"
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("division " + std::to_string (c.division));
        // Each division step halves the beats per cycle, starting from 16. At 120 BPM (two beats
        // per second) the rate is 2 / beats; for example division 4 is 1 beat, so 2 Hz.
        EXPECT_DOUBLE_EQ (LfoState::beatsPerCycle (c.division), c.beats);

        LfoState lfo;
        // prepare is never called here; currentRate depends only on the settings.
        lfo.setSettings (7.0f, true, c.division, 0, false, 120.0);
        EXPECT_FLOAT_EQ (lfo.currentRate(), c.rateAt120);

        // The free rate serves while sync is off, and while the tempo is 10 or less.
        lfo.setSettings (7.0f, false, c.division, 0, false, 120.0);
        EXPECT_FLOAT_EQ (lfo.currentRate(), 7.0f);
        // Sync is on but the tempo is 10, so the free rate of 7 Hz is used.
        lfo.setSettings (7.0f, true, c.division, 0, false, 10.0);
        EXPECT_FLOAT_EQ (lfo.currentRate(), 7.0f);
    }
}

TEST (LfoRandomShape, HoldsEachValueForAnEighthOfACycle)
{
    LfoState lfo;
    lfo.prepare (48000.0);
    lfo.setSettings (1.0f, false, 2, LfoState::randomShape, false, 120.0);

    std::vector<int> holdLengths;
    int run = 0;
    int changes = 0;
    lfo.tick (1);
    float previous = lfo.getOutput();
    // A step is an eighth of a cycle, the integer part of phase × 8.
    int previousStep = (int) (lfo.getPhase() * 8.0f);

    // Three seconds at 1 Hz is three cycles, which gives 3 × 8 = 24 step boundaries.
    for (int i = 1; i < 3 * 48000; ++i)
    {
        lfo.tick (1);
        ++run;
        const float value = lfo.getOutput();
        const int step = (int) (lfo.getPhase() * 8.0f);

        EXPECT_GE (value, -1.0f);
        EXPECT_LE (value, 1.0f);

        if (value != previous)
        {
            ++changes;
            // A new value is allowed only where the step index has changed.
            EXPECT_NE (step, previousStep) << "value changed inside a step at tick " << i;
            holdLengths.push_back (run);
            run = 0;
        }
        previous = value;
        previousStep = step;
    }

    // Three cycles: a new value at every step boundary, including the wrap from step 7 to 0.
    EXPECT_EQ (changes, 24);
    ASSERT_GT (holdLengths.size(), 2u);
    // Index 0 is skipped because its run was counted from the second tick, not from a step
    // boundary; 6000 is 48000 / 8.
    for (size_t i = 1; i < holdLengths.size(); ++i)
        EXPECT_NEAR (holdLengths[i], 6000, 12) << "hold " << i;
}

TEST (LfoRandomShape, PhaseJumpDrawsOnceForTheNewStep)
{
    LfoState lfo;
    lfo.prepare (64.0);
    // Sync is on, but tempo 0 makes it run at the free rate; lockToPosition still sets the phase.
    lfo.setSettings (1.0f, true, 2, LfoState::randomShape, false, 0.0); // tempo 0: free rate
    lfo.tick (1);
    const float first = lfo.getOutput();

    // With division 2 (4 beats), position 2.5 gives 2.5 / 4 = 0.625, and 0.625 × 8 = 5.
    lfo.lockToPosition (2.5); // phase 0.625, step 5
    lfo.tick (1);
    const float jumped = lfo.getOutput();
    EXPECT_NE (jumped, first);

    // One more 1/64 tick gives 0.65625, and 0.65625 × 8 = 5.25, so the step is still 5.
    lfo.tick (1); // still step 5
    EXPECT_EQ (lfo.getOutput(), jumped);
}

TEST (LfoDrawnTable, DrawModeReplacesTheShapeAndWrapsAtTheLastEntry)
{
    // Every shape gives the same results, so draw mode ignores the shape, random included.
    for (int shape : { LfoState::sineShape, LfoState::squareShape, LfoState::randomShape })
    {
        // At a rate of 128, each tick moves the phase by 1/128, which is half a table entry.
        auto lfo = makeStepLfo (shape, true, 128.0);
        for (int k = 0; k < LfoState::tableSize; ++k)
            lfo.setTableEntry (k, (float) k / 64.0f);
        // Overwriting both ends makes the wrap from entry 63 back to entry 0 run from 1 to -1.
        lfo.setTableEntry (0, -1.0f);
        lfo.setTableEntry (63, 1.0f);

        SCOPED_TRACE ("shape " + std::to_string (shape));

        // Phase 1/128 lies halfway between entries 0 and 1; 63.5/64 halfway between 63 and 0.
        EXPECT_NEAR (outputAfterTicks (lfo, 1), 0.5f * (-1.0f + 1.0f / 64.0f), 1.0e-6f);
        // Phase 40/128 times 64 entries is exactly entry 20, which holds 20/64.
        EXPECT_NEAR (outputAfterTicks (lfo, 40), 20.0f / 64.0f, 1.0e-6f);
        // Phase 127/128 lands at 63.5, halfway between entry 63 (1) and the wrapped entry 0 (-1),
        // so the result is 0.
        EXPECT_NEAR (outputAfterTicks (lfo, 127), 0.0f, 1.0e-6f);
    }
}

TEST (LfoDrawnTable, TableIsZeroUntilPreparedThenDefaultSine)
{
    LfoState lfo;
    for (int k = 0; k < LfoState::tableSize; ++k)
        EXPECT_EQ (lfo.getTableEntry (k), 0.0f);
    // A constructed LFO has an all-zero table and is not marked as initialized.
    EXPECT_FALSE (lfo.tableInitialized);

    lfo.prepare (48000.0);
    EXPECT_TRUE (lfo.tableInitialized);
    EXPECT_EQ (lfo.sampleRate, 48000.0);

    // One sine cycle over entries 0..63 (divisor 63): both ends are 0, the peak near entry 16.
    EXPECT_NEAR (lfo.getTableEntry (0), 0.0f, 1.0e-6f);
    EXPECT_NEAR (lfo.getTableEntry (63), 0.0f, 1.0e-5f);
    int peak = 0;
    for (int k = 0; k < LfoState::tableSize; ++k)
    {
        // The divisor is 63, not 64, so entry 63 completes the cycle back at 0.
        EXPECT_NEAR (lfo.getTableEntry (k), std::sin (2.0 * juce::MathConstants<double>::pi * k / 63.0), 1.0e-5)
            << "entry " << k;
        if (lfo.getTableEntry (k) > lfo.getTableEntry (peak))
            peak = k;
    }
    // 63 / 4 = 15.75, so the largest sample falls on entry 16.
    EXPECT_EQ (peak, 16);
}

TEST (LfoDrawnTable, PreparationFillsOnlyTablesNeverWritten)
{
    // The harness has already prepared the processor, which prepared each LFO.
    ProcessorHarness harness;

    // The processor's preparation gave every LFO the default table.
    for (const auto& each : harness.processor->lfos)
    {
        EXPECT_TRUE (each.tableInitialized);
        EXPECT_NEAR (each.getTableEntry (16), std::sin (2.0 * juce::MathConstants<double>::pi * 16 / 63.0), 1.0e-6);
    }

    // A drawn table survives a later preparation at another rate.
    auto& drawn = harness.processor->lfos[3];
    for (int k = 0; k < LfoState::tableSize; ++k)
        drawn.setTableEntry (k, 0.25f);
    // Preparing again at another rate keeps the drawn values and takes the new sample rate.
    harness.processor->prepareToPlay (44100.0, 256);
    EXPECT_EQ (drawn.getTableEntry (16), 0.25f);
    EXPECT_EQ (drawn.sampleRate, 44100.0);

    // A table loaded before the first preparation is marked by its loader and kept.
    LfoState loaded;
    loaded.setTableEntry (5, -0.5f);
    // Setting the flag by hand stands for a loader; prepare then leaves the table alone, so
    // entries never set stay zero.
    loaded.tableInitialized = true;
    loaded.prepare (48000.0);
    EXPECT_EQ (loaded.getTableEntry (5), -0.5f);
    EXPECT_EQ (loaded.getTableEntry (16), 0.0f);
}

//==============================================================================================
// The processor feeding its LFOs

TEST (LfoBlockSetUp, CopiesTheParametersIntoEachLfo)
{
    ProcessorHarness harness;
    harness.setParameter ("LFO3_RATE", 5.0f);
    harness.setParameter ("LFO3_SHAPE", 3.0f);
    harness.setParameter ("LFO3_DIV", 6.0f);
    harness.setParameter ("LFO3_DRAW", 1.0f);
    harness.setParameter ("LFO3_SYNC", 1.0f);

    // The arguments are tempo 97, position 0 and no position. The 1-based parameter name LFO3 maps
    // to lfos[2].
    harness.processor->updateLfoSettings (97.0, 0.0, false);

    const auto& lfo = harness.processor->lfos[2];
    EXPECT_NEAR (lfo.rateHz, 5.0f, 1.0e-4f);
    EXPECT_TRUE (lfo.sync);
    EXPECT_EQ (lfo.division, 6);
    EXPECT_EQ (lfo.getShape(), 3);
    EXPECT_TRUE (lfo.drawMode);
    EXPECT_EQ (lfo.bpm, 97.0);

    // Parameter defaults: 1 Hz, free, "1/4", "Sine", not drawn.
    const auto& other = harness.processor->lfos[0];
    EXPECT_NEAR (other.rateHz, 1.0f, 1.0e-4f);
    EXPECT_FALSE (other.sync);
    EXPECT_EQ (other.division, 4);
    EXPECT_EQ (other.getShape(), 0);
    EXPECT_FALSE (other.drawMode);
}

TEST (LfoBlockSetUp, SyncedPhaseFollowsTheSongPosition)
{
    struct PositionCase
    {
        int division;
        double ppq;
        float phase;
    };

    // Phase is the fractional part of position / beats per cycle, with negatives wrapped upward.
    // For example -1 / 4 = -0.25 gives 0.75, -20 / 16 = -1.25 gives 0.75, and 1.03125 / 0.0625 =
    // 16.5 gives 0.5.
    const PositionCase cases[] = {
        { 2, 5.5, 0.375f },     // "1/1", 4 beats
        { 2, -1.0, 0.75f },
        { 2, 0.0, 0.0f },
        { 2, 8.0, 0.0f },
        { 0, 17.0, 0.0625f },   // "4/1", 16 beats
        { 0, -20.0, 0.75f },
        { 4, 3.25, 0.25f },     // "1/4", 1 beat
        { 4, -0.25, 0.75f },
        { 5, 0.3, 0.6f },       // "1/8", half a beat
        { 8, 1.03125, 0.5f },   // "1/64", a sixteenth of a beat
    };

    ProcessorHarness harness;
    harness.setParameter ("LFO2_SYNC", 1.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("division " + std::to_string (c.division) + " at " + std::to_string (c.ppq));
        harness.setParameter ("LFO2_DIV", (float) c.division);
        // The final true says the host supplied a position, so a synced phase is placed from it.
        harness.processor->updateLfoSettings (120.0, c.ppq, true);
        EXPECT_NEAR (harness.processor->lfos[1].getPhase(), c.phase, 1.0e-6f);
    }
}

TEST (LfoBlockSetUp, PhaseRunsOnWithoutAPositionOrWithoutSync)
{
    ProcessorHarness harness;
    auto& processor = *harness.processor;
    auto& lfo = processor.lfos[0];
    harness.setParameter ("LFO1_SYNC", 1.0f);
    harness.setParameter ("LFO1_DIV", 4.0f); // "1/4": 2 Hz at 120 BPM

    processor.updateLfoSettings (120.0, 0.5, true);
    EXPECT_NEAR (lfo.getPhase(), 0.5f, 1.0e-6f);

    // No position from the host: the LFO runs on at the synced rate from where it was.
    processor.updateLfoSettings (120.0, 0.0, false);
    processor.advanceLfos (4800); // a tenth of a second at 48 kHz: a fifth of a cycle at 2 Hz
    // 0.5 plus a fifth of a cycle gives 0.7.
    EXPECT_NEAR (lfo.getPhase(), 0.7f, 1.0e-3f);
    // A second call without a position leaves the phase where advancing put it.
    processor.updateLfoSettings (120.0, 0.0, false);
    EXPECT_NEAR (lfo.getPhase(), 0.7f, 1.0e-3f);

    // Sync off: a position does not move the phase.
    harness.setParameter ("LFO1_SYNC", 0.0f);
    processor.updateLfoSettings (120.0, 0.25, true);
    EXPECT_NEAR (lfo.getPhase(), 0.7f, 1.0e-3f);
}

TEST (LfoBlockSetUp, OutputBufferHoldsEachLfoPerSample)
{
    ProcessorHarness harness;
    auto& processor = *harness.processor;

    // Shape 4 appears twice, but the rates 3, 10, 17 … 52 Hz keep every LFO distinct.
    const int shapes[] = { 0, 1, 2, 3, 4, 5, 6, 4 };
    for (int i = 0; i < BrackwaterAudioProcessor::numLfos; ++i)
    {
        const juce::String prefix ("LFO" + juce::String (i + 1));
        harness.setParameter (prefix + "_SHAPE", (float) shapes[i]);
        harness.setParameter (prefix + "_RATE", 3.0f + (float) i * 7.0f);
    }
    processor.updateLfoSettings (120.0, 0.0, false);

    // Copies taken before the run, random generators included, must produce the same signals.
    std::vector<LfoState> copies (processor.lfos.begin(), processor.lfos.end());
    const int n = 512;
    processor.advanceLfos (n);

    for (int i = 0; i < BrackwaterAudioProcessor::numLfos; ++i)
    {
        for (int s = 0; s < n; ++s)
        {
            copies[(size_t) i].tick (1);
            ASSERT_EQ (processor.lfoOutputBuffer.getSample (i, s), copies[(size_t) i].getOutput())
                << "LFO " << i << " sample " << s;
        }
        // The live LFO's output after the block equals the buffer's last sample.
        EXPECT_EQ (processor.lfos[(size_t) i].getOutput(), processor.lfoOutputBuffer.getSample (i, n - 1));
    }

    // The signals differ from LFO to LFO, so the channels are not mixed up.
    EXPECT_NE (processor.lfoOutputBuffer.getSample (0, 100), processor.lfoOutputBuffer.getSample (1, 100));
}

TEST (LfoBlockSetUp, BlockWithAllEightLfosRunningAllocatesNothing)
{
    ProcessorHarness harness;
    auto& processor = *harness.processor;

    for (int i = 0; i < BrackwaterAudioProcessor::numLfos; ++i)
    {
        const juce::String prefix ("LFO" + juce::String (i + 1));
        harness.setParameter (prefix + "_SHAPE", (float) (i % 7));
        harness.setParameter (prefix + "_RATE", 0.5f + (float) i * 11.0f);
        harness.setParameter (prefix + "_SYNC", i % 2 == 0 ? 1.0f : 0.0f);
        harness.setParameter (prefix + "_DRAW", i == 7 ? 1.0f : 0.0f);
    }
    // Depth 0.4 routes LFO index 2 to MASTER_FILT.
    processor.setModulationDepth ("MASTER_FILT", 2, 0.4f);

    const int row = processor.getModulationRow ("MASTER_FILT");
    float lfoValues[BrackwaterAudioProcessor::numLfos] {};
    float modulated = 0.0f;

    {
        // The counter is scoped around the block loop only, so allocations made while setting up
        // the harness and parameters are not counted.
        AllocationCounter counter;
        for (int block = 0; block < 4; ++block)
        {
            // The position moves one beat per block, so the synced LFOs are re-placed each time.
            processor.updateLfoSettings (133.0, 3.7 + block, true);
            for (int i = 0; i < BrackwaterAudioProcessor::numLfos; ++i)
                lfoValues[i] = processor.lfos[(size_t) i].getOutput();
            // The values are read before advancing, matching the order the block loop uses.
            modulated = processor.getModulatedValue (row, 0.5f, lfoValues);
            processor.advanceLfos (harness.blockSize);
        }
        EXPECT_EQ (counter.allocations(), 0u);
    }

    // The modulated value is base plus depth times the LFO's value: 0.5 + 0.4 × lfoValues[2] from
    // the last block.
    EXPECT_FLOAT_EQ (modulated, 0.5f + 0.4f * lfoValues[2]);
}

TEST (LfoRates, ABlockOfSampleTicksMatchesSingleTicksExactly)
{
    // Every shape, the drawn table, a synced rate and a frozen one: the block run writes the
    // outputs single ticks give, bit for bit, and leaves the same phase and output.
    struct Case { int shape; bool draw; bool sync; float rate; };
    const Case cases[] = { { LfoState::sineShape, false, false, 3.7f }, { LfoState::triangleShape, false, false, 41.0f },
                           { LfoState::sawShape, false, true, 1.0f },   { LfoState::squareShape, false, false, 97.0f },
                           { LfoState::randomShape, false, false, 13.0f }, { LfoState::rampUpShape, false, false, 0.3f },
                           { LfoState::rampDownShape, false, false, 2.0f }, { LfoState::sineShape, true, false, 5.5f },
                           { LfoState::sawShape, false, false, 0.00005f } };

    for (const auto& c : cases)
    {
        LfoState single, block;
        for (auto* lfo : { &single, &block })
        {
            lfo->prepare (48000.0);
            // Division 5 (half a beat) at 133 BPM gives the synced saw case about 4.43 Hz.
            lfo->setSettings (c.rate, c.sync, 5, c.shape, c.draw, 133.0);
            // Both LFOs get the same seed, so the random shape draws the same values in each.
            lfo->random.setSeed (7);
        }

        std::vector<float> expected (512), actual (512);
        // Three consecutive blocks check that state carries over between tickEachSample calls as
        // it does between single ticks.
        for (int b = 0; b < 3; ++b)
        {
            for (auto& e : expected)
            {
                single.tick (1);
                e = single.getOutput();
            }
            block.tickEachSample (actual.data(), 512);
            ASSERT_EQ (expected, actual) << "shape " << c.shape << " draw " << c.draw << " block " << b;
        }
        // The phase is read through load() and must agree bit for bit after all three blocks.
        EXPECT_EQ (single.phase.load(), block.phase.load());
        EXPECT_EQ (single.getOutput(), block.getOutput());
    }
}
