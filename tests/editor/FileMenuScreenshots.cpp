// Pictures of the open FILE menu for people to look at, written as PNG files into the build
// folder's "screenshots": the window's top-left corner with the menu and each of its submenus
// open over it, as the screen shows them, in every theme; the About box; the preset box's own
// list, and the box over an empty preset folder.
#include "tests/editor/EditorTestRig.h"
#include "tests/editor/ScreenshotFiles.h"
#include "tests/editor/PopupMenuDriver.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/StateTestSupport.h"

namespace
{
    using screenshots::writePng;

    // The editor's area `area` with the open menu windows drawn where the screen shows them, at
    // twice the size.
    juce::Image withMenus (EditorRig& rig, juce::Rectangle<int> area, std::initializer_list<juce::Component*> menus)
    {
        constexpr float zoom = 2.0f;
        auto image = rig.editor->createComponentSnapshot (area, true, zoom);
        juce::Graphics g (image);

        for (auto* menu : menus)
        {
            const auto offset = menu->getScreenPosition() - rig.editor->getScreenPosition() - area.getPosition();
            const auto picture = menu->createComponentSnapshot (menu->getLocalBounds(), true, zoom);
            g.drawImageAt (picture, (int) (offset.x * zoom), (int) (offset.y * zoom));
        }

        return image;
    }

    // The message box on the desktop, or null.
    juce::AlertWindow* openAlert()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                return alert;
        return nullptr;
    }
}

TEST (FileMenuScreenshots, TheOpenFileMenuWithEachSubmenuInEveryTheme)
{
    const std::pair<int, const char*> themes[] = { { 0, "classic-blue" }, { 1, "dark-industrial" }, { 2, "solid" } };
    const std::pair<const char*, const char*> submenus[] = { { "GUI Theme", "theme" }, { "MIDI Mode", "midi-mode" },
                                                             { "GUI Scale", "scale" } };

    for (const auto& [theme, themeName] : themes)
    {
        EditorRig rig;
        rig.close();
        rig.processor.themeIndex = theme;
        rig.open();

        for (const auto& [submenuText, submenuName] : submenus)
        {
            SCOPED_TRACE (juce::String (themeName) + " " + submenuText);
            rig.click (rig.editor->fileButton);
            auto* menu = popup_menu::waitForMenu();
            ASSERT_NE (menu, nullptr);
            ASSERT_TRUE (popup_menu::choose (*menu, submenuText));
            auto* submenu = popup_menu::waitForMenu (menu);
            ASSERT_NE (submenu, nullptr);
            ASSERT_NE (submenu, menu);

            writePng (withMenus (rig, { 0, 0, 560, 370 }, { menu, submenu }),
                      juce::String ("file-menu-") + themeName + "-" + submenuName);
            popup_menu::dismiss();
        }
    }
}

// The About box, drawn by the look and feel of the window it belongs to.
TEST (FileMenuScreenshots, TheAboutBox)
{
    EditorRig rig;
    rig.click (rig.editor->fileButton);
    auto* menu = popup_menu::waitForMenu();
    ASSERT_NE (menu, nullptr);
    ASSERT_TRUE (popup_menu::choose (*menu, "About..."));

    juce::AlertWindow* about = nullptr;
    message_loop::runUntil ([&] { return (about = openAlert()) != nullptr; });
    ASSERT_NE (about, nullptr);

    writePng (about->createComponentSnapshot (about->getLocalBounds(), true, 2.0f), "file-menu-about-box");
    for (auto* child : about->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            button->triggerClick();
    EXPECT_TRUE (message_loop::runUntil ([] { return openAlert() == nullptr; }));
}

TEST (FileMenuScreenshots, ThePresetBoxList)
{
    test_audio::ScratchFolder folder;
    for (auto [preset, dry] : { std::pair { "Preset 1", 0.3f }, { "preset 2", 0.2f }, { "Preset 10", 0.1f }, { "Dusk Drone", 0.5f } })
    {
        auto maker = state_test::makeProcessor();
        state_test::setPlain (*maker, "DRY_VOL", dry);
        maker->savePresetFile (folder[juce::String (preset) + ".kestrel"]);
    }

    EditorRig rig;
    rig.processor.setPresetFolder (folder.folder);
    rig.editor->refreshPresetList();
    rig.click (rig.editor->presetNextButton);

    rig.click (rig.editor->presetBox);
    auto* menu = popup_menu::waitForMenu();
    ASSERT_NE (menu, nullptr);
    writePng (withMenus (rig, { 0, 0, 400, 200 }, { menu }), "file-preset-box-list");
    popup_menu::dismiss();
}

TEST (FileMenuScreenshots, ThePresetBoxOverAnEmptyFolder)
{
    test_audio::ScratchFolder empty;
    EditorRig rig;
    rig.processor.setPresetFolder (empty.folder);
    rig.editor->refreshPresetList();
    writePng (rig.editor->createComponentSnapshot ({ 0, 0, 400, 60 }, true, 2.0f), "file-preset-box-empty");
}

// The messages of a save that failed (a file where the sample folder belongs) and of an arrow
// that passed over a preset that does not load.
TEST (FileMenuScreenshots, TheMessagesOfAFailedSaveAndASkippedPreset)
{
    test_audio::ScratchFolder folder;
    for (auto [preset, dry] : { std::pair { "01 Morning", 0.3f }, { "03 Evening", 0.2f } })
    {
        auto maker = state_test::makeProcessor();
        state_test::setPlain (*maker, "DRY_VOL", dry);
        maker->savePresetFile (folder[juce::String (preset) + ".kestrel"]);
    }
    folder["02 Damaged.kestrel"].replaceWithText ("not a preset");
    folder["Blocked_Samples"].replaceWithText ("in the way");

    EditorRig rig;
    rig.processor.setPresetFolder (folder.folder);
    rig.editor->refreshPresetList();

    const auto pictureOfAlert = [] (const juce::String& name)
    {
        juce::AlertWindow* alert = nullptr;
        message_loop::runUntil ([&] { return (alert = openAlert()) != nullptr; });
        ASSERT_NE (alert, nullptr);

        writePng (alert->createComponentSnapshot (alert->getLocalBounds(), true, 2.0f), name);
        for (auto* child : alert->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                button->triggerClick();
        EXPECT_TRUE (message_loop::runUntil ([] { return openAlert() == nullptr; }));
    };

    rig.editor->fileChosen (BrackwaterAudioProcessorEditor::FileChooserKind::savePreset, folder["Blocked"]);
    pictureOfAlert ("file-save-failed-message");

    rig.click (rig.editor->presetNextButton);
    rig.click (rig.editor->presetNextButton);
    pictureOfAlert ("file-preset-skipped-message");
}
