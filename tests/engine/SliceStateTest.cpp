/*
 * Tests the slice pattern a LoopTrack keeps: edits go into sliceEdit through setters that clamp or
 * ignore values out of range, and takeSliceState hands the newest edit to sliceAudio through
 * sliceMailbox. The fixture calls takeSliceState by hand in place of the audio thread, so a test
 * edits, renders, then checks sliceAudio or the getters. Further tests cover marker editing,
 * shuffling and randomising, storing and loading through SliceData and streams, and two threaded
 * runs checking that readers never see a mix of two patterns. The last tests cover the waveform
 * views and the processor's per-track randomisers.
 */
#include "engine/LoopTrack.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/support/SliceCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace
{
    // A prepared track; the audio thread's take of the slice pattern is done by hand.
    struct SlicePattern : ::testing::Test
    {
        SlicePattern() { track.prepare (8000.0, 0); }

        // render only takes the pending slice state, so a test decides exactly when the audio copy
        // changes.
        void render() { track.takeSliceState(); }

        std::vector<float> markers() const { return track.getSliceMarkers(); }

        void setMarkers (std::initializer_list<float> positions)
        {
            // Zeroing markerCount empties the list without a reset, so each position then goes
            // through addSliceMarker's own clamping, spacing and sorting.
            track.sliceEdit.markerCount = 0;
            for (float p : positions)
                track.addSliceMarker (p);
        }

        LoopTrack track;
    };

    // Sorts a copy of the first n entries and checks they are 0..n-1, e.g. {2, 0, 1} for n = 3
    // sorts to {0, 1, 2}; entries past n are never looked at.
    bool isPermutationOfFirst (const std::array<int, 64>& order, int n)
    {
        std::vector<int> steps (order.begin(), order.begin() + n);
        std::sort (steps.begin(), steps.end());
        for (int i = 0; i < n; ++i)
            if (steps[(size_t) i] != i)
                return false;
        return true;
    }
}

TEST_F (SlicePattern, ResetPatternAndCountsFollowTheDivision)
{
    track.sliceDiv = 2;
    track.resetSlices();
    render();
    EXPECT_EQ (track.getSliceOrder(), (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_EQ (track.getSliceDecay(), (std::vector<float> (4, 1.0f)));
    EXPECT_EQ (track.getSliceWidth(), (std::vector<float> (4, 0.5f)));

    // Divisions 0 to 6 give 2^div slices with no markers (0 gives 1, 1 gives 2, 6 gives 64);
    // division 7 counts markers instead and falls back to one slice when there are none.
    const struct { int div; int markers; int count; } cases[] = {
        { 0, 0, 1 }, { 1, 0, 2 }, { 6, 0, 64 }, { 7, 0, 1 }, { 7, 3, 3 },
    };
    for (const auto& c : cases)
    {
        // Markers are cleared per case so an earlier case's markers cannot change the division 7
        // count.
        track.sliceEdit.markerCount = 0;
        for (int m = 0; m < c.markers; ++m)
            track.addSliceMarker ((float) m / 8.0f);
        track.sliceDiv = c.div;
        render();
        EXPECT_EQ (track.sliceCount, c.count) << c.div << " " << c.markers;
        EXPECT_EQ ((int) track.getSliceStutter().size(), c.count);
    }
}

TEST_F (SlicePattern, MarkersKeepTheirDistanceAndRange)
{
    track.addSliceMarker (0.5f);
    // A second marker at the same position is refused.
    track.addSliceMarker (0.5f);
    EXPECT_EQ (markers(), (std::vector<float> { 0.5f }));
    // 0.004 from an existing marker is refused while 0.006 is taken, so the minimum spacing lies
    // between these.
    track.addSliceMarker (0.504f);
    EXPECT_EQ (markers().size(), 1u);
    track.addSliceMarker (0.506f);
    EXPECT_EQ (markers(), (std::vector<float> { 0.5f, 0.506f }));

    // Positions outside 0..1 are clamped to the ends and sorted in.
    track.addSliceMarker (7.0f);
    track.addSliceMarker (-3.0f);
    EXPECT_EQ (markers(), (std::vector<float> { 0.0f, 0.5f, 0.506f, 1.0f }));

    // At 64 markers no more are taken.
    track.sliceEdit.markerCount = 0;
    // Seventy positions 1/70 apart pass the spacing check, so only the 64-marker cap stops them.
    for (int m = 0; m < 70; ++m)
        track.addSliceMarker ((float) m / 70.0f);
    EXPECT_EQ (markers().size(), 64u);
}

TEST_F (SlicePattern, MovingAndRemovingLeaveTheFirstMarkerAlone)
{
    setMarkers ({ 0.0f, 0.25f, 0.75f });
    // moveSliceMarker returns the marker's index after re-sorting: 0.25 moved to 0.9 lands behind
    // 0.75, at index 2.
    EXPECT_EQ (track.moveSliceMarker (1, 0.9f), 2);
    EXPECT_EQ (markers(), (std::vector<float> { 0.0f, 0.75f, 0.9f }));

    // The first marker stays put and an index past the last one is returned unchanged.
    EXPECT_EQ (track.moveSliceMarker (0, 0.5f), 0);
    EXPECT_EQ (track.moveSliceMarker (3, 0.5f), 3);
    EXPECT_EQ (track.moveSliceMarker (2, 1.5f), 2); // clamped to 1.0, still last
    EXPECT_EQ (markers(), (std::vector<float> { 0.0f, 0.75f, 1.0f }));

    // Removing index 0 or an index past the end does nothing.
    track.removeSliceMarker (0);
    track.removeSliceMarker (3);
    EXPECT_EQ (markers().size(), 3u);
    track.removeSliceMarker (1);
    EXPECT_EQ (markers(), (std::vector<float> { 0.0f, 1.0f }));
}

TEST_F (SlicePattern, OrderEntriesAndValuesOutOfRange)
{
    // Order entries are clamped to -1..63 and indices outside 0..63 are ignored.
    track.setSliceOrderEntry (3, 99);
    EXPECT_EQ (track.sliceEdit.order[3], 63);
    track.setSliceOrderEntry (3, -5);
    EXPECT_EQ (track.sliceEdit.order[3], -1);
    track.setSliceOrderEntry (64, 1);
    track.setSliceOrderEntry (-1, 1);
    EXPECT_EQ (track.sliceEdit.order[0], 0);
    EXPECT_EQ (track.sliceEdit.order[63], 63);

    // An unknown row (9) or step 64 is ignored, leaving decay at its reset value 1.
    track.setSliceValue (SliceState::panRow, 5, -0.4f);
    track.setSliceValue (SliceState::decayRow, 64, 0.1f);
    track.setSliceValue (9, 5, 0.1f);
    EXPECT_EQ (track.sliceEdit.pan[5], -0.4f);
    EXPECT_EQ (track.sliceEdit.decay[63], 1.0f);
}

TEST_F (SlicePattern, EditedValuesAreKeptAsAStoredPatternKeepsThem)
{
    // Pan runs from -1 to 1, the other rows from 0 to 1; a value that is not a number becomes
    // the row's reset value, as it does when a stored pattern is loaded.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case { int row; float value; float kept; };
    const Case cases[] = {
        { SliceState::panRow, -4.0f, -1.0f },   { SliceState::panRow, 0.3f, 0.3f },  { SliceState::panRow, inf, 0.0f },
        { SliceState::stutterRow, 3.0f, 1.0f }, { SliceState::stutterRow, -0.2f, 0.0f },
        { SliceState::decayRow, -0.5f, 0.0f },  { SliceState::decayRow, nan, 1.0f },
        { SliceState::widthRow, 1.5f, 1.0f },   { SliceState::widthRow, nan, 0.5f },
        { SliceState::reverseRow, 7.0f, 1.0f }, { SliceState::reverseRow, 0.75f, 0.75f },
    };

    // Each case writes its own step i so later cases cannot overwrite earlier ones.
    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto& c = cases[i];
        track.setSliceValue (c.row, i, c.value);
        EXPECT_EQ ((*track.sliceEdit.getRow (c.row))[(size_t) i], c.kept) << "row " << c.row << " value " << c.value;
    }

    // What the edits left survives the copy a snapshot or the clipboard takes.
    track.sliceDiv = 6;
    render();
    const auto edited = track.sliceEdit;
    track.setSliceData (track.getSliceData());
    EXPECT_TRUE (sameSlices (track.sliceEdit, edited));
}

TEST_F (SlicePattern, ShuffleOnlyPermutesTheStepsInUse)
{
    // Filling in reverse marks the entries the shuffle must leave alone.
    for (int i = 0; i < 64; ++i)
        track.setSliceOrderEntry (i, 63 - i);

    // Division 3 uses eight steps, so only order[0..7] are permuted and the rest keep 63 - i.
    track.shuffleSliceOrder (3);
    EXPECT_TRUE (isPermutationOfFirst (track.sliceEdit.order, 8));
    for (int i = 8; i < 64; ++i)
        EXPECT_EQ (track.sliceEdit.order[(size_t) i], 63 - i);

    // Division 0 has one step, which can only hold 0.
    track.shuffleSliceOrder (0);
    EXPECT_EQ (track.sliceEdit.order[0], 0);

    setMarkers ({ 0.0f, 0.2f, 0.4f, 0.6f, 0.8f });
    // Division 7 with five markers shuffles five steps.
    track.shuffleSliceOrder (7);
    EXPECT_TRUE (isPermutationOfFirst (track.sliceEdit.order, 5));

    track.shuffleSliceOrder (6);
    EXPECT_TRUE (isPermutationOfFirst (track.sliceEdit.order, 64));
}

TEST_F (SlicePattern, RandomisersStayInTheirRanges)
{
    // Two hundred runs each give 5 to 16 sorted markers starting at 0.
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        track.randomizeSliceMarkers();
        const auto m = markers();
        ASSERT_GE (m.size(), 5u);
        ASSERT_LE (m.size(), 16u);
        ASSERT_EQ (m[0], 0.0f);
        ASSERT_TRUE (std::is_sorted (m.begin(), m.end()));
    }

    // Rows 1 to 5 are randomised; stutter stays below 0.5 and is set on some but not all 64 steps,
    // decay stays at or above 0.2 and reverse is either 0 or 1.
    for (int row = 1; row <= 5; ++row)
        track.randomizeSliceRow (row);
    const auto& s = track.sliceEdit;
    int stuttered = 0;
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_TRUE (s.stutter[(size_t) i] >= 0.0f && s.stutter[(size_t) i] < 0.5f);
        stuttered += s.stutter[(size_t) i] > 0.0f ? 1 : 0;
        EXPECT_TRUE (s.decay[(size_t) i] >= 0.2f && s.decay[(size_t) i] <= 1.0f);
        EXPECT_TRUE (s.pan[(size_t) i] >= -1.0f && s.pan[(size_t) i] <= 1.0f);
        EXPECT_TRUE (s.width[(size_t) i] >= 0.0f && s.width[(size_t) i] <= 1.0f);
        EXPECT_TRUE (s.reverse[(size_t) i] == 0.0f || s.reverse[(size_t) i] == 1.0f);
    }
    EXPECT_GT (stuttered, 0);
    EXPECT_LT (stuttered, 64);
}

//==============================================================================================
TEST_F (SlicePattern, TheNewestEditAlwaysReachesTheAudioThread)
{
    // This first render drains whatever prepare sent, so later takes show only this test's edits.
    render();
    // Only 39 is expected afterwards: the mailbox holds the newest whole state rather than a queue
    // of edits.
    for (int edit = 0; edit < 40; ++edit) // many more than a queue of 16 would hold
        track.setSliceOrderEntry (0, edit);

    render();
    EXPECT_EQ (track.sliceAudio.order[0], 39);

    // Nothing new: the audio thread keeps what it has.
    EXPECT_FALSE (track.sliceMailbox.take (track.sliceAudio));

    // A refused edit sends nothing.
    track.addSliceMarker (0.3f);
    render();
    track.addSliceMarker (0.301f);
    EXPECT_FALSE (track.sliceMailbox.take (track.sliceAudio));
}

TEST (SliceMailbox, ReaderOnlyEverSeesWholeRecordsInOrder)
{
    // A writer publishes 200000 states, each stamping k into every field, while the reader counts
    // states whose fields disagree and states older than the last one seen.
    SliceMailbox mailbox;
    constexpr int edits = 200000;
    std::atomic<bool> done { false };

    std::thread writer ([&]
    {
        SliceState s;
        for (int k = 1; k <= edits; ++k)
        {
            s.order.fill (k % 64);
            s.stutter.fill ((float) k);
            s.markerCount = k % 65;
            mailbox.publish (s);
        }
        done = true;
    });

    SliceState seen;
    seen.stutter.fill (0.0f);
    float last = 0.0f;
    int torn = 0, backwards = 0;
    const auto check = [&]
    {
        // k comes from stutter[0]; a whole record has every stutter equal to k, every order entry
        // k % 64 and markerCount k % 65.
        const float k = seen.stutter[0];
        for (int i = 0; i < 64; ++i)
            if (seen.stutter[(size_t) i] != k || seen.order[(size_t) i] != (int) k % 64)
                ++torn;
        if (seen.markerCount != (int) k % 65)
            ++torn;
        if (k < last)
            ++backwards;
        last = k;
    };

    while (! done.load())
        if (mailbox.take (seen))
            check();

    writer.join();
    // A final take after join picks up a state published after the loop's last take, so the
    // newest, 200000, must be what the reader ends with.
    if (mailbox.take (seen))
        check();

    EXPECT_EQ (torn, 0);
    EXPECT_EQ (backwards, 0);
    EXPECT_EQ (seen.stutter[0], (float) edits);
}

//==============================================================================================
// A host may restore a state on its own thread while the editor reads the pattern: every read
// sees one whole loaded pattern, never a mix of two.
TEST_F (SlicePattern, TheEditorReadsWholePatternsWhileAStateLoads)
{
    // Each record comes from a separate track with division 3 and all eight pan steps equal, so a
    // mixed read shows up as unequal neighbours.
    const auto recordWithPan = [] (float pan)
    {
        LoopTrack source;
        source.prepare (8000.0, 0);
        source.sliceDiv = 3;
        for (int step = 0; step < 8; ++step)
            source.setSliceValue (SliceState::panRow, step, pan);

        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        source.writeToStream (out, false);
        out.flush();
        return block;
    };
    const juce::MemoryBlock records[] = { recordWithPan (0.25f), recordWithPan (0.75f) };

    const auto load = [this] (const juce::MemoryBlock& record)
    {
        juce::MemoryInputStream in (record, false);
        track.readFromStream (in, 7);
    };

    load (records[0]);
    render();
    ASSERT_EQ (track.getSlicePan(), std::vector<float> (8, 0.25f));

    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        for (int k = 0; k < 2000; ++k)
            load (records[k % 2]);
        load (records[1]);
        done = true;
    });

    int reads = 0, torn = 0;
    // Both getSlicePan and the pan row of getSliceData are checked, since either could return a
    // half-loaded pattern.
    while (! done.load())
    {
        const auto pan = track.getSlicePan();
        const auto data = track.getSliceData();
        ++reads;
        if (std::adjacent_find (pan.begin(), pan.end(), std::not_equal_to<float>()) != pan.end())
            ++torn;
        if (std::adjacent_find (data.pan.begin(), data.pan.end(), std::not_equal_to<float>()) != data.pan.end())
            ++torn;
    }
    host.join();

    EXPECT_GT (reads, 0);
    EXPECT_EQ (torn, 0);
    // The host's last load is records[1], so pan ends at 0.75.
    EXPECT_EQ (track.getSlicePan(), std::vector<float> (8, 0.75f));
}

//==============================================================================================
TEST_F (SlicePattern, StoredPatternsAreBroughtIntoRange)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    // Division 12 clamps to 7, order entries clamp to -1..63, and non-finite values, infinities
    // included, take their row's reset value (stutter 0, decay 1, pan 0, width 0.5).
    SliceData data;
    data.sliceDiv = 12;
    data.slicePattern = { 99, -7, 5, std::numeric_limits<int>::min() };
    data.stutter = { nan, 3.0f, 0.25f };
    data.decay = { -inf, 0.5f };
    data.pan = { -4.0f, inf };
    data.width = { nan };
    data.reverse = { 2.0f };
    // Transients become markers: NaN and infinity are dropped, -0.5 and 2.0 clamp to 0 and 1, and
    // sorting gives {0, 0.3, 0.6, 1}, so division 7 yields four slices.
    data.transients = { 0.6f, nan, -0.5f, 2.0f, inf, 0.3f };

    // The stored pattern has only four entries, so order[10], set here, must survive the load.
    track.setSliceOrderEntry (10, 33);
    track.setSliceData (data);
    render();

    const auto& s = track.sliceAudio;
    EXPECT_EQ (track.sliceDiv, 7);
    EXPECT_TRUE (track.slicesInitialized);
    EXPECT_EQ (s.order[0], 63);
    EXPECT_EQ (s.order[1], -1);
    EXPECT_EQ (s.order[2], 5);
    EXPECT_EQ (s.order[3], -1);
    EXPECT_EQ (s.order[10], 33); // beyond the stored entries: kept
    EXPECT_EQ (s.stutter[0], 0.0f);
    EXPECT_EQ (s.stutter[1], 1.0f);
    EXPECT_EQ (s.stutter[2], 0.25f);
    EXPECT_EQ (s.decay[0], 1.0f);
    EXPECT_EQ (s.pan[0], -1.0f);
    EXPECT_EQ (s.pan[1], 0.0f);
    EXPECT_EQ (s.width[0], 0.5f);
    EXPECT_EQ (s.reverse[0], 1.0f);
    ASSERT_EQ (s.markerCount, 4);
    EXPECT_EQ (std::vector<float> (s.markers.begin(), s.markers.begin() + 4),
               (std::vector<float> { 0.0f, 0.3f, 0.6f, 1.0f }));
    EXPECT_EQ (track.sliceCount, 4);

    // Long lists are cut at 64 entries.
    data.transients.assign (100, 0.5f);
    data.slicePattern.assign (100, 2);
    track.setSliceData (data);
    EXPECT_EQ (track.sliceEdit.markerCount, 64);
    EXPECT_EQ (track.sliceEdit.order[63], 2);
}

TEST_F (SlicePattern, SliceDataRoundTripsThroughTheGetter)
{
    track.sliceDiv = 3;
    track.randomizeSliceRow (SliceState::panRow);
    track.shuffleSliceOrder (3);
    setMarkers ({ 0.0f, 0.5f });
    render();

    // With division 3 the getter returns only the eight steps in use, and the transients are the
    // markers.
    const auto data = track.getSliceData();
    EXPECT_EQ (data.slicePattern.size(), 8u);
    EXPECT_EQ (data.pan.size(), 8u);
    EXPECT_EQ (data.transients, (std::vector<float> { 0.0f, 0.5f }));

    LoopTrack other;
    // A second track fed the same data, after its own take, reports the same slice count, order
    // and pan.
    other.prepare (8000.0, 1);
    other.setSliceData (data);
    other.takeSliceState();
    EXPECT_EQ (other.sliceCount, 8);
    EXPECT_EQ (other.getSliceOrder(), data.slicePattern);
    EXPECT_EQ (other.getSlicePan(), data.pan);
}

TEST_F (SlicePattern, PrepareKeepsALoadedPatternAndResendsIt)
{
    track.setSliceOrderEntry (2, 40);
    // Preparing again keeps the edited pattern and sends it once more, so the next render still
    // sees order[2] = 40.
    track.prepare (8000.0, 0);
    EXPECT_EQ (track.sliceEdit.order[2], 40);
    render();
    EXPECT_EQ (track.sliceAudio.order[2], 40);
}

//==============================================================================================
TEST_F (SlicePattern, WaveformViewsForTheEditor)
{
    std::vector<float> points { 1.0f, 2.0f };
    // Without a loop the overview is resized to 400 zeros, whatever the vector held before.
    track.getWaveformOverview (points);
    EXPECT_EQ (points, std::vector<float> (400, 0.0f));

    juce::AudioBuffer<float> loop (1, 1024);
    for (int i = 0; i < 1024; ++i)
        loop.setSample (0, i, (float) i / 1024.0f);
    track.setLoopBuffer (loop);
    track.installPendingBuffer();

    track.getWaveformOverview (points);
    ASSERT_EQ (points.size(), 400u);
    // 1024 samples over 400 points gives an integer step of 2, so point 10 reads sample 20.
    EXPECT_EQ (points[10], 20.0f / 1024.0f); // step 1024 / 400 = 2

    // Before a display copy exists, the getter returns nothing and leaves displayRequested set
    // until serviceDisplayRequest clears it.
    EXPECT_TRUE (track.getDisplayWaveform (0).empty());
    EXPECT_TRUE (track.displayRequested.load()); // still asks for a fresh copy
    track.serviceDisplayRequest();
    EXPECT_FALSE (track.displayRequested.load());

    const auto display = track.getDisplayWaveform (256);
    ASSERT_EQ (display.size(), 256u);
    EXPECT_EQ (display[0], 0.0f);
    EXPECT_EQ (display[100], 400.0f / 1024.0f); // entry 200 of 512, sample 400
}

TEST (SliceProcessor, RandomisersWorkOnOneTrackByIndex)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    h.setParameter ("SLICE_DIV_2", 2.0f);

    // Index 8 and -1 leave every track's decay at the reset value 1.
    p.randomizeSlicePattern (8);
    p.randomizeSliceRows (-1);
    for (auto& track : p.tracks)
        EXPECT_EQ (track.sliceEdit.decay[0], 1.0f);

    // The division set through SLICE_DIV_2 gives track 1 four steps; only those are shuffled and
    // entry 4 keeps its value.
    p.randomizeSlicePattern (1);
    EXPECT_TRUE (isPermutationOfFirst (p.tracks[1].sliceEdit.order, 4));
    EXPECT_EQ (p.tracks[1].sliceEdit.order[4], 4);

    p.randomizeSliceRows (1);
    // The row edit shows in sliceAudio only after the take, and it must differ from track 0's
    // untouched decay row.
    p.tracks[1].takeSliceState();
    EXPECT_GE (p.tracks[1].sliceAudio.decay[0], 0.2f);
    EXPECT_NE (p.tracks[1].sliceAudio.decay, p.tracks[0].sliceEdit.decay);
}
