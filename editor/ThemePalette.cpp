/*
 * Holds the one shared palette and the three themes that fill it. Each theme is a table of 22 ARGB
 * values that applyColours writes into the palette's fields in declaration order, and
 * applyThemeByIndex chooses the table from a number.
 */
#include "editor/ThemePalette.h"

ThemePalette themePalette;

juce::Colour ThemePalette::lfoColour (int index) const noexcept
{
    // Maps the 0-based index to the 1-based field names: index 4 returns lfoColour5.
    switch (index)
    {
        case 0: return lfoColour1;
        case 1: return lfoColour2;
        case 2: return lfoColour3;
        case 3: return lfoColour4;
        case 4: return lfoColour5;
        case 5: return lfoColour6;
        case 6: return lfoColour7;
        case 7: return lfoColour8;
        default: return {};
    }
}

namespace
{
    // The 22 colours of one theme in the order the palette declares them.
    void applyColours (const juce::uint32 (&argb)[22])
    {
        auto& p = themePalette;
        // This order must match every table's order. A new palette field needs an entry here, a
        // value in each table and a new count.
        juce::Colour* entries[] = {
            &p.lfoColour1, &p.lfoColour2, &p.lfoColour3, &p.lfoColour4,
            &p.lfoColour5, &p.lfoColour6, &p.lfoColour7, &p.lfoColour8,
            &p.alertColour, &p.controlBackground, &p.overlayBackground, &p.sectionFill,
            &p.sectionFillAlt, &p.lightText, &p.editorBackground, &p.trackBoxFill,
            &p.knobArc, &p.knobTrack, &p.highlight, &p.waveform, &p.playHand, &p.dimText
        };

        // Taking the array by reference stops a table of more than 22 values from compiling. A
        // shorter one leaves its remaining entries zero, that is, transparent black.
        for (size_t i = 0; i < 22; ++i)
            *entries[i] = juce::Colour (argb[i]);
    }
}

void applyClassicBlueTheme()
{
    // The eight LFO colours come first, then alertColour through dimText, as in the entries list.
    applyColours ({ 0xFFFF8C00, 0xFF00B4FF, 0xFF32DC64, 0xFFFF64B4, 0xFFFFFF00, 0xFFA03CFF, 0xFF78FF32, 0xFF00FFFF,
                    0xFFDC3C3C, 0xFF1E2023, 0xF20F1012, 0x99141416, 0x80323437, 0xFFC0C0C0, 0xF20F1012,
                    0xFF1E2023, 0xFF00B4FF, 0xFF19191C, 0xFF00B4FF, 0xFF00B4FF, 0xFFFFFFFF, 0xFFA0A0A0 });
}

void applyDarkIndustrialTheme()
{
    applyColours ({ 0xFFFFAA50, 0xFF50C8F0, 0xFF64DC8C, 0xFFFF78A0, 0xFFFFE664, 0xFFB478FF, 0xFFB4FF64, 0xFF64FFF0,
                    0xFFE63C3C, 0xFF202225, 0xFF141517, 0xFF191A1C, 0xFF2D2F32, 0xFFDCDCDC, 0xFF141517,
                    0xFF202225, 0xFFD2D2CD, 0xFF1A1B1D, 0xFFFFB43C, 0xFF64828C, 0xFFFFFFFF, 0xFF828287 });
}

void applySolidTheme()
{
    applyColours ({ 0xFFFF9632, 0xFF32C8FF, 0xFF64DC64, 0xFFFF6496, 0xFFFFDC32, 0xFFB464FF, 0xFFB4FF32, 0xFF32DCDC,
                    0xFFFFFFFF, 0xFF232323, 0xFF141414, 0xFF1C1C1C, 0xFF2D2D2D, 0xFFE6E6E6, 0xFF141414,
                    0xFF232323, 0xFFDCDCDC, 0xFF0A0A0A, 0xFFFFFFFF, 0xFFC8C8C8, 0xFFFFFFFF, 0xFF969696 });
}

void applyThemeByIndex (int themeIndex)
{
    // Every index other than 1 and 2, negatives included, falls back to Classic Blue, so all 22
    // entries are always written.
    if (themeIndex == 1)
        applyDarkIndustrialTheme();
    else if (themeIndex == 2)
        applySolidTheme();
    else
        applyClassicBlueTheme();
}
