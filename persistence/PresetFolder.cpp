// The preset folder with its sorted list, and the per-user settings file.
#include "engine/BrackwaterAudioProcessor.h"

juce::PropertiesFile::Options BrackwaterAudioProcessor::getUserSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Quindarel";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
   #if JUCE_LINUX || JUCE_BSD
    // On Linux the user's application data folder is ~/.config; JUCE would otherwise put the
    // folder straight into the home directory.
    options.folderName = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                             .getChildFile ("Morvanta/Quindarel")
                             .getFullPathName();
   #else
    options.folderName = "Morvanta/Quindarel";
   #endif
    return options;
}

juce::File BrackwaterAudioProcessor::getDefaultPresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("Morvanta")
        .getChildFile ("Quindarel")
        .getChildFile ("Presets");
}

namespace
{
    constexpr int defaultThemeIndex = 0;
    constexpr float defaultGuiScale = 1.25f;

    int storedTheme (const juce::StringPairArray& stored, int fallback)
    {
        return stored.containsKey ("ThemeIndex") ? stored["ThemeIndex"].getIntValue() : fallback;
    }

    float storedScale (const juce::StringPairArray& stored, float fallback)
    {
        return stored.containsKey ("guiScale") ? (float) stored["guiScale"].getDoubleValue() : fallback;
    }
}

void BrackwaterAudioProcessor::readUserSettings()
{
    const auto stored = userSettings.read();
    const auto storedFolder = stored.getValue ("PresetFolder", {});

    if (storedFolder.isNotEmpty())
    {
        scanPresetFolder (juce::File (storedFolder));
        syncedPresetFolder = storedFolder;
    }
    else
    {
        auto folder = getDefaultPresetFolder();
        if (! folder.isDirectory())
            folder.createDirectory();
        setPresetFolder (folder);
    }

    themeIndex = syncedThemeIndex = storedTheme (stored, defaultThemeIndex);
    guiScale = syncedGuiScale = storedScale (stored, defaultGuiScale);
}

void BrackwaterAudioProcessor::setPresetFolder (const juce::File& folder)
{
    scanPresetFolder (folder);

    if (userSettings.write ("PresetFolder", folder.getFullPathName()))
        syncedPresetFolder = folder.getFullPathName();
}

void BrackwaterAudioProcessor::scanPresetFolder (const juce::File& folder)
{
    presetFolder = folder;
    presetFiles.clearQuick();

    if (folder.isDirectory())
    {
        // The extension in any letter case, as on case-insensitive file systems: a preset
        // saved as "Name.KESTREL" is one the FILE menu opens, so the list shows it too. A link
        // that leads nowhere is no preset.
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*",
                                                       juce::File::FollowSymlinks::yes))
            if (file.hasFileExtension (".kestrel") && file.existsAsFile())
                presetFiles.add (file);

        std::sort (presetFiles.begin(), presetFiles.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getFileName().compareNatural (b.getFileName(), false) < 0;
        });
    }

    currentPresetIndex = -1;
}

// The theme and the scale, each written only when this instance changed it since it last read or
// wrote it, so that a choice made meanwhile in another instance is not overwritten with this
// one's older value; an unchanged one is written only where the file holds none yet.
void BrackwaterAudioProcessor::saveUserSettings()
{
    if (themeIndex != syncedThemeIndex ? userSettings.write ("ThemeIndex", themeIndex.get())
                                       : userSettings.writeIfAbsent ("ThemeIndex", themeIndex.get()))
        syncedThemeIndex = themeIndex;

    if (guiScale != syncedGuiScale ? userSettings.write ("guiScale", (double) guiScale)
                                   : userSettings.writeIfAbsent ("guiScale", (double) guiScale))
        syncedGuiScale = guiScale;
}

void BrackwaterAudioProcessor::takeNewerUserSettings()
{
    const auto stored = userSettings.read();

    if (const auto folder = stored.getValue ("PresetFolder", syncedPresetFolder);
        folder.isNotEmpty() && folder != syncedPresetFolder)
    {
        scanPresetFolder (juce::File (folder));
        syncedPresetFolder = folder;
    }

    if (const int theme = storedTheme (stored, syncedThemeIndex); theme != syncedThemeIndex)
        themeIndex = syncedThemeIndex = theme;

    if (const float scale = storedScale (stored, syncedGuiScale); scale != syncedGuiScale)
        guiScale = syncedGuiScale = scale;
}
