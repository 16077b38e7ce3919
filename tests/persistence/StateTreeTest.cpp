/*
 * Checks how the processor writes its whole state as a value tree and reads such a tree back. The
 * layout test pins the tree down child by child after makeRecognisableSetting. The round-trip test
 * loads that tree into a fresh processor and expects an equivalent tree back out. The remaining
 * tests pass loadStateFromTree small hand-built trees: a "KestreliaState" root with one child,
 * assembled with the helpers below. They show which values a load keeps, skips, cuts or zeroes
 * when children, properties or indexes are missing, repeated, non-finite or out of range. Each
 * test makes its own processor through makeProcessor, so no state is shared between tests.
 */
#include "tests/support/StateTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace state_test;

namespace
{
    // Collects the property names in the tree's stored order, so comparing the result with a
    // StringArray checks both which names are written and their order.
    juce::StringArray propertyNames (const juce::ValueTree& tree)
    {
        juce::StringArray names;
        for (int i = 0; i < tree.getNumProperties(); ++i)
            names.add (tree.getPropertyName (i).toString());
        return names;
    }

    // Builds one modulation entry in the form loadStateFromTree reads. lfo and depth are vars so
    // that tests can pass out-of-range or non-finite values such as 8, 1.0e12 or NaN.
    juce::ValueTree link (const juce::String& param, const juce::var& lfo, const juce::var& depth)
    {
        juce::ValueTree l ("Link");
        l.setProperty ("param", param, nullptr);
        l.setProperty ("lfo", lfo, nullptr);
        l.setProperty ("depth", depth, nullptr);
        return l;
    }

    // ValueTree copies share one underlying object, so the parent handed back is the same tree the
    // child was appended to. Nesting calls therefore build a whole chain in one expression.
    juce::ValueTree withChild (juce::ValueTree parent, juce::ValueTree child)
    {
        parent.appendChild (child, nullptr);
        return parent;
    }

    // Reads the first 64 entries of one LFO's table into a vector, so that whole tables can be
    // compared before and after a load with a single equality.
    std::vector<float> table (const BrackwaterAudioProcessor& p, int lfo)
    {
        std::vector<float> values;
        for (int i = 0; i < 64; ++i)
            values.push_back (p.lfos[(size_t) lfo].getTableEntry (i));
        return values;
    }
}

//==============================================================================================
TEST (StateTree, LayoutChildByChild)
{
    auto p = makeProcessor();
    makeRecognisableSetting (*p);
    const auto tree = p->createStateTree();

    // The root has exactly one property and five children in a fixed order. A change to
    // createStateTree that adds, drops or reorders any of them fails here.
    EXPECT_EQ (tree.getType().toString(), "KestreliaState");
    EXPECT_EQ (propertyNames (tree), juce::StringArray ({ "loopSampleRate" })); // the tracks' rate
    EXPECT_TRUE (tree.getProperty ("loopSampleRate").isDouble());
    EXPECT_EQ ((double) tree.getProperty ("loopSampleRate"), 1000.0);
    ASSERT_EQ (tree.getNumChildren(), 5);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "Parameters");
    EXPECT_EQ (tree.getChild (1).getType().toString(), "Modulation");
    EXPECT_EQ (tree.getChild (2).getType().toString(), "Snapshots");
    EXPECT_EQ (tree.getChild (3).getType().toString(), "LFOTables");
    EXPECT_EQ (tree.getChild (4).getType().toString(), "Config");

    const auto parameters = tree.getChild (0);
    // This exact count ties the test to the number of PARAM children written under Parameters. It
    // must change whenever parameters are added or removed.
    EXPECT_EQ (parameters.getNumChildren(), 379);
    EXPECT_FLOAT_EQ ((float) parameters.getChildWithProperty ("id", "DRY_VOL").getProperty ("value"), 0.37f);

    // Links above 0.001 only, in matrix row order, LFO 0 to 7 within a row.
    const auto modulation = tree.getChild (1);
    ASSERT_EQ (modulation.getNumChildren(), 3);
    // Starting at -1 lets row 0 pass. The check is strictly greater, so the three links here must
    // lie in three different rows; a second link in the same row would fail it.
    int previousRow = -1;
    for (const auto& l : modulation)
    {
        EXPECT_EQ (l.getType().toString(), "Link");
        EXPECT_EQ (propertyNames (l), juce::StringArray ({ "param", "lfo", "depth" }));
        EXPECT_TRUE (l.getProperty ("param").isString());
        EXPECT_TRUE (l.getProperty ("lfo").isInt());
        EXPECT_TRUE (l.getProperty ("depth").isDouble());
        const int row = p->getModulationRow (l.getProperty ("param").toString());
        EXPECT_GT (row, previousRow);
        previousRow = row;
    }
    // PAN_4 must carry LFO 7 at -0.25 and DRY_VOL must be linked. FILT_1 must have no entry in the
    // written Modulation at all.
    const auto pan = modulation.getChildWithProperty ("param", "PAN_4");
    EXPECT_EQ ((int) pan.getProperty ("lfo"), 7);
    EXPECT_EQ ((double) pan.getProperty ("depth"), -0.25);
    EXPECT_TRUE (modulation.getChildWithProperty ("param", "DRY_VOL").isValid());
    EXPECT_FALSE (modulation.getChildWithProperty ("param", "FILT_1").isValid());

    // One valid slot.
    const auto snapshots = tree.getChild (2);
    ASSERT_EQ (snapshots.getNumChildren(), 1);
    const auto snap = snapshots.getChild (0);
    EXPECT_EQ (snap.getType().toString(), "Snap");
    // The "index" property names the slot; the slot's position among the children is not used.
    // Slot 3 is the only child because only valid slots are written.
    EXPECT_EQ (snap.getProperty ("index").operator int(), 3);
    ASSERT_EQ (snap.getNumChildren(), 3);
    EXPECT_EQ (snap.getChild (0).getType().toString(), "Parameters");
    EXPECT_EQ (snap.getChild (1).getType().toString(), "Modulation");
    EXPECT_EQ (snap.getChild (1).getNumChildren(), 2); // every entry, in map order
    EXPECT_EQ (snap.getChild (1).getChild (0).getProperty ("param").toString(), "FILT_2");
    const auto tracks = snap.getChild (2);
    EXPECT_EQ (tracks.getType().toString(), "Tracks");
    ASSERT_EQ (tracks.getNumChildren(), 8);
    // Track 1's properties must appear in exactly this order. Arrays keep their element kinds
    // (ints in slicePattern, doubles in reverse), and an empty list is written as an empty array,
    // not left out.
    const auto track = tracks.getChild (1);
    EXPECT_EQ (propertyNames (track), juce::StringArray ({ "index", "sliceDiv", "slicePattern", "transients", "stutter",
                                                           "decay", "pan", "width", "reverse" }));
    EXPECT_EQ (track.getProperty ("slicePattern").getArray()->size(), 4);
    EXPECT_TRUE (track.getProperty ("slicePattern")[0].isInt());
    EXPECT_TRUE (track.getProperty ("reverse")[1].isDouble());
    EXPECT_EQ ((double) track.getProperty ("reverse")[1], 1.0);
    EXPECT_EQ (track.getProperty ("decay").getArray()->size(), 0);

    const auto tables = tree.getChild (3);
    ASSERT_EQ (tables.getNumChildren(), 8);
    EXPECT_EQ ((int) tables.getChild (5).getProperty ("index"), 5);
    ASSERT_EQ (tables.getChild (5).getProperty ("table").getArray()->size(), 64);
    // Each table is written as 64 doubles under the LFO's own index. Entry 0 of table 5 in the
    // recognisable setting is -0.5.
    EXPECT_EQ ((double) tables.getChild (5).getProperty ("table")[0], -0.5);

    const auto config = tree.getChild (4);
    EXPECT_EQ (propertyNames (config), juce::StringArray ({ "rndPitch", "rndFilter", "rndPan", "rndReverse", "rndStutter",
                                                            "rndSlice", "rndAmbient", "rndDistortion", "guiTheme",
                                                            "presetFolder" }));
    EXPECT_TRUE (config.getProperty ("rndPitch").isBool());
    EXPECT_FALSE ((bool) config.getProperty ("rndFilter"));
    // The folder is stored as its full path, and only while it exists, as the lines below check.
    EXPECT_EQ (config.getProperty ("presetFolder").toString(), p->presetFolder.getFullPathName());

    // A preset folder that does not exist is not written.
    p->presetFolder = juce::File ("/no/such/folder/anywhere");
    EXPECT_FALSE (p->createStateTree().getChild (4).hasProperty ("presetFolder"));
}

TEST (StateTree, SavingAndLoadingAgainChangesNothing)
{
    auto source = makeProcessor();
    makeRecognisableSetting (*source);
    const auto tree = source->createStateTree();

    auto target = makeProcessor();
    target->snapshots[6].isValid = true; // not in the tree: loading makes it invalid
    target->loadStateFromTree (tree, false);

    EXPECT_TRUE (target->stateLoaded.load());
    // One equivalence check covers the whole round trip. The lines after it check things a tree
    // comparison cannot show on the target itself: a slot dropped from the load, an unknown
    // parameter kept in slot 3's map, and the live modulation depths.
    EXPECT_TRUE (target->createStateTree().isEquivalentTo (tree));
    EXPECT_FALSE (target->snapshots[6].isValid);
    EXPECT_TRUE (target->snapshots[3].isValid);
    EXPECT_EQ (target->snapshots[3].modulation.at ("ZZZ_UNKNOWN").at (1), 0.5f); // kept in the slot
    EXPECT_EQ (target->snapshots[3].tracks[1].slicePattern, std::vector<int> ({ 3, 1, 2, 0 }));
    EXPECT_EQ (target->getModulationDepth (target->getModulationRow ("PAN_4"), 7), -0.25f);
    EXPECT_EQ (target->getModulationDepth (target->getModulationRow ("FILT_1"), 1), 0.0f);
    EXPECT_FLOAT_EQ (plain (*target, "PITCH_2"), 1.5f);
    EXPECT_EQ (table (*target, 5), table (*source, 5));
    EXPECT_FALSE (target->randomizeGroups[1]);
    EXPECT_TRUE (target->randomizeGroups[2]);
}

TEST (StateTree, MissingChildrenAndDefaults)
{
    auto p = makeProcessor();
    makeRecognisableSetting (*p);
    // Taken before the load, to show that a tree without LFOTables leaves table 5 untouched.
    const float tableBefore = p->lfos[5].getTableEntry (20);

    // Only a Config without "rndSlice" and with a flag off: the slots and tables stay, the
    // matrix is cleared all the same, the parameters keep their values.
    p->randomizeGroups[5] = false;
    juce::ValueTree config ("Config");
    config.setProperty ("rndPitch", false, nullptr);
    p->loadStateFromTree (withChild (juce::ValueTree ("KestreliaState"), config), false);

    EXPECT_TRUE (p->snapshots[3].isValid);
    EXPECT_EQ (p->lfos[5].getTableEntry (20), tableBefore);
    // Even without a Modulation child the live matrix ends up empty, so MASTER_FILT's link from
    // the recognisable setting reads 0.
    EXPECT_EQ (p->getModulationDepth (p->getModulationRow ("MASTER_FILT"), 2), 0.0f);
    EXPECT_FLOAT_EQ (plain (*p, "DRY_VOL"), 0.37f);
    // rndPitch false is applied. Groups 1 and 5 were both off before this load and both come out
    // on, so a flag the Config lacks is switched on rather than kept.
    EXPECT_FALSE (p->randomizeGroups[0]);
    EXPECT_TRUE (p->randomizeGroups[5]);
    EXPECT_TRUE (p->randomizeGroups[1]);

    // An empty "Snapshots" marks every slot invalid; a "Snap" without "index" loads slot 0.
    p->loadStateFromTree (withChild (juce::ValueTree ("KestreliaState"), juce::ValueTree ("Snapshots")), false);
    for (const auto& slot : p->snapshots)
        EXPECT_FALSE (slot.isValid);

    // A Snap without "index" fills slot 0 and marks it valid. Because it has no Parameters child,
    // the slot's state tree stays invalid.
    p->loadStateFromTree (withChild (juce::ValueTree ("KestreliaState"), withChild (juce::ValueTree ("Snapshots"), juce::ValueTree ("Snap"))), false);
    EXPECT_TRUE (p->snapshots[0].isValid);
    EXPECT_FALSE (p->snapshots[0].state.isValid());
}

TEST (StateTree, LfoTablesTakeWhatTheyHold)
{
    auto p = makeProcessor();
    const auto before = table (*p, 2);

    // Loads a tree holding one LFO table of count values 0.25, 0.5, 0.75, …, with entry 3 set to
    // NaN. index is a var so that doubles and infinity can be tried as indexes.
    const auto load = [&p] (int count, const juce::var& index)
    {
        juce::Array<juce::var> values;
        for (int i = 0; i < count; ++i)
            values.add (i == 3 ? std::numeric_limits<double>::quiet_NaN() : 0.25 * (double) (i + 1));
        juce::ValueTree lfo ("LFO");
        lfo.setProperty ("index", index, nullptr);
        lfo.setProperty ("table", values, nullptr);
        p->loadStateFromTree (withChild (juce::ValueTree ("KestreliaState"), withChild (juce::ValueTree ("LFOTables"), lfo)), false);
    };

    load (10, 2);
    const auto ten = table (*p, 2);
    // With ten values: entry 0 is 0.25 and entry 9 is 0.25 × 10 = 2.5; entry 3 (NaN) becomes 0.
    // Entries from 10 up are left exactly as they were before the load.
    EXPECT_EQ (ten[0], 0.25f);
    EXPECT_EQ (ten[3], 0.0f); // not finite
    EXPECT_EQ (ten[9], 2.5f);
    EXPECT_EQ (ten[10], before[10]);
    EXPECT_EQ (ten[63], before[63]);
    EXPECT_TRUE (p->lfos[2].tableInitialized);

    load (80, 2);
    // With 80 values only the first 64 are taken, so entry 63 is 0.25 × 64 = 16.
    EXPECT_EQ (table (*p, 2)[63], 16.0f);

    // Out-of-range and absurd indexes are skipped.
    for (const juce::var& index : { juce::var (8), juce::var (-1), juce::var (1.0e300), juce::var (std::numeric_limits<double>::infinity()) })
    {
        // All eight tables are captured before each bad load, to show that no table changed at
        // all, not just table 2.
        const auto all = [&p] { std::vector<std::vector<float>> t; for (int k = 0; k < 8; ++k) t.push_back (table (*p, k)); return t; }();
        load (5, index);
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ (table (*p, k), all[(size_t) k]);
    }

    // A later preparation keeps a loaded table.
    p->lfos[2].prepare (48000.0);
    // Preparing at 48 kHz must not rebuild table 2, which the load marked as initialised.
    EXPECT_EQ (table (*p, 2)[63], 16.0f);
}

TEST (StateTree, StoredLinksAreBounded)
{
    auto p = makeProcessor();
    juce::ValueTree modulation ("Modulation");
    modulation.appendChild (link ("FILT_3", 8, 0.5), nullptr);
    modulation.appendChild (link ("FILT_3", -1, 0.5), nullptr);
    modulation.appendChild (link ("FILT_3", 1.0e12, 0.5), nullptr);
    modulation.appendChild (link ("FILT_3", 2, std::numeric_limits<double>::quiet_NaN()), nullptr);
    modulation.appendChild (link ("FILT_3", 3, 0.0005), nullptr); // stored as it is
    modulation.appendChild (link ("NO_SUCH_PARAM", 4, 0.5), nullptr);
    p->loadStateFromTree (withChild (juce::ValueTree ("KestreliaState"), modulation), false);

    // Only LFO 3, with depth 0.0005, reaches FILT_3's row. LFOs 8, -1 and 1.0e12 fall outside
    // 0..7, and the NaN depth leaves LFO 2 at zero. The unknown parameter has no row at all.
    const int row = p->getModulationRow ("FILT_3");
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (p->getModulationDepth (row, i), i == 3 ? 0.0005f : 0.0f) << i;

    // In a slot: an LFO index outside 0..7 is dropped, a non-finite depth becomes 0, unknown
    // parameters stay.
    juce::ValueTree snap ("Snap");
    snap.setProperty ("index", 2, nullptr);
    snap.appendChild (modulation.createCopy(), nullptr);
    p->loadStateFromTree (withChild (juce::ValueTree ("KestreliaState"), withChild (juce::ValueTree ("Snapshots"), snap)), false);
    const auto& links = p->snapshots[2].modulation;
    ASSERT_EQ (links.count ("FILT_3"), 1u);
    // In a slot the map keeps two entries for FILT_3: LFO 2, with its NaN depth turned into 0, and
    // LFO 3. The three out-of-range indexes are dropped.
    EXPECT_EQ (links.at ("FILT_3").size(), 2u);
    EXPECT_EQ (links.at ("FILT_3").at (2), 0.0f);
    EXPECT_EQ (links.at ("NO_SUCH_PARAM").at (4), 0.5f);
}

TEST (StateTree, SnapshotTrackLists)
{
    auto p = makeProcessor();

    juce::ValueTree track ("Track");
    track.setProperty ("index", 4, nullptr);
    track.setProperty ("sliceDiv", 99, nullptr);
    track.setProperty ("slicePattern", juce::Array<juce::var> { 2, 1.9, "7" }, nullptr);
    track.setProperty ("reverse", juce::Array<juce::var> { true, false, 1.0 }, nullptr);
    track.setProperty ("stutter", "not a list", nullptr);
    juce::Array<juce::var> many;
    for (int i = 0; i < 100; ++i)
        many.add (0.5);
    track.setProperty ("pan", many, nullptr);

    juce::ValueTree snap ("Snap");
    snap.setProperty ("index", 1, nullptr);
    snap.appendChild (withChild (juce::ValueTree ("Tracks"), track), nullptr);
    p->snapshots[1].tracks[0].sliceDiv = 5; // a track without a child keeps its data
    p->loadStateFromTree (withChild (juce::ValueTree ("KestreliaState"), withChild (juce::ValueTree ("Snapshots"), snap)), false);

    // A stored value that is not a finite number counts as not stored.
    EXPECT_FALSE (p->snapshots[1].state.isValid());
    juce::ValueTree state ("Parameters");
    for (const auto& [id, value] : { std::pair<const char*, double> { "VOL_1", 0.5 }, { "VOL_2", std::numeric_limits<double>::quiet_NaN() },
                                     { "VOL_3", std::numeric_limits<double>::infinity() } })
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr);
        child.setProperty ("value", value, nullptr);
        state.appendChild (child, nullptr);
    }
    snap.appendChild (state, nullptr);
    p->loadStateFromTree (withChild (juce::ValueTree ("KestreliaState"), withChild (juce::ValueTree ("Snapshots"), snap)), false);
    // Only VOL_1 survives: NaN and infinity are treated as if no value had been stored.
    EXPECT_EQ (p->snapshots[1].storedValues(), (std::map<juce::String, float> { { "VOL_1", 0.5f } }));

    const auto& data = p->snapshots[1].tracks[4];
    // A stored sliceDiv of 99 is not kept as it is; it reads back as 7.
    EXPECT_EQ (data.sliceDiv, 7);
    // Elements become ints: 1.9 turns into 1 and the text "7" turns into 7.
    EXPECT_EQ (data.slicePattern, std::vector<int> ({ 2, 1, 7 }));
    // Booleans become 1 and 0, and doubles are kept.
    EXPECT_EQ (data.reverse, std::vector<float> ({ 1.0f, 0.0f, 1.0f }));
    // A property that is not a list gives an empty list, not an error.
    EXPECT_TRUE (data.stutter.empty());
    // The list of 100 pan values is cut down to 64 entries.
    EXPECT_EQ (data.pan.size(), 64u);
    EXPECT_EQ (p->snapshots[1].tracks[0].sliceDiv, 5);
}

TEST (StateTree, ParametersTheTreeLacksKeepTheirValues)
{
    auto p = makeProcessor();
    setPlain (*p, "VOL_1", 0.3f);
    setPlain (*p, "VOL_2", 0.4f);
    setPlain (*p, "DRY_VOL", 0.2f);

    juce::ValueTree parameters ("Parameters");
    const auto param = [] (const juce::String& id, const juce::var& value)
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr);
        child.setProperty ("value", value, nullptr);
        return child;
    };
    parameters.appendChild (param ("VOL_1", 0.6), nullptr);
    parameters.appendChild (param ("VOL_1", 0.9), nullptr); // a later duplicate: the first counts
    parameters.appendChild (param ("DRY_VOL", std::numeric_limits<double>::quiet_NaN()), nullptr);

    p->loadStateFromTree (withChild (juce::ValueTree ("KestreliaState"), parameters), false);

    // The first VOL_1 entry, 0.6, is applied and the later duplicate with 0.9 is ignored.
    EXPECT_FLOAT_EQ (plain (*p, "VOL_1"), 0.6f);
    EXPECT_FLOAT_EQ (plain (*p, "VOL_2"), 0.4f);   // missing: kept, not the default 1
    EXPECT_FLOAT_EQ (plain (*p, "DRY_VOL"), 0.2f); // not finite: kept
    EXPECT_EQ (p->apvts.state.getType().toString(), "Parameters");
}

TEST (StateTree, AnInvalidTreeChangesNothing)
{
    auto p = makeProcessor();
    makeRecognisableSetting (*p);
    const auto before = p->createStateTree();

    // An invalid tree leaves stateLoaded false, and the tree written afterwards equals the one
    // taken before, so nothing was changed by the attempt.
    p->loadStateFromTree (juce::ValueTree(), true);
    EXPECT_FALSE (p->stateLoaded.load());
    EXPECT_TRUE (p->createStateTree().isEquivalentTo (before));
}
