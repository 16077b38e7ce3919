#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include <juce_core/juce_core.h>

// The record triggers and clear buttons are momentary toggles: a record trigger acts on any change
// of its value since the previous block, a clear button on a rise above 0.5, and the value itself
// means nothing. Only a load (which restores the values it saved, as a host expects) and the
// initialise (which puts them back to off) write them in bulk; a snapshot recall or morph, a
// paste, a randomise or a track reset leaves them alone.
//
// A restored value that turns a toggle over is not a press. The restoring writer counts each
// toggle it turns over, and the audio thread turns that many changes back before it compares the
// value with the previous block's: a press made in the same block still counts once, whether it
// came before the restore or after it.
//
// The audio thread reads the values and the counts of a block together; when a restore is under
// way, or ended while it read, the reading is not settled and the block acts on no toggle (the
// next block does, as nothing it compares against has moved). Neither side ever waits.
class ToggleRestores
{
public:
    static constexpr int numTracks = 8;
    // Toggle k < 8 is the record trigger of track k, toggle 8 + k its clear button.
    static constexpr int numToggles = 2 * numTracks;

    // The toggle a parameter ID names ("TRIG_" or "CLEAR_" and a track number 1 to 8), else -1.
    static int toggleIndex (const juce::String& parameterID)
    {
        const auto number = [] (const juce::String& digits)
        {
            return digits.containsOnly ("0123456789") && digits.length() == 1 ? digits.getIntValue() : 0;
        };

        if (parameterID.startsWith ("TRIG_"))
            if (const int n = number (parameterID.substring (5)); n >= 1 && n <= numTracks)
                return n - 1;
        if (parameterID.startsWith ("CLEAR_"))
            if (const int n = number (parameterID.substring (6)); n >= 1 && n <= numTracks)
                return numTracks + n - 1;
        return -1;
    }

    static bool isToggle (const juce::String& parameterID) { return toggleIndex (parameterID) >= 0; }

    // Held by a writer around the values it restores.
    class Scope
    {
    public:
        explicit Scope (ToggleRestores& restoresToHold) noexcept : restores (restoresToHold)
        {
            restores.writers.fetch_add (1);
        }

        ~Scope()
        {
            restores.generation.fetch_add (1);
            restores.writers.fetch_sub (1);
        }

        // Called before the value is written, when the restore turns the toggle over.
        void turningOver (int toggle) noexcept
        {
            if (toggle >= 0 && toggle < numToggles)
                restores.turnovers[(size_t) toggle].fetch_add (1);
        }

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        ToggleRestores& restores;
    };

    struct Reading
    {
        float values[numToggles] {};
        std::uint32_t turnovers[numToggles] {};
    };

    // Audio thread: the toggles' raw values (read through `raw`) and the restores' turnover
    // counts. True when the reading is settled: every value read is matched by the counts read.
    template <typename RawValueOf>
    bool read (RawValueOf&& raw, Reading& reading) const noexcept
    {
        const int writersBefore = writers.load();
        const auto generationBefore = generation.load();

        for (int i = 0; i < numToggles; ++i)
            reading.values[i] = raw (i)->load();
        for (int i = 0; i < numToggles; ++i)
            reading.turnovers[i] = turnovers[(size_t) i].load();

        // Writers first, then the generation: a restore that ended after the values were read
        // either still counts as a writer here or has moved the generation.
        return writersBefore == 0 && writers.load() == 0 && generation.load() == generationBefore;
    }

    // The value as the presses alone left it: each restore that turned the toggle over since the
    // block that last acted on it is turned back.
    static float pressedValue (float value, std::uint32_t turnovers, std::uint32_t lastTurnovers) noexcept
    {
        const bool turnedBack = ((turnovers - lastTurnovers) & 1u) != 0;
        return turnedBack ? (value > 0.5f ? 0.0f : 1.0f) : value;
    }

private:
    std::atomic<int> writers { 0 };
    std::atomic<std::uint32_t> generation { 0 };
    std::array<std::atomic<std::uint32_t>, numToggles> turnovers {};
};
