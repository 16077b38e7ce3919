#include "tests/support/StateTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace state_test;

// The fuzzer's seed corpus (fuzz/corpus) is made of the states these blobs hold: one of each
// form the readers take. The test checks that each is read as what it is; with
// QUINDAREL_FUZZ_SEED_DIR set it also writes them there, to refresh the corpus.
TEST (FuzzSeeds, EverySeedIsReadAsWhatItIs)
{
    auto source = makeProcessor();
    makeRecognisableSetting (*source);
    installLoop (*source, 0, 64);
    installLoop (*source, 1, 48);
    source->tracks[1].sliceDiv = 7;
    source->tracks[1].sliceEdit.addMarker (0.3f);
    source->tracks[1].sliceEdit.addMarker (0.6f);

    std::vector<std::pair<juce::String, juce::MemoryBlock>> seeds;

    seeds.emplace_back ("host_state.bin", saveState (*source));

    {
        juce::MemoryOutputStream out;
        source->createStateTree().writeToStream (out);
        seeds.emplace_back ("tree_only.bin", out.getMemoryBlock());
    }

    {
        auto xml = juce::parseXML (R"(<Parameters presetFolder="/tmp"><PARAM id="DRY_VOL" value="0.45"/>
            <MODULATION_MATRIX><L param="PAN_2" lfo="3" depth="0.5"/></MODULATION_MATRIX>
            <LFO_TABLES><T index="4" table="1,2,3"/></LFO_TABLES>
            <SNAPSHOTS><S index="3"><Parameters><PARAM id="VOL_1" value="0.2"/></Parameters>
              <MODS><M p="FILT_4" i="2" d="0.25"/></MODS>
              <TRACK_DATA><D index="2" sliceDiv="2" slicePattern="3,1,2,0" stutter="0.5,0,0,1" transients="0.25"/></TRACK_DATA></S></SNAPSHOTS>
            <RND_CONFIG pitch="0"/></Parameters>)");
        ASSERT_NE (xml, nullptr);
        juce::MemoryBlock packed;
        juce::AudioProcessor::copyXmlToBinary (*xml, packed);
        seeds.emplace_back ("legacy_xml.bin", packed);
    }

    {
        juce::MemoryOutputStream out;
        out.writeString ("KESTRELIA_DAW_V1");
        out.writeByte (0);
        out.writeInt (2);
        source->tracks[0].writeToStream (out, true);
        source->tracks[1].writeToStream (out, true);
        seeds.emplace_back ("damaged_tree.bin", out.getMemoryBlock());
    }

    // Records: the first byte picks the version, 5 + byte % 3.
    for (int version = 5; version <= 7; ++version)
    {
        juce::MemoryOutputStream out;
        out.writeByte ((char) (version - 5));
        if (version == 5)
        {
            out.writeInt (8);
            out.writeInt (3);
            out.writeDouble (1.0);
            for (int i = 0; i < 16; ++i)
                out.writeFloat (0.125f * (float) (i % 8));
        }
        else
        {
            source->tracks[1].writeToStream (out, version == 7);
        }
        seeds.emplace_back ("record_v" + juce::String (version) + ".bin", out.getMemoryBlock());
    }

    // Each state seed is taken up by a fresh processor.
    for (size_t i = 0; i < 4; ++i)
    {
        auto p = makeProcessor();
        const auto before = saveState (*p);
        loadState (*p, seeds[i].second);
        EXPECT_NE (saveState (*p), before) << seeds[i].first;
    }

    // Each record seed gives the loop it holds.
    const int lengths[] = { 8, 48, 48 };
    for (size_t i = 4; i < seeds.size(); ++i)
    {
        const auto& data = seeds[i].second;
        LoopTrack track;
        track.prepare (1000.0, 0);
        juce::MemoryInputStream in (static_cast<const char*> (data.getData()) + 1, data.getSize() - 1, false);
        track.readFromStream (in, 5 + static_cast<const char*> (data.getData())[0] % 3);
        EXPECT_EQ (track.length, lengths[i - 4]) << seeds[i].first;
        EXPECT_TRUE (in.isExhausted()) << seeds[i].first;
    }

    if (const auto* folder = std::getenv ("QUINDAREL_FUZZ_SEED_DIR"))
    {
        const juce::File dir (folder);
        ASSERT_TRUE (dir.createDirectory());
        for (const auto& [name, data] : seeds)
            ASSERT_TRUE (dir.getChildFile (name).replaceWithData (data.getData(), data.getSize()));
    }
}
