#include "tests/support/StateTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <vector>

using namespace state_test;

// The host saves and restores the state on a thread of its own while the editor, on the message
// thread, reads and sets what it shows: the snapshot buttons' flags, the theme, and the LFO
// tables (a copy of which the export takes). Each side runs at once with the other.
namespace
{
    // The theme a saved state carries, or -1 when the blob holds none.
    int savedTheme (const juce::MemoryBlock& block)
    {
        juce::MemoryInputStream in (block, false);
        if (in.readString() != "KESTRELIA_DAW_V1")
            return -1;
        const auto tree = juce::ValueTree::readFromStream (in);
        const auto config = tree.getChildWithName ("Config");
        return config.hasProperty ("guiTheme") ? (int) config.getProperty ("guiTheme") : -1;
    }

    float drawnEntry (int lfo, int i) { return 0.25f + 0.01f * (float) i - 0.05f * (float) lfo; }
}

TEST (HostStateThreads, SnapshotFlagsAreReadWhileStatesLoad)
{
    const auto stateWithSlots = [] (std::initializer_list<int> slots)
    {
        auto source = makeProcessor();
        for (int slot : slots)
            source->storeSnapshot (slot);
        return saveState (*source);
    };
    const juce::MemoryBlock states[] = { stateWithSlots ({ 0, 2, 7 }), stateWithSlots ({ 1, 5 }) };

    auto p = makeProcessor();
    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        for (int k = 0; k < 60; ++k)
            loadState (*p, states[k % 2]);
        done = true;
    });

    // As the editor draws the snapshot buttons: every slot either state holds may show as
    // stored, no other ever does.
    int reads = 0;
    unsigned int shown = 0;
    while (! done.load())
    {
        for (int slot = 0; slot < 8; ++slot)
            shown |= p->snapshots[(size_t) slot].isValid ? 1u << slot : 0u;
        ++reads;
    }
    host.join();

    EXPECT_GT (reads, 0);
    constexpr unsigned int neverStored = (1u << 3) | (1u << 4) | (1u << 6);
    EXPECT_EQ (shown & neverStored, 0u) << "slots shown: " << shown;
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_EQ ((bool) p->snapshots[(size_t) slot].isValid, slot == 1 || slot == 5) << slot;
}

TEST (HostStateThreads, ThemeIsSetWhileStatesSave)
{
    auto p = makeProcessor();
    std::atomic<bool> done { false };
    std::vector<int> themes;
    std::thread host ([&]
    {
        for (int k = 0; k < 60; ++k)
            themes.push_back (savedTheme (saveState (*p)));
        done = true;
    });

    // As the editor's theme menu sets it.
    for (int round = 0; ! done.load(); ++round)
        p->themeIndex = round % 3;
    host.join();

    ASSERT_EQ (themes.size(), 60u);
    for (int theme : themes)
        EXPECT_TRUE (theme >= 0 && theme <= 2) << theme;

    p->themeIndex = 2;
    EXPECT_EQ (savedTheme (saveState (*p)), 2);
}

// A copy of an LFO (as the export takes on the message thread) that finds the table marked filled
// holds the whole table the state load wrote before it raised the mark.
TEST (HostStateThreads, LfoTablesArriveWithTheirFilledMark)
{
    auto source = makeProcessor();
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < LfoState::tableSize; ++i)
            source->lfos[(size_t) k].setTableEntry (i, drawnEntry (k, i));
    const auto state = saveState (*source);

    int copiesMarked = 0, wrongEntries = 0;
    for (int round = 0; round < 6; ++round)
    {
        auto p = makeProcessor();
        ASSERT_FALSE (p->lfos[0].tableInitialized.load());

        std::atomic<bool> done { false };
        std::thread host ([&]
        {
            loadState (*p, state);
            done = true;
        });

        bool last = false;
        while (! last)
        {
            last = done.load();
            for (int k = 0; k < 8; ++k)
            {
                const LfoState copy (p->lfos[(size_t) k]);
                if (! copy.tableInitialized.load())
                    continue;
                ++copiesMarked;
                for (int i = 0; i < LfoState::tableSize; ++i)
                    wrongEntries += copy.getTableEntry (i) == drawnEntry (k, i) ? 0 : 1;
            }
        }
        host.join();
    }

    EXPECT_GE (copiesMarked, 6 * 8);
    EXPECT_EQ (wrongEntries, 0);
}

//==============================================================================================
// The host's state calls against the timer's own work (a glide step, a randomise, a recall), with
// the host's call made at the worst moment: from inside that work, as it changes a parameter.
namespace
{
    // Runs a host's call on a thread of its own from inside the message thread's next write of
    // one parameter (changed or not), and lets the message thread go on only once the call has
    // returned, or, when the call cannot go on while the message thread's work is held, after
    // half a second.
    class HostCallInsideAWrite : private juce::AudioProcessorParameter::Listener
    {
    public:
        HostCallInsideAWrite (BrackwaterAudioProcessor& p, const juce::String& id, std::function<void()> hostCall)
            : parameter (*p.apvts.getParameter (id)), call (std::move (hostCall))
        {
            parameter.addListener (this);
        }

        ~HostCallInsideAWrite() override
        {
            join();
            parameter.removeListener (this);
        }

        void arm() { armed = true; }
        bool made() const { return host.joinable(); }

        void join()
        {
            if (host.joinable())
                host.join();
        }

    private:
        void parameterValueChanged (int, float) override
        {
            if (! armed.exchange (false))
                return;
            host = std::thread ([this]
            {
                call();
                returned.signal();
            });
            returned.wait (500);
        }

        void parameterGestureChanged (int, bool) override {}

        juce::AudioProcessorParameter& parameter;
        std::function<void()> call;
        std::atomic<bool> armed { false };
        juce::WaitableEvent returned;
        std::thread host;
    };

    // Plain values of every parameter.
    std::map<juce::String, float> parameterValues (const BrackwaterAudioProcessor& p)
    {
        std::map<juce::String, float> values;
        for (auto* parameter : p.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                values[ranged->paramID] = p.apvts.getRawParameterValue (ranged->paramID)->load();
        return values;
    }

    std::map<juce::String, float> savedValues (const juce::MemoryBlock& block)
    {
        juce::MemoryInputStream in (block, false);
        in.readString();
        std::map<juce::String, float> values;
        for (const auto& child : juce::ValueTree::readFromStream (in).getChildWithName ("Parameters"))
            values[child.getProperty ("id").toString()] = (float) child.getProperty ("value");
        return values;
    }

    int countDifferences (const std::map<juce::String, float>& actual, const std::map<juce::String, float>& expected)
    {
        int wrong = 0;
        for (const auto& [id, value] : expected)
        {
            const auto found = actual.find (id);
            if (found == actual.end() || std::abs (found->second - value) > 1.0e-6f)
                if (++wrong <= 5)
                    ADD_FAILURE() << id << " is " << (found == actual.end() ? -1.0f : found->second) << " instead of " << value;
        }
        return wrong;
    }

    // Snapshot 2 (slot 1) and 3 (slot 2) hold track 1 elsewhere: filter, pitch, pan, volume.
    void storeTwoSnapshots (BrackwaterAudioProcessor& p)
    {
        const std::pair<int, float> slots[] { { 1, 0.15f }, { 2, 0.85f } };
        for (const auto& [slot, value] : slots)
        {
            setPlain (p, "FILT_1", value);
            setPlain (p, "PITCH_1", 4.0f * value);
            setPlain (p, "PAN_1", value - 0.5f);
            setPlain (p, "VOL_1", value);
            p.storeSnapshot (slot);
        }
        for (const char* id : { "FILT_1", "PITCH_1", "PAN_1", "VOL_1" })
            setPlain (p, id, p.apvts.getParameter (id)->convertFrom0to1 (p.apvts.getParameter (id)->getDefaultValue()));
    }
}

// Work asked for before a load (a randomise of all tracks or of track 1, a recall, a recall while
// a glide runs) is under way on the message thread when the host's thread loads a state: the
// load waits for it, and once the load has returned nothing of that work lands on what it loaded.
TEST (HostStateThreads, ALoadStartedInsideTheTimersWorkStandsWhenItReturns)
{
    // The host's call is made as the work starts, when the timer sets the pressed trigger back
    // to 0 for the host to see.
    struct Case
    {
        const char* trigger;
        bool gliding;            // a glide runs when the trigger is pressed
    };
    const Case cases[] {
        { "RND_ALL", false },
        { "RND_TRK_1", false },
        { "SNAP_TRIG_2", false },
        { "SNAP_TRIG_3", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.trigger) + (c.gliding ? " while a glide runs" : ""));
        // A state as a host keeps it: one that went through a load (which resets the tracks it
        // holds no loop for).
        auto p = makeProcessor();
        storeTwoSnapshots (*p);
        loadState (*p, saveState (*p));
        const auto loaded = saveState (*p);
        const auto expected = parameterValues (*p);

        if (c.gliding)
        {
            setPlain (*p, "SNAPSHOT_GLIDE", 2.0f);
            p->recallSnapshot (1);
            for (int tick = 0; tick < 5; ++tick)
                p->timerCallback();
            ASSERT_TRUE (p->glideActive.load());
        }

        HostCallInsideAWrite host (*p, c.trigger, [&] { loadState (*p, loaded); });
        setPlain (*p, c.trigger, 1.0f);
        host.arm();
        p->timerCallback();
        ASSERT_TRUE (host.made());
        host.join();

        EXPECT_EQ (countDifferences (parameterValues (*p), expected), 0) << "once the load has returned";
        for (int tick = 0; tick < 70; ++tick)
            p->timerCallback();
        EXPECT_EQ (countDifferences (parameterValues (*p), expected), 0) << "after the timer's next ticks";
    }
}

// A state saved from inside a randomise of track 1 or a glide step holds the setting before that
// work or after it, never part of each.
TEST (HostStateThreads, AStateSavedInsideTheTimersWorkHoldsItWholeOrNotAtAll)
{
    for (const bool glideStep : { false, true })
    {
        SCOPED_TRACE (glideStep ? "a glide step" : "a randomise of track 1");
        auto p = makeProcessor();
        storeTwoSnapshots (*p);

        if (glideStep)
        {
            setPlain (*p, "SNAPSHOT_GLIDE", 1.0f);
            p->recallSnapshot (2);
            p->timerCallback();
        }
        else
        {
            setPlain (*p, "RND_TRK_1", 1.0f);
        }

        const auto before = parameterValues (*p);
        juce::MemoryBlock saved;
        // The save is made as the work writes a parameter with others written before it and
        // more to come: track 1's pan comes after its pitch and filter in a randomise, its
        // volume second of the four that glide (pan, volume, pitch, filter).
        HostCallInsideAWrite host (*p, glideStep ? "VOL_1" : "PAN_1", [&] { saved = saveState (*p); });
        host.arm();
        p->timerCallback();
        ASSERT_TRUE (host.made());
        host.join();
        const auto after = parameterValues (*p);

        const auto inSave = savedValues (saved);
        int fromBefore = 0, fromAfter = 0;
        for (const auto& [id, value] : after)
        {
            const float old = before.at (id);
            if (std::abs (old - value) <= 1.0e-6f)
                continue;
            const float s = inSave.at (id);
            fromBefore += std::abs (s - old) <= 1.0e-6f ? 1 : 0;
            fromAfter += std::abs (s - value) <= 1.0e-6f ? 1 : 0;
        }
        EXPECT_GE (fromBefore + fromAfter, 4) << "the work changed parameters, and the save holds each as before or after";
        EXPECT_TRUE (fromBefore == 0 || fromAfter == 0) << fromBefore << " parameters as before the work, " << fromAfter << " as after it";
    }
}
