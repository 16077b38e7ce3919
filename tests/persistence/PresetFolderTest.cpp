/*
 * These tests check how BrackwaterAudioProcessor picks, lists and remembers its preset folder,
 * theme and scale through a settings file under a temporary home folder. The fixture empties that
 * home before each test. Its helpers read and write the settings file with the processor's own
 * options, so a test can seed values before it constructs a processor and can inspect what was
 * written afterwards.
 */
#include "tests/support/TestEnvironment.h"
#include "engine/BrackwaterAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
    // Each test starts from an empty home folder: no settings file, no documents.
    class PresetFolderTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            home = juce::File (test_environment::temporaryHome());
            // Hidden entries are skipped by this search, which is why the hidden .config folder
            // holding the settings is removed on its own below.
            for (const auto& child : home.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*"))
                child.deleteRecursively();
            home.getChildFile (".config").deleteRecursively();
        }

        juce::File settingsFile() const
        {
            return home.getChildFile (".config/Morvanta/Quindarel/Quindarel.settings");
        }

        std::unique_ptr<juce::PropertiesFile> readSettings() const
        {
            // Each call builds a new PropertiesFile, so it shows the file as it is on disk at that
            // moment, in the format the processor itself uses.
            return std::make_unique<juce::PropertiesFile> (settingsFile(), BrackwaterAudioProcessor::getUserSettingsOptions());
        }

        void writeSettings (const juce::String& key, const juce::var& value) const
        {
            auto settings = readSettings();
            settings->setValue (key, value);
            // ASSERT_TRUE in a void helper ends only this helper on failure; the calling test goes
            // on.
            ASSERT_TRUE (settings->save());
        }

        juce::File makeFolder (const juce::String& name) const
        {
            auto folder = home.getChildFile (name);
            folder.createDirectory();
            return folder;
        }

        juce::File home;
    };
}

TEST_F (PresetFolderTest, FirstRunCreatesTheDefaultFolderAndWritesTheSettings)
{
    const auto defaultFolder = home.getChildFile ("Documents/Morvanta/Quindarel/Presets");
    // The processor must see a true first run, with no stored folder.
    ASSERT_FALSE (settingsFile().exists());

    {
        BrackwaterAudioProcessor p;
        EXPECT_TRUE (defaultFolder.isDirectory());
        EXPECT_EQ (p.presetFolder, defaultFolder);
        EXPECT_TRUE (p.presetFiles.isEmpty());
        EXPECT_EQ (p.themeIndex, 0);
        EXPECT_FLOAT_EQ (p.guiScale, 1.25f);

        ASSERT_TRUE (settingsFile().existsAsFile());
        auto settings = readSettings();
        EXPECT_EQ (settings->getValue ("PresetFolder"), defaultFolder.getFullPathName());
        // Construction stores only the folder; theme and scale are not written until later.
        EXPECT_FALSE (settings->containsKey ("ThemeIndex"));

        p.themeIndex = 2;
        p.guiScale = 1.5f;
    }

    // The processor was destroyed at the end of the block above, and that is what stored theme 2
    // and scale 1.5.
    auto settings = readSettings();
    EXPECT_EQ (settings->getIntValue ("ThemeIndex"), 2);
    EXPECT_DOUBLE_EQ (settings->getDoubleValue ("guiScale"), 1.5);
}

TEST_F (PresetFolderTest, ListsOnlyPresetFilesDirectlyInsideInNaturalOrder)
{
    auto folder = makeFolder ("MyPresets");
    // Only files whose extension is .kestrel in any letter case count, so the .txt, .bak and
    // dotless names are left out.
    for (auto name : { "Preset 10.kestrel", "preset 2.kestrel", "Preset 1.kestrel", "notes.txt", "Preset 3.kestrel.bak",
                       "Preset 4.KESTREL", "Preset 5.Kestrel", "Preset 6kestrel" })
        folder.getChildFile (name).replaceWithText ("x");
    // A nested preset and a folder named like a preset are both skipped, since listing looks only
    // at files directly inside.
    folder.getChildFile ("Nested").createDirectory();
    folder.getChildFile ("Nested/Deep.kestrel").replaceWithText ("x");
    folder.getChildFile ("Folder.kestrel").createDirectory();

    BrackwaterAudioProcessor p;
    // Changing the folder resets a previous selection to -1.
    p.currentPresetIndex = 1;
    p.setPresetFolder (folder);

    juce::StringArray names;
    for (const auto& f : p.presetFiles)
        names.add (f.getFileName());

    EXPECT_EQ (names, juce::StringArray ({ "Preset 1.kestrel", "preset 2.kestrel", "Preset 4.KESTREL",
                                           "Preset 5.Kestrel", "Preset 10.kestrel" }));
    EXPECT_EQ (p.currentPresetIndex, -1);
    EXPECT_EQ (readSettings()->getValue ("PresetFolder"), folder.getFullPathName());
}

TEST_F (PresetFolderTest, NaturalOrderComparesNumbersAndIgnoresCase)
{
    auto folder = makeFolder ("Sorted");
    // Digit runs compare as numbers and case is ignored, so a2 sorts before A10, and b 1 before B
    // 2 despite the extra spaces.
    const juce::StringArray expected { "_first.kestrel", "a2.kestrel", "A10.kestrel", "b 1.kestrel", "B   2.kestrel", "b10.kestrel" };
    // Files are made in reverse so the listed order cannot come from the order they were created.
    for (int i = expected.size(); --i >= 0;)
        folder.getChildFile (expected[i]).replaceWithText ("x");

    BrackwaterAudioProcessor p;
    p.setPresetFolder (folder);

    juce::StringArray names;
    for (const auto& f : p.presetFiles)
        names.add (f.getFileName());
    EXPECT_EQ (names, expected);
}

TEST_F (PresetFolderTest, StoredFolderThatNoLongerExistsIsKeptButNotRecreated)
{
    // This folder is never created, and the processor must not create it either.
    const auto gone = home.getChildFile ("Deleted Presets");
    writeSettings ("PresetFolder", gone.getFullPathName());

    BrackwaterAudioProcessor p;
    EXPECT_EQ (p.presetFolder, gone);
    EXPECT_TRUE (p.presetFiles.isEmpty());
    EXPECT_FALSE (gone.exists());
    // A stored folder that is missing does not bring back the default one.
    EXPECT_FALSE (home.getChildFile ("Documents/Morvanta/Quindarel/Presets").exists());
    EXPECT_EQ (readSettings()->getValue ("PresetFolder"), gone.getFullPathName());
}

TEST_F (PresetFolderTest, StoredThemeAndScaleAreReadBackAsStored)
{
    auto folder = makeFolder ("Stored");
    folder.getChildFile ("One.kestrel").replaceWithText ("x");
    writeSettings ("PresetFolder", folder.getFullPathName());
    // Each call reopens the settings before saving, so the keys written earlier stay.
    writeSettings ("ThemeIndex", 1);
    writeSettings ("guiScale", 2.0);

    BrackwaterAudioProcessor p;
    EXPECT_EQ (p.themeIndex, 1);
    EXPECT_FLOAT_EQ (p.guiScale, 2.0f);
    ASSERT_EQ (p.presetFiles.size(), 1);
    EXPECT_EQ (p.presetFiles[0].getFileName(), "One.kestrel");
}

TEST_F (PresetFolderTest, SaveUserSettingsWritesThemeAndScaleAtOnce)
{
    BrackwaterAudioProcessor p;
    p.themeIndex = 1;
    p.guiScale = 0.75f;
    // This writes the values while the processor is still alive, without waiting for its
    // destruction.
    p.saveUserSettings();

    auto settings = readSettings();
    EXPECT_EQ (settings->getIntValue ("ThemeIndex"), 1);
    EXPECT_DOUBLE_EQ (settings->getDoubleValue ("guiScale"), 0.75);
}
