/*
 * Saves presets and loads them back through the processor, checking the result one part at a time:
 * the WAV files of the sample folder, the bytes of the current layout, the older version-5 and
 * version-6 layouts built by hand with writeRecord, track counts, headers the loader refuses, and
 * stepping through a preset folder. Most tests save from the fixture's processor and load into a
 * second harness, so no state is shared between saver and loader. newestLoop and maxDifference
 * compare a track's audio with the buffer it came from. The tolerance is one 24-bit step when the
 * audio went through a WAV file, and zero when the floats were stored inline.
 */
#include "tests/support/AudioFiles.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/support/StateTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>

using test_audio::makeSignal;
using test_audio::ScratchFolder;

namespace
{
    // One step of a 24-bit sample on the -1..1 scale (2^23 steps per unit), the largest error a
    // round trip through a 24-bit WAV may add.
    constexpr float twentyFourBitStep = 1.0f / 8388608.0f;

    // The pending buffer is checked first because a load or putLoop hands the new loop over as
    // pending, and it stays there until the track installs it; only then does the active buffer
    // hold it.
    const juce::AudioBuffer<float>* newestLoop (BrackwaterAudioProcessor& p, int track)
    {
        auto* buffer = p.tracks[(size_t) track].pendingBuffer.load();
        if (buffer == nullptr)
            buffer = p.tracks[(size_t) track].activeBuffer.load();
        return buffer != nullptr ? &buffer->buffer : nullptr;
    }

    // Compares the first frames of both channels of a. b's channel is taken modulo its channel
    // count, so a mono b is compared with both channels: for loop5 (one channel) ch 1 reads
    // channel 1 % 1 = 0. a must have two channels and both buffers at least `frames` samples.
    float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int frames)
    {
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
                worst = juce::jmax (worst, std::abs (a.getSample (ch, i) - b.getSample (ch % b.getNumChannels(), i)));
        return worst;
    }

    // Lists only the files directly in the folder, not in subfolders, and sorts them, so the
    // expected lists can be written in name order whatever order the file system gives.
    juce::StringArray filesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
            names.add (f.getFileName());
        names.sort (true);
        return names;
    }

    // One loop-track record as the older presets hold it: version 5 has no audio flag and always
    // carries its audio; version 6 has the flag. Slice division 2, so four entries per row.
    void writeRecord (juce::OutputStream& out, int version, const juce::AudioBuffer<float>* audio, int numSamples,
                      bool includeAudio, float firstStutter)
    {
        out.writeInt (numSamples);
        // The second int is 3 for a record with audio and 0 for an empty one.
        out.writeInt (numSamples > 0 ? 3 : 0);
        out.writeDouble (0.0);
        if (version >= 6)
            out.writeBool (includeAudio);
        // Version 5 always stores the audio inline. Version 6 stores it only when the flag is set,
        // and otherwise the loader takes the track from the sample folder. Channels are written
        // one after the other, each numSamples floats long.
        if ((version < 6 || includeAudio) && numSamples > 0)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    out.writeFloat (audio->getSample (ch, i));

        // Slice division 2, then a count of 4 and the slice order 3, 2, 1, 0.
        out.writeInt (2);
        out.writeInt (4);
        for (int i : { 3, 2, 1, 0 })
            out.writeInt (i);
        // Five rows of four floats, each prefixed by its count. Row 0 starts with firstStutter,
        // which the tests read back as the first stutter value to tell records apart. Row 1 is all
        // ones and the rest are zeros.
        for (int row = 0; row < 5; ++row)
        {
            out.writeInt (4);
            for (int i = 0; i < 4; ++i)
                out.writeFloat (row == 0 && i == 0 ? firstStutter : (row == 1 ? 1.0f : 0.0f));
        }
        // The closing fields of the record, which the loader must consume before the next record
        // starts.
        out.writeFloat (1.0f);
        out.writeFloat (0.0f);
        out.writeInt (0);
    }

    // Each test gets a processor at 48 kHz and a scratch folder that it may make its preset
    // folder.
    class PresetFilesTest : public ::testing::Test
    {
    protected:
        // p is bound to the harness's processor. This is valid because members are built in
        // declaration order and harness is declared before p.
        PresetFilesTest() : harness (48000.0), p (*harness.processor) {}

        void putLoop (int track, const juce::AudioBuffer<float>& audio)
        {
            p.setTrackLoopBuffer (track, audio);
            // A fatal assertion here returns only from putLoop, not from the test, so a failed
            // install shows up as a failure and the test keeps running. Installing makes the loop
            // the track's active buffer before any save.
            ASSERT_TRUE (p.tracks[(size_t) track].installPendingBuffer());
        }

        ScratchFolder scratch;
        ProcessorHarness harness;
        BrackwaterAudioProcessor& p;
    };
}

//==============================================================================================
TEST_F (PresetFilesTest, SampleFolderHoldsOnlyTheLoopsThatAreNotEmpty)
{
    // A preset's sample folder is named after the preset's file name stem with "_Samples" added,
    // next to the file.
    const auto preset = scratch["Song.kestrel"];
    const auto samples = scratch["Song_Samples"];

    // Files an earlier save left: tracks 2 and 4 are empty now, track 6 is not active.
    samples.createDirectory();
    // Only the active tracks are managed. Track 6 lies past the default count of four active
    // tracks, so its old file must survive the save, while the files of the empty tracks 2 and 4
    // must go.
    for (auto name : { "Track_2.wav", "Track_4.wav", "Track_6.wav" })
        ASSERT_TRUE (test_audio::writeWav (samples.getChildFile (name), makeSignal (2, 100), 48000.0));

    const auto loop1 = makeSignal (2, 48000, 0.002);
    const auto loop3 = makeSignal (2, 30000, 0.004);
    putLoop (0, loop1);
    putLoop (2, loop3);

    p.savePresetFile (preset);

    EXPECT_EQ (filesIn (samples), juce::StringArray ({ "Track_1.wav", "Track_3.wav", "Track_6.wav" }));

    double rate = 0.0;
    int bits = 0;
    const auto written = test_audio::readAudioFile (samples.getChildFile ("Track_1.wav"), &rate, &bits);
    EXPECT_EQ (written.getNumChannels(), 2);
    EXPECT_EQ (written.getNumSamples(), 48000);
    EXPECT_EQ (rate, 48000.0);
    // Samples are written as 24-bit WAV at the processor's rate, so the round trip may differ by
    // at most one 24-bit step.
    EXPECT_EQ (bits, 24);
    EXPECT_LE (maxDifference (written, loop1, 48000), twentyFourBitStep);
    EXPECT_EQ (test_audio::readAudioFile (samples.getChildFile ("Track_3.wav")).getNumSamples(), 30000);

    // The preset file: header, tree, count and four records without audio, nothing after them.
    juce::FileInputStream in (preset);
    ASSERT_TRUE (in.openedOk());
    EXPECT_EQ (in.readString(), "KESTRELIA_V7");
    EXPECT_EQ (juce::ValueTree::readFromStream (in).getType().toString(), "KestreliaState");
    // The count is the number of active tracks, four by default. Reading each record with version
    // 7 walks past it, and isExhausted then proves nothing follows the last record.
    ASSERT_EQ (in.readInt(), 4);
    LoopTrack reader;
    for (int t = 0; t < 4; ++t)
        reader.readFromStream (in, 7);
    EXPECT_TRUE (in.isExhausted());
    // Track 1 alone holds 48000 frames × 2 channels × 4 bytes = 384000 bytes of float audio, so a
    // file under 100000 bytes cannot contain it.
    EXPECT_LT (preset.getSize(), 100000); // far less than the audio

    // Track 3 cleared: the next save removes its sample file and leaves the others.
    p.requestClearTrack (2);
    // requestClearTrack only flags the track; the clear happens when the track services the
    // request, so the length is 0 only after this call.
    ASSERT_TRUE (p.tracks[2].serviceClearRequest()); // as the track's next render does
    ASSERT_EQ (p.tracks[2].length, 0);
    p.savePresetFile (preset);
    EXPECT_EQ (filesIn (samples), juce::StringArray ({ "Track_1.wav", "Track_6.wav" }));

    ProcessorHarness other (48000.0);
    auto& q = *other.processor;
    // A fresh processor loads the saved preset, so the lengths come from the files rather than
    // from the saving processor's memory.
    q.loadPresetFile (preset);
    EXPECT_EQ (q.tracks[0].length, 48000);
    EXPECT_EQ (q.tracks[2].length, 0);
}

TEST_F (PresetFilesTest, SavingOverALongerFileReplacesItWhole)
{
    const auto preset = scratch["Over.kestrel"];
    const auto samples = scratch["Over_Samples"];

    // An older, longer preset and sample file at the same paths.
    juce::MemoryBlock junk (2 * 1024 * 1024);
    junk.fillWith (0x55);
    ASSERT_TRUE (preset.replaceWithData (junk.getData(), junk.getSize()));
    samples.createDirectory();
    // The old sample has 200000 frames at 44.1 kHz, far longer than the new 1000-frame loop.
    ASSERT_TRUE (test_audio::writeWav (samples.getChildFile ("Track_1.wav"), makeSignal (2, 200000), 44100.0));

    const auto loop = makeSignal (2, 1000, 0.01);
    putLoop (0, loop);
    p.savePresetFile (preset);

    EXPECT_LT (preset.getSize(), (juce::int64) junk.getSize());
    const auto written = test_audio::readAudioFile (samples.getChildFile ("Track_1.wav"));
    EXPECT_EQ (written.getNumSamples(), 1000);
    // 1000 frames × 2 channels × 3 bytes = 6000 bytes of 24-bit audio. The extra 1000 bytes allow
    // for the header, so anything left of the old 200000-frame file would push the size well over
    // 7000.
    EXPECT_LT (samples.getChildFile ("Track_1.wav").getSize(), 1000 * 2 * 3 + 1000); // audio and a header only

    ProcessorHarness other (48000.0);
    other.processor->loadPresetFile (preset);
    EXPECT_EQ (other.processor->tracks[0].length, 1000);
}

//==============================================================================================
TEST_F (PresetFilesTest, LoadingRestoresParametersModulationSnapshotsSlicesAndAudio)
{
    const auto preset = scratch["Full.kestrel"];

    harness.setParameter ("DRY_VOL", 0.3f);
    harness.setParameter ("VOL_2", 0.7f);
    harness.setParameter ("PITCH_6", 2.0f);
    // Modulation depths are set by parameter name and column (2 and 7 here), and read back below
    // through getModulationRow.
    p.setModulationDepth ("MASTER_FILT", 2, 0.5f);
    p.setModulationDepth ("VOL_1", 7, -0.25f);
    p.numActiveTracks = 6;

    // Only snapshot 3 is made valid, with a copy of the current state and one modulation value, so
    // the load must restore it and leave snapshot 0 invalid.
    p.snapshots[3].isValid = true;
    p.snapshots[3].state = p.apvts.copyState();
    p.snapshots[3].modulation["PAN_1"][4] = 0.75f;

    const auto loop1 = makeSignal (2, 24000, 0.003);
    // A mono loop. It is compared below against both channels of the loaded stereo buffer.
    const auto loop5 = makeSignal (1, 10000, 0.005);
    putLoop (0, loop1);
    putLoop (4, loop5);

    auto& track5 = p.tracks[4];
    // Slice values, an order entry and two markers are changed on track 5, so its slice data
    // differs from the defaults and the comparison after the load proves they were stored.
    track5.setSliceValue (SliceState::stutterRow, 0, 0.8f);
    track5.setSliceValue (SliceState::panRow, 3, -0.5f);
    track5.setSliceOrderEntry (1, 5);
    track5.addSliceMarker (0.25f);
    track5.addSliceMarker (0.6f);
    const auto slices = track5.getSliceData();

    p.savePresetFile (preset);

    ProcessorHarness other (48000.0);
    auto& q = *other.processor;
    // A depth set on the loading processor before the load. The expectation at 408 shows the load
    // replaces the whole modulation matrix rather than merging into it.
    q.setModulationDepth ("REVERB", 0, 0.9f); // cleared by the load
    q.loadPresetFile (preset);

    EXPECT_NEAR (other.getParameter ("DRY_VOL"), 0.3f, 1.0e-6f);
    EXPECT_NEAR (other.getParameter ("VOL_2"), 0.7f, 1.0e-6f);
    EXPECT_NEAR (other.getParameter ("PITCH_6"), 2.0f, 1.0e-6f);
    EXPECT_FLOAT_EQ (q.getModulationDepth (q.getModulationRow ("MASTER_FILT"), 2), 0.5f);
    EXPECT_FLOAT_EQ (q.getModulationDepth (q.getModulationRow ("VOL_1"), 7), -0.25f);
    EXPECT_EQ (q.getModulationDepth (q.getModulationRow ("REVERB"), 0), 0.0f);

    EXPECT_TRUE (q.snapshots[3].isValid);
    EXPECT_FALSE (q.snapshots[0].isValid);
    EXPECT_FLOAT_EQ (q.snapshots[3].modulation["PAN_1"][4], 0.75f);

    // numActiveTracks was 6 when saved, so six records were written and the loaded count must be 6
    // too.
    EXPECT_EQ (q.numActiveTracks.load(), 6);
    EXPECT_EQ (q.tracks[0].length, 24000);
    EXPECT_EQ (q.tracks[4].length, 10000);
    EXPECT_EQ (q.tracks[1].length, 0);
    // A loaded track with audio comes back in play state 3 at position 0.
    EXPECT_EQ (q.tracks[0].playState, 3);
    EXPECT_EQ (q.tracks[0].playPosition, 0.0);
    ASSERT_NE (newestLoop (q, 0), nullptr);
    ASSERT_NE (newestLoop (q, 4), nullptr);
    EXPECT_LE (maxDifference (*newestLoop (q, 0), loop1, 24000), twentyFourBitStep);
    EXPECT_LE (maxDifference (*newestLoop (q, 4), loop5, 10000), twentyFourBitStep);

    const auto loaded = q.tracks[4].getSliceData();
    EXPECT_EQ (loaded.slicePattern, slices.slicePattern);
    EXPECT_EQ (loaded.stutter, slices.stutter);
    EXPECT_EQ (loaded.pan, slices.pan);
    EXPECT_EQ (loaded.transients, slices.transients);

    // Tracks 7 and 8 had no record: cleared with their parameters reset.
    EXPECT_TRUE (q.tracks[6].clearRequested.load());
    EXPECT_TRUE (q.tracks[7].clearRequested.load());
    EXPECT_FALSE (q.tracks[5].clearRequested.load());
    EXPECT_TRUE (q.stateLoaded.load());
}

TEST_F (PresetFilesTest, TheTrackCountDecidesRecordsAndActiveTracks)
{
    struct Case { int storedCount; int records; int expectedActive; };
    // Each case is {count written in the file, records actually written, active tracks after the
    // load}. The loader reads at most 8 records and never fewer than the written ones it is told
    // of, and clamps the active count into 4..8. For example, 12 gives 8 records and 8 active, 2
    // gives 2 records but 4 active, and 0 or -3 read no records and give 4.
    const Case cases[] = { { 12, 8, 8 }, { 5, 5, 5 }, { 2, 2, 4 }, { 0, 0, 4 }, { -3, 0, 4 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.storedCount);
        const auto file = scratch["Count " + juce::String (c.storedCount) + ".kestrel"];

        juce::MemoryOutputStream out;
        out.writeString ("KESTRELIA_V7");
        // The tree is written as in the current layout, and records go straight after the count.
        // They are written without audio (false), so only their lengths and slice fields are read.
        p.createStateTree().writeToStream (out);
        out.writeInt (c.storedCount);
        for (int t = 0; t < c.records; ++t)
            p.tracks[(size_t) t].writeToStream (out, false);
        ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));

        ProcessorHarness other (48000.0);
        auto& q = *other.processor;
        q.loadPresetFile (file);

        EXPECT_EQ (q.numActiveTracks.load(), c.expectedActive);
        for (int t = 0; t < 8; ++t)
            EXPECT_EQ (q.tracks[(size_t) t].clearRequested.load(), t >= c.records) << "track " << t;
    }
}

//==============================================================================================
// The older layouts: XML text after the header, then the count and the records.
TEST_F (PresetFilesTest, OlderPresetsOfVersionsSixAndFiveLoad)
{
    // The older layouts store parameters as XML text: a parameter value, one modulation link
    // (REVERB, column 3, depth 0.4) and a table for LFO index 2.
    const auto xml = juce::String (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Parameters>"
        "<PARAM id=\"DRY_VOL\" value=\"0.25\"/>"
        "<MODULATION_MATRIX><LINK param=\"REVERB\" lfo=\"3\" depth=\"0.4\"/></MODULATION_MATRIX>"
        "<LFO_TABLES><LFO index=\"2\" table=\"0.1,0.2,0.3\"/></LFO_TABLES>"
        "</Parameters>");

    const auto inline1 = makeSignal (2, 500, 0.01);
    const auto inline2 = makeSignal (2, 300, 0.02);
    const auto sample = makeSignal (2, 2000, 0.007);

    for (int version : { 6, 5 })
    {
        SCOPED_TRACE (version);
        const auto file = scratch["Old V" + juce::String (version) + ".kestrel"];
        const auto samples = scratch["Old V" + juce::String (version) + "_Samples"];
        samples.createDirectory();
        ASSERT_TRUE (test_audio::writeWav (samples.getChildFile ("Track_1.wav"), sample, 48000.0));

        juce::MemoryOutputStream out;
        // writeString writes the text as UTF-8 with a terminating zero byte, which is the form the
        // loader reads the header in.
        out.writeString ("KESTRELIA_V" + juce::String (version));
        out.writeString (xml);
        // Two records follow. Tracks 3..8 therefore get clear requests, and the active count is
        // raised to the minimum of 4.
        out.writeInt (2);
        // For version 6 the flag is false, so record 1 has no inline audio and track 1 must come
        // from Track_1.wav in the sample folder. Version 5 ignores the flag and writes the audio
        // inline.
        writeRecord (out, version, &inline1, 500, version == 5, 0.9f);
        // Record 2 carries inline audio in both versions, with first stutter value 0.6 so it can
        // be told apart from record 1.
        writeRecord (out, version, &inline2, 300, true, 0.6f);
        ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));

        ProcessorHarness other (48000.0);
        auto& q = *other.processor;
        q.loadPresetFile (file);

        EXPECT_NEAR (other.getParameter ("DRY_VOL"), 0.25f, 1.0e-6f);
        EXPECT_FLOAT_EQ (q.getModulationDepth (q.getModulationRow ("REVERB"), 3), 0.4f);
        // The table "0.1,0.2,0.3" of LFO index 2 is read in order, so entry 1 is 0.2.
        EXPECT_FLOAT_EQ (q.lfos[2].drawTable[1].load(), 0.2f);
        EXPECT_EQ (q.numActiveTracks.load(), 4);

        // Version 6 takes track 1 from its sample file; version 5 never looks at the folder.
        const auto& expected1 = version == 6 ? sample : inline1;
        ASSERT_NE (newestLoop (q, 0), nullptr);
        EXPECT_EQ (q.tracks[0].length, expected1.getNumSamples());
        EXPECT_LE (maxDifference (*newestLoop (q, 0), expected1, expected1.getNumSamples()), twentyFourBitStep);

        ASSERT_NE (newestLoop (q, 1), nullptr);
        EXPECT_EQ (q.tracks[1].length, 300);
        // Inline audio is stored as raw floats, so it must come back bit for bit; only audio that
        // went through a WAV file gets the 24-bit tolerance.
        EXPECT_EQ (maxDifference (*newestLoop (q, 1), inline2, 300), 0.0f);
        EXPECT_FLOAT_EQ (q.tracks[1].getSliceData().stutter.at (0), 0.6f);

        for (int t = 2; t < 8; ++t)
            EXPECT_TRUE (q.tracks[(size_t) t].clearRequested.load());
    }
}

//==============================================================================================
TEST_F (PresetFilesTest, UnknownHeadersAndUnreadableFilesChangeNothing)
{
    const auto good = scratch["Good.kestrel"];
    harness.setParameter ("DRY_VOL", 0.2f);
    p.savePresetFile (good);
    juce::MemoryBlock goodBytes;
    // The bytes of a preset that loads. The lambda below swaps its header for other strings while
    // leaving the rest unchanged.
    ASSERT_TRUE (good.loadFileAsData (goodBytes));

    const auto withHeader = [&] (const char* name, const juce::String& header)
    {
        juce::MemoryOutputStream out;
        out.writeString (header);
        // The original header "KESTRELIA_V7" takes 12 characters plus the terminating zero, 13
        // bytes. Skipping them keeps everything after the header, so only the new header differs
        // from a good file.
        out.write (static_cast<const char*> (goodBytes.getData()) + 13, goodBytes.getSize() - 13);
        auto file = scratch[name];
        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    };

    // Each file fails in a different way: a lower-case header, a higher version, a header with an
    // extra digit, a header of another form, a missing path, a directory, an empty file, and a
    // file cut inside its header. File objects only name paths, so the last four are created on
    // disk below.
    std::vector<juce::File> files {
        withHeader ("lower.kestrel", "kestrelia_v7"),
        withHeader ("v8.kestrel", "KESTRELIA_V8"),
        withHeader ("longer.kestrel", "KESTRELIA_V77"),
        withHeader ("daw.kestrel", "KESTRELIA_DAW_V1"),
        scratch["missing.kestrel"],
        scratch["Folder.kestrel"],
        scratch["empty.kestrel"],
        scratch["short.kestrel"],
    };
    scratch["Folder.kestrel"].createDirectory();
    scratch["empty.kestrel"].create();
    scratch["short.kestrel"].replaceWithText ("KESTRELIA_V");

    ProcessorHarness other (48000.0);
    auto& q = *other.processor;
    const float dryBefore = other.getParameter ("DRY_VOL");
    q.setModulationDepth ("REVERB", 0, 0.9f);
    q.numActiveTracks = 6;
    // Known values are set on the processor beforehand, so every check in the loop can show that a
    // refused load left each of them untouched.
    q.currentPresetIndex = -1;

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        // Each refusal must return false and leave the parameters, modulation, track count, loaded
        // flag and clear requests as they were.
        EXPECT_FALSE (q.loadPresetFile (file));
        EXPECT_EQ (other.getParameter ("DRY_VOL"), dryBefore);
        EXPECT_FLOAT_EQ (q.getModulationDepth (q.getModulationRow ("REVERB"), 0), 0.9f);
        EXPECT_EQ (q.numActiveTracks.load(), 6);
        EXPECT_FALSE (q.stateLoaded.load());
        for (int t = 0; t < 8; ++t)
            EXPECT_FALSE (q.tracks[(size_t) t].clearRequested.load());
    }

    // The same bytes under the real header do load.
    EXPECT_TRUE (q.loadPresetFile (good));
    EXPECT_NEAR (other.getParameter ("DRY_VOL"), 0.2f, 1.0e-6f);
}

// No preset is refused for its size: the file is read as a stream and each count and length
// is checked against the bytes it holds. A current and an older preset, each followed by 800 MB
// (sparse files, so they cost nothing), load; the bytes after the records are never read.
TEST_F (PresetFilesTest, APresetIsNotRefusedForItsSize)
{
    harness.setParameter ("DRY_VOL", 0.2f);
    putLoop (0, makeSignal (2, 3000, 0.01));
    p.savePresetFile (scratch["Big.kestrel"]);

    const auto audio = makeSignal (2, 400, 0.02);
    // A version-5 preset with one record of 400 frames of inline audio and a dry level of 0.25.
    juce::MemoryOutputStream old;
    old.writeString ("KESTRELIA_V5");
    old.writeString ("<Parameters><PARAM id=\"DRY_VOL\" value=\"0.25\"/></Parameters>");
    old.writeInt (1);
    writeRecord (old, 5, &audio, 400, true, 0.5f);
    ASSERT_TRUE (scratch["BigOld.kestrel"].replaceWithData (old.getData(), old.getDataSize()));

    const struct { const char* name; float dry; int length; } cases[] = { { "Big.kestrel", 0.2f, 3000 }, { "BigOld.kestrel", 0.25f, 400 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // resize_file pads the file with zeros up to 800 MiB, on most file systems without writing
        // them. The loader must stop after the records without reading the padding.
        std::filesystem::resize_file (scratch[c.name].getFullPathName().toStdString(), (std::uintmax_t) 800 * 1024 * 1024);

        ProcessorHarness other (48000.0);
        EXPECT_TRUE (other.processor->loadPresetFile (scratch[c.name]));
        EXPECT_NEAR (other.getParameter ("DRY_VOL"), c.dry, 1.0e-6f);
        EXPECT_EQ (other.processor->tracks[0].length, c.length);
    }
}

//==============================================================================================
// A loop longer than the track's capacity (here a version-5 preset whose loop is longer than
// 60 seconds at the current rate) keeps its full length, and the records after it are read
// from where they start.
TEST (PresetFilesLongLoops, AVersionFiveLoopLongerThanTheCapacityLoadsWhole)
{
    ScratchFolder scratch;
    // 500000 frames is longer than the 480000 frames of capacity a track has at 8 kHz (60 s ×
    // 8000).
    const auto longLoop = makeSignal (2, 500000, 0.001);
    const auto shortLoop = makeSignal (2, 300, 0.02);

    juce::MemoryOutputStream out;
    out.writeString ("KESTRELIA_V5");
    out.writeString ("<Parameters/>");
    out.writeInt (2);
    writeRecord (out, 5, &longLoop, 500000, true, 0.9f);
    writeRecord (out, 5, &shortLoop, 300, true, 0.6f);
    ASSERT_TRUE (scratch["Long.kestrel"].replaceWithData (out.getData(), out.getDataSize()));

    // At 8 kHz the 500000-frame loop exceeds the track's capacity. The load must read every one of
    // its floats, or record 2 would be read from the middle of record 1's audio.
    ProcessorHarness h (8000.0); // capacity 480000
    auto& q = *h.processor;
    ASSERT_TRUE (q.loadPresetFile (scratch["Long.kestrel"]));

    // The full length is kept. The slice value and the second record are checked below to show the
    // reader stayed aligned after the oversized audio.
    ASSERT_EQ (q.tracks[0].length, 500000);
    EXPECT_EQ (maxDifference (*newestLoop (q, 0), longLoop, 500000), 0.0f);
    EXPECT_FLOAT_EQ (q.tracks[0].getSliceData().stutter.at (0), 0.9f);
    ASSERT_EQ (q.tracks[1].length, 300);
    EXPECT_EQ (maxDifference (*newestLoop (q, 1), shortLoop, 300), 0.0f);
    EXPECT_FLOAT_EQ (q.tracks[1].getSliceData().stutter.at (0), 0.6f);
    for (int t = 2; t < 8; ++t)
        EXPECT_TRUE (q.tracks[(size_t) t].clearRequested.load());
}

//==============================================================================================
// One unexpected byte in a name of the preset's tree leaves it well formed: the whole preset
// loads, its loops from the sample folder included.
TEST_F (PresetFilesTest, UnexpectedBytesInThePresetTreeStillLoadTheWholePreset)
{
    harness.setParameter ("DRY_VOL", 0.2f);
    p.setModulationDepth ("MASTER_FILT", 2, 0.5f);
    const auto loop1 = makeSignal (2, 5000, 0.003);
    const auto loop3 = makeSignal (2, 7000, 0.004);
    putLoop (0, loop1);
    putLoop (2, loop3);
    p.numActiveTracks = 5;
    const auto preset = scratch["Song.kestrel"];
    p.savePresetFile (preset);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (preset.loadFileAsData (bytes));
    // Finds the offset used for the flag's name in the saved bytes. The ASSERT_LT makes sure the
    // offset lies inside the file before a byte there is overwritten with 0xff.
    const auto at = state_test::offsetOf (bytes, "rndFilter", 10);
    ASSERT_LT (at, bytes.getSize());
    static_cast<char*> (bytes.getData())[at] = (char) 0xff;
    ASSERT_TRUE (preset.replaceWithData (bytes.getData(), bytes.getSize()));

    ProcessorHarness other (48000.0);
    auto& q = *other.processor;
    // Set to false before the load. It reads true afterwards only because the damaged name no
    // longer matches, so the flag counts as missing and takes its default.
    q.randomizeGroups[1] = false;
    ASSERT_TRUE (q.loadPresetFile (preset));

    EXPECT_NEAR (other.getParameter ("DRY_VOL"), 0.2f, 1.0e-6f);
    EXPECT_FLOAT_EQ (q.getModulationDepth (q.getModulationRow ("MASTER_FILT"), 2), 0.5f);
    EXPECT_TRUE (q.randomizeGroups[1]) << "the renamed flag reads as missing";
    EXPECT_EQ (q.numActiveTracks.load(), 5);
    EXPECT_TRUE (q.stateLoaded.load());
    ASSERT_EQ (q.tracks[0].length, 5000);
    ASSERT_EQ (q.tracks[2].length, 7000);
    EXPECT_LE (maxDifference (*newestLoop (q, 0), loop1, 5000), twentyFourBitStep);
    EXPECT_LE (maxDifference (*newestLoop (q, 2), loop3, 7000), twentyFourBitStep);
    // numActiveTracks was 5 when saved, so tracks 6..8 have no record and are cleared.
    for (int t = 5; t < 8; ++t)
        EXPECT_TRUE (q.tracks[(size_t) t].clearRequested.load());
}

// A tree that cannot be walked hides the count and the records: the load changes nothing at
// all and says so.
TEST_F (PresetFilesTest, APresetWhoseTreeCannotBeWalkedChangesNothingAndSaysSo)
{
    putLoop (0, makeSignal (2, 2000, 0.01));
    p.numActiveTracks = 5;

    ProcessorHarness other (48000.0);
    auto& q = *other.processor;
    other.setParameter ("DRY_VOL", 0.3f);
    q.setModulationDepth ("REVERB", 0, 0.9f);
    q.numActiveTracks = 6;

    std::vector<juce::MemoryBlock> contents;
    // Each unwalkable tree sits between a valid header and a valid count with five records. Only
    // the tree can make the load fail.
    for (const auto& tree : state_test::unwalkableTrees())
    {
        juce::MemoryOutputStream out;
        out.writeString ("KESTRELIA_V7");
        out.write (tree.getData(), tree.getSize());
        out.writeInt (5);
        for (int t = 0; t < 5; ++t)
            p.tracks[(size_t) t].writeToStream (out, false);
        contents.push_back (out.getMemoryBlock());
    }

    // A real preset cut short inside its tree (its sample folder intact).
    p.savePresetFile (scratch["Cut.kestrel"]);
    juce::MemoryBlock cut;
    ASSERT_TRUE (scratch["Cut.kestrel"].loadFileAsData (cut));
    // Half the file ends inside the tree, as its comment states; the loop audio is in the sample
    // folder, not in the file.
    cut.setSize (cut.getSize() / 2);
    contents.push_back (cut);

    for (size_t i = 0; i < contents.size(); ++i)
    {
        SCOPED_TRACE ((int) i);
        // The cut preset keeps the name Cut.kestrel so its sample folder still sits beside it; the
        // other files get numbered names.
        const auto file = i + 1 == contents.size() ? scratch["Cut.kestrel"] : scratch["Unwalkable " + juce::String ((int) i) + ".kestrel"];
        ASSERT_TRUE (file.replaceWithData (contents[i].getData(), contents[i].getSize()));

        // Every one of these loads must return false and leave the processor as it was before.
        EXPECT_FALSE (q.loadPresetFile (file));
        EXPECT_NEAR (other.getParameter ("DRY_VOL"), 0.3f, 1.0e-6f);
        EXPECT_FLOAT_EQ (q.getModulationDepth (q.getModulationRow ("REVERB"), 0), 0.9f);
        EXPECT_EQ (q.numActiveTracks.load(), 6);
        EXPECT_FALSE (q.stateLoaded.load());
        for (auto& track : q.tracks)
            EXPECT_FALSE (track.clearRequested.load());
    }
}

//==============================================================================================
TEST_F (PresetFilesTest, SavingIntoThePresetFolderRescansAndSteppingWraps)
{
    const auto folder = scratch["Presets"];
    folder.createDirectory();
    // The preset folder must be set before the saves, so each save into it rescans the list and
    // sets the current index.
    p.setPresetFolder (folder);

    // Each preset is told apart by its dry level.
    const auto saveWithDry = [&] (const juce::String& name, float dry)
    {
        harness.setParameter ("DRY_VOL", dry);
        p.savePresetFile (folder.getChildFile (name));
    };

    saveWithDry ("B 10.kestrel", 0.3f);
    EXPECT_EQ (p.currentPresetIndex, 0);
    saveWithDry ("A.kestrel", 0.1f);
    EXPECT_EQ (p.currentPresetIndex, 0);
    saveWithDry ("B 2.kestrel", 0.2f);
    // The list is sorted with numbers compared as numbers, so "B 2" comes before "B 10": A, B 2, B
    // 10. "B 2" is therefore index 1. After the first save the list held only "B 10" (index 0),
    // and after the second "A" was index 0.
    EXPECT_EQ (p.currentPresetIndex, 1); // between "A" and "B 10"
    ASSERT_EQ (p.presetFiles.size(), 3);

    // Saving elsewhere keeps the list and the index.
    p.savePresetFile (scratch["Elsewhere.kestrel"]);
    EXPECT_EQ (p.presetFiles.size(), 3);
    EXPECT_EQ (p.currentPresetIndex, 1);

    const auto dry = [&] { return harness.getParameter ("DRY_VOL"); };

    // Index 2 is "B 10", saved with dry 0.3.
    p.loadPresetAtIndex (2);
    EXPECT_EQ (p.currentPresetIndex, 2);
    EXPECT_NEAR (dry(), 0.3f, 1.0e-6f);

    p.loadNextPreset(); // past the end: the first
    EXPECT_EQ (p.currentPresetIndex, 0);
    EXPECT_NEAR (dry(), 0.1f, 1.0e-6f);

    p.loadPreviousPreset(); // before the start: the last
    EXPECT_EQ (p.currentPresetIndex, 2);
    EXPECT_NEAR (dry(), 0.3f, 1.0e-6f);

    p.loadPreviousPreset();
    EXPECT_EQ (p.currentPresetIndex, 1);
    EXPECT_NEAR (dry(), 0.2f, 1.0e-6f);

    // With no current preset, next loads the first and previous the last.
    p.currentPresetIndex = -1;
    p.loadNextPreset();
    EXPECT_EQ (p.currentPresetIndex, 0);
    p.currentPresetIndex = -1;
    p.loadPreviousPreset();
    EXPECT_EQ (p.currentPresetIndex, 2);

    // Out of range indices do nothing.
    harness.setParameter ("DRY_VOL", 0.9f);
    p.loadPresetAtIndex (3);
    p.loadPresetAtIndex (-1);
    EXPECT_NEAR (dry(), 0.9f, 1.0e-6f);
    EXPECT_EQ (p.currentPresetIndex, 2);

    // A file outside the list loads and leaves no current preset.
    p.loadPresetFile (scratch["Elsewhere.kestrel"]);
    EXPECT_EQ (p.currentPresetIndex, -1);
}

TEST_F (PresetFilesTest, SteppingThroughOneOrNoPreset)
{
    const auto folder = scratch["One"];
    folder.createDirectory();
    p.setPresetFolder (folder);

    harness.setParameter ("DRY_VOL", 0.4f);
    // In an empty folder stepping loads nothing. exchange both checks that the loaded flag stayed
    // false and resets it.
    p.loadNextPreset();
    p.loadPreviousPreset();
    EXPECT_NEAR (harness.getParameter ("DRY_VOL"), 0.4f, 1.0e-6f);
    EXPECT_FALSE (p.stateLoaded.exchange (false));

    // With one preset, next and previous both wrap onto index 0 and load it.
    p.savePresetFile (folder.getChildFile ("Only.kestrel"));
    harness.setParameter ("DRY_VOL", 0.8f);
    p.loadNextPreset();
    EXPECT_NEAR (harness.getParameter ("DRY_VOL"), 0.4f, 1.0e-6f);
    EXPECT_EQ (p.currentPresetIndex, 0);

    harness.setParameter ("DRY_VOL", 0.8f);
    p.loadPreviousPreset();
    EXPECT_NEAR (harness.getParameter ("DRY_VOL"), 0.4f, 1.0e-6f);
    EXPECT_EQ (p.currentPresetIndex, 0);
}

// "<" and ">" pass over a preset that does not load, on to the next one in that direction, and
// tell which they passed; a link that leads nowhere is not listed.
TEST_F (PresetFilesTest, SteppingPassesOverPresetsThatDoNotLoad)
{
    const auto folder = scratch["Browse"];
    folder.createDirectory();
    harness.setParameter ("DRY_VOL", 0.1f);
    p.savePresetFile (folder.getChildFile ("01 good.kestrel"));
    // Listed but not loadable, so stepping must pass over it.
    folder.getChildFile ("02 bad.kestrel").replaceWithText ("not a preset");
    harness.setParameter ("DRY_VOL", 0.3f);
    p.savePresetFile (folder.getChildFile ("03 good.kestrel"));
    // A link to a file that does not exist; it must not appear in the list.
    std::filesystem::create_symlink (folder.getChildFile ("gone.kestrel").getFullPathName().toStdString(),
                                     folder.getChildFile ("04 link.kestrel").getFullPathName().toStdString());

    p.setPresetFolder (folder);
    juce::StringArray listed;
    for (const auto& f : p.presetFiles)
        listed.add (f.getFileName());
    EXPECT_EQ (listed, juce::StringArray ({ "01 good.kestrel", "02 bad.kestrel", "03 good.kestrel" }));

    // Each step is {direction, dry level expected after it, index it lands on, names it passed
    // over}. Going forward from 0, index 1 fails and is passed, landing on 2 with "02 bad.kestrel"
    // reported. Going backward from 2 passes 1 again and lands on 0.
    const struct { bool forward; float dry; int index; const char* skipped; } steps[] = {
        { true, 0.1f, 0, "" },
        { true, 0.3f, 2, "02 bad.kestrel" },
        { true, 0.1f, 0, "" },                 // wraps
        { false, 0.3f, 2, "" },                // wraps back
        { false, 0.1f, 0, "02 bad.kestrel" },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.forward ? ">" : "<") + " to " + juce::String (step.index));
        // The dry level is reset before each step, so the level read afterwards comes from the
        // preset that loaded.
        harness.setParameter ("DRY_VOL", 0.9f);
        juce::Array<juce::File> skipped;
        EXPECT_TRUE (step.forward ? p.loadNextPreset (&skipped) : p.loadPreviousPreset (&skipped));

        EXPECT_NEAR (harness.getParameter ("DRY_VOL"), step.dry, 1.0e-6f);
        EXPECT_EQ (p.currentPresetIndex, step.index);
        juce::StringArray skippedNames;
        for (const auto& f : skipped)
            skippedNames.add (f.getFileName());
        EXPECT_EQ (skippedNames.joinIntoString (","), step.skipped);
    }

    // Where nothing loads, each preset is tried once and the step ends, changing nothing.
    folder.getChildFile ("01 good.kestrel").replaceWithText ("damaged");
    folder.getChildFile ("03 good.kestrel").replaceWithText ("damaged");
    p.stateLoaded = false;
    juce::Array<juce::File> skipped;
    EXPECT_FALSE (p.loadNextPreset (&skipped));
    EXPECT_EQ (skipped.size(), 3);
    EXPECT_EQ (p.currentPresetIndex, 0);
    EXPECT_FALSE (p.stateLoaded.load());
}

//==============================================================================================
// Before the host prepares the processor there is no current rate: each loop's WAV file is
// written at the rate the loop was made at, so that it loads back at its own length.
TEST (PresetFilesUnprepared, SamplesAreWrittenAtTheLoopsOwnRate)
{
    ScratchFolder scratch;
    ASSERT_TRUE (test_audio::writeWav (scratch["in.wav"], makeSignal (2, 4800), 48000.0));

    BrackwaterAudioProcessor p;
    // Not prepared by a host, so the processor has no current rate.
    ASSERT_EQ (p.getSampleRate(), 0.0);
    // The loop keeps the rate of its source file, 48 kHz, and its WAV must be written at that
    // rate.
    p.loadAudioFileIntoTrack (0, scratch["in.wav"]);     // made at 48 kHz
    // A loop given as a buffer has no known rate, and the assertion at 891 shows it is written at
    // 44.1 kHz.
    p.setTrackLoopBuffer (1, makeSignal (2, 2205, 0.01)); // rate unknown
    p.savePresetFile (scratch["Early.kestrel"]);

    double rate1 = 0.0, rate2 = 0.0;
    EXPECT_EQ (test_audio::readAudioFile (scratch["Early_Samples/Track_1.wav"], &rate1).getNumSamples(), 4800);
    EXPECT_EQ (test_audio::readAudioFile (scratch["Early_Samples/Track_2.wav"], &rate2).getNumSamples(), 2205);
    EXPECT_EQ (rate1, 48000.0);
    EXPECT_EQ (rate2, 44100.0);

    // Loaded once the host runs at 96 kHz, each comes back at its true duration.
    ProcessorHarness h (96000.0);
    h.processor->loadPresetFile (scratch["Early.kestrel"]);
    // 4800 frames at 48 kHz last 0.1 s, which is 9600 frames at 96 kHz. Likewise 2205 frames at
    // 44.1 kHz last 0.05 s, or 4800 frames at 96 kHz, with one frame allowed for rounding.
    EXPECT_EQ (h.processor->tracks[0].length, 9600);
    EXPECT_NEAR (h.processor->tracks[1].length, 4800, 1);
}

//==============================================================================================
// Damaged presets of the current and the older layouts: bytes overwritten or the file cut
// short. Loading may take what it can read, but never crash or leave the track count out of
// 4..8.
TEST_F (PresetFilesTest, DamagedPresetsNeverBreakTheLoad)
{
    putLoop (0, makeSignal (2, 2000, 0.01));
    p.setModulationDepth ("REVERB", 1, 0.5f);
    p.savePresetFile (scratch["Current.kestrel"]);

    {
        const auto audio = makeSignal (2, 200, 0.02);
        juce::MemoryOutputStream out;
        out.writeString ("KESTRELIA_V5");
        out.writeString ("<Parameters><PARAM id=\"DRY_VOL\" value=\"0.25\"/>"
                         "<LFO_TABLES><LFO index=\"1\" table=\"0.5,0.25\"/></LFO_TABLES></Parameters>");
        out.writeInt (2);
        writeRecord (out, 5, &audio, 200, true, 0.5f);
        // Record 2 writes only the first 100 of the buffer's 200 frames.
        writeRecord (out, 5, &audio, 100, true, 0.5f);
        ASSERT_TRUE (scratch["Old.kestrel"].replaceWithData (out.getData(), out.getDataSize()));
    }

    // The fixed seed 1212 makes the same damage happen on every run, so a failing round can be
    // reproduced by its number.
    ProcessorHarness other (22050.0);
    auto& q = *other.processor;
    juce::Random random (1212);

    for (auto name : { "Current.kestrel", "Old.kestrel" })
    {
        SCOPED_TRACE (name);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (scratch[name].loadFileAsData (bytes));
        const auto damaged = scratch["Damaged.kestrel"];
        // The damaged file gets a copy of the sample folder of the preset it came from, for
        // example Current_Samples, so loads can reach the WAV files as the undamaged preset would.
        scratch["Damaged_Samples"].deleteRecursively();
        scratch[juce::String (name).upToFirstOccurrenceOf (".", false, false) + "_Samples"]
            .copyDirectoryTo (scratch["Damaged_Samples"]);

        for (int round = 0; round < 120; ++round)
        {
            juce::MemoryBlock copy (bytes);
            auto* data = static_cast<unsigned char*> (copy.getData());
            const int size = (int) copy.getSize();

            // One round in three cuts the file to a random length between 13 bytes and one byte
            // short of the full size. The other rounds overwrite 1 to 8 random bytes. The first 13
            // bytes, the header, are never touched, so the loader always gets past it and reads
            // damaged contents.
            if (round % 3 == 2)
                copy.setSize (13 + (size_t) random.nextInt (size - 13));
            else
                for (int k = 1 + random.nextInt (8); --k >= 0;)
                    data[13 + random.nextInt (size - 13)] = (unsigned char) random.nextInt (256);

            ASSERT_TRUE (damaged.replaceWithData (copy.getData(), copy.getSize()));
            // The result is not checked, because a damaged file may load in part or be refused.
            // Only the conditions below must hold.
            q.loadPresetFile (damaged);

            ASSERT_GE (q.numActiveTracks.load(), 4) << "round " << round;
            ASSERT_LE (q.numActiveTracks.load(), 8) << "round " << round;
            for (auto& track : q.tracks)
            {
                ASSERT_GE (track.length, 0);
                // The length is checked against the track's loop limit only after any pending loop
                // is installed, so a damaged length that was loaded is seen as well.
                track.installPendingBuffer();
                ASSERT_LE (track.length, track.getLoopLimit()) << "round " << round;
            }
            // Buffers retired by the installs are released before the next round.
            q.releaseRetiredBuffers();
            q.releaseRetiredBuffers();
        }
    }
}
