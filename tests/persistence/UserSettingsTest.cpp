// The user settings file shared by several instances of the plug-in: each write changes only its
// own setting of the file as it is now, and each read sees what the others stored.
#include "tests/support/TestEnvironment.h"
#include "engine/BrackwaterAudioProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    juce::File settingsFile()
    {
        return juce::File (test_environment::temporaryHome()).getChildFile (".config/Morvanta/Quindarel/Quindarel.settings");
    }

    juce::String storedValue (const juce::String& key)
    {
        juce::PropertiesFile file (settingsFile(), BrackwaterAudioProcessor::getUserSettingsOptions());
        return file.getValue (key, "(none)");
    }

    class UserSettingsTest : public ::testing::Test
    {
    protected:
        void SetUp() override { settingsFile().deleteFile(); }
        void TearDown() override { settingsFile().deleteFile(); }
    };
}

// Two instances opened one after the other: the first changes the theme and the scale and closes;
// the second, opened before that, chooses a preset folder (which stores the folder) and closes
// without having touched the theme or the scale. The first one's choices stay, and an editor the
// second one opens afterwards shows them.
TEST_F (UserSettingsTest, AnInstanceNeverWritesBackSettingsAnotherChanged)
{
    auto first = std::make_unique<BrackwaterAudioProcessor>();
    auto second = std::make_unique<BrackwaterAudioProcessor>();
    auto third = std::make_unique<BrackwaterAudioProcessor>();

    first->themeIndex = 2;
    first->saveUserSettings();
    first->guiScale = 0.75f;
    first->saveUserSettings();
    first.reset();

    const auto folder = juce::File (test_environment::temporaryHome()).getChildFile ("Elsewhere");
    folder.createDirectory();
    second->setPresetFolder (folder);
    second->saveUserSettings();

    EXPECT_EQ (storedValue ("ThemeIndex"), "2");
    EXPECT_EQ (storedValue ("guiScale"), "0.75");
    EXPECT_EQ (storedValue ("PresetFolder"), folder.getFullPathName());

    // The second one picks the newer choices up (as its editor opens); the third changes only its
    // scale, and closes after the second.
    second->takeNewerUserSettings();
    EXPECT_EQ (second->themeIndex, 2);
    EXPECT_FLOAT_EQ (second->guiScale, 0.75f);
    third->guiScale = 1.5f;
    third->saveUserSettings();
    second.reset();
    third.reset();

    EXPECT_EQ (storedValue ("ThemeIndex"), "2");
    EXPECT_EQ (storedValue ("guiScale"), "1.5");
    EXPECT_EQ (storedValue ("PresetFolder"), folder.getFullPathName());
}

// Two settings objects on one file, written from two threads at once, each its own keys: every
// write survives, none is undone by the other's copy of the file.
TEST_F (UserSettingsTest, ConcurrentWritersLoseNothing)
{
    UserSettings a (BrackwaterAudioProcessor::getUserSettingsOptions());
    UserSettings b (BrackwaterAudioProcessor::getUserSettingsOptions());
    ASSERT_EQ (a.getFile(), settingsFile());
    constexpr int rounds = 40;

    const auto writeKeys = [] (UserSettings& settings, const juce::String& prefix)
    {
        for (int i = 0; i < rounds; ++i)
            ASSERT_TRUE (settings.write (prefix + juce::String (i), i));
    };

    std::thread threadA ([&] { writeKeys (a, "a"); });
    std::thread threadB ([&] { writeKeys (b, "b"); });
    threadA.join();
    threadB.join();

    const auto stored = b.read();
    for (int i = 0; i < rounds; ++i)
    {
        EXPECT_EQ (stored.getValue ("a" + juce::String (i), "(lost)"), juce::String (i));
        EXPECT_EQ (stored.getValue ("b" + juce::String (i), "(lost)"), juce::String (i));
    }
}

// Instance B chooses another preset folder and 100 %; instance A, still browsing its own folder,
// then saves a preset into it. A's list shows the new preset, and the settings file keeps B's
// folder and scale, also once both have closed.
TEST_F (UserSettingsTest, ASaveIntoThePresetFolderStoresNoFolder)
{
    const auto home = juce::File (test_environment::temporaryHome());
    const auto pf1 = home.getChildFile ("pf1"), pf2 = home.getChildFile ("pf2");
    ASSERT_TRUE (pf1.createDirectory());
    ASSERT_TRUE (pf2.createDirectory());

    auto a = std::make_unique<BrackwaterAudioProcessor>();
    auto b = std::make_unique<BrackwaterAudioProcessor>();
    a->setPresetFolder (pf1);
    b->setPresetFolder (pf2);
    b->guiScale = 1.0f;
    b->saveUserSettings();

    const auto jam = pf1.getChildFile ("Jam.kestrel");
    ASSERT_TRUE (a->savePresetFile (jam).wasOk());
    EXPECT_EQ (a->presetFolder.getFullPathName(), pf1.getFullPathName());
    EXPECT_EQ (a->presetFiles, juce::Array<juce::File> (jam));
    EXPECT_EQ (a->currentPresetIndex, 0);

    EXPECT_EQ (storedValue ("PresetFolder"), pf2.getFullPathName());
    EXPECT_EQ (storedValue ("guiScale").getDoubleValue(), 1.0);

    a.reset();
    b.reset();
    EXPECT_EQ (storedValue ("PresetFolder"), pf2.getFullPathName());
    EXPECT_EQ (storedValue ("guiScale").getDoubleValue(), 1.0);
}
