/*
 * Tests how the processor reacts to its action parameters (snapshot triggers, randomise,
 * harmonise, retro grabs, track navigation, the morph switch) and to its reset and randomise
 * helpers. The fixture wraps a ProcessorHarness and reads and writes plain values; allValues and
 * changed take a reading of every ranged parameter before and after an action to find exactly
 * which IDs it touched. Triggers the listener defers wait in DeferredWork until timerCallback
 * runs, so tests tick the timer before they check. A derived fixture writes changes on a separate
 * thread under an AllocationCounter, and DeferredWork itself is checked for merging, order and
 * discarding.
 */
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/support/SliceCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <thread>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace
{
    // Fixture for the action tests; each test gets a freshly constructed harness and processor.
    struct ParameterActions : public ::testing::Test
    {
        ProcessorHarness harness;
        // Bound at construction: harness is declared first, so it is initialised first and its
        // processor exists when this reference is taken. Swapping the two members would change
        // that.
        BrackwaterAudioProcessor& processor = *harness.processor;

        // Values here are plain, in the parameter's own range (0.25 to 4 for pitch, say), not
        // normalised 0 to 1.
        void set (const juce::String& id, float plain) { harness.setParameter (id, plain); }
        float get (const juce::String& id) const { return harness.getParameter (id); }
        // One tick of the processor's timer, which carries out the work the listener left.
        void runPostedWork() { processor.timerCallback(); }

        // Keyed by ID, so two readings line up entry by entry; parameters that are not
        // RangedAudioParameter are skipped.
        std::map<juce::String, float> allValues() const
        {
            std::map<juce::String, float> values;
            for (auto* parameter : processor.getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                    values[ranged->paramID] = get (ranged->paramID);
            return values;
        }

        // IDs whose value differs between two readings.
        static std::vector<juce::String> changed (const std::map<juce::String, float>& before,
                                                  const std::map<juce::String, float>& after)
        {
            // Compares floats exactly, so any change counts. Both maps come from allValues, so
            // at() always finds the ID.
            std::vector<juce::String> ids;
            for (const auto& [id, value] : before)
                if (after.at (id) != value)
                    ids.push_back (id);
            return ids;
        }

        // Matches a trailing "_N": "PITCH_QUANT_3" fits track 3, while "X_13" does not, because
        // its last two characters are "13".
        static bool endsWithTrack (const juce::String& id, int number)
        {
            return id.endsWith ("_" + juce::String (number));
        }
    };

    // Counts only the change notifications that flag a latency change; other notifications are
    // ignored.
    struct LatencyWatcher : public juce::AudioProcessorListener
    {
        int reports = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.latencyChanged)
                ++reports;
        }
    };
}

//==============================================================================================
TEST_F (ParameterActions, CommandTriggersReadBackZeroWhileRetroAndNavigationStayPressed)
{
    set ("VOL_1", 0.25f);
    // Snapshot slots are 0-based while trigger IDs are 1-based, so slot 2 is the one SNAP_TRIG_3
    // recalls.
    processor.storeSnapshot (2);
    set ("VOL_1", 0.75f);

    // A trigger works as a one-shot: the listener writes it back to 0 at once, so the next write
    // of 1 is a fresh press.
    set ("SNAP_TRIG_3", 1.0f);
    EXPECT_EQ (get ("SNAP_TRIG_3"), 0.0f);
    EXPECT_FLOAT_EQ (get ("VOL_1"), 0.75f) << "the recall waits for the message thread";
    runPostedWork();
    EXPECT_FLOAT_EQ (get ("VOL_1"), 0.25f);
    EXPECT_EQ (get ("SNAP_TRIG_3"), 0.0f);

    // Every other one-shot trigger reads back 0 right away as well, whatever its deferred work
    // does later.
    for (const char* id : { "RND_ALL", "MASTER_HARM_TRIG", "RND_TRK_1", "RND_TRK_8", "SNAP_TRIG_8" })
    {
        set (id, 1.0f);
        EXPECT_EQ (get (id), 0.0f) << id;
    }

    // These keep the value written: a press is seen as a rise above 0.5, so the parameter has to
    // stay at 1 until it is released.
    for (const char* id : { "RETRO_4BAR", "RETRO_2BAR", "RETRO_1BAR", "RETRO_HALF", "RETRO_QUARTER", "NAV_PREV", "NAV_NEXT" })
    {
        set (id, 1.0f);
        EXPECT_EQ (get (id), 1.0f) << id;
    }

    // Carries out the randomise, harmonise and recall requests the loop above left, so none is
    // still waiting when the test ends.
    runPostedWork();
}

// A retro press stores its length in bars in retroRequestBars. exchange(0) takes the request and
// clears it in one step, so a later press shows up as a new non-zero value.
TEST_F (ParameterActions, EachRetroButtonRequestsOneGrabPerPress)
{
    const std::pair<const char*, float> buttons[] = {
        { "RETRO_4BAR", 4.0f }, { "RETRO_2BAR", 2.0f }, { "RETRO_1BAR", 1.0f }, { "RETRO_HALF", 0.5f }, { "RETRO_QUARTER", 0.25f },
    };

    for (const auto& [id, bars] : buttons)
    {
        set (id, 1.0f);
        // Each button maps to its own length: 4, 2, 1, 0.5 or 0.25 bars.
        EXPECT_EQ (processor.retroRequestBars.exchange (0.0f), bars) << id;

        // Held down: nothing more until released and pressed anew.
        set (id, 1.0f);
        EXPECT_EQ (processor.retroRequestBars.load(), 0.0f) << id;
        set (id, 0.0f);
        EXPECT_EQ (processor.retroRequestBars.load(), 0.0f) << id;
        set (id, 1.0f);
        EXPECT_EQ (processor.retroRequestBars.exchange (0.0f), bars) << id;
        set (id, 0.0f);
    }

    // Exactly 0.5 is not a press.
    processor.parameterChanged ("RETRO_1BAR", 0.5f);
    EXPECT_EQ (processor.retroRequestBars.load(), 0.0f);
}

TEST_F (ParameterActions, NavigationWrapsOverTheActiveTracks)
{
    // Writes 1 then 0, so every call is a complete press and release and the next call is a fresh
    // rising edge.
    const auto press = [this] (const char* id)
    {
        set (id, 1.0f);
        set (id, 0.0f);
        return processor.selectedTrack.load();
    };

    // Four active tracks and track 0 selected are the processor's starting state, which the
    // wrap-around arithmetic below relies on.
    ASSERT_EQ (processor.numActiveTracks.load(), 4);
    ASSERT_EQ (processor.selectedTrack.load(), 0);
    std::vector<int> forward;
    for (int i = 0; i < 5; ++i)
        forward.push_back (press ("NAV_NEXT"));
    // Starting at 0 with 4 active tracks, next gives 1, 2, 3, then wraps to 0, then 1.
    EXPECT_EQ (forward, (std::vector<int> { 1, 2, 3, 0, 1 }));

    processor.selectedTrack = 0;
    // Previous from 0 wraps to the last active track, 4 - 1 = 3.
    EXPECT_EQ (press ("NAV_PREV"), 3);
    EXPECT_EQ (press ("NAV_PREV"), 2);

    // The wrap uses numActiveTracks as read at press time: with 6 tracks, next from 5 gives 0.
    processor.numActiveTracks = 6;
    processor.selectedTrack = 5;
    EXPECT_EQ (press ("NAV_NEXT"), 0);

    // Held down, a second write of 1 is no press; 0.5 is no press either.
    set ("NAV_NEXT", 1.0f);
    // Still held from the write above, which moved the selection from 0 to 1; this second 1 is no
    // new edge.
    set ("NAV_NEXT", 1.0f);
    EXPECT_EQ (processor.selectedTrack.load(), 1);
    processor.parameterChanged ("NAV_NEXT", 0.5f);
    EXPECT_EQ (processor.selectedTrack.load(), 1);

    // With no active tracks a press leaves the selection where it was.
    processor.numActiveTracks = 0;
    processor.parameterChanged ("NAV_PREV", 1.0f);
    EXPECT_EQ (processor.selectedTrack.load(), 1);
}

TEST_F (ParameterActions, MorphEngineSwitchSetsTheLatency)
{
    LatencyWatcher watcher;
    processor.addListener (&watcher);

    // Written on the message thread, the switch sets the latency at once, without a timer tick.
    set ("MORPH_ENABLE", 1.0f);
    EXPECT_EQ (processor.getLatencySamples(), 1024);
    // Repeating the current value is no change, so the watcher still counts one latency report.
    processor.parameterChanged ("MORPH_ENABLE", 1.0f);
    EXPECT_EQ (watcher.reports, 1);

    // Switching off brings the latency back to 0 and reports a second time.
    set ("MORPH_ENABLE", 0.0f);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (watcher.reports, 2);

    processor.removeListener (&watcher);
}

// A state the host loads on a thread of its own switches the morph engine on or off: the
// latency the switch asks for reaches the host at the timer's next tick.
TEST_F (ParameterActions, AStateLoadedOnTheHostsThreadBringsTheMorphLatencyWithIt)
{
    // Two saved states that differ only in the morph switch; the processor ends with morph off and
    // latency 0.
    set ("MORPH_ENABLE", 1.0f);
    juce::MemoryBlock withMorph;
    processor.getStateInformation (withMorph);
    set ("MORPH_ENABLE", 0.0f);
    juce::MemoryBlock withoutMorph;
    processor.getStateInformation (withoutMorph);
    ASSERT_EQ (processor.getLatencySamples(), 0);

    const std::pair<const juce::MemoryBlock*, int> loads[] { { &withMorph, 1024 }, { &withoutMorph, 0 } };
    for (const auto& [state, latency] : loads)
    {
        // The pointer is copied into the lambda, so the host thread loads exactly this state; the
        // join makes the load complete before the tick.
        std::thread host ([&, state = state] { processor.setStateInformation (state->getData(), (int) state->getSize()); });
        host.join();
        // The tick on the test's thread applies the latency the load asked for: 1024 with morph
        // on, 0 with morph off.
        processor.timerCallback();
        EXPECT_EQ (processor.getLatencySamples(), latency);
    }
}

TEST_F (ParameterActions, MalformedTriggerIdsAreIgnored)
{
    // Every slot holds VOL_1 at 0.25 and DIVIDER_1 is 4, so any recall would show as VOL_1 = 0.25
    // and any randomise of track 1 would reset the divider to 0.
    set ("VOL_1", 0.25f);
    for (int slot = 0; slot < 8; ++slot)
        processor.storeSnapshot (slot);
    set ("VOL_1", 0.75f);
    set ("DIVIDER_1", 4.0f);

    // A missing number, slot 0 or 9 outside 1 to 8, a leading zero, or trailing characters: none
    // of these names a trigger.
    for (const char* id : { "SNAP_TRIG_", "SNAP_TRIG_0", "SNAP_TRIG_9", "SNAP_TRIG_1x", "RND_TRK_", "RND_TRK_9", "RND_TRK_01a" })
        processor.parameterChanged (id, 1.0f);
    runPostedWork();

    // Both values unchanged, so none of the malformed IDs led to a recall or a randomise.
    EXPECT_FLOAT_EQ (get ("VOL_1"), 0.75f);
    EXPECT_FLOAT_EQ (get ("DIVIDER_1"), 4.0f);
}

//==============================================================================================
TEST_F (ParameterActions, RandomiseStaysWithinItsBoundsAndTouchesOnlyItsTrack)
{
    // Smallest and largest value seen per parameter family on track 3, over all rounds.
    std::map<juce::String, std::pair<float, float>> seen;
    int reverseOn = 0, stutterOn = 0;
    std::map<int, int> distTypes;
    constexpr int rounds = 400;

    for (int round = 0; round < rounds; ++round)
    {
        // Set away from 0 every round so the divider reset shows each time.
        set ("DIVIDER_3", 5.0f);
        const auto before = allValues();
        // Track index 2 is 0-based, so the IDs it may touch end in "_3".
        processor.randomizeTrack (2);
        const auto after = allValues();

        for (const auto& id : changed (before, after))
            EXPECT_TRUE (endsWithTrack (id, 3)) << id;

        EXPECT_EQ (get ("DIVIDER_3"), 0.0f);
        reverseOn += get ("REV_3") > 0.5f ? 1 : 0;
        stutterOn += get ("STUTTER_3") > 0.5f ? 1 : 0;
        ++distTypes[(int) get ("DIST_TYPE_3")];
        // Distortion type 3 caps the amount at 0.5.
        if ((int) get ("DIST_TYPE_3") == 3)
        {
            EXPECT_LE (get ("DIST_AMOUNT_3"), 0.5f);
        }

        for (const char* prefix : { "PITCH_", "STRETCH_", "FILT_", "RES_", "PAN_", "WIDTH_", "STUTTER_RATE_",
                                    "STUTTER_POS_", "STUTTER_SIZE_", "STUTTER_SPREAD_", "DIST_AMOUNT_", "FLUX_", "AURA_" })
        {
            const float value = get (juce::String (prefix) + "3");
            // try_emplace seeds the range with the first value seen, so the min and max start from
            // a real draw.
            auto& range = seen.try_emplace (prefix, value, value).first->second;
            range.first = std::min (range.first, value);
            range.second = std::max (range.second, value);
        }
    }

    // Lower bound, upper bound, and how close to the upper bound 400 draws must come.
    const std::map<juce::String, std::tuple<float, float, float>> bounds {
        { "PITCH_", { 0.25f, 4.0f, 3.0f } },       { "STRETCH_", { 0.25f, 2.0f, 1.85f } },
        { "FILT_", { 0.0f, 1.0f, 0.95f } },        { "RES_", { 0.0f, 0.7f, 0.65f } },
        { "PAN_", { -1.0f, 1.0f, 0.9f } },         { "WIDTH_", { 0.0f, 1.0f, 0.95f } },
        { "STUTTER_RATE_", { 0.0f, 0.4f, 0.37f } }, { "STUTTER_POS_", { 0.0f, 1.0f, 0.95f } },
        { "STUTTER_SIZE_", { 0.01f, 0.25f, 0.23f } }, { "STUTTER_SPREAD_", { 0.0f, 1.0f, 0.95f } },
        { "DIST_AMOUNT_", { 0.0f, 1.0f, 0.9f } },  { "FLUX_", { 0.0f, 1.0f, 0.95f } },
        { "AURA_", { 0.0f, 0.8f, 0.75f } },
    };

    for (const auto& [prefix, bound] : bounds)
    {
        const auto [low, high, reach] = bound;
        // The 1e-6 slack absorbs float rounding at the exact bounds.
        EXPECT_GE (seen[prefix].first, low - 1.0e-6f) << prefix;
        EXPECT_LE (seen[prefix].second, high + 1.0e-6f) << prefix;
        // The largest draw must come close to the upper bound, so draws that never leave the low
        // end fail.
        EXPECT_GE (seen[prefix].second, reach) << prefix;
    }
    // Pan's lower end must be reached as well, not just its upper end.
    EXPECT_LT (seen["PAN_"].first, -0.9f);

    // On with probability 0.2; each distortion type with 1/4.
    EXPECT_NEAR ((double) reverseOn / rounds, 0.2, 0.08);
    EXPECT_NEAR ((double) stutterOn / rounds, 0.2, 0.08);
    for (int type = 0; type < 4; ++type)
        EXPECT_NEAR ((double) distTypes[type] / rounds, 0.25, 0.08) << type;
}

TEST_F (ParameterActions, RandomiseWithEveryGroupOffOnlyResetsTheDivider)
{
    // Every randomise group is switched off; the divider reset does not depend on the groups.
    std::fill (std::begin (processor.randomizeGroups), std::end (processor.randomizeGroups), false);
    set ("DIVIDER_5", 4.0f);
    const auto before = allValues();

    processor.randomizeTrack (4);
    // The only change is the divider, from 4 to 0.
    EXPECT_EQ (changed (before, allValues()), (std::vector<juce::String> { "DIVIDER_5" }));
    EXPECT_EQ (get ("DIVIDER_5"), 0.0f);

    // Only the pitch group: pitch and stretch move, nothing else of the track.
    processor.randomizeGroups[0] = true;
    // Stretch starts at 3, above the largest value a randomise gives (2), so a stretch at or below
    // 2 afterwards shows it was drawn.
    set ("PITCH_5", 1.0f);
    set ("STRETCH_5", 3.0f);
    const auto beforePitch = allValues();
    processor.randomizeTrack (4);
    for (const auto& id : changed (beforePitch, allValues()))
        EXPECT_TRUE (id == "PITCH_5" || id == "STRETCH_5") << id;
    EXPECT_LE (get ("STRETCH_5"), 2.0f);

    const auto untouched = allValues();
    // Indices 8 and -1 lie outside 0 to 7 and change nothing.
    processor.randomizeTrack (8);
    processor.randomizeTrack (-1);
    EXPECT_TRUE (changed (untouched, allValues()).empty());
}

TEST_F (ParameterActions, RandomiseTriggersReachEveryTrackOrTheirOwn)
{
    // Divider 3 on every track makes a randomised track show up as divider 0.
    for (int t = 1; t <= 8; ++t)
        set ("DIVIDER_" + juce::String (t), 3.0f);

    // RND_TRK_6 reaches track 6 alone.
    set ("RND_TRK_6", 1.0f);
    runPostedWork();
    for (int t = 1; t <= 8; ++t)
        EXPECT_EQ (get ("DIVIDER_" + juce::String (t)), t == 6 ? 0.0f : 3.0f) << t;

    // All eight tracks, also those beyond the four active ones.
    set ("RND_ALL", 1.0f);
    runPostedWork();
    for (int t = 1; t <= 8; ++t)
        EXPECT_EQ (get ("DIVIDER_" + juce::String (t)), 0.0f) << t;
}

//==============================================================================================
namespace
{
    // Semitones from unity of a harmonised pitch value, or nothing when it lies off the grid of
    // equal-tempered ratios (the pitch range keeps two decimals).
    std::optional<int> semitonesOf (float pitch)
    {
        const int semitones = (int) std::lround (12.0 * std::log2 ((double) pitch));
        const double ratio = std::pow (2.0, semitones / 12.0);
        // Rounds to the nearest semitone and accepts the pitch only if it lies within half a 0.01
        // step of that ratio, clamped to the 0.25 to 4 range. For example 1.5 gives 12·log2 1.5 ≈
        // 7.02, so 7, whose ratio 1.4983 is 0.0017 away and fits; 1.37 gives 5, whose ratio 1.3348
        // is 0.035 away, so nullopt.
        if (std::abs (pitch - juce::jlimit (0.25, 4.0, ratio)) > 0.005 + 1.0e-6)
            return std::nullopt;
        return semitones;
    }

    // True when the harmonised semitones can come from one chord of the table with one root:
    // each track takes the chord's intervals in turn (repeating from the first), in some order,
    // with an octave of -12, 0 or +12; ratios above 4 read as 4.
    bool fitsOneChord (const std::vector<int>& semitones)
    {
        // For N tracks the intervals repeat around the chord: {0, 4, 7} with 4 tracks gives 0, 4,
        // 7, 0. Sorting first lets next_permutation visit every order of them.
        for (const auto& chord : BrackwaterAudioProcessor::harmonyChords)
        {
            std::vector<int> intervals;
            for (size_t k = 0; k < semitones.size(); ++k)
                intervals.push_back (chord.intervals[k % (size_t) chord.numIntervals]);
            std::sort (intervals.begin(), intervals.end());

            // Roots 0 to 18 are tried, each shifted by -7 below.
            for (int root = 0; root <= 18; ++root)
            {
                do
                {
                    bool fits = true;
                    for (size_t k = 0; k < semitones.size() && fits; ++k)
                    {
                        bool any = false;
                        for (int octave : { -12, 0, 12 })
                        {
                            // With root 7, interval 0 and octave 0 the expected value is 0, which
                            // is unity pitch.
                            const int expected = octave + root + intervals[k] - 7;
                            // A harmonised ratio above 4 is stored as 4, which is 24 semitones, so
                            // any expected value above 24 matches a stored 24.
                            any = any || expected == semitones[k] || (semitones[k] == 24 && expected > 24);
                        }
                        fits = any;
                    }
                    if (fits)
                        return true;
                } while (std::next_permutation (intervals.begin(), intervals.end()));
            }
        }
        return false;
    }
}

TEST_F (ParameterActions, HarmoniseGivesEqualTemperedChordsOnTheActiveTracksOnly)
{
    // Harmonise picks at random, so 60 rounds give many chords, roots and orders a chance to show.
    for (int round = 0; round < 60; ++round)
    {
        for (int t = 1; t <= 8; ++t)
        {
            // 1.37 lies off the semitone grid, so a track harmonise leaves alone fails
            // semitonesOf; a quantise of 0 makes harmonise's switch to 1 visible.
            set ("PITCH_" + juce::String (t), 1.37f);
            set ("PITCH_QUANT_" + juce::String (t), 0.0f);
        }

        processor.harmonizeTracks();

        std::vector<int> semitones;
        for (int t = 1; t <= 4; ++t)
        {
            const auto s = semitonesOf (get ("PITCH_" + juce::String (t)));
            ASSERT_TRUE (s.has_value()) << get ("PITCH_" + juce::String (t));
            // -19 is the lowest fitsOneChord allows: root 0, interval 0 and octave -12, minus 7.
            EXPECT_GE (*s, -19);
            semitones.push_back (*s);
            EXPECT_EQ (get ("PITCH_QUANT_" + juce::String (t)), 1.0f);
        }
        EXPECT_TRUE (fitsOneChord (semitones)) << semitones[0] << " " << semitones[1] << " " << semitones[2] << " " << semitones[3];

        // Tracks 5 to 8 lie beyond the 4 active tracks and keep both values.
        for (int t = 5; t <= 8; ++t)
        {
            EXPECT_FLOAT_EQ (get ("PITCH_" + juce::String (t)), 1.37f) << t;
            EXPECT_EQ (get ("PITCH_QUANT_" + juce::String (t)), 0.0f) << t;
        }
    }
}

TEST_F (ParameterActions, HarmoniseUsesTheSelectionWhenThereIsOne)
{
    processor.numActiveTracks = 6;
    // With HARM_ flags set, harmonise works on the flagged tracks instead of all active tracks.
    set ("HARM_2", 1.0f);
    set ("HARM_5", 1.0f);
    set ("HARM_7", 1.0f); // beyond the active tracks

    for (int round = 0; round < 20; ++round)
    {
        for (int t = 1; t <= 8; ++t)
            set ("PITCH_" + juce::String (t), 1.37f);

        set ("MASTER_HARM_TRIG", 1.0f);
        runPostedWork();

        for (int t = 1; t <= 8; ++t)
        {
            const float pitch = get ("PITCH_" + juce::String (t));
            // Only tracks 2 and 5 are both flagged and active; every other track keeps the
            // off-grid 1.37.
            if (t == 2 || t == 5)
                EXPECT_TRUE (semitonesOf (pitch).has_value()) << t << " " << pitch;
            else
                EXPECT_FLOAT_EQ (pitch, 1.37f) << t;
        }
    }
}

TEST_F (ParameterActions, TheChordTableHoldsItsTwentyFourChords)
{
    const std::vector<std::vector<int>> expected {
        { 0, 4, 7 }, { 0, 3, 7 }, { 0, 4, 8 }, { 0, 3, 6 }, { 0, 2, 7 }, { 0, 5, 7 },
        { 0, 4, 7, 11 }, { 0, 3, 7, 10 }, { 0, 4, 7, 10 }, { 0, 3, 7, 11 }, { 0, 3, 6, 10 }, { 0, 3, 6, 9 },
        { 0, 4, 7, 14 }, { 0, 3, 7, 14 }, { 0, 4, 7, 11, 14 }, { 0, 3, 7, 10, 14 }, { 0, 2, 7, 11 }, { 0, 5, 10 },
        { 0, 7, 14 }, { 0, 7, 12, 19 }, { 0, 5, 12, 17 }, { 0, 2, 4, 7 }, { 0, 1, 5, 7 }, { 0, 2, 3, 7 },
    };

    ASSERT_EQ (BrackwaterAudioProcessor::harmonyChords.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& chord = BrackwaterAudioProcessor::harmonyChords[i];
        // Only the first numIntervals entries of each chord's interval array are compared.
        EXPECT_EQ (std::vector<int> (chord.intervals.begin(), chord.intervals.begin() + chord.numIntervals), expected[i]) << i;
    }
}

//==============================================================================================
TEST_F (ParameterActions, ResetWritesTheFixedValuesAndLeavesTheRestAlone)
{
    // Away from every reset value first.
    const std::pair<const char*, float> away[] = {
        { "PITCH_", 2.0f }, { "FILT_", 0.1f }, { "REV_", 1.0f }, { "STRETCH_", 3.0f }, { "STOP_", 1.0f },
        { "STUTTER_", 1.0f }, { "PAN_", -0.5f }, { "WIDTH_", 0.9f }, { "VOL_", 0.3f }, { "SEND_", 0.4f },
        { "DELAY_SEND_", 0.4f }, { "STUTTER_SIZE_", 0.4f }, { "STUTTER_SPREAD_", 0.4f }, { "FLUX_", 0.4f },
        { "AURA_", 0.4f }, { "SLICE_DIV_", 3.0f }, { "SLICE_DECAY_", 0.2f }, { "SLICE_SHIFT_", 0.3f },
        { "DIST_TYPE_", 2.0f }, { "DIST_AMOUNT_", 0.6f }, { "DIVIDER_", 2.0f }, { "DIVIDER_SMOOTH_", 0.2f },
        { "MUTE_", 1.0f }, { "SOLO_", 1.0f }, { "RES_", 0.6f }, { "STOP_TIME_", 1.5f }, { "HARM_", 1.0f },
        { "STUTTER_RATE_", 0.9f }, { "STUTTER_POS_", 0.9f }, { "PITCH_QUANT_", 0.0f }, { "SC_FEED_", 1.0f },
        { "MORPH_ASSIGN_", 2.0f },
    };
    // Track 7 is moved away from every reset value, so each value the reset writes is a change.
    for (const auto& [prefix, value] : away)
        set (juce::String (prefix) + "7", value);
    const auto before = allValues();

    // Index 6 is track 7, 0-based.
    processor.resetTrackParameters (6);

    // 24 of the 32 families set above; the other 8 (RES_, STOP_TIME_, HARM_, STUTTER_RATE_,
    // STUTTER_POS_, PITCH_QUANT_, SC_FEED_, MORPH_ASSIGN_) must keep their values.
    const std::pair<const char*, float> expected[] = {
        { "PITCH_", 1.0f }, { "FILT_", 0.5f }, { "REV_", 0.0f }, { "STRETCH_", 1.0f }, { "STOP_", 0.0f },
        { "STUTTER_", 0.0f }, { "PAN_", 0.0f }, { "WIDTH_", 0.5f }, { "VOL_", 0.8f }, { "SEND_", 0.0f },
        { "DELAY_SEND_", 0.0f }, { "STUTTER_SIZE_", 0.06f }, { "STUTTER_SPREAD_", 0.0f }, { "FLUX_", 0.0f },
        { "AURA_", 0.0f }, { "SLICE_DIV_", 0.0f }, { "SLICE_DECAY_", 1.0f }, { "SLICE_SHIFT_", 0.0f },
        { "DIST_TYPE_", 0.0f }, { "DIST_AMOUNT_", 0.0f }, { "DIVIDER_", 0.0f }, { "DIVIDER_SMOOTH_", 1.0f },
        { "MUTE_", 0.0f }, { "SOLO_", 0.0f },
    };
    for (const auto& [prefix, value] : expected)
        EXPECT_NEAR (get (juce::String (prefix) + "7"), value, 1.0e-5f) << prefix;

    const auto changedIds = changed (before, allValues());
    // Exactly 24 changes: each family listed in expected and nothing else.
    EXPECT_EQ (changedIds.size(), std::size (expected));
    for (const auto& id : changedIds)
        EXPECT_TRUE (endsWithTrack (id, 7)) << id;

    // Out-of-range indices are only called here; the test checks nothing after them.
    processor.resetTrackParameters (8);
    processor.resetTrackParameters (-1);
}

TEST_F (ParameterActions, ResetAlsoResetsTheSlicePattern)
{
    // Tracks 2 and 3 are 0-based: the reset below must clear track 2's slices and leave its
    // neighbour's copy equal.
    giveDistinctSlices (processor.tracks[2], 5);
    giveDistinctSlices (processor.tracks[3], 6);
    const auto neighbour = processor.tracks[3].sliceEdit;

    processor.resetTrackParameters (2);
    EXPECT_TRUE (sameSlices (processor.tracks[2].sliceEdit, SliceState {}));
    EXPECT_TRUE (sameSlices (processor.tracks[3].sliceEdit, neighbour));
}

TEST_F (ParameterActions, RandomiseAllShufflesTheSliceOrderOnlyWithTheSliceGroup)
{
    // Eight slices per track, so a shuffle that leaves every track in order is out of reach.
    for (int t = 1; t <= 8; ++t)
        set ("SLICE_DIV_" + juce::String (t), 3.0f);

    // Group 5 is the slice group; while it is off, RND_ALL leaves every slice order at its
    // default.
    processor.randomizeGroups[5] = false;
    set ("RND_ALL", 1.0f);
    runPostedWork();
    for (int t = 0; t < 8; ++t)
        EXPECT_TRUE (sameSlices (processor.tracks[(size_t) t].sliceEdit, SliceState {})) << t;

    processor.randomizeGroups[5] = true;
    set ("RND_ALL", 1.0f);
    runPostedWork();

    int shuffled = 0;
    for (int t = 0; t < 8; ++t)
    {
        const auto& order = processor.tracks[(size_t) t].sliceEdit.order;
        // The first eight order entries must be a permutation of 0 to 7, so each slice still plays
        // exactly once.
        std::vector<int> firstEight (order.begin(), order.begin() + 8);
        std::vector<int> sorted = firstEight;
        std::sort (sorted.begin(), sorted.end());
        EXPECT_EQ (sorted, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7 })) << "track " << t << " plays each slice once";
        shuffled += firstEight != std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7 } ? 1 : 0;
    }
    // At least one of the eight tracks must end up out of order.
    EXPECT_GT (shuffled, 0);
}

//==============================================================================================
TEST (DeferredWorkRequests, EachWaitingRequestComesOutOnceInTheOrderOfItsNewestInstance)
{
    using Kind = DeferredWork::Kind;
    DeferredWork work;
    // numSlots is the largest number of requests takeAll can hand out at once.
    std::array<DeferredWork::Request, DeferredWork::numSlots> taken;

    work.request (Kind::recallSnapshot, 2);
    work.request (Kind::randomizeTrack, 5);
    work.request (Kind::morphSnapshots, 0, 0.3f);
    work.request (Kind::recallSnapshot, 2);      // again: waits as one, in this place
    work.request (Kind::harmonize);
    work.request (Kind::morphSnapshots, 0, 0.7f); // the newest position wins
    work.request (Kind::recallSnapshot, 8);      // no such slot
    work.request (Kind::randomizeTrack, -1);     // no such track
    work.request (Kind::updateLatency);
    work.request (Kind::randomizeAll);
    ASSERT_TRUE (work.hasWaiting());

    struct Expected { Kind kind; int index; float value; };
    // Randomise 5 now comes first because recall 2 moved to where it was asked again. Morph keeps
    // its place with the newest value, 0.7, and the two out-of-range requests are dropped: 6 of
    // the 10 remain.
    const Expected expected[] = {
        { Kind::randomizeTrack, 5, 0.0f }, { Kind::recallSnapshot, 2, 0.0f }, { Kind::harmonize, 0, 0.0f },
        { Kind::morphSnapshots, 0, 0.7f }, { Kind::updateLatency, 0, 0.0f }, { Kind::randomizeAll, 0, 0.0f },
    };

    // takeAll returns how many requests it wrote into taken and empties the queue.
    ASSERT_EQ (work.takeAll (taken), (int) std::size (expected));
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        EXPECT_EQ (taken[i].kind, expected[i].kind) << i;
        EXPECT_EQ (taken[i].index, expected[i].index) << i;
        EXPECT_EQ (taken[i].value, expected[i].value) << i;
    }

    EXPECT_FALSE (work.hasWaiting());
    EXPECT_EQ (work.takeAll (taken), 0);

    work.request (Kind::recallSnapshot, 7);
    // discardAll drops what is waiting without carrying it out.
    work.discardAll();
    EXPECT_EQ (work.takeAll (taken), 0);
}

//==============================================================================================
// A VST3 host delivers automation inside its process call on the audio thread, right before the
// block: each listened parameter changes there, under the allocation counter, and what the
// listener asks for happens at the timer's next tick on the message thread.
namespace
{
    // Like the base fixture, but changes go through setValueNotifyingHost on a separate thread
    // followed by one processBlock, as a host's audio thread would do it.
    struct AudioThreadAutomation : public ParameterActions
    {
        // Runs on a thread of its own, as a host's audio thread: every change, then one block.
        size_t automate (const std::vector<std::pair<juce::String, float>>& changes)
        {
            // The sum of allocations and deallocations; the tests expect 0.
            size_t allocations = 0;
            auto block = harness.makeBlock (512);
            std::thread audio ([&]
            {
                juce::MidiBuffer midi;
                // Created after the MidiBuffer, so it measures only the parameter writes and the
                // block.
                AllocationCounter counter;
                for (const auto& [id, normalised] : changes)
                    processor.apvts.getParameter (id)->setValueNotifyingHost (normalised);
                processor.processBlock (block, midi);
                allocations = counter.allocations() + counter.deallocations();
            });
            audio.join();
            return allocations;
        }

        // Slot A holds "VOL_1" at volumeA, slot B at volumeB; "SNAPSHOT_MORPH" blends the two.
        void storeMorphPair (int slotA, float volumeA, int slotB, float volumeB)
        {
            set ("VOL_1", volumeA);
            processor.storeSnapshot (slotA);
            set ("VOL_1", volumeB);
            processor.storeSnapshot (slotB);
            processor.morphSlotA = slotA;
            processor.morphSlotB = slotB;
        }
    };
}

TEST_F (AudioThreadAutomation, EveryListenedParameterChangesWithoutAllocatingAndActsAtTheNextTick)
{
    // Divider 3 shows a randomise as divider 0, and quantise 0 shows a harmonise as quantise 1.
    for (int t = 1; t <= 8; ++t)
        set ("DIVIDER_" + juce::String (t), 3.0f);
    for (int t = 1; t <= 4; ++t)
        set ("PITCH_QUANT_" + juce::String (t), 0.0f);
    // With no glide, a recall or morph is expected to land on its target value after one tick.
    set ("SNAPSHOT_GLIDE", 0.0f);
    // SNAP_TRIG_3 recalls slot 2 (VOL_1 = 0.25); a morph at 1 gives slot 3's VOL_1 of 1.0.
    storeMorphPair (2, 0.25f, 3, 1.0f);
    set ("VOL_1", 0.75f);
    // Clears anything the setup left before the watcher starts counting.
    processor.timerCallback();

    LatencyWatcher watcher;
    processor.addListener (&watcher);

    // Deferred actions must not have happened when the block returns and must have at the
    // next tick; the selection and a retro grab are atomics the listener writes at once.
    struct Case
    {
        const char* id;
        bool deferred;
        std::function<bool()> acted;
    };
    const auto dividerOff = [this] (int t) { return get ("DIVIDER_" + juce::String (t)) == 0.0f; };

    // NAV_NEXT moves the selection from 0 to 1 and NAV_PREV moves it back; the cases run in this
    // order, so each one starts from the state the one before it left.
    const std::vector<Case> cases {
        { "SNAP_TRIG_3", true, [this] { return get ("VOL_1") == 0.25f; } },
        { "SNAPSHOT_MORPH", true, [this] { return std::abs (get ("VOL_1") - 1.0f) < 1.0e-4f; } },
        { "MORPH_ENABLE", true, [&] { return processor.getLatencySamples() == 1024 && watcher.reports == 1; } },
        { "RND_TRK_2", true, [=] { return dividerOff (2) && ! dividerOff (3); } },
        { "RND_ALL", true, [=] { return dividerOff (8); } },
        { "MASTER_HARM_TRIG", true, [this] { return get ("PITCH_QUANT_1") == 1.0f; } },
        { "NAV_NEXT", false, [this] { return processor.selectedTrack.load() == 1; } },
        { "NAV_PREV", false, [this] { return processor.selectedTrack.load() == 0; } },
        // A quarter bar at 120 BPM and 48 kHz, grabbed by the block right after the change.
        { "RETRO_QUARTER", false, [this] { return processor.tracks[0].length == 24000; } },
    };

    // Each case is pressed and later released, so the next press of the same ID is a rising edge.
    for (const auto& c : cases)
    {
        // A 1 is written in its own block, which must neither allocate nor free.
        EXPECT_EQ (automate ({ { c.id, 1.0f } }), 0u) << c.id;
        EXPECT_EQ (c.acted(), ! c.deferred) << c.id << (c.deferred ? " acted on the audio thread" : " did not act");
        // A deferred action leaves exactly one waiting request; an immediate one leaves none.
        EXPECT_EQ (processor.deferredWork.hasWaiting(), c.deferred) << c.id;

        processor.timerCallback();
        if (c.deferred)
        {
            EXPECT_TRUE (c.acted()) << c.id;
        }
        // The release block must not allocate either; the tick after it clears anything the
        // release asked for.
        EXPECT_EQ (automate ({ { c.id, 0.0f } }), 0u) << c.id << " released";
        processor.timerCallback();
    }

    // Every one of the 27, pressed and released in one block each.
    for (const auto& id : BrackwaterAudioProcessor::getListenedParameterIds())
    {
        EXPECT_EQ (automate ({ { id, 1.0f } }), 0u) << id;
        EXPECT_EQ (automate ({ { id, 0.0f } }), 0u) << id << " released";
    }

    processor.removeListener (&watcher);
}

TEST_F (AudioThreadAutomation, AFastMorphSweepMorphsOncePerTickAtTheNewestPosition)
{
    // Slot 0 holds VOL_1 at 0, slot 1 at 1, so a morph position reads back directly as the volume.
    storeMorphPair (0, 0.0f, 1, 1.0f);
    processor.timerCallback();

    // A sweep of 64 automation points inside one block.
    std::vector<std::pair<juce::String, float>> sweep;
    for (int i = 1; i <= 64; ++i)
        sweep.push_back ({ "SNAPSHOT_MORPH", (float) i / 100.0f });
    EXPECT_EQ (automate (sweep), 0u);

    std::array<DeferredWork::Request, DeferredWork::numSlots> waiting;
    // The 64 writes, from 0.01 to 0.64, merge into one request holding the newest value.
    ASSERT_EQ (processor.deferredWork.takeAll (waiting), 1) << "one morph waits, not 64";
    EXPECT_EQ (waiting[0].value, 0.64f);

    // takeAll removed the request above, so it is placed again for the tick to carry out.
    processor.deferredWork.request (DeferredWork::Kind::morphSnapshots, 0, 0.64f);
    processor.timerCallback();
    // Halfway-style blending: position 0.64 between volumes 0 and 1 gives 0.64.
    EXPECT_NEAR (get ("VOL_1"), 0.64f, 1.0e-4f);
}

TEST_F (AudioThreadAutomation, RequestsOfOneBlockAreCarriedOutInTheirOrder)
{
    // Recall then randomise: the randomised divider survives. Randomise then recall: the recall
    // brings the stored divider back.
    set ("DIVIDER_1", 3.0f);
    set ("SNAPSHOT_GLIDE", 0.0f);
    processor.storeSnapshot (0);

    // Recall first, then randomise: the recall brings back 3 and the randomise then sets the
    // divider to 0.
    EXPECT_EQ (automate ({ { "SNAP_TRIG_1", 1.0f }, { "RND_TRK_1", 1.0f } }), 0u);
    processor.timerCallback();
    EXPECT_EQ (get ("DIVIDER_1"), 0.0f);

    // Both released, so the writes that follow are fresh presses.
    EXPECT_EQ (automate ({ { "SNAP_TRIG_1", 0.0f }, { "RND_TRK_1", 0.0f } }), 0u);
    // Randomise first, then recall: the recall runs last and restores the stored 3.
    EXPECT_EQ (automate ({ { "RND_TRK_1", 1.0f }, { "SNAP_TRIG_1", 1.0f } }), 0u);
    processor.timerCallback();
    EXPECT_EQ (get ("DIVIDER_1"), 3.0f);
}

TEST (ParameterActionsTimer, RunsWhilePreparedAndStopsOnceReleasedAndIdle)
{
    BrackwaterAudioProcessor processor;
    // A new processor has no timer running before prepareToPlay.
    EXPECT_FALSE (processor.isTimerRunning());

    processor.prepareToPlay (48000.0, 512);
    EXPECT_TRUE (processor.isTimerRunning());
    processor.timerCallback();
    // While prepared, an idle tick keeps the timer running.
    EXPECT_TRUE (processor.isTimerRunning()) << "the audio thread may leave a request any time";

    processor.releaseResources();
    processor.deferredWork.request (DeferredWork::Kind::harmonize);
    EXPECT_TRUE (processor.deferredWork.hasWaiting());
    // After releaseResources, one tick carries out the waiting request and then stops the idle
    // timer.
    processor.timerCallback();
    EXPECT_FALSE (processor.deferredWork.hasWaiting());
    EXPECT_FALSE (processor.isTimerRunning());

    // A request left on the message thread starts it again.
    processor.apvts.getParameter ("RND_TRK_1")->setValueNotifyingHost (1.0f);
    // Writing a deferred trigger on the message thread starts the timer again.
    EXPECT_TRUE (processor.isTimerRunning());
}

TEST (ParameterActionsTimer, AProcessorDeletedRightAfterAnAutomatedTriggerIsLeftAlone)
{
    for (const char* id : { "SNAP_TRIG_1", "RND_ALL", "MASTER_HARM_TRIG", "RND_TRK_2", "SNAPSHOT_MORPH" })
    {
        auto processor = std::make_unique<BrackwaterAudioProcessor>();
        processor->storeSnapshot (0);
        // Both morph slots point to stored slot 0, so the SNAPSHOT_MORPH write refers to a stored
        // snapshot.
        processor->morphSlotA = 0;
        processor->morphSlotB = 0;
        processor->apvts.getParameter (id)->setValueNotifyingHost (1.0f);
        // The processor is deleted before any message posted by the write above is delivered.
        processor.reset();
        // Delivers whatever the write left waiting, after the processor is gone.
        message_loop::deliverWaiting();
    }
    // The test passes when everything above completes.
    SUCCEED();
}
