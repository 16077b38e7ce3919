/*
 * Tests how older XML states are read into the processor: the comma-separated list parsers, and
 * loadLegacyXmlState in its host and preset forms. The host-form case loads one document that
 * mixes good and bad entries and checks what lands and what is dropped. The preset-form case
 * checks that groups, folder and the parameter tree's type are kept, so a later tree load still
 * reaches the parameters. The last case shows an empty element still clears the modulation matrix.
 */
#include "persistence/LegacyXmlState.h"
#include "tests/support/StateTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace state_test;

namespace
{
    using Form = BrackwaterAudioProcessor::LegacyXmlForm;

    // Records a failure naming the text when parsing gives null, and returns the result either
    // way.
    std::unique_ptr<juce::XmlElement> parse (const char* text)
    {
        auto xml = juce::parseXML (juce::String (text));
        EXPECT_NE (xml, nullptr) << text;
        return xml;
    }
}

TEST (LegacyXmlState, Lists)
{
    // Blank or non-numeric entries read as 0; the float parser turns 1e999 and nan into 0, while
    // the int parser reads 1e999 as 1.
    const struct { const char* text; std::vector<float> floats; std::vector<int> ints; } cases[] = {
        { "", {}, {} },
        { "0.5,1,-0.25", { 0.5f, 1.0f, -0.25f }, { 0, 1, 0 } },
        { "3,1,2,0", { 3.0f, 1.0f, 2.0f, 0.0f }, { 3, 1, 2, 0 } },
        { " 2, x,,7", { 2.0f, 0.0f, 0.0f, 7.0f }, { 2, 0, 0, 7 } },
        { "1e999,nan", { 0.0f, 0.0f }, { 1, 0 } },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (parseFloatList (c.text), c.floats) << c.text;
        EXPECT_EQ (parseIntList (c.text), c.ints) << c.text;
    }

    juce::StringArray seventy;
    for (int i = 0; i < 70; ++i)
        seventy.add (juce::String (i));
    // Seventy entries give only 64 values: the int list stops at 64.
    EXPECT_EQ (parseIntList (seventy.joinIntoString (",")).size(), 64u);
}

TEST (LegacyXmlState, HostFormReadsEveryPart)
{
    // A real directory, made first; its path replaces the FOLDER placeholder before the load.
    const auto folder = juce::File (test_environment::temporaryHome()).getChildFile ("LegacyPresets");
    ASSERT_TRUE (folder.createDirectory());

    // Entries that must be dropped: an unknown parameter, LFO 9, table index 12, a nan depth and
    // track index 9. The FILT_4 link appears twice in slot 3.
    auto xml = parse (R"(<Parameters presetFolder="FOLDER">
        <PARAM id="DRY_VOL" value="0.45"/>
        <MODULATION_MATRIX>
          <L param="PAN_2" lfo="3" depth="0.5"/>
          <L param="NOT_A_PARAM" lfo="1" depth="0.5"/>
          <L param="PAN_2" lfo="9" depth="0.5"/>
          <L param="FILT_2" lfo="1" depth="nan"/>
        </MODULATION_MATRIX>
        <LFO_TABLES>
          <T index="4" table="1,2,3"/>
          <T index="6" table="TABLE70"/>
          <T index="12" table="5,5,5"/>
        </LFO_TABLES>
        <SNAPSHOTS>
          <S index="3">
            <Parameters><PARAM id="VOL_1" value="0.2"/></Parameters>
            <MODS><M p="FILT_4" i="2" d="0.25"/><M p="FILT_4" i="2" d="0.75"/><M p="FILT_4" i="11" d="0.5"/></MODS>
            <TRACK_DATA>
              <D index="2" sliceDiv="2" slicePattern="3,1,2,0" reverse="0,1,0,1" transients=""/>
              <D index="9" sliceDiv="2"/>
            </TRACK_DATA>
          </S>
        </SNAPSHOTS>
        <RND_CONFIG pitch="0"/>
      </Parameters>)");
    juce::StringArray seventy;
    for (int i = 0; i < 70; ++i)
        seventy.add (juce::String (i));
    xml->setAttribute ("presetFolder", folder.getFullPathName());
    // The placeholder table becomes seventy values, of which LFO 6 keeps the first 64, so its
    // entry 63 reads 63.
    xml->getChildByName ("LFO_TABLES")->getChildElement (1)->setAttribute ("table", seventy.joinIntoString (","));

    auto p = makeProcessor();
    // State the load must replace: a matrix link and a valid mark on slot 5, which the document
    // does not hold.
    p->setModulationDepth ("FILT_1", 0, 0.5f);
    const float tableBefore = p->lfos[4].getTableEntry (3);
    p->snapshots[5].isValid = true;

    p->loadLegacyXmlState (*xml, Form::host);

    EXPECT_FLOAT_EQ (plain (*p, "DRY_VOL"), 0.45f);
    EXPECT_EQ (p->getModulationDepth (p->getModulationRow ("PAN_2"), 3), 0.5f);
    EXPECT_EQ (p->getModulationDepth (p->getModulationRow ("FILT_1"), 0), 0.0f); // cleared first
    EXPECT_EQ (p->getModulationDepth (p->getModulationRow ("FILT_2"), 1), 0.0f);

    EXPECT_EQ (p->lfos[4].getTableEntry (0), 1.0f);
    EXPECT_EQ (p->lfos[4].getTableEntry (2), 3.0f);
    // Only three values were given, so entry 3 keeps what it held.
    EXPECT_EQ (p->lfos[4].getTableEntry (3), tableBefore);
    EXPECT_TRUE (p->lfos[4].tableInitialized);
    EXPECT_EQ (p->lfos[6].getTableEntry (63), 63.0f);

    // Slot 3 is the only slot in the document, so slot 5's earlier mark is gone.
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ (p->snapshots[(size_t) s].isValid, s == 3) << s;
    const auto& slot = p->snapshots[3];
    EXPECT_EQ (slot.state.getChildWithProperty ("id", "VOL_1").getProperty ("value").toString(), "0.2");
    ASSERT_EQ (slot.modulation.count ("FILT_4"), 1u);
    EXPECT_EQ (slot.modulation.at ("FILT_4").size(), 1u);
    EXPECT_EQ (slot.modulation.at ("FILT_4").at (2), 0.75f); // the later link wins
    EXPECT_EQ (slot.tracks[2].slicePattern, std::vector<int> ({ 3, 1, 2, 0 }));
    EXPECT_EQ (slot.tracks[2].reverse, std::vector<float> ({ 0.0f, 1.0f, 0.0f, 1.0f }));
    EXPECT_TRUE (slot.tracks[2].transients.empty());
    EXPECT_TRUE (slot.tracks[2].stutter.empty());

    // RND_CONFIG pitch="0" turns off group 0 only; every other group reads as on.
    EXPECT_FALSE (p->randomizeGroups[0]);
    for (int g = 1; g < 8; ++g)
        EXPECT_TRUE (p->randomizeGroups[g]);
    EXPECT_EQ (p->presetFolder, folder);
    EXPECT_FALSE (p->stateLoaded.load());

    // The extra children ride along in the parameter tree and in later saves.
    EXPECT_TRUE (p->apvts.copyState().getChildWithName ("SNAPSHOTS").isValid());
}

TEST (LegacyXmlState, PresetFormKeepsGroupsAndFolderAndTheParameterTreeType)
{
    // The root element is not named Parameters, and its presetFolder and RND_CONFIG must both be
    // ignored in this form.
    auto xml = parse (R"(<Kestrel presetFolder="/tmp"><PARAM id="DRY_VOL" value="0.65"/><RND_CONFIG pitch="0"/></Kestrel>)");

    auto p = makeProcessor();
    const auto folder = p->presetFolder;
    p->loadLegacyXmlState (*xml, Form::preset);

    EXPECT_FLOAT_EQ (plain (*p, "DRY_VOL"), 0.65f);
    EXPECT_TRUE (p->randomizeGroups[0]);
    EXPECT_EQ (p->presetFolder, folder);

    // The parameter tree keeps its type, so later states still reach every parameter.
    EXPECT_EQ (p->apvts.state.getType().toString(), "Parameters");
    auto source = makeProcessor();
    setPlain (*source, "DRY_VOL", 0.15f);
    // If the tree had taken the root's type, this load would not reach DRY_VOL.
    p->loadStateFromTree (source->createStateTree(), false);
    EXPECT_FLOAT_EQ (plain (*p, "DRY_VOL"), 0.15f);
}

TEST (LegacyXmlState, AnEmptyElementStillClearsTheMatrixAndKeepsMissingParameters)
{
    auto p = makeProcessor();
    setPlain (*p, "VOL_3", 0.3f);
    p->setModulationDepth ("FILT_1", 0, 0.5f);
    // An element with no children at all.
    p->loadLegacyXmlState (juce::XmlElement ("Parameters"), Form::host);

    EXPECT_EQ (p->getModulationDepth (p->getModulationRow ("FILT_1"), 0), 0.0f);
    EXPECT_FLOAT_EQ (plain (*p, "VOL_3"), 0.3f);
}
