#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <vector>

// One track's slice pattern as a fixed record: the slice played at each of 64 steps, five rows
// of per-step values (entry j belongs to step j, whichever slice it plays) and up to 64 custom
// slice markers. Copied whole between the threads.
struct SliceState
{
    static constexpr int numSteps = 64;
    static constexpr int maxMarkers = 64;
    static constexpr int numRows = 5;

    // Row numbers as the edits take them.
    enum Row { stutterRow = 1, decayRow, panRow, widthRow, reverseRow };

    SliceState() noexcept { reset(); }

    std::array<int, numSteps> order;
    std::array<float, numSteps> stutter;
    std::array<float, numSteps> decay;
    std::array<float, numSteps> pan;
    std::array<float, numSteps> width;
    std::array<float, numSteps> reverse;
    std::array<float, maxMarkers> markers;
    int markerCount = 0;

    // The reset pattern: every step plays its own slice, neutral rows, no markers.
    void reset() noexcept;

    // Row 1..5, or null for any other number.
    std::array<float, numSteps>* getRow (int row) noexcept;
    const std::array<float, numSteps>* getRow (int row) const noexcept;

    // The value a row holds after a reset, and the range stored values are kept to.
    static float defaultRowValue (int row) noexcept;
    static juce::Range<float> rowRange (int row) noexcept;

    // A value as a row keeps it: within the row's range, the row's reset value when not finite.
    static float keptRowValue (int row, float value) noexcept;

    // Slices in use for a division: 1 when off, 2^div for 1..6, the marker count (at least 1)
    // for 7; never more than 64.
    static int sliceCountFor (int sliceDiv, int markerCount) noexcept;

    // Edits. Each returns whether the pattern changed (or, for the ones that always publish,
    // whether the edit was accepted).
    bool setOrderEntry (int step, int slice) noexcept;
    bool addMarker (float position) noexcept;
    bool removeMarker (int index) noexcept;
    // Returns the marker's new index (-1 when it cannot be found again), or index unchanged
    // when index does not name a movable marker.
    int moveMarker (int index, float position, bool& moved) noexcept;
    void randomizeRow (int row, juce::Random& random) noexcept;
    void shuffleOrder (int sliceDiv, juce::Random& random) noexcept;
    void randomizeMarkers (juce::Random& random) noexcept;
    void sortMarkers() noexcept;

    // Brings every field into the range the audio thread relies on: orders -1..63, rows finite
    // and within their ranges, markers finite, within 0..1 and ascending, count 0..64.
    void sanitise() noexcept;
};

// The same pattern as variable-length lists, as kept in snapshots, the clipboard and the state.
struct SliceData
{
    int sliceDiv = 0;
    std::vector<int> slicePattern;
    std::vector<float> transients;
    std::vector<float> stutter, decay, pan, width, reverse;
};

// Hands the newest slice pattern from one writer thread to one reader thread without locks or
// waiting: three records rotate between the writer, the reader and a middle slot. The writer
// never finds it full, so the newest edit always arrives; the reader gets the latest record
// published since its last take and nothing older.
class SliceMailbox
{
public:
    // Forgets any record in flight. Only while neither side runs.
    void reset() noexcept;

    // Writer side.
    void publish (const SliceState& state) noexcept;

    // Reader side: copies the newest record into dest; false when nothing new arrived.
    bool take (SliceState& dest) noexcept;

private:
    static constexpr int freshFlag = 4;
    std::array<SliceState, 3> slots;
    std::atomic<int> middle { 1 };
    int writeSlot = 0;
    int readSlot = 2;
};
