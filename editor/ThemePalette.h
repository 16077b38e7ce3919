#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's 22 role colours. One table serves the whole module: applying a theme recolours
// every open editor at its next repaint. Every entry is transparent black until a theme is applied.
struct ThemePalette
{
    juce::Colour lfoColour1, lfoColour2, lfoColour3, lfoColour4,
                 lfoColour5, lfoColour6, lfoColour7, lfoColour8;
    juce::Colour alertColour;
    juce::Colour controlBackground;
    juce::Colour overlayBackground;
    juce::Colour sectionFill;
    juce::Colour sectionFillAlt;
    juce::Colour lightText;
    juce::Colour editorBackground;
    juce::Colour trackBoxFill;
    juce::Colour knobArc;
    juce::Colour knobTrack;
    juce::Colour highlight;
    juce::Colour waveform;
    juce::Colour playHand;
    juce::Colour dimText;

    // The colour of LFO `index` (0 to 7); transparent black for any other index.
    juce::Colour lfoColour (int index) const noexcept;
};

extern ThemePalette themePalette;

// The three themes; each writes all 22 entries.
void applyClassicBlueTheme();     // theme 0
void applyDarkIndustrialTheme();  // theme 1
void applySolidTheme();           // theme 2

// Theme 1 for index 1, theme 2 for index 2, "Classic Blue" for any other index.
void applyThemeByIndex (int themeIndex);
