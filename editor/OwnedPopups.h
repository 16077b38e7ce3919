#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The popup menus, message boxes and file chooser that one component opens, tied to that
// component. Menus and boxes show at the scale the component is drawn at, so a window enlarged
// by its own scale step or by the host gets them at the size of its text. Destroying this object
// closes every one of them at once: none stays on screen after its owner has gone, none calls
// back into it, and nothing is left for the framework to free later (a file chooser left open
// when the module shuts down would have the framework free its dialog, which lives inside the
// chooser and was never allocated on its own).
//
// The owner declares it after every member its callbacks use, so that it goes first.
// Message thread only.
class OwnedPopups
{
public:
    explicit OwnedPopups (juce::Component& owner);
    ~OwnedPopups();

    // Options for a menu that opens at a point of the screen (where the musician clicked) for
    // `target`, the owner or one of its components: the menu takes `target`'s scale, and a click
    // on `target` while the menu is open only closes the menu.
    static juce::PopupMenu::Options menuAt (juce::Component& target, juce::Point<int> screenPosition);

    // Shows `menu` asynchronously with `options` (which should name a target component, for the
    // scale). Its result, 0 when it was dismissed, goes to `onResult` unless this object has gone.
    void showMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                   std::function<void (int)> onResult);

    // An asynchronous message box with one "OK" button, drawn by the owner's look and feel at the
    // owner's scale and centred on it. It closes with its button or with this object.
    void showMessageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message);

    // Launches `chooser` asynchronously with these browser flags; its result goes to `onResult`
    // (an empty file when it was cancelled) unless this object has gone. A chooser still open
    // from before is closed first, without a result.
    void launchFileChooser (std::unique_ptr<juce::FileChooser> chooser, int flags,
                            std::function<void (const juce::File&)> onResult);

    // Closes every menu, message box and file chooser still open, without a result.
    void closeAll();

private:
    void forgetMessageBox (juce::Component* box);

    juce::Component& owner;
    std::vector<juce::Component::SafePointer<juce::Component>> menuWindows;
    std::vector<std::unique_ptr<juce::AlertWindow>> messageBoxes;
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OwnedPopups)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OwnedPopups)
};
