// A preset save is all or nothing: when any part of it fails, the preset, its sample folder and
// the folder around them are byte for byte as they were, and the result names what failed. What
// the sample folder holds besides the loops a save writes stays as it is, whatever it is.
#include "tests/support/AudioFiles.h"
#include "tests/support/PipeWatchdog.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

using test_audio::makeSignal;
using test_audio::ScratchFolder;
using test_pipes::opensNoPipe;

namespace
{
    namespace fs = std::filesystem;

    // Every entry under a folder, hidden ones included, by its path inside the folder: a file with
    // its bytes, a folder with a trailing slash and no content, a link with its target (never
    // followed), and anything else by its kind alone (a pipe is never opened).
    std::map<juce::String, juce::String> snapshotOf (const juce::File& folder)
    {
        const fs::path root (folder.getFullPathName().toStdString());
        std::map<juce::String, juce::String> entries;
        for (const auto& entry : fs::recursive_directory_iterator (root))
        {
            const juce::String path (entry.path().lexically_relative (root).string());
            const auto status = entry.symlink_status();
            if (fs::is_symlink (status))
            {
                entries[path] = "link to " + juce::String (fs::read_symlink (entry.path()).string());
            }
            else if (fs::is_directory (status))
            {
                entries[path + "/"] = {};
            }
            else if (fs::is_regular_file (status))
            {
                juce::MemoryBlock bytes;
                juce::File (entry.path().string()).loadFileAsData (bytes);
                entries[path] = bytes.toBase64Encoding();
            }
            else
            {
                entries[path] = fs::is_fifo (status) ? "a named pipe" : "another kind of entry";
            }
        }
        return entries;
    }

    // A file stream on a disk with room for `room` more bytes: a write that does not fit is
    // refused, as the system refuses it when the disk is full.
    class DiskFullStream : public juce::FileOutputStream
    {
    public:
        DiskFullStream (const juce::File& target, size_t roomLeft) : juce::FileOutputStream (target, 16384), room (roomLeft) {}

        bool write (const void* data, size_t numBytes) override
        {
            if (numBytes > room)
                return false;
            room -= numBytes;
            return juce::FileOutputStream::write (data, numBytes);
        }

    private:
        size_t room;
    };

    // A processor at 48 kHz with loops on tracks 1 and 2, and in the scratch folder an earlier
    // save "Song.kestrel" whose sample folder holds other loops for tracks 1 and 2, one of track
    // 6 (not active) and a note of the musician's.
    class PresetSaveTest : public ::testing::Test
    {
    protected:
        PresetSaveTest() : harness (48000.0), p (*harness.processor)
        {
            putLoop (0, makeSignal (2, 4000, 0.003));
            putLoop (1, makeSignal (2, 6000, 0.004));
            p.savePresetFile (scratch["Song.kestrel"]);

            const auto samples = scratch["Song_Samples"];
            for (auto name : { "Track_1.wav", "Track_2.wav", "Track_6.wav" })
                test_audio::writeWav (samples.getChildFile (name), makeSignal (2, 100, 0.05), 48000.0);
            samples.getChildFile ("notes.txt").replaceWithText ("take 3 was the one");

            // The loops of the save under test.
            putLoop (0, makeSignal (2, 3000, 0.006));
            putLoop (1, makeSignal (2, 5000, 0.007));
        }

        // Entries of the musician's in the sample folder that are no regular files: a named pipe
        // named like a loop, a folder with a loop in it, and a link that leads nowhere.
        void addEntriesThatAreNoFiles (const juce::File& samples)
        {
            const auto pipe = samples.getChildFile ("take.wav");
            EXPECT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
            EXPECT_TRUE (samples.getChildFile ("Takes").createDirectory());
            EXPECT_TRUE (test_audio::writeWav (samples.getChildFile ("Takes/first.wav"), makeSignal (2, 200, 0.02), 48000.0));
            EXPECT_EQ (symlink ("../Gone/old.wav", samples.getChildFile ("old.wav").getFullPathName().toRawUTF8()), 0);
        }

        void putLoop (int track, const juce::AudioBuffer<float>& audio)
        {
            p.setTrackLoopBuffer (track, audio);
            p.tracks[(size_t) track].installPendingBuffer();
        }

        ScratchFolder scratch;
        ProcessorHarness harness;
        BrackwaterAudioProcessor& p;
    };
}

// A disk that fills up while the preset file or one of the sample files is written.
TEST_F (PresetSaveTest, AFullDiskLeavesThePresetAndItsLoopsAsTheyWere)
{
    const struct { const char* failingFile; const char* named; } cases[] = {
        { "", "the preset file could not be written" },
        { "Track_1.wav", "the sample file Track_1.wav could not be written" },
        { "Track_2.wav", "the sample file Track_2.wav could not be written" },
    };

    const auto before = snapshotOf (scratch.folder);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.failingFile);
        const juce::String failing (c.failingFile);
        p.presetWriter = PresetWriter ([failing] (const juce::File& file) -> std::unique_ptr<juce::FileOutputStream>
        {
            const bool full = failing.isEmpty() ? ! file.getFileName().startsWith ("Track_") : file.getFileName() == failing;
            return std::make_unique<DiskFullStream> (file, full ? 1000 : std::numeric_limits<size_t>::max());
        });

        const auto result = p.savePresetFile (scratch["Song.kestrel"]);

        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().startsWith ("The preset \"Song.kestrel\" could not be saved: ")) << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().contains (c.named)) << result.getErrorMessage();
        EXPECT_EQ (snapshotOf (scratch.folder), before);
    }

    // With room on the disk the same save goes through, and only the loops it wrote changed.
    p.presetWriter = PresetWriter();
    ASSERT_TRUE (p.savePresetFile (scratch["Song.kestrel"]).wasOk());
    const auto after = snapshotOf (scratch.folder);
    EXPECT_NE (after, before);
    EXPECT_EQ (after.size(), before.size()) << "no temporaries are left";
    EXPECT_EQ (after.at ("Song_Samples/Track_6.wav"), before.at ("Song_Samples/Track_6.wav"));
    EXPECT_EQ (after.at ("Song_Samples/notes.txt"), before.at ("Song_Samples/notes.txt"));
    EXPECT_EQ (test_audio::readAudioFile (scratch["Song_Samples/Track_2.wav"]).getNumSamples(), 5000);
}

// Places the file system refuses (the tests run as root, whom permissions do not stop): a plain
// file where the sample folder belongs, a folder that was deleted while the chooser was open, and
// a name longer than the file system takes. Nothing at all is made, and the message says why.
TEST_F (PresetSaveTest, APlaceThatCannotBeWrittenChangesNothing)
{
    scratch["Blocked_Samples"].replaceWithText ("in the way");
    const auto tooLong = juce::String::repeatedString ("n", 250) + ".kestrel";

    const struct { juce::File preset; const char* named; } cases[] = {
        { scratch["Blocked.kestrel"], "a file named \"Blocked_Samples\" is where its sample folder belongs" },
        { scratch["Deleted/Song.kestrel"], "does not exist" },
        { scratch[tooLong], "the file could not be made" },
    };

    const auto before = snapshotOf (scratch.folder);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.named);
        const auto result = p.savePresetFile (c.preset);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (c.named)) << result.getErrorMessage();
        EXPECT_EQ (snapshotOf (scratch.folder), before);
    }
}

// A name that fits the file system saves whole, however little room it leaves for anything added
// to it: nothing is written under a longer name.
TEST_F (PresetSaveTest, ALongNameThatFitsSavesWhole)
{
    const auto name = juce::String::repeatedString ("l", 247);
    const auto preset = scratch[name + ".kestrel"];

    ASSERT_TRUE (p.savePresetFile (preset).wasOk());

    ProcessorHarness other (48000.0);
    ASSERT_TRUE (other.processor->loadPresetFile (preset));
    EXPECT_EQ (other.processor->tracks[0].length, 3000);
    EXPECT_EQ (other.processor->tracks[1].length, 5000);
    EXPECT_TRUE (scratch[name + "_Samples/Track_2.wav"].existsAsFile());
}

// Saved over, a sample folder keeps what it holds besides the loops of the save as it is, without
// opening any of it: the pipe is still a pipe, the folder still holds its loop, the link still
// leads to the same nowhere, and nothing hidden is left beside the preset.
TEST_F (PresetSaveTest, EntriesThatAreNoFilesAreKeptAsTheyAre)
{
    addEntriesThatAreNoFiles (scratch["Song_Samples"]);
    const auto before = snapshotOf (scratch.folder);
    ASSERT_EQ (before.at ("Song_Samples/take.wav"), "a named pipe");
    ASSERT_EQ (before.at ("Song_Samples/old.wav"), "link to ../Gone/old.wav");

    auto result = juce::Result::fail ("the save did not end");
    EXPECT_TRUE (opensNoPipe ([&] { result = p.savePresetFile (scratch["Song.kestrel"]); }, { scratch.folder }))
        << "the save waited on the pipe";
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();

    const auto after = snapshotOf (scratch.folder);
    const juce::StringArray written { "Song.kestrel", "Song_Samples/Track_1.wav", "Song_Samples/Track_2.wav" };
    for (const auto& [path, content] : before)
    {
        SCOPED_TRACE (path);
        ASSERT_EQ (after.count (path), 1u) << "gone";
        EXPECT_EQ (after.at (path) != content, written.contains (path)) << (written.contains (path) ? "not written anew" : "changed");
    }
    EXPECT_EQ (after.size(), before.size()) << "no temporaries are left";
    EXPECT_EQ (test_audio::readAudioFile (scratch["Song_Samples/Track_1.wav"]).getNumSamples(), 3000);
    EXPECT_EQ (test_audio::readAudioFile (scratch["Song_Samples/Track_2.wav"]).getNumSamples(), 5000);
}

// An entry that cannot be moved into the new sample folder (here a folder whose path grows past
// what the system takes when its parent's name is the hidden one the save writes into) refuses
// the save: the message names it, and everything moved before it is put back, pipe and all.
TEST_F (PresetSaveTest, AnEntryThatCannotBeMovedRefusesTheSaveAndChangesNothing)
{
    // A folder so deep that an entry of its sample folder "S_Samples" with a 200-character name
    // has the longest path the system takes.
    constexpr int longestPath = PATH_MAX - 1;
    const juce::String longName = juce::String::repeatedString ("n", 200);
    const int deepLength = longestPath - juce::String ("/S_Samples/").length() - longName.length();
    auto deep = scratch.folder;
    while (deep.getFullPathName().length() < deepLength)
    {
        const int left = deepLength - deep.getFullPathName().length();
        deep = deep.getChildFile (juce::String::repeatedString ("d", left > 202 ? 100 : left - 1));
    }
    ASSERT_TRUE (deep.createDirectory());

    const auto preset = deep.getChildFile ("S.kestrel");
    ASSERT_TRUE (p.savePresetFile (preset).wasOk());
    const auto samples = deep.getChildFile ("S_Samples");
    addEntriesThatAreNoFiles (samples);
    ASSERT_TRUE (samples.getChildFile (longName).createDirectory());
    ASSERT_EQ (samples.getChildFile (longName).getFullPathName().length(), longestPath);

    putLoop (0, makeSignal (2, 2000, 0.008));
    const auto before = snapshotOf (scratch.folder);

    auto result = juce::Result::ok();
    EXPECT_TRUE (opensNoPipe ([&] { result = p.savePresetFile (preset); }, { scratch.folder })) << "the save waited on the pipe";
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().startsWith ("The preset \"S.kestrel\" could not be saved: \"" + longName
                                                      + "\" of its sample folder could not be kept: "))
        << result.getErrorMessage();
    EXPECT_TRUE (result.getErrorMessage().endsWith (". Nothing was changed.")) << result.getErrorMessage();
    EXPECT_EQ (snapshotOf (scratch.folder), before);
}
