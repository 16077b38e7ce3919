/*
 * Draws the editor's controls in the theme palette and picks colours, captions and layouts by each
 * component's name. Every live look shares one set of embedded Roboto faces through a shared
 * resource, and the looks hand the module's default look and feel among themselves as they come
 * and go. While painting, the fader code also records the span of meter levels it drew per track.
 * takeDrawnMeterLevels returns that span and resets it, so each tick reads only what was drawn
 * since the last one.
 */
#include "editor/MyModernLook.h"

#include "editor/ThemePalette.h"
#include "engine/BrackwaterAudioProcessor.h"

#include <BinaryData.h>

#include <cmath>
#include <utility>

//==============================================================================================
// The two embedded Roboto faces, shared by every look of the module, and the looks alive. While
// any look lives, one of them is the module's default look and feel: JUCE resolves every font
// through the default look, so this is what makes "Roboto" and the default sans-serif mean the
// embedded faces whatever fonts the system has.
struct MyModernLook::EmbeddedTypefaces
{
    // Loads both faces from the embedded font data once for the shared object. getTypefaceForFont
    // checks each for null and falls back to the base look when one is missing.
    EmbeddedTypefaces()
        : regular (juce::Typeface::createSystemTypefaceFor (BinaryData::RobotoRegular_ttf,
                                                            (size_t) BinaryData::RobotoRegular_ttfSize)),
          bold (juce::Typeface::createSystemTypefaceFor (BinaryData::RobotoBold_ttf,
                                                         (size_t) BinaryData::RobotoBold_ttfSize))
    {
    }

    // If the current default is not one of the live looks, the new look becomes the default;
    // otherwise the default stays. If the default is not a MyModernLook at all, the dynamic_cast
    // yields null, which the list never holds, so the new look takes over. When a second editor
    // opens while the first editor's look is the default, nothing changes.
    void add (MyModernLook& look)
    {
        looks.add (&look);

        if (! looks.contains (dynamic_cast<MyModernLook*> (&juce::LookAndFeel::getDefaultLookAndFeel())))
            makeDefault (&look);
    }

    // When the look being destroyed is the default, the most recently added surviving look takes
    // over. If none is left, passing null gives JUCE back its built-in default.
    void remove (MyModernLook& look)
    {
        looks.removeFirstMatchingValue (&look);

        if (&juce::LookAndFeel::getDefaultLookAndFeel() == &look)
            makeDefault (looks.isEmpty() ? nullptr : looks.getLast());
    }

    juce::Typeface::Ptr regular, bold;

private:
    juce::Array<MyModernLook*> looks;

    static void makeDefault (juce::LookAndFeel* look)
    {
        juce::LookAndFeel::setDefaultLookAndFeel (look);

        // Faces already looked up through the previous default are cached by name.
        juce::Typeface::clearTypefaceCache();
    }
};

//==============================================================================================
MyModernLook::MyModernLook (BrackwaterAudioProcessor& p)
    : processor (p)
{
    // The shared typefaces member is constructed before this body runs, so registering here always
    // finds the shared object alive.
    typefaces->add (*this);

    // Menus draw their own rounded plate; a see-through window colour lets the desktop show
    // through the corners where it can.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::transparentBlack);
}

MyModernLook::~MyModernLook()
{
    // Unregisters while the shared object still exists, because members are destroyed only after
    // the body. This keeps the default look and feel from pointing at a destroyed look.
    typefaces->remove (*this);
}

// Maps both "Roboto" and the platform's default sans-serif name to the embedded faces. The bold
// flag picks Bold over Regular, and any other font goes to the base look.
juce::Typeface::Ptr MyModernLook::getTypefaceForFont (const juce::Font& font)
{
    const auto name = font.getTypefaceName();

    if (name == "Roboto" || name == juce::Font::getDefaultSansSerifFontName())
    {
        auto face = font.isBold() ? typefaces->bold : typefaces->regular;
        if (face != nullptr)
            return face;
    }

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

// Always asks for "Roboto" by name, so getTypefaceForFont routes the font to the embedded face.
juce::Font MyModernLook::roboto (float height, int styleFlags)
{
    return juce::Font ("Roboto", height, styleFlags);
}

//==============================================================================================
// Buttons

void MyModernLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                         bool isMouseOverButton, bool)
{
    // Shrinking by 1 keeps the 1-pixel outline stroke inside the button's bounds.
    const auto r = button.getLocalBounds().toFloat().reduced (1.0f);
    const auto& name = button.getName();

    // The toggled colour comes from the name prefix: MUTE uses the alert colour, SOLO uses LFO
    // colour 5, and everything else uses the highlight.
    auto onColour = themePalette.highlight;
    if (name.startsWith ("MUTE"))
        onColour = themePalette.alertColour;
    else if (name.startsWith ("SOLO"))
        onColour = themePalette.lfoColour5;

    // A toggled button ignores hover and gets a darkened fill with a full-colour outline.
    if (button.getToggleState())
    {
        g.setColour (onColour.darker (0.2f));
        g.fillRoundedRectangle (r, 3.0f);
        g.setColour (onColour);
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
        return;
    }

    // Hovering an untoggled button brightens the background of NAV_ buttons and gives the others a
    // faint highlight wash.
    auto fill = themePalette.controlBackground;
    if (isMouseOverButton)
        fill = name.startsWith ("NAV_") ? themePalette.controlBackground.brighter (0.5f)
                                        : themePalette.highlight.withAlpha (0.2f);

    g.setColour (fill);
    g.fillRoundedRectangle (r, 3.0f);
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawRoundedRectangle (r, 3.0f, 1.0f);
}

// Hover and press states are ignored here; only the toggle state changes the text colour.
void MyModernLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (roboto (10.0f, juce::Font::bold));
    g.setColour (button.getToggleState() ? juce::Colours::white : juce::Colours::grey);
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

// No tick box is drawn: the toggle state shows only through the text colour.
void MyModernLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    g.setColour (button.getToggleState() ? themePalette.highlight : juce::Colours::grey);
    g.setFont (roboto (10.0f));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, false);
}

//==============================================================================================
// Popup menus

void MyModernLook::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const juce::Rectangle<float> r (0.0f, 0.0f, (float) width, (float) height);

    // Without a compositing window manager a menu window is opaque and JUCE has filled it white:
    // the corners outside the rounded plate take the plate's colour instead.
    if (! juce::Desktop::canUseSemiTransparentWindows())
        g.fillAll (themePalette.overlayBackground);

    g.setColour (themePalette.overlayBackground);
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (juce::Colours::white.withAlpha (0.2f));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);
}

// The tick, submenu, shortcut, icon and custom colour arguments are ignored.
void MyModernLook::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                      bool isActive, bool isHighlighted, bool, bool, const juce::String& text,
                                      const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    if (isSeparator)
    {
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        // The separator is a line at most 1 pixel tall, inset 5 pixels on each side. jmax keeps
        // the width from going negative in a very narrow area.
        g.fillRect (area.getX() + 5, area.getY(), juce::jmax (area.getWidth() - 10, 0), juce::jmin (area.getHeight(), 1));
        return;
    }

    auto textColour = juce::Colours::grey;

    // Only active items take the highlight; inactive items stay grey even under the mouse.
    if (isHighlighted && isActive)
    {
        g.setColour (themePalette.highlight.withAlpha (0.2f));
        g.fillRect (area.reduced (1));
        textColour = themePalette.highlight;
    }
    else if (isActive)
    {
        textColour = juce::Colours::white;
    }

    g.setColour (textColour);
    g.setFont (roboto (12.0f));
    g.drawText (text, juce::Rectangle<int> (area.getX() + 5, area.getY(), juce::jmax (area.getWidth() - 10, 0), area.getHeight()),
                juce::Justification::centredLeft, true);
}

//==============================================================================================
// Combo boxes

void MyModernLook::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                 juce::ComboBox& box)
{
    const juce::Rectangle<float> r (0.0f, 0.0f, (float) width, (float) height);
    g.setColour (themePalette.controlBackground.darker (0.3f));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);

    // Integer division puts the chevron's middle on a whole pixel: a height of 21 gives 10.
    const auto h2 = (float) (height / 2);
    juce::Path arrow;
    // The chevron is 10 pixels wide and ends 5 pixels from the right edge, inside the 20 pixels
    // positionComboBoxText leaves free.
    arrow.startNewSubPath ((float) width - 15.0f, h2 - 2.0f);
    arrow.lineTo ((float) width - 10.0f, h2 + 3.0f);
    arrow.lineTo ((float) width - 5.0f, h2 - 2.0f);

    g.setColour (box.isEnabled() ? themePalette.highlight.withAlpha (0.8f) : juce::Colours::grey);
    g.strokePath (arrow, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font MyModernLook::getComboBoxFont (juce::ComboBox&)
{
    return roboto (11.0f);
}

void MyModernLook::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Insets the label by 1 pixel and keeps it clear of the 20-pixel arrow strip. jmax stops small
    // boxes from getting negative sizes.
    label.setBounds (1, 1, juce::jmax (box.getWidth() - 20, 0), juce::jmax (box.getHeight() - 2, 0));
    label.setFont (getComboBoxFont (box));
    label.setJustificationType (juce::Justification::centred);
}

//==============================================================================================
// Sliders

juce::Slider::SliderLayout MyModernLook::getSliderLayout (juce::Slider& slider)
{
    // A VOL_ fader's slider area starts 24 pixels down and stops 24 pixels above the bottom, which
    // is half the 48-pixel thumb drawFader draws. There is no text box. For example, a height of
    // 200 gives an area from y 24 with height 152.
    if (slider.getName().startsWith ("VOL_"))
    {
        juce::Slider::SliderLayout layout;
        layout.sliderBounds = { 0, 24, slider.getWidth(), juce::jmax (slider.getHeight() - 48, 0) };
        return layout;
    }

    return juce::LookAndFeel_V2::getSliderLayout (slider);
}

void MyModernLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                     float, float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // LinearVertical sliders are drawn as faders, and every other linear style as a bar.
    if (style == juce::Slider::LinearVertical)
        drawFader (g, x, y, width, height, sliderPos, slider);
    else
        drawBar (g, x, y, width, height, sliderPos, slider);
}

// An out-of-range track returns the NaN pair, meaning not drawn. Otherwise the span is returned
// and reset to NaN, so the next paint starts a fresh span.
MyModernLook::DrawnLevels MyModernLook::takeDrawnMeterLevels (int trackIndex) noexcept
{
    if (! juce::isPositiveAndBelow (trackIndex, (int) drawnMeterLevels.size()))
        return {};
    return std::exchange (drawnMeterLevels[(size_t) trackIndex], DrawnLevels {});
}

void MyModernLook::drawFader (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                              juce::Slider& slider)
{
    const auto& name = slider.getName();
    const bool isVol = name.startsWith ("VOL_");
    const float m = isVol ? 14.0f : 4.0f;

    float level = 0.0f;
    if (isVol)
    {
        // "VOL_3" becomes 3 and then index 2. A suffix that is not a number parses as 0 and fails
        // the range check, so no level is read or recorded.
        const int n = name.substring (4).getIntValue();
        if (n >= 1 && n <= BrackwaterAudioProcessor::numTracks)
        {
            const auto value = (float) slider.getValue();
            // The level is the track's output level times the fader value squared: 0.5 × 0.8² =
            // 0.32.
            level = processor.tracks[(size_t) (n - 1)].trackOutputLevel.get() * value * value;

            auto& drawn = drawnMeterLevels[(size_t) (n - 1)];
            // Meters that are off or levels at or below the threshold are recorded as -1. The
            // first draw after a reset replaces NaN, and later draws widen the span by min and
            // max.
            const float shown = showLevelMeters && level > 0.000001f ? level : -1.0f;
            drawn.low = std::isnan (drawn.low) ? shown : juce::jmin (drawn.low, shown);
            drawn.high = std::isnan (drawn.high) ? shown : juce::jmax (drawn.high, shown);
        }
    }

    // The track is m wide, centred horizontally and inset 4 pixels at the top and bottom. It is 14
    // wide for VOL_ faders and 4 for the rest.
    const juce::Rectangle<float> track ((float) x + ((float) width - m) / 2.0f, (float) y + 4.0f, m, (float) height - 8.0f);
    g.setColour (juce::Colour (0xFF191B1E));
    g.fillRoundedRectangle (track, m / 2.0f);

    if (showLevelMeters && isVol && level > 0.000001f)
    {
        // Bar height follows the square root of the level: 0.32 gives about 0.566, a bar filling
        // 56.6% of the track.
        const float l = juce::jlimit (0.0f, 1.0f, std::sqrt (level));
        const float h = juce::jmin (track.getHeight(), l * track.getHeight());
        const juce::Rectangle<float> meter (track.getX(), track.getY() + track.getHeight() - h, m, h);

        auto c = themePalette.highlight.darker (0.1f);
        // Above 0.6 the colour blends towards the brighter highlight, reaching it fully at 1.0.
        // Above 0.9 it also blends towards the alert colour, again fully at 1.0.
        if (l > 0.6f)
            c = c.interpolatedWith (themePalette.highlight.brighter (0.2f), (l - 0.6f) * 2.5f);
        if (l > 0.9f)
            c = c.interpolatedWith (themePalette.alertColour, (l - 0.9f) * 10.0f);

        // The gradient runs across the bar: transparent at both edges and 0.4 alpha in the middle.
        juce::ColourGradient gradient (c.withAlpha (0.0f), meter.getX(), meter.getCentreY(),
                                       c.withAlpha (0.0f), meter.getRight(), meter.getCentreY(), false);
        gradient.addColour (0.5, c.withAlpha (0.4f));
        g.setGradientFill (gradient);
        g.fillRoundedRectangle (meter, m / 2.0f);

        // Draws a 1-pixel centre line over the lit part of the track.
        g.setColour (juce::Colours::white.withAlpha (0.15f));
        g.fillRect (juce::Rectangle<float> (track.getX() + m / 2.0f - 0.5f, meter.getY(), 1.0f, h));
    }

    g.setColour (juce::Colours::white.withAlpha (0.15f));
    g.drawRoundedRectangle (track, m / 2.0f, 1.0f);

    // The thumb: shadow, shaded body, outline, centre line and grip lines.
    const float tw = juce::jlimit (24.0f, 38.0f, 0.7f * (float) width);
    const juce::Rectangle<float> thumb ((float) x + ((float) width - tw) / 2.0f, sliderPos - 24.0f, tw, 48.0f);

    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.fillRect (thumb.translated (0.0f, 2.0f));

    const auto body = themePalette.trackBoxFill.brighter (0.1f);
    g.setGradientFill (juce::ColourGradient (body.brighter (0.1f), thumb.getX(), thumb.getY(),
                                             body.darker (0.2f), thumb.getX(), thumb.getBottom(), false));
    g.fillRoundedRectangle (thumb, 3.0f);

    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.drawRoundedRectangle (thumb, 3.0f, 1.0f);

    g.setColour (themePalette.highlight.withAlpha (0.9f));
    // The 2-pixel line at offsets 23 to 25 marks the thumb's exact middle, which is the slider
    // position.
    g.fillRect (juce::Rectangle<float> (thumb.getX() + 3.0f, thumb.getY() + 23.0f, tw - 6.0f, 2.0f));

    g.setColour (juce::Colours::black.withAlpha (0.2f));
    // Grip lines are drawn every 3 pixels from offset 4 to 43, skipping any within 3 pixels of the
    // centre line.
    for (float yy = thumb.getY() + 4.0f; yy < thumb.getY() + 44.0f; yy += 3.0f)
        if (std::abs (yy - (thumb.getY() + 24.0f)) > 3.0f)
            g.fillRect (juce::Rectangle<float> (thumb.getX() + 4.0f, yy, tw - 8.0f, 1.0f));
}

void MyModernLook::drawBar (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                            juce::Slider& slider)
{
    const auto& name = slider.getName();
    const bool isSnapshotBar = name == "SNAPSHOT_MORPH" || name == "SNAPSHOT_GLIDE";

    // Snapshot bars use the highlight and the others LFO colour 2. A name containing LFO1 to LFO8
    // takes the first matching LFO's colour instead.
    auto fill = isSnapshotBar ? themePalette.highlight : themePalette.lfoColour2;
    for (int k = 1; k <= 8; ++k)
    {
        if (name.contains ("LFO" + juce::String (k)))
        {
            fill = themePalette.lfoColour (k - 1);
            break;
        }
    }

    juce::String caption;
    // Any name containing "LFO" gets the LFO SPEED caption, whatever else the name holds.
    if (name.contains ("LFO"))
        caption = "LFO SPEED";
    else if (name == "SNAPSHOT_MORPH")
        caption = "MORPH";
    else if (name == "SNAPSHOT_GLIDE")
        caption = "GLIDE";

    // The caption is drawn only if the bar is taller than 16. It then takes up to 10 pixels off
    // the top, and the track shrinks by the same amount.
    if (caption.isNotEmpty() && height > 16)
    {
        const int ch = juce::jmin (height, 10);
        g.setFont (roboto (9.0f, juce::Font::bold));
        g.setColour (themePalette.dimText);
        g.drawText (caption, juce::Rectangle<int> (x, y, width, ch), juce::Justification::centred, false);
        y += ch;
        height -= ch;
    }

    const float trackHeight = (float) juce::jmax (height - 4, 0);
    g.setColour (themePalette.controlBackground.darker (0.3f));
    g.fillRoundedRectangle (juce::Rectangle<float> ((float) x, (float) y + 2.0f, (float) width, trackHeight), 2.0f);

    // The fill runs from x to sliderPos but is never narrower than 4, so a minimum value still
    // shows a sliver.
    const float fw = juce::jmax (4.0f, sliderPos - (float) x);
    g.setColour (fill.withAlpha (0.8f));
    g.fillRoundedRectangle (juce::Rectangle<float> ((float) x, (float) y + 2.0f, fw, trackHeight), 2.0f);

    // Only MORPH gets a 4-pixel white marker centred on the end of the fill.
    if (name == "SNAPSHOT_MORPH")
    {
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.fillRect (juce::Rectangle<float> ((float) x + fw - 2.0f, (float) y + 2.0f, 4.0f, trackHeight));
    }
}

// With bounds of 60×72, the caption takes 12, R is min(60, 60)/2 = 30 and the arc radius is 26.
// The centre sits 30 in from the left and 42 down from the top. A box 12 or fewer pixels tall
// gives R = 0 and a negative arc radius, so drawRotarySlider skips the arcs and the body.
MyModernLook::KnobGeometry MyModernLook::knobGeometry (juce::Rectangle<float> bounds)
{
    KnobGeometry k;
    k.captionHeight = juce::jmin (bounds.getHeight(), 12.0f);
    k.radius = juce::jmin (bounds.getHeight() - k.captionHeight, bounds.getWidth()) / 2.0f;
    k.arcRadius = k.radius - 4.0f;
    k.centre = { bounds.getX() + bounds.getWidth() / 2.0f,
                 bounds.getY() + k.captionHeight + (bounds.getHeight() - k.captionHeight) / 2.0f };
    return k;
}

void MyModernLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                     float startAngle, float endAngle, juce::Slider& slider)
{
    const auto k = knobGeometry (juce::Rectangle<int> (x, y, width, height).toFloat());

    g.setFont (roboto (10.0f));
    g.setColour (themePalette.dimText);
    g.drawText (knobCaption (slider.getName()), juce::Rectangle<int> (x, y, width, juce::jmin (height, 12)),
                juce::Justification::centred, false);

    const juce::PathStrokeType arcStroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    // The angle is a linear interpolation: with a start of -2.5, an end of 2.5 and a position of
    // 0.5, the angle is 0, which is straight up.
    const float angle = startAngle + sliderPos * (endAngle - startAngle);

    if (k.arcRadius > 0.0f)
    {
        juce::Path background;
        background.addCentredArc (k.centre.x, k.centre.y, k.arcRadius, k.arcRadius, 0.0f, startAngle, endAngle, true);
        g.setColour (themePalette.knobTrack);
        g.strokePath (background, arcStroke);

        // A disabled knob shows only the background arc, with no value arc.
        if (slider.isEnabled())
        {
            juce::Path value;
            value.addCentredArc (k.centre.x, k.centre.y, k.arcRadius, k.arcRadius, 0.0f, startAngle, angle, true);
            g.setColour (themePalette.knobArc);
            g.strokePath (value, arcStroke);
        }
    }

    // The body is 0.65 R. The pointer spans 0.8 r to 0.4 r above the centre before being rotated
    // to the value's angle.
    const float r = 0.65f * k.radius;
    if (r <= 0.0f)
        return;

    g.setColour (themePalette.controlBackground.brighter (0.1f));
    g.fillEllipse (k.centre.x - r, k.centre.y - r, 2.0f * r, 2.0f * r);

    juce::Path pointer;
    pointer.addRectangle (-1.5f, -0.8f * r, 3.0f, 0.4f * r);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (k.centre));
    g.setColour (juce::Colours::white);
    g.fillPath (pointer);
}

// Names in the table get a short caption. For example, "MASTER_FLUTTER_RATE" gives RATE because
// its row comes before MASTER_FLUTTER's DEPTH.
juce::String MyModernLook::knobCaption (const juce::String& name)
{
    enum class Test { equals, contains };
    struct Row
    {
        Test test;
        const char* key;
        const char* caption;
    };

    // First match wins, so longer names come before the shorter ones they contain.
    static const Row rows[] = {
        { Test::equals, "REC_THRESH", "TRS" },
        { Test::equals, "REC_FADE", "FADE" },
        { Test::equals, "PLAY_FADE", "DECLK" },
        { Test::contains, "STUTTER_POS", "POS" },
        { Test::contains, "STUTTER_RATE", "RATE" },
        { Test::contains, "STUTTER_SIZE", "SIZE" },
        { Test::contains, "STUTTER_SPREAD", "SPREAD" },
        { Test::contains, "SLICE_DECAY", "DECAY" },
        { Test::contains, "SLICE_SHIFT", "SHIFT" },
        { Test::contains, "MASTER_FILT", "FILTER" },
        { Test::contains, "MASTER_FLUTTER_RATE", "RATE" },
        { Test::contains, "MASTER_FLUTTER", "DEPTH" },
        { Test::contains, "MASTER_RES", "RES" },
        { Test::contains, "MASTER_PITCH", "PITCH" },
        { Test::contains, "DELAY_TIME", "TIME" },
        { Test::contains, "DELAY_FDBK", "FDBK" },
        { Test::contains, "DELAY_MIX", "MIX" },
        { Test::contains, "TUBE", "DRIVE" },
        { Test::contains, "FILT", "FILTER" },
        { Test::contains, "RES", "RES" },
        { Test::contains, "DELAY_SEND", "DLY SEND" },
        { Test::contains, "SEND", "REV SEND" },
        { Test::contains, "PAN", "PAN" },
        { Test::contains, "WIDTH", "WIDTH" },
        { Test::contains, "FLUX", "FLUX" },
        { Test::contains, "AURA", "AURA" },
        { Test::contains, "STOP_TIME", "STOP T" },
        { Test::contains, "DIST_AMOUNT", "DRIVE" },
        { Test::contains, "SC_DEPTH", "DEPTH" },
        { Test::contains, "SC_RELEASE", "REL" },
        { Test::contains, "DIVIDER_SMOOTH", "SMOOTH" },
        { Test::contains, "DIVIDER", "DIV" },
        { Test::contains, "MORPH_BALANCE", "MORPH" },
        { Test::contains, "MORPH_BLUR", "BLUR" },
        { Test::contains, "MORPH_CONTRAST", "CONTRAST" },
        { Test::contains, "TEXTURE_AMOUNT", "VOL" },
        { Test::contains, "TEXTURE_PITCH", "PITCH" },
        { Test::equals, "DRY_VOL", "IN" },
    };

    for (const auto& row : rows)
    {
        const bool matches = row.test == Test::equals ? name == row.key : name.contains (row.key);
        if (matches)
            return row.caption;
    }

    // The fallback is the text before the first underscore, cut to 6 characters when it has 7 or
    // more: "FEEDBACK_2" gives "FEEDBA", and "VOL_1" gives "VOL".
    auto caption = name.upToFirstOccurrenceOf ("_", false, false);
    if (caption.length() >= 7)
        caption = caption.substring (0, 6);
    return caption;
}
