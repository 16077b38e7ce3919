/*
 * Builds the dialog for the randomise groups and keeps its switches and the processor's flags in
 * step. The constructor adds the switches in group order, each click writing its state straight
 * into its processor flag, and setVisible reads every flag back into its switch before the dialog
 * shows. Both paint and resized take their geometry from panelFor, so the painted panel and the
 * placed controls always agree for any overlay size.
 */
#include "editor/RandomizeConfigOverlay.h"

#include "editor/MyModernLook.h"
#include "editor/ThemePalette.h"
#include "engine/BrackwaterAudioProcessor.h"

namespace
{
    constexpr int titleHeight = 40;
    constexpr int rowHeight = 25;
    constexpr int rowGap = 5;
    constexpr int buttonRowHeight = 30;
    constexpr int bottomSpace = 40;       // the 10 above the button row and the row itself
    constexpr int cornerSize = 6;
}

RandomizeConfigOverlay::RandomizeConfigOverlay (BrackwaterAudioProcessor& p)
    : processor (p)
{
    setAlwaysOnTop (true);

    // Each addToggle call appends to toggles and groups together, so index i pairs the switch
    // labelled here with processor group i.
    auto& g = processor.randomizeGroups;
    addToggle ("Pitch", g[0]);
    addToggle ("Filter", g[1]);
    addToggle ("Pan", g[2]);
    addToggle ("Reverse", g[3]);
    addToggle ("Stutter / Granular", g[4]);
    addToggle ("Slice Pattern", g[5]);
    addToggle ("Ambient (Flux/Aura)", g[6]);
    addToggle ("Distortion", g[7]);

    closeButton.setButtonText ("CLOSE");
    closeButton.onClick = [this] { setVisible (false); };
    addAndMakeVisible (closeButton);
}

RandomizeConfigOverlay::~RandomizeConfigOverlay() = default;

void RandomizeConfigOverlay::addToggle (const juce::String& text, bool& group)
{
    auto* toggle = toggles.add (std::make_unique<LeftClickToggleButton> (text));
    groups.push_back (&group);
    addAndMakeVisible (toggle);
    // The lambda holds a reference to the processor's flag, so a click changes the group at once
    // with no further step.
    toggle->onClick = [toggle, &group] { group = toggle->getToggleState(); };
}

void RandomizeConfigOverlay::setVisible (bool shouldBeVisible)
{
    if (shouldBeVisible)
        for (size_t i = 0; i < groups.size(); ++i)
            toggles[(int) i]->setToggleState (*groups[i], juce::dontSendNotification);

    juce::Component::setVisible (shouldBeVisible);
}

juce::Rectangle<int> RandomizeConfigOverlay::panelFor (int width, int height) noexcept
{
    // The remainder of each division goes to the middle: a width of 901 gives x = 300 and a panel
    // width of 901 - 600 = 301.
    return { width / 3, height / 4, juce::jmax (width - 2 * (width / 3), 0), juce::jmax (height - 2 * (height / 4), 0) };
}

void RandomizeConfigOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.85f));

    const auto panel = panelFor (getWidth(), getHeight());
    g.setColour (themePalette.overlayBackground);
    g.fillRoundedRectangle (panel.toFloat(), (float) cornerSize);
    g.setColour (themePalette.lfoColour2.withAlpha (0.5f));
    g.drawRoundedRectangle (panel.toFloat(), (float) cornerSize, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (MyModernLook::roboto (16.0f, juce::Font::bold));
    g.drawText ("RANDOMIZE SETTINGS", panel.withHeight (juce::jmin (panel.getHeight(), titleHeight)),
                juce::Justification::centred, true);
}

void RandomizeConfigOverlay::resized()
{
    const auto panel = panelFor (getWidth(), getHeight());

    // The button is inset 40 on each side and its top sits 40 above the panel's bottom, leaving 10
    // below it.
    closeButton.setBounds (panel.getX() + 40, panel.getBottom() - bottomSpace, juce::jmax (panel.getWidth() - 80, 0),
                           buttonRowHeight);

    // Rows of 25 with gaps of 5 between the title and the space kept above the button row; a
    // row that no longer fits gets what is left, or nothing.
    juce::Rectangle<int> rows (panel.getX() + 20, panel.getY() + titleHeight, juce::jmax (panel.getWidth() - 40, 0),
                               juce::jmax (panel.getHeight() - titleHeight - 10 - bottomSpace, 0));

    for (auto* toggle : toggles)
    {
        // With a panel height of 300 the rows get 300 - 40 - 10 - 40 = 210; each row and its gap
        // take 30, so seven rows use it all and the eighth is placed with height 0.
        toggle->setBounds (rows.removeFromTop (rowHeight));
        rows.removeFromTop (rowGap);
    }
}
