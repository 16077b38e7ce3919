#include "tests/support/StateTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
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
