/*
 * Draws the reset confirmation dialog and places its two buttons. paint dims the whole overlay and
 * draws a centred box with a title and a question. resized sets the buttons inside that box. Both
 * take the box from boxFor, so the drawing and the buttons stay aligned at any overlay size.
 */
#include "editor/InitOverlay.h"

#include "editor/MyModernLook.h"
#include "editor/ThemePalette.h"

namespace
{
    constexpr float cornerSize = 6.0f;
}

InitOverlay::InitOverlay (std::function<void()> confirm)
    : onConfirm (std::move (confirm))
{
    setAlwaysOnTop (true);

    confirmButton.onClick = [this]
    {
        if (onConfirm)
            onConfirm();
        // The overlay hides itself after the callback has run, whether or not a callback was set.
        setVisible (false);
    };
    cancelButton.onClick = [this] { setVisible (false); };

    addAndMakeVisible (confirmButton);
    addAndMakeVisible (cancelButton);
}

juce::Rectangle<int> InitOverlay::boxFor (int width, int height) noexcept
{
    // Example: an 800 x 600 overlay gives a box at (240, 210), 320 x 180; an overlay smaller than
    // the box gives negative coordinates.
    return { (width - boxWidth) / 2, (height - boxHeight) / 2, boxWidth, boxHeight };
}

void InitOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.85f));

    const auto box = boxFor (getWidth(), getHeight());
    g.setColour (themePalette.overlayBackground);
    g.fillRoundedRectangle (box.toFloat(), cornerSize);
    g.setColour (themePalette.alertColour.withAlpha (0.5f));
    g.drawRoundedRectangle (box.toFloat(), cornerSize, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (MyModernLook::roboto (20.0f, juce::Font::bold));
    g.drawText ("INITIALIZE?", box.withHeight (50), juce::Justification::centred, true);

    g.setColour (themePalette.dimText);
    g.setFont (15.0f);
    g.drawText ("Clear all tracks and reset settings?", box.getX(), box.getY() + 50, boxWidth, 60,
                juce::Justification::centred, true);
}

void InitOverlay::resized()
{
    const auto box = boxFor (getWidth(), getHeight());
    // The buttons sit 110 below the box top, under the 50-high title and the 60-high question;
    // CANCEL spans x 20..120 and INITIALIZE 200..300 inside the 320-wide box.
    const int x0 = box.getX() + 20, y0 = box.getY() + 110;

    cancelButton.setBounds (x0, y0, 100, 40);
    confirmButton.setBounds (x0 + 180, y0, 100, 40);
}
