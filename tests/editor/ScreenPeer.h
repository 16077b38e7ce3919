#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A window that keeps what it shows in an image, for tests of what repaints leave on screen: it
// gathers the regions asked to be repainted and, when told to, paints just those into its
// picture, as a window system's repaint pass does (each region cleared, then painted through
// one context clipped to all of them).
class ScreenPeer : public juce::ComponentPeer
{
public:
    ScreenPeer (juce::Component& c, int flags) : juce::ComponentPeer (c, flags) {}

    // The regions waiting to be painted, in the window's pixels.
    const juce::RectangleList<int>& pendingRegions() const noexcept { return pending; }

    // What the window shows now.
    const juce::Image& screen() const noexcept { return picture; }

    // The whole window painted afresh, for comparison.
    juce::Image paintAll()
    {
        juce::Image all (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
        paintInto (all, juce::RectangleList<int> (all.getBounds()));
        return all;
    }

    void repaint (const juce::Rectangle<int>& area) override
    {
        pending.add (area.getIntersection (bounds.withZeroOrigin()));
    }

    void performAnyPendingRepaintsNow() override
    {
        if (picture.getWidth() != bounds.getWidth() || picture.getHeight() != bounds.getHeight())
        {
            picture = juce::Image (juce::Image::ARGB, juce::jmax (1, bounds.getWidth()), juce::jmax (1, bounds.getHeight()), true);
            pending = juce::RectangleList<int> (picture.getBounds());
        }

        auto regions = pending;
        pending.clear();
        if (! regions.isEmpty())
            paintInto (picture, regions);
    }

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& newBounds, bool) override
    {
        bounds = newBounds;
        handleMovedOrResized();
    }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return false; }
    void grabFocus() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}

private:
    void paintInto (juce::Image& target, const juce::RectangleList<int>& regions)
    {
        for (const auto& r : regions)
            target.clear (r);
        juce::LowLevelGraphicsSoftwareRenderer context (target, {}, regions);
        handlePaint (context);
    }

    juce::Rectangle<int> bounds;
    juce::Image picture;
    juce::RectangleList<int> pending;
};

// The host's window around an editor, as the VST3 client makes it: a plain component in a window
// of its own holds the editor, which carries its scale as a transform, and follows its size.
struct ScreenWindow : juce::Component
{
    juce::ComponentPeer* createNewPeer (int styleFlags, void*) override { return new ScreenPeer (*this, styleFlags); }

    void childBoundsChanged (juce::Component* child) override
    {
        if (child != nullptr)
            setSize (child->getBoundsInParent().getWidth(), child->getBoundsInParent().getHeight());
    }

    ScreenPeer& peer() { return *static_cast<ScreenPeer*> (getPeer()); }
};
