#include "tests/support/ProcessorHarness.h"
#include "tests/support/StateTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/mman.h>

using namespace state_test;

namespace
{
    constexpr size_t headerBytes = 17; // "KESTRELIA_DAW_V1" and its zero byte

    juce::MemoryBlock treeBytes (BrackwaterAudioProcessor& p)
    {
        juce::MemoryOutputStream out;
        p.createStateTree().writeToStream (out);
        return out.getMemoryBlock();
    }

    // A current blob with any count and the records of the given tracks of source.
    juce::MemoryBlock blobWithCount (BrackwaterAudioProcessor& source, int count, int numRecords)
    {
        juce::MemoryOutputStream out;
        out.writeString ("KESTRELIA_DAW_V1");
        source.createStateTree().writeToStream (out);
        out.writeInt (count);
        for (int t = 0; t < numRecords; ++t)
            source.tracks[(size_t) t].writeToStream (out, true);
        return out.getMemoryBlock();
    }

    void expectSameLoop (const LoopTrack& a, const LoopTrack& b)
    {
        ASSERT_EQ (a.length, b.length);
        const auto* x = a.activeBuffer.load();
        const auto* y = b.activeBuffer.load();
        ASSERT_TRUE (x != nullptr && y != nullptr);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (x->buffer.getReadPointer (ch), y->buffer.getReadPointer (ch),
                                    (size_t) a.length * sizeof (float)), 0);
    }

    // Tracks beyond those a state holds: a clear is requested, the slices are reset and the
    // track's parameters take their reset values.
    void expectTrackReset (BrackwaterAudioProcessor& p, int t)
    {
        const juce::String n (t + 1);
        EXPECT_TRUE (p.tracks[(size_t) t].clearRequested.load()) << t;
        EXPECT_EQ (p.tracks[(size_t) t].sliceEdit.order[5], 5) << t;
        EXPECT_FLOAT_EQ (plain (p, "VOL_" + n), 0.8f) << t;
        EXPECT_FLOAT_EQ (plain (p, "PITCH_" + n), 1.0f) << t;
        EXPECT_FLOAT_EQ (plain (p, "SLICE_DECAY_" + n), 1.0f) << t;
    }

    // A processor with a setting, loops on tracks 0 and 2 and five active tracks.
    std::unique_ptr<BrackwaterAudioProcessor> makeSourceOfFive()
    {
        auto source = makeProcessor();
        makeRecognisableSetting (*source);
        installLoop (*source, 0, 700);
        installLoop (*source, 2, 900);
        source->numActiveTracks = 5;
        return source;
    }

    // What a load of makeSourceOfFive's state must give, whatever happened to its tree.
    void expectTracksOfFive (BrackwaterAudioProcessor& source, BrackwaterAudioProcessor& loaded)
    {
        EXPECT_TRUE (loaded.stateLoaded.load());
        EXPECT_EQ (loaded.numActiveTracks.load(), 5);
        installPending (loaded);
        expectSameLoop (source.tracks[0], loaded.tracks[0]);
        expectSameLoop (source.tracks[2], loaded.tracks[2]);
        for (int t = 0; t < 5; ++t)
            EXPECT_FALSE (loaded.tracks[(size_t) t].clearRequested.load()) << t;
        for (int t = 5; t < 8; ++t)
            expectTrackReset (loaded, t);
    }
}

//==============================================================================================
TEST (HostState, BlobLayout)
{
    auto p = makeProcessor();
    makeRecognisableSetting (*p);
    installLoop (*p, 1, 700);
    p->numActiveTracks = 5;

    const auto blob = saveState (*p);
    const auto* bytes = static_cast<const char*> (blob.getData());

    ASSERT_GT (blob.getSize(), headerBytes);
    EXPECT_EQ (std::memcmp (bytes, "KESTRELIA_DAW_V1\0", headerBytes), 0);

    const auto tree = treeBytes (*p);
    ASSERT_GE (blob.getSize(), headerBytes + tree.getSize() + 4);
    EXPECT_EQ (std::memcmp (bytes + headerBytes, tree.getData(), tree.getSize()), 0);

    const size_t countAt = headerBytes + tree.getSize();
    EXPECT_EQ ((int) juce::ByteOrder::littleEndianInt (bytes + countAt), 5);

    // Five records: four empty ones of 81 bytes and one with 700 samples.
    EXPECT_EQ (blob.getSize(), countAt + 4 + 5 * 81 + 8 * 700);
}

TEST (HostState, SaveLoadSaveGivesTheSameBytesAndTheSameLoops)
{
    auto source = makeProcessor();
    makeRecognisableSetting (*source);
    for (int t = 0; t < 8; ++t)
        installLoop (*source, t, 500 + 300 * t);
    source->tracks[2].playPosition = 123.0;
    source->tracks[4].sliceDiv = 3;
    source->tracks[4].sliceEdit.pan[2] = 0.5f;
    source->numActiveTracks = 8;

    const auto first = saveState (*source);

    auto loaded = makeProcessor();
    loadState (*loaded, first);
    EXPECT_TRUE (loaded->stateLoaded.load());
    EXPECT_EQ (loaded->numActiveTracks.load(), 8);

    // Saved before the audio thread took the loops over: the waiting loops are written.
    const auto second = saveState (*loaded);
    EXPECT_EQ (second, first);

    installPending (*loaded);
    for (int t = 0; t < 8; ++t)
        expectSameLoop (source->tracks[(size_t) t], loaded->tracks[(size_t) t]);
    EXPECT_EQ (loaded->tracks[2].playPosition, 123.0);
    EXPECT_EQ (saveState (*loaded), first);
}

TEST (HostState, FiveActiveTracksRestoreFiveAndResetTheRest)
{
    auto source = makeProcessor();
    for (int t = 0; t < 5; ++t)
        installLoop (*source, t, 400 + t);
    source->numActiveTracks = 5;
    const auto blob = saveState (*source);

    auto loaded = makeProcessor();
    for (int t = 5; t < 8; ++t)
    {
        setPlain (*loaded, "VOL_" + juce::String (t + 1), 0.1f);
        loaded->tracks[(size_t) t].sliceEdit.order[5] = 0;
    }
    loadState (*loaded, blob);

    EXPECT_EQ (loaded->numActiveTracks.load(), 5);
    installPending (*loaded);
    for (int t = 0; t < 5; ++t)
    {
        expectSameLoop (source->tracks[(size_t) t], loaded->tracks[(size_t) t]);
        EXPECT_FALSE (loaded->tracks[(size_t) t].clearRequested.load());
    }
    for (int t = 5; t < 8; ++t)
        expectTrackReset (*loaded, t);
}

TEST (HostState, CountsOutsideFourToEightAreBounded)
{
    auto source = makeProcessor();
    for (int t = 0; t < 8; ++t)
        installLoop (*source, t, 100 + t);

    const struct { int count; int records; int active; int loaded; } cases[] = {
        { 2, 2, 4, 2 }, { 12, 8, 8, 8 }, { 0, 0, 4, 0 }, { -7, 0, 4, 0 }, { 5, 5, 5, 5 },
    };

    for (const auto& c : cases)
    {
        auto loaded = makeProcessor();
        loadState (*loaded, blobWithCount (*source, c.count, c.records));

        EXPECT_EQ (loaded->numActiveTracks.load(), c.active) << c.count;
        EXPECT_TRUE (loaded->stateLoaded.load());
        installPending (*loaded);
        for (int t = 0; t < c.loaded; ++t)
            expectSameLoop (source->tracks[(size_t) t], loaded->tracks[(size_t) t]);
        for (int t = c.loaded; t < 8; ++t)
            expectTrackReset (*loaded, t);
    }
}

TEST (HostState, ADamagedTreeStillReadsTheTracks)
{
    auto source = makeProcessor();
    installLoop (*source, 0, 300);

    // The header, then a tree of empty type (one zero byte), then the count and a record.
    juce::MemoryOutputStream out;
    out.writeString ("KESTRELIA_DAW_V1");
    out.writeByte (0);
    out.writeInt (1);
    source->tracks[0].writeToStream (out, true);

    auto loaded = makeProcessor();
    setPlain (*loaded, "DRY_VOL", 0.3f);
    loadState (*loaded, out.getMemoryBlock());

    EXPECT_TRUE (loaded->stateLoaded.load());
    EXPECT_FLOAT_EQ (plain (*loaded, "DRY_VOL"), 0.3f);
    installPending (*loaded);
    expectSameLoop (source->tracks[0], loaded->tracks[0]);
    expectTrackReset (*loaded, 1);
}

// A tree that is well formed but holds unexpected bytes, or a property damaged in a way its own
// size still passes over, loads: the parameters, the count, the records and the loops arrive;
// only what the damage touched reads as missing.
TEST (HostState, UnexpectedBytesInTheTreeStillLoadTheWholeState)
{
    auto source = makeSourceOfFive();
    const auto blob = saveState (*source);

    const struct { const char* what; juce::MemoryBlock pattern; size_t at; unsigned char value; } cases[] = {
        { "0xff in a property name", juce::MemoryBlock ("rndFilter", 10), 0, 0xff },
        { "0xff in a text", juce::MemoryBlock ("param\0\x01\x07\x05PAN_4", 14), 9, 0xff },
        { "0xfe in a child's type", juce::MemoryBlock ("Snapshots", 10), 3, 0xfe },
        { "a property of unknown kind", juce::MemoryBlock ("guiTheme\0\x01\x05\x01", 12), 11, 0x42 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto damaged = blob;
        const auto at = offsetOf (damaged, c.pattern.getData(), c.pattern.getSize());
        ASSERT_LT (at, damaged.getSize());
        static_cast<unsigned char*> (damaged.getData())[at + c.at] = c.value;

        auto loaded = makeProcessor();
        loaded->snapshots[6].isValid = true;
        loadState (*loaded, damaged);

        EXPECT_FLOAT_EQ (plain (*loaded, "DRY_VOL"), 0.37f);
        EXPECT_FLOAT_EQ (plain (*loaded, "PITCH_2"), 1.5f);
        EXPECT_EQ (loaded->getModulationDepth (loaded->getModulationRow ("MASTER_FILT"), 2), 0.5f);
        expectTracksOfFive (*source, *loaded);
    }

    // What each damage touched: a renamed flag reads as missing (on), a renamed link or child
    // is not found.
    const auto load = [&] (size_t index)
    {
        auto damaged = blob;
        const auto& c = cases[index];
        static_cast<unsigned char*> (damaged.getData())[offsetOf (damaged, c.pattern.getData(), c.pattern.getSize()) + c.at] = c.value;
        auto loaded = makeProcessor();
        loaded->snapshots[6].isValid = true;
        loadState (*loaded, damaged);
        return loaded;
    };
    EXPECT_TRUE (load (0)->randomizeGroups[1]);
    EXPECT_EQ (load (1)->getModulationDepth (source->getModulationRow ("PAN_4"), 7), 0.0f);
    EXPECT_TRUE (load (2)->snapshots[6].isValid) << "the slots are left as they were";
    EXPECT_TRUE (load (3)->snapshots[3].isValid);
}

// When the tree cannot be walked, nothing after it can be found: the whole state stays as it
// was, with no clears, no reset, no new track count and no loaded flag.
TEST (HostState, ATreeThatCannotBeWalkedLeavesTheWholeStateAsItWas)
{
    auto source = makeSourceOfFive();

    std::vector<juce::MemoryBlock> blobs;
    for (const auto& tree : unwalkableTrees())
    {
        juce::MemoryOutputStream out;
        out.writeString ("KESTRELIA_DAW_V1");
        out.write (tree.getData(), tree.getSize());
        out.writeInt (5);
        for (int t = 0; t < 5; ++t)
            source->tracks[(size_t) t].writeToStream (out, true);
        blobs.push_back (out.getMemoryBlock());
    }

    // A real state cut short inside its tree.
    auto cut = saveState (*source);
    cut.setSize (headerBytes + treeBytes (*source).getSize() / 2);
    blobs.push_back (cut);

    for (size_t i = 0; i < blobs.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto& blob = blobs[i];
        juce::MemoryBlock tree (static_cast<const char*> (blob.getData()) + headerBytes, blob.getSize() - headerBytes);

        auto p = makeProcessor();
        setPlain (*p, "DRY_VOL", 0.3f);
        installLoop (*p, 1, 250);
        p->numActiveTracks = 7;
        const auto before = saveState (*p);

        for (const auto& data : { blob, tree })
        {
            loadState (*p, data);
            EXPECT_FALSE (p->stateLoaded.load());
            EXPECT_EQ (p->numActiveTracks.load(), 7);
            for (auto& track : p->tracks)
                EXPECT_FALSE (track.clearRequested.load());
            EXPECT_EQ (saveState (*p), before);
        }
    }
}

// No blob is refused for its size: the counts and lengths inside are checked against the bytes
// present. A state followed by 800 MB (more than the largest blob the readers once took) loads;
// the bytes after the records are never touched, so they cost no memory here.
TEST (HostState, ABlobIsNotRefusedForItsSize)
{
    auto source = makeSourceOfFive();
    const auto blob = saveState (*source);

    const size_t size = (size_t) 800 * 1024 * 1024;
    void* mapped = mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE (mapped, MAP_FAILED);
    std::memcpy (mapped, blob.getData(), blob.getSize());

    auto loaded = makeProcessor();
    loaded->setStateInformation (mapped, (int) size);
    munmap (mapped, size);

    EXPECT_FLOAT_EQ (plain (*loaded, "DRY_VOL"), 0.37f);
    expectTracksOfFive (*source, *loaded);
}

// The states the plug-in writes at the highest rates with full 60-second loops on many tracks
// (over a gigabyte) load again bit for bit. It needs several gigabytes of memory, so it runs
// only when QUINDAREL_LARGE_STATE_TESTS is set.
TEST (HostState, FullLoopsAtTheHighestRatesRoundTrip)
{
    if (std::getenv ("QUINDAREL_LARGE_STATE_TESTS") == nullptr)
        GTEST_SKIP() << "set QUINDAREL_LARGE_STATE_TESTS to run";

    const struct { double rate; int tracks; } cases[] = { { 352800.0, 5 }, { 384000.0, 8 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        juce::MemoryBlock blob;
        auto source = std::make_unique<BrackwaterAudioProcessor>();
        for (int t = 0; t < c.tracks; ++t)
        {
            auto& track = source->tracks[(size_t) t];
            track.prepare (c.rate, t);
            auto& loop = track.activeBuffer.load()->buffer;
            for (int ch = 0; ch < 2; ++ch)
            {
                auto* x = loop.getWritePointer (ch);
                for (int i = 0; i < track.capacity; ++i)
                    x[i] = loopSample (t, ch, i % 100003);
            }
            track.length = track.capacity;
            track.playState = 3;
        }
        source->numActiveTracks = c.tracks;
        source->getStateInformation (blob);
        EXPECT_GT (blob.getSize(), (size_t) 800 * 1024 * 1024);

        auto loaded = std::make_unique<BrackwaterAudioProcessor>();
        for (int t = 0; t < 8; ++t)
            loaded->tracks[(size_t) t].prepare (c.rate, t);
        loadState (*loaded, blob);
        blob.reset();

        EXPECT_EQ (loaded->numActiveTracks.load(), c.tracks);
        installPending (*loaded);
        for (int t = 0; t < c.tracks; ++t)
            expectSameLoop (source->tracks[(size_t) t], loaded->tracks[(size_t) t]);
    }
}

TEST (HostState, TheTreeAloneRestoresTheTreeAndAnAbsolutePresetFolder)
{
    const auto folder = juce::File (test_environment::temporaryHome()).getChildFile ("StoredPresets");
    ASSERT_TRUE (folder.createDirectory());

    auto source = makeProcessor();
    makeRecognisableSetting (*source);
    source->presetFolder = folder;
    const auto tree = treeBytes (*source);

    auto loaded = makeProcessor();
    installLoop (*loaded, 0, 200);
    loaded->numActiveTracks = 6;
    loadState (*loaded, tree);

    EXPECT_EQ (loaded->presetFolder, folder);
    EXPECT_TRUE (loaded->stateLoaded.load());
    EXPECT_FLOAT_EQ (plain (*loaded, "DRY_VOL"), 0.37f);
    EXPECT_EQ (loaded->numActiveTracks.load(), 6);
    EXPECT_EQ (loaded->tracks[0].length, 200);

    // The current blob carries the folder too but never applies it.
    auto other = makeProcessor();
    const auto before = other->presetFolder;
    loadState (*other, saveState (*source));
    EXPECT_EQ (other->presetFolder, before);

    // A stored folder that is not an absolute path here is not applied.
    for (const char* path : { "relative/Presets", "C:\\Users\\someone\\Presets", "" })
    {
        juce::ValueTree config ("Config");
        config.setProperty ("presetFolder", path, nullptr);
        juce::ValueTree root ("KestreliaState");
        root.appendChild (config, nullptr);
        juce::MemoryOutputStream out;
        root.writeToStream (out);

        auto p = makeProcessor();
        const auto own = p->presetFolder;
        loadState (*p, out.getMemoryBlock());
        EXPECT_EQ (p->presetFolder, own) << path;
        EXPECT_TRUE (p->stateLoaded.load());
    }
}

TEST (HostState, PackedXmlIsReadWhenItsRootIsParameters)
{
    juce::XmlElement root ("Parameters");
    auto* param = root.createNewChildElement ("PARAM");
    param->setAttribute ("id", "DRY_VOL");
    param->setAttribute ("value", 0.55);
    auto* matrix = root.createNewChildElement ("MODULATION_MATRIX");
    auto* link = matrix->createNewChildElement ("LINK");
    link->setAttribute ("param", "REVERB");
    link->setAttribute ("lfo", 6);
    link->setAttribute ("depth", 0.3);
    root.createNewChildElement ("RND_CONFIG")->setAttribute ("pitch", "0");

    juce::MemoryBlock packed;
    juce::AudioProcessor::copyXmlToBinary (root, packed);

    auto p = makeProcessor();
    p->setModulationDepth ("FILT_1", 0, 0.5f);
    loadState (*p, packed);

    EXPECT_FLOAT_EQ (plain (*p, "DRY_VOL"), 0.55f);
    EXPECT_EQ (p->getModulationDepth (p->getModulationRow ("REVERB"), 6), 0.3f);
    EXPECT_EQ (p->getModulationDepth (p->getModulationRow ("FILT_1"), 0), 0.0f);
    EXPECT_FALSE (p->randomizeGroups[0]);
    EXPECT_TRUE (p->randomizeGroups[1]);
    EXPECT_FALSE (p->stateLoaded.load()) << "the XML form does not raise the flag";
}

TEST (HostState, ForeignOrEmptyDataChangesNothing)
{
    auto p = makeProcessor();
    makeRecognisableSetting (*p);
    installLoop (*p, 0, 300);
    const auto before = saveState (*p);

    juce::XmlElement foo ("Foo");
    foo.setAttribute ("DRY_VOL", 1.0);
    juce::MemoryBlock packedFoo;
    juce::AudioProcessor::copyXmlToBinary (foo, packedFoo);

    juce::MemoryOutputStream foreignTree;
    juce::ValueTree ("SomethingElse").writeToStream (foreignTree);

    const juce::MemoryBlock cases[] = {
        packedFoo,
        foreignTree.getMemoryBlock(),
        juce::MemoryBlock(),
        juce::MemoryBlock ("<Foo/>", 6),
        juce::MemoryBlock ("KESTRELIA_DAW_V", 15),
    };

    for (const auto& data : cases)
    {
        loadState (*p, data);
        EXPECT_FALSE (p->stateLoaded.load());
        EXPECT_EQ (saveState (*p), before);
    }

    p->setStateInformation (nullptr, 0);
    EXPECT_EQ (saveState (*p), before);
}

// Two prepared processors that load the same state play the same audio, sample for sample: the
// loops, the parameters and the modulation all arrive, and the first block starts from the
// loaded values.
TEST (HostState, ALoadedStatePlaysTheSameAudio)
{
    ProcessorHarness original (8000.0, 256);
    auto& source = *original.processor;
    makeRecognisableSetting (source);
    for (int t = 0; t < 6; ++t)
        installLoop (source, t, 3000 + 500 * t);
    source.numActiveTracks = 6;
    const auto blob = saveState (source);

    ProcessorHarness restored (8000.0, 256);
    loadState (source, blob);
    loadState (*restored.processor, blob);

    double energy = 0.0;
    for (int block = 0; block < 40; ++block)
    {
        auto a = original.makeBlock (256);
        auto b = restored.makeBlock (256);
        original.processBlock (a);
        restored.processBlock (b);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
            {
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "block " << block << " channel " << ch << " sample " << i;
                energy += (double) a.getSample (ch, i) * a.getSample (ch, i);
            }
    }

    EXPECT_GT (energy, 1.0) << "the loops are heard";
}
