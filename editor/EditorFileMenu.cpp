// The FILE menu (presets, export, preset folder, theme, MIDI mode, scale, meters, the two dialogs
// and the About box), its file choosers, and browsing the preset folder with the preset box and
// its "<" and ">" buttons. Everything here runs on the message thread; the file work itself is
// the processor's.
#include "editor/BrackwaterAudioProcessorEditor.h"

#include "engine/BrackwaterAudioProcessor.h"
#include "persistence/FileNames.h"

#include <cmath>
#include <memory>

namespace
{
    // Menu item IDs. Each range starts well apart from the others: themes from 100, MIDI modes
    // from 200 and scales from 301, so an ID decodes back to an array index by subtracting the
    // range's first ID. No item uses 0, which a dismissed menu reports.
    enum FileMenuItem
    {
        loadPresetItem = 1,
        savePresetItem = 2,
        exportItem = 3,
        presetFolderItem = 4,
        randomizeItem = 5,
        levelMetersItem = 6,
        initializeItem = 7,
        aboutItem = 8,
        firstThemeItem = 100,
        firstMidiModeItem = 200,
        firstScaleItem = 301
    };

    // Position i in this list is the theme index that is ticked against editorThemeIndex and
    // passed to switchTheme.
    const char* const themeNames[] = { "Classic Blue", "Dark Industrial", "Solid" };
    const char* const midiModeNames[] = { "Off", "Chromatic (Global Pitch)", "Trigger (White Keys C2-C3)" };
    const char* const scaleNames[] = { "75%", "100%", "125%", "150%" };
    // These factors run parallel to scaleNames. numScales is taken from this array, so scaleNames
    // must have at least as many entries.
    constexpr float scaleSteps[] = { 0.75f, 1.0f, 1.25f, 1.5f };

    constexpr int numThemes = (int) std::size (themeNames);
    constexpr int numMidiModes = (int) std::size (midiModeNames);
    constexpr int numScales = (int) std::size (scaleSteps);

    // Title, wildcard pattern and FileBrowserComponent flags for one kind of chooser.
    struct ChooserSettings
    {
        const char* title;
        const char* patterns;
        int flags;
    };

    ChooserSettings chooserSettings (BrackwaterAudioProcessorEditor::FileChooserKind kind)
    {
        using Kind = BrackwaterAudioProcessorEditor::FileChooserKind;
        using Browser = juce::FileBrowserComponent;

        switch (kind)
        {
            // Preset load and save filter on "*.kestrel", export on "*.wav", and the folder
            // chooser selects directories instead of files.
            case Kind::loadPreset:   return { "Load", "*.kestrel", Browser::openMode | Browser::canSelectFiles };
            case Kind::savePreset:   return { "Save", "*.kestrel", Browser::saveMode | Browser::canSelectFiles };
            case Kind::exportMix:    return { "Export", "*.wav", Browser::saveMode | Browser::canSelectFiles };
            case Kind::presetFolder: return { "Select Preset Folder", "", Browser::openMode | Browser::canSelectDirectories };
        }

        // Reached only for a kind value outside the four cases; it gives an empty title and
        // pattern and zero flags.
        return { "", "", 0 };
    }

    // The user's music folder, or the home folder where the music folder does not exist (a
    // chooser handed a missing folder would offer its name as the file to choose).
    juce::File chooserStartFolder()
    {
        const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
        return music.isDirectory() ? music : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }

    // Whether the export has written `file`. The export makes a new file beside the target and
    // moves it over the target once it is complete, so a file that was written is a new one, and
    // a write that failed leaves the earlier file (or none) as it was.
    struct FileBefore
    {
        // The snapshot must be taken before the export runs. The identifier is only read when the
        // file exists, and it is never compared otherwise because wasWritten checks existed first.
        explicit FileBefore (const juce::File& f) : existed (f.existsAsFile()), identity (existed ? f.getFileIdentifier() : 0) {}

        bool wasWritten (const juce::File& f) const
        {
            // Example: a target that existed with identifier A and now has identifier B counts as
            // written, while one that still has A does not. A target that did not exist counts as
            // written as soon as it exists.
            return f.existsAsFile() && (! existed || f.getFileIdentifier() != identity);
        }

        bool existed;
        juce::uint64 identity;
    };
}

//==============================================================================================
juce::PopupMenu BrackwaterAudioProcessorEditor::createFileMenu()
{
    // The submenus' windows take the look and feel of the menu's window.
    juce::PopupMenu menu;
    menu.setLookAndFeel (&modernLook);

    menu.addItem (loadPresetItem, "Load Preset File...");
    menu.addItem (savePresetItem, "Save Preset File...");
    menu.addItem (exportItem, "Export WAV");
    menu.addSeparator();
    menu.addItem (presetFolderItem, "Set Default Preset Folder...");
    menu.addItem (randomizeItem, "Randomize Settings...");
    menu.addSeparator();
    menu.addItem (initializeItem, "Initialize Plugin State...");
    // The tick shows the current showLevelMeters flag, which the menu result toggles.
    menu.addItem (levelMetersItem, "Show Level Meters", true, modernLook.showLevelMeters);

    juce::PopupMenu themes;
    for (int i = 0; i < numThemes; ++i)
        themes.addItem (firstThemeItem + i, themeNames[i], true, editorThemeIndex == i);
    menu.addSubMenu ("GUI Theme", themes);

    juce::PopupMenu midiModes;
    // The raw parameter value is rounded to the nearest mode index, so a value of 1.0 ticks
    // "Chromatic (Global Pitch)".
    const auto midiMode = (int) std::lround (audioProcessor.apvts.getRawParameterValue ("MIDI_MODE")->load());
    for (int i = 0; i < numMidiModes; ++i)
        midiModes.addItem (firstMidiModeItem + i, midiModeNames[i], true, midiMode == i);
    menu.addSubMenu ("MIDI Mode", midiModes);

    juce::PopupMenu scales;
    for (int i = 0; i < numScales; ++i)
        scales.addItem (firstScaleItem + i, scaleNames[i], true, std::abs (audioProcessor.guiScale - scaleSteps[i]) < 0.01f);
    menu.addSubMenu ("GUI Scale", scales);

    menu.addSeparator();
    menu.addItem (aboutItem, "About...");
    return menu;
}

void BrackwaterAudioProcessorEditor::showFileMenu()
{
    // The deletion check on the editor stops the result from reaching an editor that has gone. The
    // callback gets the chosen item ID.
    popups.showMenu (createFileMenu(), juce::PopupMenu::Options().withTargetComponent (&fileButton).withDeletionCheck (*this),
                     [this] (int itemId) { handleFileMenuResult (itemId); });
}

void BrackwaterAudioProcessorEditor::handleFileMenuResult (int itemId)
{
    switch (itemId)
    {
        case loadPresetItem:   launchFileChooser (FileChooserKind::loadPreset); return;
        case savePresetItem:   launchFileChooser (FileChooserKind::savePreset); return;
        case exportItem:       launchFileChooser (FileChooserKind::exportMix); return;
        case presetFolderItem: launchFileChooser (FileChooserKind::presetFolder); return;
        case randomizeItem:    showRandomizeConfig(); return;
        case initializeItem:   showInitDialog(); return;
        case aboutItem:        showAboutBox(); return;

        case levelMetersItem:
            modernLook.showLevelMeters = ! modernLook.showLevelMeters;
            repaint();
            return;

        // A dismissed menu and all submenu IDs fall through to the range checks below. An ID
        // matching no range does nothing.
        default:
            break;
    }

    // Example: ID 102 is theme index 2, "Solid".
    if (itemId >= firstThemeItem && itemId < firstThemeItem + numThemes)
    {
        switchTheme (itemId - firstThemeItem);
    }
    else if (itemId >= firstMidiModeItem && itemId < firstMidiModeItem + numMidiModes)
    {
        // A single change, as a click: no gesture around it.
        if (auto* midiMode = audioProcessor.apvts.getParameter ("MIDI_MODE"))
            midiMode->setValueNotifyingHost (midiMode->convertTo0to1 ((float) (itemId - firstMidiModeItem)));
    }
    else if (itemId >= firstScaleItem && itemId < firstScaleItem + numScales)
    {
        // Example: ID 303 selects scaleSteps[2], which is 1.25.
        chooseScale (scaleSteps[itemId - firstScaleItem]);
    }
}

void BrackwaterAudioProcessorEditor::chooseScale (float scale)
{
    // Uses the same tolerance as the menu tick, so picking the current scale neither resizes nor
    // saves the user settings.
    if (std::abs (audioProcessor.guiScale - scale) <= 0.01f)
        return;

    // The logical size stays the design size; the window takes the new factor at once.
    audioProcessor.guiScale = scale;
    setScaleFactor (scale);
    setSize (designWidth, designHeight);
    // The new factor is written to the user settings only after the window has taken it.
    audioProcessor.saveUserSettings();
}

//==============================================================================================
void BrackwaterAudioProcessorEditor::launchFileChooser (FileChooserKind kind)
{
    // The flags from chooserSettings go with the chooser to the launch, and the kind is captured
    // so the result can be routed back in fileChosen.
    const auto settings = chooserSettings (kind);

    // The editor owns the chooser: closing the editor closes its dialog, and a result arrives
    // only while the editor is open.
    popups.launchFileChooser (std::make_unique<juce::FileChooser> (settings.title, chooserStartFolder(), settings.patterns, true),
                              settings.flags,
                              [this, kind] (const juce::File& chosen) { fileChosen (kind, chosen); });
}

void BrackwaterAudioProcessorEditor::fileChosen (FileChooserKind kind, const juce::File& chosen)
{
    // A result with an empty path ends here, and none of the four actions runs.
    if (chosen.getFullPathName().isEmpty())
        return;

    switch (kind)
    {
        case FileChooserKind::loadPreset:
            loadChosenPreset (chosen);
            break;

        case FileChooserKind::savePreset:
            saveChosenPreset (chosen);
            break;

        case FileChooserKind::exportMix:
            exportChosenMix (chosen);
            break;

        case FileChooserKind::presetFolder:
            // For the folder kind, only an existing directory is accepted. Anything else leaves
            // the preset folder and the list unchanged.
            if (chosen.isDirectory())
            {
                audioProcessor.setPresetFolder (chosen);
                refreshPresetList();
            }
            break;
    }
}

void BrackwaterAudioProcessorEditor::loadChosenPreset (const juce::File& file)
{
    // loadPresetFile reports success as a bool. On failure the editor skips its refresh steps and
    // only warns.
    if (! audioProcessor.loadPresetFile (file))
    {
        showFileProblem ("Load Preset", file.getFileName() + " could not be loaded: it is not a preset file this "
                                        "plug-in can read. Nothing was changed.");
        return;
    }

    // A loaded preset may change which tracks are shown, so visibility is updated before resized()
    // lays the controls out again.
    updateTrackVisibility();
    refreshPresetList();
    resized();
    repaint();
}

void BrackwaterAudioProcessorEditor::saveChosenPreset (const juce::File& chosen)
{
    // The chosen path passes through withRequiredExtension with ".kestrel" before it is saved.
    const auto file = FileNames::withRequiredExtension (chosen, ".kestrel");
    const auto saved = audioProcessor.savePresetFile (file);
    // The list is refreshed whatever the result, so a file that was written appears in the preset
    // box either way.
    refreshPresetList();

    if (saved.failed())
        showFileProblem ("Save Preset", saved.getErrorMessage());
}

void BrackwaterAudioProcessorEditor::exportChosenMix (const juce::File& chosen)
{
    const auto file = FileNames::withRequiredExtension (chosen, ".wav");
    // The snapshot is taken before the export. Taken afterwards, a freshly written file would be
    // recorded as the earlier one and count as unwritten.
    const FileBefore before (file);

    // The export's outcome is judged only by comparing the target file with the snapshot.
    audioProcessor.exportMixToWav (file);

    if (before.wasWritten (file))
        return;

    // When the export fails, this scan picks the message. If no active track holds a loop of
    // non-zero length, the warning says nothing was exported; otherwise it reports a write failure
    // with the full path.
    bool anyLoop = false;
    for (int t = 0; t < audioProcessor.getActiveTrackCount(); ++t)
        anyLoop = anyLoop || audioProcessor.tracks[(size_t) t].length > 0;

    showFileProblem ("Export WAV", anyLoop ? "The mix could not be written to " + file.getFullPathName() + "."
                                           : juce::String ("Nothing was exported: no active track holds a loop."));
}

//==============================================================================================
void BrackwaterAudioProcessorEditor::presetBoxChanged()
{
    // IDs are preset indices plus one, so ID 1 loads presetFiles index 0. An ID of 0 or less means
    // no item is selected and is ignored.
    const int id = presetBox.getSelectedId();
    if (id <= 0)
        return;

    // The box keeps the picked name only when that preset is what now plays.
    const auto picked = presetBox.getText();
    if (! audioProcessor.loadPresetAtIndex (id - 1))
    {
        // Refreshing the list on failure takes the box off the name that could not be loaded.
        refreshPresetList();
        showFileProblem ("Load Preset", picked + " could not be loaded: it is not a preset file this plug-in can "
                                                 "read. Nothing was changed.");
    }
}

void BrackwaterAudioProcessorEditor::stepPreset (bool forward)
{
    // With no presets listed there is nothing to step to, so the list is only refreshed.
    if (audioProcessor.presetFiles.isEmpty())
    {
        refreshPresetList();
        return;
    }

    // The processor fills this with the files it passed over on the way to one that loaded.
    juce::Array<juce::File> skipped;
    const bool loaded = forward ? audioProcessor.loadNextPreset (&skipped) : audioProcessor.loadPreviousPreset (&skipped);
    refreshPresetList();

    if (! loaded)
    {
        showFileProblem ("Load Preset", "No preset in the folder could be loaded. Nothing was changed.");
    }
    else if (! skipped.isEmpty())
    {
        juce::StringArray names;
        for (const auto& file : skipped)
            names.add ("\"" + file.getFileNameWithoutExtension() + "\"");

        // Example: two skipped files "A" and "B" give the message "A", "B" could not be loaded and
        // were skipped.
        showFileProblem ("Load Preset", names.joinIntoString (", ") + (skipped.size() == 1 ? " could not be loaded and was"
                                                                                            : " could not be loaded and were")
                                            + " skipped.");
    }
}

//==============================================================================================
void BrackwaterAudioProcessorEditor::showAboutBox()
{
    // The name, version and manufacturer come from the JucePlugin_ build macros.
    popups.showMessageBox (juce::MessageBoxIconType::InfoIcon, juce::String ("About ") + JucePlugin_Name,
                           juce::String (JucePlugin_Name) + " " + JucePlugin_VersionString + " by " + JucePlugin_Manufacturer
                               + "\n\nA live looper: play into it, grab or record up to eight loops and reshape them "
                                 "while they play.");
}

void BrackwaterAudioProcessorEditor::showFileProblem (const juce::String& title, const juce::String& message)
{
    // Every file problem in this menu is shown as a warning message box through the editor's owned
    // popups.
    popups.showMessageBox (juce::MessageBoxIconType::WarningIcon, title, message);
}
