/*
 * Runs one LFO per block or per sample. setSettings takes the block's settings, and lockToPosition
 * may pin the phase to the song position. Then tick or tickEachSample advances the phase by rate /
 * sampleRate per sample and stores in output the shape, random step or drawn-table value at the
 * new phase. prepare must come before ticking, so that sampleRate is the host's and the drawn
 * table holds at least the default sine. Copying moves the atomics one by one, with the
 * table-filled flag read before the table and stored after it.
 */
#include "engine/LfoState.h"

#include <algorithm>

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <type_traits>

LfoState::LfoState() noexcept
{
    for (auto& entry : drawTable)
        entry.store (0.0f, std::memory_order_relaxed);
}

// Delegates to the default constructor so every table entry is zeroed before the assignment
// overwrites it.
LfoState::LfoState (const LfoState& other) noexcept
    : LfoState()
{
    *this = other;
}

LfoState& LfoState::operator= (const LfoState& other) noexcept
{
    if (this == &other)
        return *this;

    // The flag first: a raised flag brings the table that was filled before it was raised.
    const bool otherTableFilled = other.tableInitialized.load (std::memory_order_acquire);
    for (size_t k = 0; k < drawTable.size(); ++k)
        drawTable[k].store (other.drawTable[k].load (std::memory_order_relaxed), std::memory_order_relaxed);

    // Released after the entries are stored, so a reader acquiring this copy's flag also sees the
    // copied table.
    tableInitialized.store (otherTableFilled, std::memory_order_release);
    sampleRate = other.sampleRate;
    bpm = other.bpm;
    phase.store (other.getPhase(), std::memory_order_relaxed);
    rateHz = other.rateHz;
    sync = other.sync;
    division = other.division;
    shape.store (other.getShape(), std::memory_order_relaxed);
    drawMode = other.drawMode;
    random = other.random;
    heldValue = other.heldValue;
    lastStep = other.lastStep;
    output.store (other.getOutput(), std::memory_order_relaxed);
    cachedDivision = other.cachedDivision;
    cachedBeats = other.cachedBeats;
    return *this;
}

void LfoState::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;

    // A table already filled by a state load or the editor is kept; only a never-filled one gets
    // the sine.
    if (! tableInitialized.load (std::memory_order_acquire))
    {
        fillDefaultTable();
        tableInitialized.store (true, std::memory_order_release);
    }
}

void LfoState::fillDefaultTable() noexcept
{
    // The divisor is 63, not 64: the cycle ends on entry 63, which repeats entry 0.
    for (int k = 0; k < tableSize; ++k)
        setTableEntry (k, std::sin ((float) k / 63.0f * 2.0f * juce::MathConstants<float>::pi));
}

void LfoState::setSettings (float newRateHz, bool newSync, int newDivision, int newShape, bool newDrawMode,
                            double newBpm) noexcept
{
    rateHz = newRateHz;
    sync = newSync;
    division = newDivision;
    shape.store (newShape, std::memory_order_relaxed);
    drawMode = newDrawMode;
    bpm = newBpm;
}

double LfoState::beatsPerCycle (int divisionIndex) noexcept
{
    // Division 2 gives 2^0 = 1 and 4 beats; division 0 gives 16 beats, division 8 gives 4 / 64 =
    // 0.0625.
    const float power = std::pow (2.0f, (float) divisionIndex - 2.0f);
    return (double) (4.0f / power);
}

void LfoState::lockToPosition (double ppqPosition) noexcept
{
    if (! std::isfinite (ppqPosition))
        return;

    const double length = beatsPerCycle (division);
    // fmod keeps the sign of a negative position, so -1 beat with a 4-beat cycle gives -1, moved
    // to 3 and phase 0.75.
    double r = std::fmod (ppqPosition, length);
    if (r < 0.0)
        r += length;

    // A position a hair below a cycle boundary can round up to a whole cycle.
    auto newPhase = (float) (r / length);
    if (newPhase >= 1.0f || newPhase < 0.0f)
        newPhase = 0.0f;

    phase.store (newPhase, std::memory_order_relaxed);
}

float LfoState::syncedRate (double tempo, double beats) noexcept
{
    // 120 BPM over 4 beats per cycle gives 120 / 240 = 0.5 Hz.
    return (float) (tempo / (beats * 60.0));
}

float LfoState::currentRate() const noexcept
{
    if (sync && bpm > 10.0)
        return syncedRate (bpm, beatsPerCycle (division));

    return rateHz;
}

float LfoState::shapeValue (int shapeIndex, float p) noexcept
{
    switch (shapeIndex)
    {
        case sineShape:
            // Shifting the phase by half a cycle keeps the approximation's argument within minus
            // pi to pi; p = 0.25 gives sin(-pi/2) = -1, negated to 1.
            return -juce::dsp::FastMathApproximations::sin ((p - 0.5f) * juce::MathConstants<float>::twoPi);
        case triangleShape:
            return 2.0f * std::abs (2.0f * p - 1.0f) - 1.0f;
        case sawShape:
        case rampUpShape:
            return 2.0f * p - 1.0f;
        case squareShape:
            return p < 0.5f ? 1.0f : -1.0f;
        case rampDownShape:
            return 1.0f - 2.0f * p;
        default:
            return 0.0f;
    }
}

float LfoState::getTableEntry (int index) const noexcept
{
    return drawTable[(size_t) juce::jlimit (0, tableSize - 1, index)].load (std::memory_order_relaxed);
}

void LfoState::setTableEntry (int index, float value) noexcept
{
    if (index >= 0 && index < tableSize)
        drawTable[(size_t) index].store (value, std::memory_order_relaxed);
}

float LfoState::tableValue (float p) const noexcept
{
    // p = 0.5 gives x = 32 and exactly entry 32; at p = 0.99, x = 63.36 and the read blends 0.64
    // of entry 63 with 0.36 of entry 0.
    const float x = p * (float) tableSize;
    const int i = (int) x;
    const float f = x - (float) i;
    const int next = ((i + 1) % tableSize + tableSize) % tableSize;
    return (1.0f - f) * getTableEntry (i) + f * getTableEntry (next);
}

float LfoState::tickRate() noexcept
{
    float rate = rateHz;
    if (sync && bpm > 10.0)
    {
        // The power function runs only when the division changes; cachedDivision starts at -1000
        // so the first synced tick computes it.
        if (division != cachedDivision)
        {
            cachedBeats = beatsPerCycle (division);
            cachedDivision = division;
        }
        rate = syncedRate (bpm, cachedBeats);
    }
    return rate;
}

float LfoState::valueAt (float p, int currentShape) noexcept
{
    if (drawMode)
        return tableValue (p);

    if (currentShape == randomShape)
    {
        // Eight held values per cycle: p = 0.3 is step 2, and a new random value is drawn only
        // when the step changes.
        const int step = (int) (p * (float) randomStepsPerCycle);
        if (step != lastStep)
        {
            lastStep = step;
            heldValue = 2.0f * random.nextFloat() - 1.0f;
        }
        return heldValue;
    }

    return shapeValue (currentShape, p);
}

void LfoState::tick (int numSamples) noexcept
{
    const float rate = tickRate();
    // At or below the minimum rate the phase and output stay frozen.
    if (rate <= minimumRate)
        return;

    float p = phase.load (std::memory_order_relaxed);
    p += rate / (float) sampleRate * (float) numSamples;
    // Subtracting the whole part keeps the phase in [0, 1) even when a long block advances it
    // several cycles.
    if (p >= 1.0f)
        p -= (float) (int) p;
    phase.store (p, std::memory_order_relaxed);

    output.store (valueAt (p, getShape()), std::memory_order_relaxed);
}

void LfoState::tickEachSample (float* out, int numSamples) noexcept
{
    const float rate = tickRate();
    if (rate <= minimumRate)
    {
        std::fill (out, out + numSamples, getOutput());
        return;
    }

    // The settings hold for the block; the phase and the output move sample by sample exactly
    // as one tick (1) each would move them.
    const float increment = rate / (float) sampleRate * 1.0f;
    const int currentShape = getShape();
    float p = phase.load (std::memory_order_relaxed);

    if (! drawMode && currentShape != randomShape)
    {
        // The phases first (a running sum, one after another), then the shape over all of them,
        // a loop without dependencies between samples that the compiler vectorises.
        for (int s = 0; s < numSamples; ++s)
        {
            p += increment;
            if (p >= 1.0f)
                p -= (float) (int) p;
            out[s] = p;
        }

        const auto shapeAll = [out, numSamples] (auto shape)
        {
            for (int s = 0; s < numSamples; ++s)
                out[s] = shapeValue (decltype (shape)::value, out[s]);
        };
        switch (currentShape)
        {
            case sineShape:      shapeAll (std::integral_constant<int, sineShape>()); break;
            case triangleShape:  shapeAll (std::integral_constant<int, triangleShape>()); break;
            case sawShape:       shapeAll (std::integral_constant<int, sawShape>()); break;
            case squareShape:    shapeAll (std::integral_constant<int, squareShape>()); break;
            case rampUpShape:    shapeAll (std::integral_constant<int, rampUpShape>()); break;
            case rampDownShape:  shapeAll (std::integral_constant<int, rampDownShape>()); break;
            default:
                for (int s = 0; s < numSamples; ++s)
                    out[s] = shapeValue (currentShape, out[s]);
                break;
        }
    }
    else
    {
        for (int s = 0; s < numSamples; ++s)
        {
            p += increment;
            if (p >= 1.0f)
                p -= (float) (int) p;
            // Drawn and random shapes take valueAt per sample; the random shape's held value
            // carries from one sample to the next.
            out[s] = valueAt (p, currentShape);
        }
    }

    phase.store (p, std::memory_order_relaxed);
    // An empty block leaves output unchanged, and the phase is stored as it was.
    if (numSamples > 0)
        output.store (out[numSamples - 1], std::memory_order_relaxed);
}
