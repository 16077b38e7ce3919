#pragma once

#include "editor/BrackwaterAudioProcessorEditor.h"
#include "engine/BrackwaterAudioProcessor.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <memory>

// A processor with its editor on the desktop (a real X window under Xvfb), and a mouse that
// reaches the editor the way the window system's events do: through the window's peer.
template <typename EditorType>
struct BasicEditorRig
{
    explicit BasicEditorRig (int activeTracks = 4, float guiScale = 1.0f)
    {
        processor.numActiveTracks = activeTracks;
        processor.guiScale = guiScale;
        processor.themeIndex = 0;   // not what an earlier test left in the settings file
        open();
    }

    ~BasicEditorRig() { close(); }

    void open() { show (std::make_unique<EditorType> (processor)); }

    // The editor as a host opens it: made by the processor, which first takes what other
    // instances stored in the user settings meanwhile.
    void openThroughProcessor()
    {
        close();
        std::unique_ptr<juce::AudioProcessorEditor> made (processor.createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<EditorType*> (made.get()), nullptr);
        show (std::unique_ptr<EditorType> (static_cast<EditorType*> (made.release())));
    }

    void show (std::unique_ptr<EditorType> newEditor)
    {
        editor = std::move (newEditor);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->timerCallback();   // the first tick in a window applies the scale and size
    }

    void close()
    {
        if (editor != nullptr)
            editor->removeFromDesktop();
        editor = nullptr;
    }

    // Mouse down and up at a point of `target` (its own coordinates; its centre by default).
    void click (juce::Component& target, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        click (target, target.getLocalBounds().getCentre(), button);
    }

    void click (juce::Component& target, juce::Point<int> local,
                juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        press (target, local, button);
        release (target, local);
    }

    void press (juce::Component& target, juce::Point<int> local,
                juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        send (target, local, {});   // the pointer arrives first
        send (target, local, button);
    }

    void dragTo (juce::Component& target, juce::Point<int> local,
                 juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        send (target, local, button);
    }

    void release (juce::Component& target, juce::Point<int> local) { send (target, local, {}); }

    void send (juce::Component& target, juce::Point<int> local, juce::ModifierKeys mods)
    {
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        // The window system speaks in the desktop's unscaled pixels.
        const auto screen = target.localPointToGlobal (local.toFloat()) * peer->getComponent().getDesktopScaleFactor();
        eventTime += 20;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (screen), mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                eventTime);
    }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* p = processor.apvts.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    // A host change: the parameter's plain value written through the parameter object.
    void hostSets (const juce::String& id, float plainValue)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    }

    float plainValue (const juce::String& id) { return processor.apvts.getRawParameterValue (id)->load(); }

    // The editor drawn with its children into an image at one pixel per point.
    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    BrackwaterAudioProcessor processor;
    std::unique_ptr<EditorType> editor;
    juce::int64 eventTime = juce::Time::currentTimeMillis();
};

using EditorRig = BasicEditorRig<BrackwaterAudioProcessorEditor>;

// The editor inside a plain window of its own, as a host's wrapper holds it, so that its scale
// acts as a transform inside the window as it does in a host. The rig's mouse still reaches it
// through the window's peer.
struct HostWindow : juce::Component
{
    explicit HostWindow (EditorRig& r) : rig (r)
    {
        auto& e = *rig.editor;
        e.removeFromDesktop();
        addAndMakeVisible (e);
        setBounds (e.getBoundsInParent().withPosition (0, 0));
        addToDesktop (0);
        setVisible (true);
    }

    ~HostWindow() override { removeChildComponent (rig.editor.get()); }

    // The window follows the editor's size, as a host's does when the editor resizes.
    void childBoundsChanged (juce::Component* child) override
    {
        if (child != nullptr)
            setSize (child->getBoundsInParent().getWidth(), child->getBoundsInParent().getHeight());
    }

    EditorRig& rig;
};
