// The menus, file choosers and message boxes the editor opens belong to it. Closing the editor,
// or deleting the processor after it, at any moment closes every one of them, and nothing calls
// back into what has gone; each opens at the editor's scale. Each popup is opened as the
// musician opens it, with the mouse (the warning box by the failed load that shows it).
#include "tests/editor/EditorTestRig.h"
#include "tests/editor/PopupMenuDriver.h"
#include "tests/editor/ScreenshotFiles.h"

#include <functional>

namespace
{
    using Editor = BrackwaterAudioProcessorEditor;

    // Windows of popups the editor may open: menus, message boxes and the file chooser's dialog.
    bool isPopupWindow (juce::Component& c)
    {
        return c.getName() == "menu" || dynamic_cast<juce::AlertWindow*> (&c) != nullptr
            || dynamic_cast<juce::FileChooserDialogBox*> (&c) != nullptr;
    }

    juce::Array<juce::Component*> popupWindowsShown()
    {
        juce::Array<juce::Component*> shown;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->isVisible() && isPopupWindow (*c))
                shown.add (c);
        return shown;
    }

    // The popup window of this kind that has just opened, waited for as long as a loaded machine needs.
    template <typename Matches>
    juce::Component* waitForPopup (Matches&& matches)
    {
        juce::Component* found = nullptr;
        message_loop::runUntil ([&]
                                {
                                    found = nullptr;
                                    for (auto* c : popupWindowsShown())
                                        if (matches (*c))
                                            found = c;
                                    return found != nullptr;
                                });
        return found;
    }

    juce::Component* waitForMenu() { return waitForPopup ([] (juce::Component& c) { return c.getName() == "menu"; }); }

    juce::Component* waitForMessageBox()
    {
        return waitForPopup ([] (juce::Component& c) { return dynamic_cast<juce::AlertWindow*> (&c) != nullptr; });
    }

    juce::Component* waitForChooser()
    {
        return waitForPopup ([] (juce::Component& c) { return dynamic_cast<juce::FileChooserDialogBox*> (&c) != nullptr; });
    }

    // Chooses an item of the FILE menu and returns the popup it opens.
    juce::Component* fromFileMenu (EditorRig& rig, const char* item, const std::function<juce::Component*()>& waitForIt)
    {
        rig.click (rig.editor->fileButton);
        auto* menu = waitForMenu();
        if (menu == nullptr || ! popup_menu::choose (*menu, item))
            return nullptr;
        return waitForIt();
    }

    // Each popup the editor opens, opened as the musician opens it; each returns the popup's window.
    struct Popup
    {
        const char* what;
        std::function<juce::Component* (EditorRig&)> open;
    };

    juce::Component* rightClickKnob (EditorRig& rig)
    {
        rig.click (rig.editor->reverbKnob, juce::ModifierKeys::rightButtonModifier);
        return waitForMenu();
    }

    const Popup popups[] = {
        { "FILE menu", [] (EditorRig& rig)
          {
              rig.click (rig.editor->fileButton);
              return waitForMenu();
          } },
        { "FILE menu with its scale submenu", [] (EditorRig& rig) -> juce::Component*
          {
              rig.click (rig.editor->fileButton);
              auto* menu = waitForMenu();
              if (menu == nullptr || ! popup_menu::choose (*menu, "GUI Scale"))
                  return nullptr;
              return waitForPopup ([menu] (juce::Component& c) { return c.getName() == "menu" && &c != menu; });
          } },
        { "knob menu", rightClickKnob },
        { "lane menu", [] (EditorRig& rig)
          {
              const auto lane = rig.editor->getLaneGeometry (1);
              rig.click (*rig.editor, lane.pointAt (0.1f, 0.7f * lane.radius).roundToInt(), juce::ModifierKeys::rightButtonModifier);
              return waitForMenu();
          } },
        { "assignment overlay menu", [] (EditorRig& rig)
          {
              auto& e = *rig.editor;
              rig.click (e.monModButton);
              rig.click (e.lfoPanels[0]->mapButton);
              rig.click (e.trackControls[1].panKnob, juce::ModifierKeys::rightButtonModifier);
              return waitForMenu();
          } },
        { "About box", [] (EditorRig& rig) { return fromFileMenu (rig, "About...", waitForMessageBox); } },
        { "warning box", [] (EditorRig& rig)
          {
              const auto notAPreset = juce::File::createTempFile (".kestrel");
              notAPreset.replaceWithText ("not a preset");
              rig.editor->fileChosen (Editor::FileChooserKind::loadPreset, notAPreset);
              notAPreset.deleteFile();
              return waitForMessageBox();
          } },
    };

    const Popup choosers[] = {
        { "Save chooser", [] (EditorRig& rig) { return fromFileMenu (rig, "Save Preset File...", waitForChooser); } },
        { "Load chooser", [] (EditorRig& rig) { return fromFileMenu (rig, "Load Preset File...", waitForChooser); } },
    };

    // Whether no popup window is left on the desktop and nothing is modal, once the message loop
    // has delivered what the closing left for it.
    bool nothingLeft()
    {
        return message_loop::runUntil ([]
                                       {
                                           return popupWindowsShown().isEmpty()
                                               && juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0;
                                       });
    }

    // What the screen shows of the host's window with a popup over it, cropped around the popup:
    // each window drawn at its own place and pixel size.
    juce::Image screenAround (juce::Component& hostWindow, juce::Component& popup)
    {
        auto* hostPeer = hostWindow.getPeer();
        auto* popupPeer = popup.getPeer();
        if (hostPeer == nullptr || popupPeer == nullptr)
            return {};

        const auto origin = hostPeer->getBounds().getPosition();
        const auto popupArea = popupPeer->getBounds() - origin;
        const auto area = popupArea.expanded (120).getIntersection (hostWindow.getLocalBounds().getUnion (popupArea));

        juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        juce::Graphics g (image);
        g.drawImageAt (hostWindow.createComponentSnapshot (area, true, 1.0f), 0, 0);
        const float popupScale = (float) popupPeer->getBounds().getWidth() / (float) popup.getWidth();
        g.drawImageAt (popup.createComponentSnapshot (popup.getLocalBounds(), true, popupScale),
                       popupArea.getX() - area.getX(), popupArea.getY() - area.getY());
        return image;
    }

    // The ways the editor goes while a popup is open: on its own (the host closes the window),
    // or with the processor after it as the host removes the plug-in, the module then shutting
    // down its framework before any message is delivered (as when it was the last instance).
    enum class Ending { editorClosed, pluginRemoved };

    void end (std::unique_ptr<EditorRig>& rig, Ending ending)
    {
        rig->editor = nullptr;

        if (ending == Ending::pluginRemoved)
        {
            rig = nullptr;
            juce::ModalComponentManager::deleteInstance();
        }
    }
}

//==============================================================================================
TEST (EditorPopups, ClosingTheEditorClosesEveryPopupItOpened)
{
    std::vector<const Popup*> all;
    for (auto& p : popups)
        all.push_back (&p);
    if (! juce::FileChooser::isPlatformDialogAvailable())   // the desktop's own dialog cannot be driven
        for (auto& p : choosers)
            all.push_back (&p);

    for (auto ending : { Ending::editorClosed, Ending::pluginRemoved })
    {
        for (const auto* popup : all)
        {
            SCOPED_TRACE (juce::String (popup->what) + (ending == Ending::editorClosed ? ", editor closed" : ", plug-in removed"));
            ASSERT_TRUE (nothingLeft());

            auto rig = std::make_unique<EditorRig>();
            ASSERT_NE (popup->open (*rig), nullptr);

            end (rig, ending);
            EXPECT_TRUE (nothingLeft());
        }
    }
}

//==============================================================================================
// Menus and message boxes at the editor's scale, the editor sitting in a host's window: the scale
// steps, and a factor the host sets. At 200 % each is also written as a picture of the screen.
TEST (EditorPopups, MenusAndMessageBoxesOpenAtTheEditorsScale)
{
    for (const float scale : { 1.25f, 1.5f, 2.0f })
    {
        for (const auto& popup : popups)
        {
            SCOPED_TRACE (juce::String (popup.what) + " at " + juce::String (scale));
            EditorRig rig (4, scale <= 1.5f ? scale : 1.0f);
            rig.editor->setScaleFactor (scale);

            {
                HostWindow window (rig);
                auto* shown = popup.open (rig);
                ASSERT_NE (shown, nullptr);
                auto* peer = shown->getPeer();
                ASSERT_NE (peer, nullptr);

                // The window's pixels against its own points: the editor's scale.
                EXPECT_NEAR ((float) peer->getBounds().getWidth(), (float) shown->getWidth() * scale, 1.5f);
                EXPECT_NEAR ((float) peer->getBounds().getHeight(), (float) shown->getHeight() * scale, 1.5f);

                if (scale == 2.0f)
                    screenshots::writePng (screenAround (window, *shown),
                                           "popup-200-" + juce::String (popup.what).replace (" ", "-"));
            }

            rig.close();
            EXPECT_TRUE (nothingLeft());
        }
    }
}
