#include "editor/OwnedPopups.h"

#include <algorithm>

OwnedPopups::OwnedPopups (juce::Component& c)
    : owner (c)
{
}

OwnedPopups::~OwnedPopups()
{
    closeAll();
}

juce::PopupMenu::Options OwnedPopups::menuAt (juce::Component& target, juce::Point<int> screenPosition)
{
    // An empty area places the menu's corner at the point, as a menu opened at the mouse.
    return juce::PopupMenu::Options().withTargetComponent (&target)
                                     .withTargetScreenArea (juce::Rectangle<int>().withPosition (screenPosition))
                                     .withDeletionCheck (target);
}

void OwnedPopups::showMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                            std::function<void (int)> onResult)
{
    menuWindows.erase (std::remove (menuWindows.begin(), menuWindows.end(), nullptr), menuWindows.end());

    const auto* frontBefore = juce::Component::getCurrentlyModalComponent();

    menu.showMenuAsync (options, [alive = juce::WeakReference<OwnedPopups> (this), onResult = std::move (onResult)] (int result)
    {
        if (alive != nullptr && onResult)
            onResult (result);
    });

    // The menu's window is made at once and becomes the front modal component.
    if (auto* window = juce::Component::getCurrentlyModalComponent(); window != nullptr && window != frontBefore)
        menuWindows.emplace_back (window);
}

void OwnedPopups::showMessageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
{
    std::unique_ptr<juce::AlertWindow> box (owner.getLookAndFeel().createAlertWindow (title, message, TRANS ("OK"), {}, {},
                                                                                      icon, 1, &owner));
    if (box == nullptr)
        return;

    auto* shown = box.get();
    messageBoxes.push_back (std::move (box));

    // The box stays ours: the framework only tells when its button has closed it.
    shown->enterModalState (true,
                            juce::ModalCallbackFunction::create ([alive = juce::WeakReference<OwnedPopups> (this),
                                                                  safeBox = juce::Component::SafePointer<juce::Component> (shown)] (int)
                            {
                                if (alive != nullptr && safeBox != nullptr)
                                    alive->forgetMessageBox (safeBox.getComponent());
                            }),
                            false);
}

void OwnedPopups::launchFileChooser (std::unique_ptr<juce::FileChooser> chooser, int flags,
                                     std::function<void (const juce::File&)> onResult)
{
    fileChooser = std::move (chooser);
    if (fileChooser == nullptr)
        return;

    fileChooser->launchAsync (flags, [alive = juce::WeakReference<OwnedPopups> (this), onResult = std::move (onResult)]
                                     (const juce::FileChooser& finished)
    {
        // Taken before the action runs: the action may launch another chooser in place of this one.
        const auto result = finished.getResult();

        if (alive != nullptr && onResult)
            onResult (result);
    });
}

void OwnedPopups::closeAll()
{
    // A chooser closes its dialog as it goes; its result action is dropped with it.
    fileChooser.reset();

    // A menu closes as Escape closes it: its submenus go, it leaves the modal state without a
    // choice and hides. The framework deletes its window once that state has ended; until then
    // the window no longer refers to a look and feel that may go with the owner.
    auto windows = std::move (menuWindows);
    menuWindows.clear();
    for (auto& window : windows)
    {
        if (window != nullptr && window->isVisible())
        {
            window->setLookAndFeel (nullptr);
            window->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        }
    }

    auto boxes = std::move (messageBoxes);
    messageBoxes.clear();
    boxes.clear();
}

void OwnedPopups::forgetMessageBox (juce::Component* box)
{
    const auto found = std::find_if (messageBoxes.begin(), messageBoxes.end(), [box] (const auto& b) { return b.get() == box; });
    if (found == messageBoxes.end())
        return;

    auto closed = std::move (*found);
    messageBoxes.erase (found);
}
