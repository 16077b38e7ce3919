#include "editor/MyModernLook.h"
#include "editor/ThemePalette.h"
#include "engine/BrackwaterAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // A look of its own over one processor, with a theme applied, and a way to draw controls
    // with it into images.
    struct LookRig
    {
        LookRig() { applyClassicBlueTheme(); }

        juce::Image render (juce::Component& c)
        {
            c.setLookAndFeel (&look);
            auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
            c.setLookAndFeel (nullptr);
            return image;
        }

        BrackwaterAudioProcessor processor;
        MyModernLook look { processor };
    };

    bool sameImages (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

    void expectColourNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
    {
        EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << actual.toString() << " vs " << expected.toString();
        EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << actual.toString() << " vs " << expected.toString();
        EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << actual.toString() << " vs " << expected.toString();
    }

    std::unique_ptr<juce::Slider> makeSlider (const juce::String& name, juce::Slider::SliderStyle style, int w, int h,
                                              double value)
    {
        auto slider = std::make_unique<juce::Slider> (style, juce::Slider::NoTextBox);
        slider->setName (name);
        slider->setRange (0.0, 1.0);
        slider->setValue (value, juce::dontSendNotification);
        slider->setSize (w, h);
        return slider;
    }
}

TEST (MyModernLook, KnobCaptions)
{
    const std::pair<const char*, const char*> table[] = {
        { "STRETCH_3", "STRETC" }, { "REVERB", "REVERB" }, { "PITCH_2", "PITCH" },
        { "MASTER_FLUTTER_RATE", "RATE" }, { "MASTER_FLUTTER", "DEPTH" }, { "DELAY_SEND_1", "DLY SEND" },
        { "SEND_4", "REV SEND" }, { "DIVIDER_SMOOTH_2", "SMOOTH" }, { "DIVIDER_2", "DIV" },
        { "TUBE_DRIVE", "DRIVE" }, { "DIST_AMOUNT_8", "DRIVE" }, { "DRY_VOL", "IN" }, { "REC_THRESH", "TRS" },
        { "REC_FADE", "FADE" }, { "PLAY_FADE", "DECLK" }, { "MASTER_FILT", "FILTER" }, { "FILT_1", "FILTER" },
        { "MASTER_RES", "RES" }, { "RES_5", "RES" }, { "SC_RELEASE", "REL" }, { "SC_DEPTH", "DEPTH" },
        { "MASTER_STOP_TIME", "STOP T" }, { "STOP_TIME_3", "STOP T" }, { "STUTTER_SPREAD_1", "SPREAD" },
        { "STUTTER_POS_6", "POS" }, { "SLICE_SHIFT_2", "SHIFT" }, { "TEXTURE_AMOUNT", "VOL" },
        { "TEXTURE_PITCH", "PITCH" }, { "MORPH_CONTRAST", "CONTRAST" }, { "MASTER_PITCH", "PITCH" },
        { "PAN_7", "PAN" }, { "WIDTH_1", "WIDTH" }, { "FLUX_5", "FLUX" }, { "AURA_5", "AURA" },
        { "ABCDEFGHIJ", "ABCDEF" }, { "ABCDEF", "ABCDEF" }, { "", "" }, { "dry_vol", "dry" },
    };

    for (const auto& [name, caption] : table)
        EXPECT_EQ (MyModernLook::knobCaption (name), caption) << name;
}

// Every text is set in the Roboto the module carries: the name and the default sans-serif both
// resolve to the embedded faces while a look exists, whatever the system has installed.
TEST (MyModernLook, FontsResolveToTheEmbeddedRoboto)
{
    BrackwaterAudioProcessor p;
    {
        MyModernLook look (p);
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &look);

        const auto bold = MyModernLook::roboto (10.0f, juce::Font::bold).getTypefacePtr();
        const auto regular = MyModernLook::roboto (11.0f).getTypefacePtr();
        const auto defaultSans = juce::Font (14.0f).getTypefacePtr();

        EXPECT_EQ (bold->getName(), "Roboto");
        EXPECT_EQ (bold->getStyle(), "Bold");
        EXPECT_EQ (regular->getStyle(), "Regular");
        EXPECT_EQ (bold, look.getTypefaceForFont (juce::Font ("Roboto", 20.0f, juce::Font::bold)));
        EXPECT_EQ (regular, look.getTypefaceForFont (juce::Font ("Roboto", 20.0f, juce::Font::plain)));
        EXPECT_EQ (defaultSans, regular);

        // A second look shares the faces; the default stays with the looks until the last goes.
        {
            MyModernLook second (p);
            EXPECT_EQ (second.getTypefaceForFont (juce::Font ("Roboto", 9.0f, juce::Font::bold)), bold);
        }
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &look);
        EXPECT_EQ (MyModernLook::roboto (10.0f, juce::Font::bold).getTypefacePtr(), bold);
    }

    EXPECT_EQ (dynamic_cast<MyModernLook*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST (MyModernLook, ButtonFillsFollowTheNameAndState)
{
    LookRig rig;

    struct Row
    {
        int theme;
        const char* name;
        bool on;
        juce::Colour fill;
    };
    const Row table[] = {
        { 0, "MUTE_1", true, juce::Colour (0xFFDC3C3C).darker (0.2f) },
        { 2, "MUTE_1", true, juce::Colour (0xFFFFFFFF).darker (0.2f) },   // "Solid": a muted track is white
        { 1, "SOLO_4", true, juce::Colour (0xFFFFE664).darker (0.2f) },
        { 1, "REV", true, juce::Colour (0xFFFFB43C).darker (0.2f) },
        { 0, "MUTE_1", false, juce::Colour (0xFF1E2023) },
        { 2, "", false, juce::Colour (0xFF232323) },
    };

    for (const auto& row : table)
    {
        applyThemeByIndex (row.theme);
        juce::TextButton button;
        button.setName (row.name);
        button.setToggleState (row.on, juce::dontSendNotification);
        button.setSize (60, 20);
        const auto image = rig.render (button);
        expectColourNear (image.getPixelAt (5, 10), row.fill);
    }

    // Under the mouse an unlit button glows in the highlight, a track-navigation one brightens.
    applyClassicBlueTheme();
    for (const auto& [name, fill] : { std::pair { "FILE", juce::Colour (0xFF00B4FF).withAlpha (0.2f) },
                                      std::pair { "NAV_NEXT", juce::Colour (0xFF1E2023).brighter (0.5f) } })
    {
        juce::TextButton button;
        button.setName (name);
        button.setSize (60, 20);
        juce::Image image (juce::Image::ARGB, 60, 20, true);
        juce::Graphics g (image);
        rig.look.drawButtonBackground (g, button, {}, true, false);
        const auto pixel = image.getPixelAt (5, 10);
        EXPECT_NEAR (pixel.getAlpha(), fill.getAlpha(), 2) << name;
        expectColourNear (pixel, fill);
    }
}

TEST (MyModernLook, ToggleButtonsDrawNoTickBox)
{
    LookRig rig;
    juce::ToggleButton toggle ("STOP");
    toggle.setSize (80, 20);
    const auto image = rig.render (toggle);

    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 20; ++y)
            EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
}

// The knob: background arc, value arc (only while enabled), body and pointer, in the theme's
// colours, below a caption.
TEST (MyModernLook, KnobsDrawTheirValueArcOnlyWhileEnabled)
{
    LookRig rig;
    auto knob = makeSlider ("PAN_1", juce::Slider::RotaryHorizontalVerticalDrag, 60, 72, 1.0);

    // R = 30 about (30, 42); the arcs lie at radius 26, the top of the sweep at (30, 16).
    const auto enabled = rig.render (*knob);
    expectColourNear (enabled.getPixelAt (30, 16), juce::Colour (0xFF00B4FF), 8);
    expectColourNear (enabled.getPixelAt (30, 42), juce::Colour (0xFF1E2023).brighter (0.1f));

    // The pointer at full turn: from 0.4 to 0.8 of the body radius (19.5) towards 2.8 pi.
    const float angle = juce::MathConstants<float>::pi * 2.8f;
    const juce::Point<float> tip (30.0f + 11.7f * std::sin (angle), 42.0f - 11.7f * std::cos (angle));
    expectColourNear (enabled.getPixelAt ((int) tip.x, (int) tip.y), juce::Colours::white, 40);

    knob->setEnabled (false);
    const auto disabled = rig.render (*knob);
    expectColourNear (disabled.getPixelAt (30, 16), juce::Colour (0xFF19191C), 8);
    expectColourNear (disabled.getPixelAt ((int) tip.x, (int) tip.y), juce::Colours::white, 40);

    // The caption sits in the top 12 rows: something is written there.
    bool written = false;
    for (int x = 0; x < 60; ++x)
        for (int y = 0; y < 12; ++y)
            written = written || enabled.getPixelAt (x, y).getAlpha() > 0;
    EXPECT_TRUE (written);
}

// A VOL_ fader shows its track's level times the square of its value, on a square-root scale.
TEST (MyModernLook, TheFaderMeterShowsTheLevelTimesTheSquareOfTheValue)
{
    LookRig rig;
    rig.processor.tracks[0].trackOutputLevel = 0.64f;

    const auto draw = [&rig] (const juce::String& name, double value, float level, bool meters = true)
    {
        rig.processor.tracks[0].trackOutputLevel = level;
        rig.look.showLevelMeters = meters;
        auto fader = makeSlider (name, juce::Slider::LinearVertical, 40, 600, value);
        return rig.render (*fader);
    };

    // Track T = (13, 28, 14, 544): at value 0.5 the meter reads sqrt (0.64 x 0.25) = 0.4 of it,
    // so its top lies at 572 - 217.6.
    const auto lit = draw ("VOL_1", 0.5, 0.64f);
    const auto dark = draw ("VOL_1", 0.5, 0.0f);

    int top = -1;
    for (int y = 330; y < 572 && top < 0; ++y)
        if (lit.getPixelAt (20, y) != dark.getPixelAt (20, y))
            top = y;
    EXPECT_NEAR (top, 354, 1);

    EXPECT_TRUE (sameImages (draw ("VOL_1", 0.0, 0.64f), draw ("VOL_1", 0.0, 0.0f)));
    EXPECT_TRUE (sameImages (draw ("VOL_1", 0.5, 0.64f, false), dark));
    EXPECT_TRUE (sameImages (draw ("VOL_9", 0.5, 0.64f), draw ("VOL_9", 0.5, 0.0f)));
    EXPECT_FALSE (sameImages (draw ("VOL_1", 1.0, 0.64f), draw ("VOL_1", 1.0, 0.0f)));
}

TEST (MyModernLook, FaderLayoutLeavesRoomForTheThumbAtBothEnds)
{
    LookRig rig;
    auto fader = makeSlider ("VOL_3", juce::Slider::LinearVertical, 49, 558, 1.0);
    const auto layout = rig.look.getSliderLayout (*fader);
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (0, 24, 49, 510));
    EXPECT_TRUE (layout.textBoxBounds.isEmpty());

    auto tiny = makeSlider ("VOL_3", juce::Slider::LinearVertical, 10, 30, 1.0);
    EXPECT_EQ (rig.look.getSliderLayout (*tiny).sliderBounds, juce::Rectangle<int> (0, 24, 10, 0));
}

TEST (MyModernLook, HorizontalBarsCaptionOnlyAbove16AndTheMorphBarKeepsItsMarker)
{
    LookRig rig;

    // With a caption the bar moves 10 points down: row 6 at the right end is empty then, and
    // the caption's letters are in the top 10 rows.
    const auto draw = [&rig] (const char* name, int height)
    {
        auto bar = makeSlider (name, juce::Slider::LinearHorizontal, 100, height, 1.0);
        return rig.render (*bar);
    };
    auto probe = makeSlider ("SNAPSHOT_GLIDE", juce::Slider::LinearHorizontal, 100, 30, 1.0);
    const int xr = rig.look.getSliderLayout (*probe).sliderBounds.getRight() - 3;
    const auto captioned = draw ("SNAPSHOT_GLIDE", 30);
    EXPECT_EQ (captioned.getPixelAt (xr, 6).getAlpha(), 0);
    EXPECT_GT (captioned.getPixelAt (xr, 16).getAlpha(), 0);
    int letters = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 30; x < 70; ++x)
            letters += captioned.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    EXPECT_GT (letters, 10);

    EXPECT_GT (draw ("SNAPSHOT_GLIDE", 16).getPixelAt (xr, 6).getAlpha(), 0);
    EXPECT_GT (draw ("ANYTHING", 30).getPixelAt (xr, 6).getAlpha(), 0);

    // At its minimum the morph bar still shows 4 points of bar and its white marker over them.
    auto morph = makeSlider ("SNAPSHOT_MORPH", juce::Slider::LinearHorizontal, 100, 16, 0.0);
    const int x0 = rig.look.getSliderLayout (*morph).sliderBounds.getX();
    const auto image = rig.render (*morph);
    EXPECT_GT (image.getPixelAt (x0 + 2, 8).getBrightness(), 0.8f);
    expectColourNear (image.getPixelAt (x0 + 20, 8), juce::Colour (0xFF1E2023).darker (0.3f));
}

// Bars take their LFO's colour from the name, else the highlight for the snapshot bars, else LFO 2's.
TEST (MyModernLook, BarColoursComeFromTheName)
{
    LookRig rig;
    applyDarkIndustrialTheme();

    const std::pair<const char*, juce::Colour> table[] = {
        { "LFO3_RATE", juce::Colour (0xFF64DC8C) }, { "LFO8_RATE", juce::Colour (0xFF64FFF0) },
        { "SNAPSHOT_GLIDE", juce::Colour (0xFFFFB43C) }, { "", juce::Colour (0xFF50C8F0) },
    };

    for (const auto& [name, colour] : table)
    {
        auto bar = makeSlider (name, juce::Slider::LinearHorizontal, 100, 16, 1.0);
        const int x0 = rig.look.getSliderLayout (*bar).sliderBounds.getX();
        const auto image = rig.render (*bar);
        const auto track = juce::Colour (0xFF202225).darker (0.3f);
        expectColourNear (image.getPixelAt (x0 + 10, 8), track.overlaidWith (colour.withAlpha (0.8f)), 3);
    }
}

TEST (MyModernLook, ComboBoxArrowIsLitOnlyWhileEnabled)
{
    LookRig rig;
    juce::ComboBox box;
    box.setSize (100, 24);

    const auto enabled = rig.render (box);
    box.setEnabled (false);
    const auto disabled = rig.render (box);

    // On the chevron's lower point (width - 10, 12 + 3), just inside its stroke.
    const auto lit = enabled.getPixelAt (90, 14), grey = disabled.getPixelAt (90, 14);
    EXPECT_GT (lit.getBlue(), lit.getRed() + 60);
    EXPECT_NEAR (grey.getRed(), grey.getBlue(), 12);
    expectColourNear (enabled.getPixelAt (4, 12), juce::Colour (0xFF1E2023).darker (0.3f));

    juce::Label label;
    rig.look.positionComboBoxText (box, label);
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (1, 1, 80, 22));
    EXPECT_EQ (label.getJustificationType().getFlags(), juce::Justification::centred);
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 11.0f);
}

// Menu items look the same ticked or not and show no sub-menu arrow.
TEST (MyModernLook, PopupMenuItemsIgnoreTicksAndSubMenus)
{
    LookRig rig;

    const auto item = [&rig] (bool active, bool highlighted, bool ticked, bool subMenu)
    {
        juce::Image image (juce::Image::ARGB, 200, 24, true);
        juce::Graphics g (image);
        rig.look.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, active, highlighted, ticked, subMenu,
                                    "Show Level Meters", "Ctrl+M", nullptr, nullptr);
        return image;
    };

    EXPECT_TRUE (sameImages (item (true, false, true, false), item (true, false, false, false)));
    EXPECT_TRUE (sameImages (item (true, true, false, true), item (true, true, false, false)));
    EXPECT_FALSE (sameImages (item (true, false, false, false), item (false, false, false, false)));

    // Highlighted: a faint highlight fill inside a one-point margin.
    const auto highlighted = item (true, true, false, false);
    EXPECT_EQ (highlighted.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_NEAR (highlighted.getPixelAt (190, 2).getAlpha(), 51, 2);

    // A separator is a faint line only one point high.
    juce::Image image (juce::Image::ARGB, 200, 9, true);
    {
        juce::Graphics g (image);
        rig.look.drawPopupMenuItem (g, { 0, 0, 200, 9 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
    }
    EXPECT_GT (image.getPixelAt (100, 0).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (100, 1).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (2, 0).getAlpha(), 0);
}
