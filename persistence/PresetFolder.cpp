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

void BrackwaterAudioProcessor::readUserSettings()
{
    appProperties.setStorageParameters (getUserSettingsOptions());

    auto* settings = appProperties.getUserSettings();
    if (settings == nullptr)
        return;

    const auto storedFolder = settings->getValue ("PresetFolder", {});

    if (storedFolder.isNotEmpty())
    {
        setPresetFolder (juce::File (storedFolder));
    }
    else
    {
        auto folder = getDefaultPresetFolder();
        if (! folder.isDirectory())
            folder.createDirectory();
        setPresetFolder (folder);
    }

    themeIndex = settings->getIntValue ("ThemeIndex", 0);
    guiScale = (float) settings->getDoubleValue ("guiScale", 1.25);
}

void BrackwaterAudioProcessor::setPresetFolder (const juce::File& folder)
{
    presetFolder = folder;
    presetFiles.clearQuick();

    if (folder.isDirectory())
    {
        // The extension in any letter case, as on case-insensitive file systems: a preset
        // saved as "Name.KESTREL" is one the FILE menu opens, so the list shows it too.
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*",
                                                       juce::File::FollowSymlinks::yes))
            if (file.hasFileExtension (".kestrel"))
                presetFiles.add (file);

        std::sort (presetFiles.begin(), presetFiles.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getFileName().compareNatural (b.getFileName(), false) < 0;
        });
    }

    currentPresetIndex = -1;

    if (auto* settings = appProperties.getUserSettings())
    {
        settings->setValue ("PresetFolder", folder.getFullPathName());
        settings->save();
    }
}

void BrackwaterAudioProcessor::saveUserSettings()
{
    if (auto* settings = appProperties.getUserSettings())
    {
        settings->setValue ("ThemeIndex", themeIndex.get());
        settings->setValue ("guiScale", (double) guiScale);
        settings->saveIfNeeded();
    }
}
