#include "tests/support/StateTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <tuple>

using namespace state_test;

namespace
{
    // The state fuzzer prepares its tracks at this rate: a capacity of 1200 samples.
    constexpr double fuzzTrackRate = 20.0;

    std::unique_ptr<BrackwaterAudioProcessor> makeFuzzProcessor()
    {
        auto p = std::make_unique<BrackwaterAudioProcessor>();
        for (int t = 0; t < BrackwaterAudioProcessor::numTracks; ++t)
            p->tracks[(size_t) t].prepare (fuzzTrackRate, t);
        return p;
    }

    // A record as the fuzzer takes it: one byte that picks the version (5 + byte % 3), then
    // the record.
    juce::MemoryBlock recordSeed (int version, const std::function<void (juce::OutputStream&)>& write)
    {
        juce::MemoryOutputStream out;
        out.writeByte ((char) (version - 5));
        write (out);
        return out.getMemoryBlock();
    }
}

// The fuzzer's seed corpus (fuzz/corpus) is made of the states these blobs hold: one of each
// form the readers take, and the damage they must read through. The test checks that each is
// read as what it is; with QUINDAREL_FUZZ_SEED_DIR set it also writes them there, to refresh
// the corpus.
TEST (FuzzSeeds, EverySeedIsReadAsWhatItIs)
{
    auto source = makeFuzzProcessor();
    makeRecognisableSetting (*source);
    installLoop (*source, 0, 64);
    installLoop (*source, 1, 48);
    {
        // A loop longer than the fuzzer's capacity, as a state saved at a higher rate brings it.
        juce::MemoryOutputStream record;
        record.writeInt (1500);
        record.writeInt (3);
        record.writeDouble (0.0);
        record.writeBool (true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1500; ++i)
                record.writeFloat (loopSample (2, ch, i));
        juce::MemoryInputStream in (record.getData(), record.getDataSize(), false);
        source->tracks[2].readFromStream (in, 7);
        installPending (*source);
    }
    source->tracks[1].sliceDiv = 7;
    source->tracks[1].sliceEdit.addMarker (0.3f);
    source->tracks[1].sliceEdit.addMarker (0.6f);
    source->numActiveTracks = 4;
    ASSERT_EQ (source->tracks[2].length, 1500);

    // States, each taken up by a fresh processor.
    std::vector<std::pair<juce::String, juce::MemoryBlock>> states;
    states.emplace_back ("host_state.bin", saveState (*source));

    {
        juce::MemoryOutputStream out;
        source->createStateTree().writeToStream (out);
        states.emplace_back ("tree_only.bin", out.getMemoryBlock());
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
        states.emplace_back ("legacy_xml.bin", packed);
    }

    {
        juce::MemoryOutputStream out;
        out.writeString ("KESTRELIA_DAW_V1");
        out.writeByte (0);
        out.writeInt (2);
        source->tracks[0].writeToStream (out, true);
        source->tracks[1].writeToStream (out, true);
        states.emplace_back ("damaged_tree.bin", out.getMemoryBlock());
    }

    {
        // A host state whose tree holds an unexpected byte in a name and a property of an
        // unknown kind: read through, with the tracks after it.
        juce::ValueTree root ("KestreliaState");
        juce::ValueTree config ("Config");
        config.setProperty ("rndPitch", false, nullptr);
        root.appendChild (config, nullptr);
        juce::MemoryOutputStream tree;
        root.writeToStream (tree);
        auto bytes = tree.getMemoryBlock();
        const auto at = offsetOf (bytes, "rndPitch", 9);
        ASSERT_LT (at, bytes.getSize());
        static_cast<char*> (bytes.getData())[at] = (char) 0xff;

        juce::MemoryOutputStream out;
        out.writeString ("KESTRELIA_DAW_V1");
        out.write (bytes.getData(), bytes.getSize());
        out.writeInt (3);
        for (int t = 0; t < 3; ++t)
            source->tracks[(size_t) t].writeToStream (out, true);
        states.emplace_back ("damaged_name.bin", out.getMemoryBlock());
    }

    for (const auto& [name, data] : states)
    {
        auto p = makeFuzzProcessor();
        const auto before = saveState (*p);
        loadState (*p, data);
        EXPECT_NE (saveState (*p), before) << name;
    }

    // Records, each giving the loop it holds.
    std::vector<std::tuple<juce::String, juce::MemoryBlock, int>> records;
    records.emplace_back ("record_v5.bin", recordSeed (5, [] (juce::OutputStream& out)
    {
        out.writeInt (8);
        out.writeInt (3);
        out.writeDouble (1.0);
        for (int i = 0; i < 16; ++i)
            out.writeFloat (0.125f * (float) (i % 8));
    }), 8);
    records.emplace_back ("record_v6.bin", recordSeed (6, [&] (juce::OutputStream& out) { source->tracks[1].writeToStream (out, false); }), 48);
    records.emplace_back ("record_v7.bin", recordSeed (7, [&] (juce::OutputStream& out) { source->tracks[1].writeToStream (out, true); }), 48);
    records.emplace_back ("record_long.bin", recordSeed (7, [&] (juce::OutputStream& out) { source->tracks[2].writeToStream (out, true); }), 1500);

    for (const auto& [name, data, length] : records)
    {
        LoopTrack track;
        track.prepare (fuzzTrackRate, 0);
        juce::MemoryInputStream in (static_cast<const char*> (data.getData()) + 1, data.getSize() - 1, false);
        track.readFromStream (in, 5 + static_cast<const char*> (data.getData())[0] % 3);
        EXPECT_EQ (track.length, length) << name;
        EXPECT_TRUE (in.isExhausted()) << name;
    }

    if (const auto* folder = std::getenv ("QUINDAREL_FUZZ_SEED_DIR"))
    {
        const juce::File dir (folder);
        ASSERT_TRUE (dir.createDirectory());
        for (const auto& [name, data] : states)
            ASSERT_TRUE (dir.getChildFile (name).replaceWithData (data.getData(), data.getSize()));
        for (const auto& [name, data, length] : records)
            ASSERT_TRUE (dir.getChildFile (name).replaceWithData (data.getData(), data.getSize()));
    }
}
