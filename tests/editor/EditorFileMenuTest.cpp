// The FILE menu, its file choosers and the preset box with "<" and ">": each menu item through
// the handler the menu calls, each chooser's result supplied by the test (and once through the
// real dialog), settings read back from the settings file of the test's temporary home.
#include "editor/ThemePalette.h"
#include "tests/editor/EditorTestRig.h"
#include "tests/editor/PopupMenuDriver.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/StateTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <functional>

namespace
{
    using Editor = BrackwaterAudioProcessorEditor;
    using Kind = Editor::FileChooserKind;

    juce::PropertiesFile settingsFile()
    {
        return juce::PropertiesFile (BrackwaterAudioProcessor::getUserSettingsOptions());
    }

    // Tracks with a capacity of 60000 samples, without preparing the whole processor.
    void prepareTracks (BrackwaterAudioProcessor& p)
    {
        for (int t = 0; t < BrackwaterAudioProcessor::numTracks; ++t)
            p.tracks[(size_t) t].prepare (1000.0, t);
    }

    // The index of a child among its siblings.
    int childIndex (juce::Component& child) { return child.getParentComponent()->getIndexOfChildComponent (&child); }

    // A folder of real preset files, each saved by a processor of its own with its own dry level,
    // so that the dry level tells which preset is loaded.
    struct PresetFolder
    {
        juce::File add (const juce::String& name, float dryVolume)
        {
            auto maker = state_test::makeProcessor();
            state_test::setPlain (*maker, "DRY_VOL", dryVolume);
            const auto file = scratch[name + ".kestrel"];
            maker->savePresetFile (file);
            return file;
        }

        test_audio::ScratchFolder scratch;
    };

    // The message box the editor has open, or null.
    juce::AlertWindow* openAlert()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)); alert != nullptr && alert->isVisible())
                return alert;
        return nullptr;
    }

    template <typename ComponentType>
    ComponentType* findChild (juce::Component& root, const std::function<bool (ComponentType&)>& matches)
    {
        for (auto* child : root.getChildren())
        {
            if (auto* c = dynamic_cast<ComponentType*> (child); c != nullptr && matches (*c))
                return c;
            if (auto* found = findChild (*child, matches))
                return found;
        }
        return nullptr;
    }

    juce::TextButton* buttonWithText (juce::Component& root, const juce::String& text)
    {
        return findChild<juce::TextButton> (root, [&] (juce::TextButton& b) { return b.getButtonText() == text; });
    }

    // A message box's text (its description is its title, a full stop and the text).
    juce::String alertMessage (juce::AlertWindow& alert)
    {
        return alert.getDescription().fromFirstOccurrenceOf (alert.getName() + ". ", false, false);
    }

    // Closes the open message box with its button, as the musician does; returns its title and
    // text, or empty texts when no box was open.
    std::pair<juce::String, juce::String> closeAlert()
    {
        auto* alert = openAlert();
        if (alert == nullptr)
            return {};

        const std::pair<juce::String, juce::String> texts { alert->getName(), alertMessage (*alert) };
        if (auto* ok = buttonWithText (*alert, "OK"))
            ok->triggerClick();
        message_loop::runUntil ([] { return openAlert() == nullptr; });
        return texts;
    }

    // Ticked items of an open menu, by their texts.
    juce::StringArray tickedItems (juce::Component& menu)
    {
        juce::StringArray ticked;
        for (auto* item : menu.getChildren())
            if (auto* handler = popup_menu::itemHandler (*item); handler != nullptr && handler->getCurrentState().isChecked())
                ticked.add (handler->getTitle());
        return ticked;
    }

    juce::Component* openFileMenu (EditorRig& rig)
    {
        rig.click (rig.editor->fileButton);
        return popup_menu::waitForMenu();
    }

    // Opens the submenu with this text from the open FILE menu and returns its window.
    juce::Component* openSubmenu (juce::Component& menu, const juce::String& text)
    {
        if (! popup_menu::choose (menu, text))
            return nullptr;

        // The parent stays open, so wait for a menu window other than it.
        return popup_menu::waitForMenu (&menu);
    }

    struct ParameterRecorder : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool) override { ++gestures; }
        int changes = 0, gestures = 0;
    };
}

//==============================================================================================
// The menu as the FILE button opens it: every item in order, all enabled, each submenu and every
// window drawn by the editor's look and feel, ticks as the editor stands; a dismissed menu does
// nothing, a chosen submenu item acts.
TEST (FileMenu, TheFileButtonOpensEveryItemWithItsTicks)
{
    EditorRig rig;
    auto& e = *rig.editor;
    rig.hostSets ("MIDI_MODE", 2.0f);
    rig.processor.guiScale = 1.0f;
    e.modernLook.showLevelMeters = true;

    auto* menu = openFileMenu (rig);
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (popup_menu::itemTexts (*menu),
               juce::StringArray ({ "Load Preset File...", "Save Preset File...", "Export WAV",
                                    "Set Default Preset Folder...", "Randomize Settings...",
                                    "Initialize Plugin State...", "Show Level Meters", "GUI Theme", "MIDI Mode",
                                    "GUI Scale", "About..." }));
    EXPECT_EQ (tickedItems (*menu), juce::StringArray ({ "Show Level Meters" }));
    EXPECT_EQ (&menu->getLookAndFeel(), &e.modernLook);
    for (auto* item : menu->getChildren())
    {
        if (auto* handler = popup_menu::itemHandler (*item))
        {
            EXPECT_TRUE (item->isEnabled()) << handler->getTitle();
        }
    }

    struct Submenu
    {
        const char* text;
        juce::StringArray items;
        juce::StringArray ticked;
    };
    const Submenu submenus[] = {
        { "GUI Theme", { "Classic Blue", "Dark Industrial", "Solid" }, { "Classic Blue" } },
        { "MIDI Mode", { "Off", "Chromatic (Global Pitch)", "Trigger (White Keys C2-C3)" }, { "Trigger (White Keys C2-C3)" } },
        { "GUI Scale", { "75%", "100%", "125%", "150%" }, { "100%" } },
    };

    for (const auto& submenu : submenus)
    {
        auto* sub = openSubmenu (*menu, submenu.text);
        ASSERT_NE (sub, nullptr) << submenu.text;
        EXPECT_EQ (popup_menu::itemTexts (*sub), submenu.items) << submenu.text;
        EXPECT_EQ (tickedItems (*sub), submenu.ticked) << submenu.text;
        EXPECT_EQ (&sub->getLookAndFeel(), &e.modernLook) << submenu.text;
    }

    // Dismissed: nothing changes.
    popup_menu::dismiss();
    EXPECT_FALSE (popup_menu::anyMenuOpen());
    EXPECT_EQ (e.editorThemeIndex, 0);
    EXPECT_EQ (openAlert(), nullptr);

    // A theme chosen in its submenu switches the window and the settings at once.
    menu = openFileMenu (rig);
    ASSERT_NE (menu, nullptr);
    auto* themes = openSubmenu (*menu, "GUI Theme");
    ASSERT_NE (themes, nullptr);
    ASSERT_TRUE (popup_menu::choose (*themes, "Dark Industrial"));
    message_loop::runUntil ([&] { return e.editorThemeIndex == 1; });
    EXPECT_EQ (e.editorThemeIndex, 1);
    EXPECT_EQ (settingsFile().getIntValue ("ThemeIndex", -1), 1);

    // The ticks follow: another theme, the rounded MIDI mode, the meters switched off.
    rig.parameter ("MIDI_MODE").setValueNotifyingHost (0.45f);   // raw 0.9, rounds to 1
    e.modernLook.showLevelMeters = false;
    menu = openFileMenu (rig);
    ASSERT_NE (menu, nullptr);
    EXPECT_TRUE (tickedItems (*menu).isEmpty());
    auto* modes = openSubmenu (*menu, "MIDI Mode");
    ASSERT_NE (modes, nullptr);
    EXPECT_EQ (tickedItems (*modes), juce::StringArray ({ "Chromatic (Global Pitch)" }));
    popup_menu::dismiss();
    menu = openFileMenu (rig);
    ASSERT_NE (menu, nullptr);
    themes = openSubmenu (*menu, "GUI Theme");
    ASSERT_NE (themes, nullptr);
    EXPECT_EQ (tickedItems (*themes), juce::StringArray ({ "Dark Industrial" }));
    popup_menu::dismiss();
}

//==============================================================================================
// Save: the chosen name gets ".kestrel" added unless it ends in it in any letter case; a dot
// elsewhere is part of the name, so "Jam.2" never replaces "Jam.1". The file is a preset that
// loads back, and an existing file is replaced without a question.
TEST (FileMenu, SaveGivesThePresetExtensionAndWritesAPresetThatLoadsBack)
{
    EditorRig rig;
    auto& e = *rig.editor;
    prepareTracks (rig.processor);
    test_audio::ScratchFolder scratch;

    const std::pair<const char*, const char*> names[] = {
        { "Bass", "Bass.kestrel" }, { "Bass.wav", "Bass.wav.kestrel" }, { "Lead.KESTREL", "Lead.KESTREL" },
        { "Pad.Kestrel", "Pad.Kestrel" }, { "My.Preset", "My.Preset.kestrel" }, { "Drone.", "Drone.kestrel" },
        { "Jam.1", "Jam.1.kestrel" }, { "Jam.2", "Jam.2.kestrel" },
    };

    for (const auto& [chosen, written] : names)
    {
        SCOPED_TRACE (chosen);
        const auto file = scratch[written];
        file.deleteFile();
        state_test::setPlain (rig.processor, "DRY_VOL", 0.31f);

        e.fileChosen (Kind::savePreset, scratch[chosen]);

        ASSERT_TRUE (file.existsAsFile());
        if (juce::String (chosen) != written)
        {
            EXPECT_FALSE (scratch[chosen].exists());
        }
        juce::FileInputStream in (file);
        EXPECT_EQ (in.readString(), "KESTRELIA_V7");
        EXPECT_EQ (openAlert(), nullptr);

        state_test::setPlain (rig.processor, "DRY_VOL", 0.9f);
        ASSERT_TRUE (rig.processor.loadPresetFile (file));
        EXPECT_FLOAT_EQ (rig.plainValue ("DRY_VOL"), 0.31f);
    }

    for (const auto& [chosen, written] : names)
        EXPECT_TRUE (scratch[written].existsAsFile()) << written;
    EXPECT_FALSE (scratch["Jam.kestrel"].exists());

    // Over an existing preset: replaced, no question asked.
    state_test::setPlain (rig.processor, "DRY_VOL", 0.55f);
    e.fileChosen (Kind::savePreset, scratch["Bass"]);
    EXPECT_EQ (openAlert(), nullptr);
    state_test::setPlain (rig.processor, "DRY_VOL", 0.9f);
    ASSERT_TRUE (rig.processor.loadPresetFile (scratch["Bass.kestrel"]));
    EXPECT_FLOAT_EQ (rig.plainValue ("DRY_VOL"), 0.55f);
}

// Saved into the preset folder, the new preset is listed in its sorted place and shown selected,
// without being loaded again; saved elsewhere, the list and its selection stay.
TEST (FileMenu, SavingIntoThePresetFolderListsAndSelectsTheNewPreset)
{
    EditorRig rig;
    auto& e = *rig.editor;
    prepareTracks (rig.processor);
    PresetFolder presets;
    presets.add ("Alpha", 0.1f);
    presets.add ("Charlie", 0.3f);
    rig.processor.setPresetFolder (presets.scratch.folder);
    ASSERT_TRUE (rig.processor.loadPresetAtIndex (1));
    e.refreshPresetList();
    rig.processor.stateLoaded = false;

    state_test::setPlain (rig.processor, "DRY_VOL", 0.2f);
    e.fileChosen (Kind::savePreset, presets.scratch["Bravo"]);

    ASSERT_EQ (e.presetBox.getNumItems(), 3);
    EXPECT_EQ (e.presetBox.getItemText (1), "Bravo");
    EXPECT_EQ (e.presetBox.getSelectedId(), 2);
    EXPECT_EQ (e.presetBox.getText(), "Bravo");
    EXPECT_FALSE (rig.processor.stateLoaded.load());   // not loaded again
    EXPECT_FLOAT_EQ (rig.plainValue ("DRY_VOL"), 0.2f);

    test_audio::ScratchFolder elsewhere;
    e.fileChosen (Kind::savePreset, elsewhere["Delta"]);
    EXPECT_TRUE (elsewhere["Delta.kestrel"].existsAsFile());
    EXPECT_EQ (e.presetBox.getNumItems(), 3);
    EXPECT_EQ (e.presetBox.getSelectedId(), 2);
}

// Load: the preset's state, its track count shown at once (without waiting for the timer), its
// loop in the track, and the preset box showing it when it lies in the preset folder.
TEST (FileMenu, LoadAppliesThePresetAndShowsItsTracksAtOnce)
{
    EditorRig rig;
    auto& e = *rig.editor;
    prepareTracks (rig.processor);
    PresetFolder presets;

    {
        auto maker = state_test::makeProcessor();
        state_test::setPlain (*maker, "DRY_VOL", 0.42f);
        maker->numActiveTracks = 6;
        state_test::installLoop (*maker, 1, 3000);
        maker->savePresetFile (presets.scratch["Six.kestrel"]);
    }
    presets.add ("Four", 0.7f);
    rig.processor.setPresetFolder (presets.scratch.folder);
    e.refreshPresetList();

    e.fileChosen (Kind::loadPreset, presets.scratch["Six.kestrel"]);

    EXPECT_FLOAT_EQ (rig.plainValue ("DRY_VOL"), 0.42f);
    EXPECT_EQ (rig.processor.numActiveTracks.load(), 6);
    EXPECT_TRUE (e.trackControls[5].panKnob.isVisible());
    EXPECT_FALSE (e.trackControls[6].panKnob.isVisible());
    EXPECT_EQ (e.trackControls[5].panKnob.getWidth(), e.trackControls[0].panKnob.getWidth());   // laid out for six
    EXPECT_EQ (e.trackColumnAreas[0].getWidth(), 1350 / 6);
    rig.processor.tracks[1].installPendingBuffer();
    EXPECT_EQ (rig.processor.tracks[1].length, 3000);
    EXPECT_EQ (e.presetBox.getText(), "Six");
    EXPECT_EQ (openAlert(), nullptr);
}

// A file that is not a preset changes nothing and says so; so does one picked in the preset box
// or reached with ">", and the box then goes on showing the preset that plays.
TEST (FileMenu, APresetThatCannotBeLoadedChangesNothingAndSaysSo)
{
    EditorRig rig;
    auto& e = *rig.editor;
    prepareTracks (rig.processor);
    PresetFolder presets;
    presets.add ("A Good", 0.25f);
    presets.scratch["B Broken.kestrel"].replaceWithText ("not a preset");
    const auto text = presets.scratch["Notes.txt"];
    text.replaceWithText ("KESTRELIA_V8");
    rig.processor.setPresetFolder (presets.scratch.folder);
    e.refreshPresetList();
    state_test::setPlain (rig.processor, "DRY_VOL", 0.6f);

    e.fileChosen (Kind::loadPreset, text);
    auto [title, message] = closeAlert();
    EXPECT_EQ (title, "Load Preset");
    EXPECT_TRUE (message.contains ("Notes.txt")) << message;
    EXPECT_FLOAT_EQ (rig.plainValue ("DRY_VOL"), 0.6f);

    rig.click (e.presetNextButton);
    EXPECT_FLOAT_EQ (rig.plainValue ("DRY_VOL"), 0.25f);
    EXPECT_EQ (e.presetBox.getText(), "A Good");
    EXPECT_EQ (openAlert(), nullptr);

    rig.click (e.presetNextButton);
    std::tie (title, message) = closeAlert();
    EXPECT_EQ (title, "Load Preset");
    EXPECT_FLOAT_EQ (rig.plainValue ("DRY_VOL"), 0.25f);
    EXPECT_EQ (e.presetBox.getText(), "A Good");

    e.presetBox.setSelectedId (2, juce::sendNotificationSync);
    std::tie (title, message) = closeAlert();
    EXPECT_TRUE (message.contains ("B Broken")) << message;
    EXPECT_EQ (e.presetBox.getText(), "A Good");
    EXPECT_EQ (e.presetBox.getSelectedId(), 1);
}

// Export: ".wav" added unless the name ends in it (in any letter case); one cycle of the
// loop as 24-bit stereo at the render rate, 44100 Hz before the host prepared the processor.
// The preset box is not touched. With no loop, or where nothing can be written, the musician
// is told and no file appears.
TEST (FileMenu, ExportGivesTheWavExtensionAndWritesTheMix)
{
    EditorRig rig;
    auto& e = *rig.editor;
    prepareTracks (rig.processor);
    test_audio::ScratchFolder scratch;

    e.fileChosen (Kind::exportMix, scratch["empty"]);
    EXPECT_FALSE (scratch["empty.wav"].exists());
    auto [title, message] = closeAlert();
    EXPECT_EQ (title, "Export WAV");
    EXPECT_EQ (message, "Nothing was exported: no active track holds a loop.");

    // A loop of 0.1 s, at the rate the export renders at before the host prepared the processor.
    rig.processor.tracks[2].prepare (44100.0, 2);
    state_test::installLoop (rig.processor, 2, 4410);
    e.presetBox.setSelectedId (0, juce::dontSendNotification);

    const std::pair<const char*, const char*> names[] = {
        { "mix", "mix.wav" }, { "mix.WAV", "mix.WAV" }, { "take.kestrel", "take.kestrel.wav" }, { "a.b", "a.b.wav" },
        { "take.1", "take.1.wav" },
    };

    for (const auto& [chosen, written] : names)
    {
        SCOPED_TRACE (chosen);
        e.fileChosen (Kind::exportMix, scratch[chosen]);

        double rate = 0.0;
        int bits = 0;
        const auto audio = test_audio::readAudioFile (scratch[written], &rate, &bits);
        EXPECT_EQ (audio.getNumChannels(), 2);
        EXPECT_EQ (audio.getNumSamples(), 4410);
        EXPECT_EQ (bits, 24);
        EXPECT_EQ (rate, 44100.0);
        EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.001f);
        EXPECT_EQ (openAlert(), nullptr);
    }

    // Over an existing file: replaced without a question.
    scratch["old.wav"].replaceWithText ("not audio");
    e.fileChosen (Kind::exportMix, scratch["old.wav"]);
    EXPECT_EQ (test_audio::readAudioFile (scratch["old.wav"]).getNumSamples(), 4410);
    EXPECT_EQ (openAlert(), nullptr);

    // A folder that cannot hold the file.
    const auto blocked = scratch["plain-file"];
    blocked.replaceWithText ("x");
    e.fileChosen (Kind::exportMix, blocked.getChildFile ("mix"));
    std::tie (title, message) = closeAlert();
    EXPECT_EQ (title, "Export WAV");
    EXPECT_TRUE (message.startsWith ("The mix could not be written")) << message;

    e.fileChosen (Kind::savePreset, blocked.getChildFile ("preset"));
    std::tie (title, message) = closeAlert();
    EXPECT_EQ (title, "Save Preset");
    EXPECT_EQ (message, "The preset \"preset.kestrel\" could not be saved: " + blocked.getFullPathName()
                            + " is a file, not a folder. Nothing was changed.");
    EXPECT_FALSE (blocked.getChildFile ("preset.kestrel").exists());

    EXPECT_EQ (e.presetBox.getSelectedId(), 0);
}

// The folder chooser takes an existing folder only: the list, the settings file and the box follow.
// A cancelled chooser (an empty path) does nothing, whichever it was.
TEST (FileMenu, TheFolderChooserTakesOnlyAFolderAndCancelDoesNothing)
{
    EditorRig rig;
    auto& e = *rig.editor;
    PresetFolder presets;
    presets.add ("Preset 10", 0.1f);
    presets.add ("preset 2", 0.2f);
    presets.add ("Preset 1", 0.3f);
    test_audio::ScratchFolder empty;
    rig.processor.setPresetFolder (empty.folder);
    e.refreshPresetList();

    e.fileChosen (Kind::presetFolder, presets.scratch["Preset 1.kestrel"]);   // a file
    e.fileChosen (Kind::presetFolder, presets.scratch["missing"]);
    EXPECT_EQ (rig.processor.presetFolder, empty.folder);
    EXPECT_EQ (e.presetBox.getTextWhenNothingSelected(), "No Presets Found");

    e.fileChosen (Kind::presetFolder, presets.scratch.folder);
    EXPECT_EQ (rig.processor.presetFolder, presets.scratch.folder);
    EXPECT_EQ (settingsFile().getValue ("PresetFolder"), presets.scratch.folder.getFullPathName());
    ASSERT_EQ (e.presetBox.getNumItems(), 3);
    EXPECT_EQ (e.presetBox.getItemText (0), "Preset 1");
    EXPECT_EQ (e.presetBox.getItemText (1), "preset 2");
    EXPECT_EQ (e.presetBox.getItemText (2), "Preset 10");
    EXPECT_EQ (e.presetBox.getSelectedId(), 0);
    EXPECT_EQ (e.presetBox.getTextWhenNothingSelected(), "Select Preset...");

    state_test::setPlain (rig.processor, "DRY_VOL", 0.77f);
    for (auto kind : { Kind::loadPreset, Kind::savePreset, Kind::exportMix, Kind::presetFolder })
        e.fileChosen (kind, juce::File());
    EXPECT_EQ (rig.processor.presetFolder, presets.scratch.folder);
    EXPECT_EQ (presets.scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 6);
    EXPECT_FLOAT_EQ (rig.plainValue ("DRY_VOL"), 0.77f);
    EXPECT_EQ (openAlert(), nullptr);
}

//==============================================================================================
// "<" and ">" step through the folder in its natural order, wrapping, each preset loaded once and
// shown in the box; a pick in the box's own menu loads that preset and the box keeps it.
TEST (FileMenu, ThePresetBoxAndItsArrowsStepThroughTheFolder)
{
    EditorRig rig;
    auto& e = *rig.editor;
    prepareTracks (rig.processor);
    PresetFolder presets;
    presets.add ("Preset 10", 0.1f);
    presets.add ("preset 2", 0.2f);
    presets.add ("Preset 1", 0.3f);
    rig.processor.setPresetFolder (presets.scratch.folder);
    e.refreshPresetList();

    // A refresh must not run the box's change action (that would load the preset twice).
    int boxChanges = 0;
    e.presetBox.onChange = [&, original = e.presetBox.onChange]
    {
        ++boxChanges;
        original();
    };

    struct Step
    {
        juce::TextButton& button;
        const char* shown;
        float dryVolume;
    };
    const Step steps[] = {
        { e.presetNextButton, "Preset 1", 0.3f },     // no current preset: the first
        { e.presetNextButton, "preset 2", 0.2f },
        { e.presetNextButton, "Preset 10", 0.1f },
        { e.presetNextButton, "Preset 1", 0.3f },     // wraps
        { e.presetPreviousButton, "Preset 10", 0.1f }, // wraps back
        { e.presetPreviousButton, "preset 2", 0.2f },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.shown);
        rig.processor.stateLoaded = false;
        rig.click (step.button);
        message_loop::deliverWaiting();
        EXPECT_TRUE (rig.processor.stateLoaded.load());
        EXPECT_FLOAT_EQ (rig.plainValue ("DRY_VOL"), step.dryVolume);
        EXPECT_EQ (e.presetBox.getText(), step.shown);
        EXPECT_EQ (e.presetBox.getNumItems(), 3);
    }
    EXPECT_EQ (boxChanges, 0);

    // With no current preset "<" loads the last.
    rig.processor.currentPresetIndex = -1;
    e.refreshPresetList();
    EXPECT_EQ (e.presetBox.getText(), "");
    rig.click (e.presetPreviousButton);
    EXPECT_EQ (e.presetBox.getText(), "Preset 10");

    // A pick in the box's menu.
    rig.click (e.presetBox);
    auto* menu = popup_menu::waitForMenu();
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (popup_menu::itemTexts (*menu), juce::StringArray ({ "Preset 1", "preset 2", "Preset 10" }));
    ASSERT_TRUE (popup_menu::choose (*menu, "preset 2"));
    message_loop::runUntil ([&] { return boxChanges == 1; });
    EXPECT_EQ (boxChanges, 1);
    EXPECT_FLOAT_EQ (rig.plainValue ("DRY_VOL"), 0.2f);
    EXPECT_EQ (rig.processor.currentPresetIndex, 1);
    EXPECT_EQ (e.presetBox.getText(), "preset 2");
    EXPECT_EQ (openAlert(), nullptr);
}

// An arrow passes over a preset that does not load, on to the next one, and says which it passed.
TEST (FileMenu, TheArrowsPassOverAPresetThatDoesNotLoadAndSaySo)
{
    EditorRig rig;
    auto& e = *rig.editor;
    prepareTracks (rig.processor);
    PresetFolder presets;
    presets.add ("01 good", 0.1f);
    presets.scratch["02 bad.kestrel"].replaceWithText ("damaged");
    presets.add ("03 good", 0.3f);
    rig.processor.setPresetFolder (presets.scratch.folder);
    e.refreshPresetList();

    rig.click (e.presetNextButton);
    EXPECT_EQ (e.presetBox.getText(), "01 good");
    EXPECT_EQ (openAlert(), nullptr);

    rig.click (e.presetNextButton);
    EXPECT_FLOAT_EQ (rig.plainValue ("DRY_VOL"), 0.3f);
    EXPECT_EQ (e.presetBox.getText(), "03 good");
    const auto [title, message] = closeAlert();
    EXPECT_EQ (title, "Load Preset");
    EXPECT_EQ (message, "\"02 bad\" could not be loaded and was skipped.");
}

// An empty preset folder: "No Presets Found", and "<" and ">" do nothing.
TEST (FileMenu, AnEmptyFolderShowsNoPresetsFoundAndTheArrowsDoNothing)
{
    EditorRig rig;
    auto& e = *rig.editor;
    test_audio::ScratchFolder empty;
    rig.processor.setPresetFolder (empty.folder);
    e.refreshPresetList();
    state_test::setPlain (rig.processor, "DRY_VOL", 0.66f);
    rig.processor.stateLoaded = false;

    EXPECT_EQ (e.presetBox.getNumItems(), 0);
    EXPECT_EQ (e.presetBox.getTextWhenNothingSelected(), "No Presets Found");

    rig.click (e.presetNextButton);
    rig.click (e.presetPreviousButton);
    EXPECT_FALSE (rig.processor.stateLoaded.load());
    EXPECT_FLOAT_EQ (rig.plainValue ("DRY_VOL"), 0.66f);
    EXPECT_EQ (e.presetBox.getTextWhenNothingSelected(), "No Presets Found");
    EXPECT_EQ (openAlert(), nullptr);
}

// Two instances share the user settings. While the first one's editor is closed, the second one
// chooses another preset folder and another theme and scale in its FILE menu. The first one's
// editor, opened next as a host opens it, takes all three: its box and its arrows browse the new
// folder, and a save into its preset folder leaves the second one's folder stored.
TEST (FileMenu, AnOpeningEditorBrowsesThePresetFolderAnotherInstanceChose)
{
    PresetFolder own, chosen;
    own.add ("Alpha", 0.1f);
    chosen.add ("Bravo", 0.2f);
    chosen.add ("Charlie", 0.3f);

    EditorRig rig;
    prepareTracks (rig.processor);
    rig.editor->fileChosen (Kind::presetFolder, own.scratch.folder);
    ASSERT_EQ (rig.editor->presetBox.getNumItems(), 1);
    rig.close();

    {
        EditorRig other;
        other.editor->fileChosen (Kind::presetFolder, chosen.scratch.folder);
        other.editor->handleFileMenuResult (102);   // "Solid"
        other.editor->handleFileMenuResult (301);   // "75%"
    }

    rig.openThroughProcessor();
    HostWindow window (rig);   // at 75 % the scale acts inside the host's window
    auto& e = *rig.editor;
    EXPECT_EQ (rig.processor.themeIndex, 2);
    EXPECT_FLOAT_EQ (rig.processor.guiScale, 0.75f);
    EXPECT_EQ (rig.processor.presetFolder.getFullPathName(), chosen.scratch.folder.getFullPathName());
    ASSERT_EQ (e.presetBox.getNumItems(), 2);
    EXPECT_EQ (e.presetBox.getItemText (0), "Bravo");
    EXPECT_EQ (e.presetBox.getItemText (1), "Charlie");

    rig.click (e.presetNextButton);
    EXPECT_FLOAT_EQ (rig.plainValue ("DRY_VOL"), 0.2f);
    EXPECT_EQ (e.presetBox.getText(), "Bravo");

    e.fileChosen (Kind::savePreset, rig.processor.presetFolder.getChildFile ("Delta"));
    EXPECT_TRUE (chosen.scratch["Delta.kestrel"].existsAsFile());
    EXPECT_EQ (e.presetBox.getNumItems(), 3);
    EXPECT_EQ (e.presetBox.getText(), "Delta");
    EXPECT_EQ (settingsFile().getValue ("PresetFolder"), chosen.scratch.folder.getFullPathName());
    EXPECT_DOUBLE_EQ (settingsFile().getDoubleValue ("guiScale", 0.0), 0.75);
    EXPECT_EQ (openAlert(), nullptr);
}

//==============================================================================================
// Themes: each item switches the palette, the processor and the settings file at once and has the
// lane pictures drawn again, also when it is the theme already shown.
TEST (FileMenu, ThemeItemsSwitchAndStoreTheTheme)
{
    EditorRig rig;
    auto& e = *rig.editor;

    const std::tuple<int, int, juce::uint32> themes[] = {
        { 101, 1, 0xFFFFB43C }, { 102, 2, 0xFFFFFFFF }, { 102, 2, 0xFFFFFFFF }, { 100, 0, 0xFF00B4FF },
    };

    for (const auto& [item, index, highlight] : themes)
    {
        SCOPED_TRACE (item);
        e.cachedOverviews[3] = { 0.5f, 0.25f };
        e.handleFileMenuResult (item);
        EXPECT_EQ (e.editorThemeIndex, index);
        EXPECT_EQ (rig.processor.themeIndex, index);
        EXPECT_EQ (themePalette.highlight, juce::Colour (highlight));
        EXPECT_TRUE (e.cachedOverviews[3].empty());
        EXPECT_EQ (settingsFile().getIntValue ("ThemeIndex", -1), index);
    }
}

// MIDI mode items write "MIDI_MODE" through its own range, one change without a gesture.
TEST (FileMenu, MidiModeItemsSetTheParameterWithoutAGesture)
{
    EditorRig rig;
    auto& midiMode = rig.parameter ("MIDI_MODE");
    ParameterRecorder recorder;
    midiMode.addListener (&recorder);

    for (int mode : { 2, 1, 0, 2 })
    {
        const int changesBefore = recorder.changes;
        rig.editor->handleFileMenuResult (200 + mode);
        EXPECT_EQ (rig.plainValue ("MIDI_MODE"), (float) mode);
        EXPECT_EQ (recorder.changes, changesBefore + 1) << mode;
    }
    EXPECT_EQ (recorder.gestures, 0);
    midiMode.removeListener (&recorder);
}

// Scale items resize the window by the new factor at once, keep the logical design size and store
// the scale; the scale already in use does nothing at all, not even a write of the settings. The
// editor sits in a window that follows its size, as the plug-in wrappers' windows do.
TEST (FileMenu, ScaleItemsResizeTheWindowAndStoreTheScale)
{
    struct HostFrame : juce::Component
    {
        explicit HostFrame (juce::Component& child) : editor (child)
        {
            addAndMakeVisible (editor);
            childBoundsChanged (&editor);
            addToDesktop (0);
            setVisible (true);
        }

        ~HostFrame() override { removeFromDesktop(); }

        void childBoundsChanged (juce::Component*) override
        {
            setSize (getLocalArea (&editor, editor.getLocalBounds()).getWidth(),
                     getLocalArea (&editor, editor.getLocalBounds()).getHeight());
        }

        juce::Component& editor;
    };

    BrackwaterAudioProcessor processor;
    processor.guiScale = 1.0f;
    BrackwaterAudioProcessorEditor e (processor);
    HostFrame frame (e);
    ASSERT_EQ (frame.getWidth(), 1350);

    const std::pair<int, float> scales[] = { { 304, 1.5f }, { 301, 0.75f }, { 303, 1.25f }, { 302, 1.0f } };
    for (const auto& [item, scale] : scales)
    {
        SCOPED_TRACE (scale);
        e.handleFileMenuResult (item);
        EXPECT_FLOAT_EQ (processor.guiScale, scale);
        EXPECT_EQ (e.getTransform(), juce::AffineTransform::scale (scale));
        EXPECT_EQ (e.getLocalBounds(), juce::Rectangle<int> (0, 0, 1350, 940));
        EXPECT_NEAR (frame.getWidth(), 1350.0 * scale, 1.0);
        EXPECT_NEAR (frame.getHeight(), 940.0 * scale, 1.0);
        ASSERT_NE (frame.getPeer(), nullptr);
        message_loop::runUntil ([&] { return std::abs (frame.getPeer()->getBounds().getWidth() - 1350.0 * scale) <= 1.0; });
        EXPECT_NEAR (frame.getPeer()->getBounds().getWidth(), 1350.0 * scale, 1.0);
        EXPECT_DOUBLE_EQ (settingsFile().getDoubleValue ("guiScale", 0.0), (double) scale);
    }

    // The current step: nothing happens. A theme changed in the processor alone would reach the
    // file with any write of the settings.
    e.handleFileMenuResult (303);
    {
        auto file = settingsFile();
        file.setValue ("guiScale", 0.75);
        file.setValue ("ThemeIndex", 0);
        ASSERT_TRUE (file.save());
    }
    processor.themeIndex = 7;
    e.setSize (1000, 696);
    e.handleFileMenuResult (303);
    EXPECT_FLOAT_EQ (processor.guiScale, 1.25f);
    EXPECT_EQ (e.getLocalBounds(), juce::Rectangle<int> (0, 0, 1000, 696));
    EXPECT_DOUBLE_EQ (settingsFile().getDoubleValue ("guiScale", 0.0), 0.75);
    EXPECT_EQ (settingsFile().getIntValue ("ThemeIndex", -1), 0);
    processor.themeIndex = 0;
}

// "Show Level Meters" flips the meters of this editor only; a new editor starts with them shown.
TEST (FileMenu, TheLevelMeterItemTogglesTheMetersOfThisEditor)
{
    EditorRig rig;
    rig.editor->handleFileMenuResult (6);
    EXPECT_FALSE (rig.editor->modernLook.showLevelMeters);
    rig.editor->handleFileMenuResult (6);
    EXPECT_TRUE (rig.editor->modernLook.showLevelMeters);
    rig.editor->handleFileMenuResult (6);
    rig.close();
    rig.open();
    EXPECT_TRUE (rig.editor->modernLook.showLevelMeters);
}

// The two dialog items show their dialog in front of every other visible child; unknown ids do nothing.
TEST (FileMenu, TheDialogItemsShowTheirDialogInFront)
{
    EditorRig rig;
    auto& e = *rig.editor;

    for (auto [item, dialog] : { std::pair<int, juce::Component*> { 5, &e.randomizeOverlay }, { 7, &e.initOverlay } })
    {
        SCOPED_TRACE (item);
        EXPECT_FALSE (dialog->isVisible());
        e.handleFileMenuResult (item);
        EXPECT_TRUE (dialog->isVisible());
        for (auto* child : e.getChildren())
        {
            if (child != dialog && child->isVisible())
            {
                EXPECT_LT (childIndex (*child), childIndex (*dialog));
            }
        }
        dialog->setVisible (false);
    }

    for (int item : { 0, 9, 99, 103, 199, 203, 300, 305, -1 })
        e.handleFileMenuResult (item);
    EXPECT_EQ (e.editorThemeIndex, 0);
    EXPECT_FLOAT_EQ (rig.processor.guiScale, 1.0f);
    EXPECT_EQ (rig.plainValue ("MIDI_MODE"), 0.0f);
    EXPECT_FALSE (e.randomizeOverlay.isVisible());
    EXPECT_FALSE (e.initOverlay.isVisible());
    EXPECT_EQ (openAlert(), nullptr);
}

// "About..." opens an information box titled "About Quindarel" with the framework's own button.
TEST (FileMenu, TheAboutBoxIsTitledAboutQuindarel)
{
    EditorRig rig;
    auto* menu = openFileMenu (rig);
    ASSERT_NE (menu, nullptr);
    ASSERT_TRUE (popup_menu::choose (*menu, "About..."));

    message_loop::runUntil ([] { return openAlert() != nullptr; });
    auto* alert = openAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "About Quindarel");
    EXPECT_EQ (alert->getNumButtons(), 1);
    EXPECT_NE (buttonWithText (*alert, "OK"), nullptr);
    EXPECT_TRUE (alertMessage (*alert).contains ("Quindarel")) << alertMessage (*alert);
    closeAlert();
    EXPECT_EQ (openAlert(), nullptr);
}

//==============================================================================================
// The real choosers (JUCE's own dialog where the desktop offers none): each starts in the music
// folder with its title, mode and file pattern, and what the musician chooses in it reaches the
// editor.
TEST (FileMenu, TheRealChoosersStartInTheMusicFolderAndDeliverTheirChoice)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the desktop's own file dialog cannot be driven from the test";

    EditorRig rig;
    auto& e = *rig.editor;
    prepareTracks (rig.processor);
    // Only the test's own home is touched.
    const juce::File home (test_environment::temporaryHome());
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    ASSERT_TRUE (music.isAChildOf (home)) << music.getFullPathName();
    music.deleteRecursively();

    auto openChooser = []() -> juce::FileChooserDialogBox*
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)); box != nullptr && box->isVisible())
                return box;
        return nullptr;
    };

    auto waitForChooser = [&]
    {
        message_loop::runUntil ([&] { return openChooser() != nullptr; });
        return openChooser();
    };

    // The dialog closes once its result has reached the editor.
    auto chooserClosed = [&] { return message_loop::runUntil ([&] { return openChooser() == nullptr; }); };

    auto browserOf = [] (juce::Component& dialog)
    {
        return findChild<juce::FileBrowserComponent> (dialog, [] (auto&) { return true; });
    };

    // Without a music folder a chooser starts in the home folder.
    {
        auto* menu = openFileMenu (rig);
        ASSERT_NE (menu, nullptr);
        ASSERT_TRUE (popup_menu::choose (*menu, "Export WAV"));
        auto* dialog = waitForChooser();
        ASSERT_NE (dialog, nullptr);
        ASSERT_NE (browserOf (*dialog), nullptr);
        EXPECT_EQ (browserOf (*dialog)->getRoot(), home);
        ASSERT_NE (buttonWithText (*dialog, "Cancel"), nullptr);
        buttonWithText (*dialog, "Cancel")->triggerClick();
        EXPECT_TRUE (chooserClosed());
    }

    ASSERT_TRUE (music.createDirectory());

    struct Case
    {
        const char* item;
        const char* title;
        bool saveMode;
        const char* suitable;      // a file name the chooser offers
        const char* unsuitable;    // one it does not
        const char* typed;         // typed into the file name box, then the dialog's own button
        const char* button;
        float dryVolumeBefore;     // negative: left as it is
        std::function<void()> check;
    };

    const Case cases[] = {
        { "Save Preset File...", "Save", true, "x.kestrel", "x.wav", "Bass", "Save", 0.35f, [&]
          {
              EXPECT_TRUE (music.getChildFile ("Bass.kestrel").existsAsFile());
          } },
        { "Load Preset File...", "Load", false, "x.kestrel", "x.wav", "Bass.kestrel", "Open", 0.9f, [&]
          {
              EXPECT_FLOAT_EQ (rig.plainValue ("DRY_VOL"), 0.35f);
          } },
        { "Export WAV", "Export", true, "x.wav", "x.kestrel", "mix", "Cancel", -1.0f, [&]
          {
              EXPECT_FALSE (music.getChildFile ("mix.wav").exists());
          } },
        { "Set Default Preset Folder...", "Select Preset Folder", false, nullptr, "x.kestrel", "", "Open", -1.0f, [&]
          {
              EXPECT_EQ (rig.processor.presetFolder, music);
              EXPECT_EQ (e.presetBox.getItemText (0), "Bass");
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.item);
        auto* menu = openFileMenu (rig);
        ASSERT_NE (menu, nullptr);
        ASSERT_TRUE (popup_menu::choose (*menu, c.item));

        auto* dialog = waitForChooser();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), c.title);
        auto* browser = browserOf (*dialog);
        ASSERT_NE (browser, nullptr);
        EXPECT_EQ (browser->getRoot(), music);
        EXPECT_EQ (browser->isSaveMode(), c.saveMode);
        if (c.suitable != nullptr)
        {
            EXPECT_TRUE (browser->isFileSuitable (music.getChildFile (c.suitable)));
        }
        else
        {
            EXPECT_TRUE (browser->isDirectorySuitable (music));
        }
        EXPECT_FALSE (browser->isFileSuitable (music.getChildFile (c.unsuitable)));

        if (auto* name = findChild<juce::TextEditor> (*browser, [] (auto& t) { return ! t.isReadOnly(); }))
            name->setText (c.typed, true);
        if (c.dryVolumeBefore >= 0.0f)
            state_test::setPlain (rig.processor, "DRY_VOL", c.dryVolumeBefore);

        auto* button = buttonWithText (*dialog, c.button);
        ASSERT_NE (button, nullptr);
        button->triggerClick();
        EXPECT_TRUE (chooserClosed());
        c.check();
        EXPECT_EQ (openAlert(), nullptr);
    }

    music.deleteRecursively();
}
