#pragma once

#include <array>
#include <limits>

#include <juce_gui_basics/juce_gui_basics.h>

class BrackwaterAudioProcessor;

// The editor's look and feel: draws buttons, toggles, popup menus, combo boxes, faders, bars
// and knobs with the colours of the theme palette, recognising many controls by their
// component name. Every text is set in Roboto, which the module carries itself.
//
// While at least one of these exists it is the module's default look and feel, so that every
// font the editor asks for (by the name "Roboto" or as the default sans-serif) resolves to the
// embedded Roboto; the last one to go hands the default back.
class MyModernLook : public juce::LookAndFeel_V4
{
public:
    explicit MyModernLook (BrackwaterAudioProcessor& processor);
    ~MyModernLook() override;

    // Buttons
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isMouseOverButton, bool isButtonDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOverButton, bool isButtonDown) override;

    // Popup menus
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;

    // Combo boxes
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    // Sliders
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    // Fonts: "Roboto" and the default sans-serif resolve to the embedded Roboto Regular or Bold.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    // "Roboto" at the given height and style (juce::Font::plain or juce::Font::bold).
    static juce::Font roboto (float height, int styleFlags = juce::Font::plain);

    // The caption drawn above a knob with this component name (first match of the caption table).
    static juce::String knobCaption (const juce::String& componentName);

    // Where a knob of these bounds draws its arcs: the caption takes the top min(height, 12);
    // the arcs lie at `arcRadius` around `centre`. The modulation rings use the same geometry.
    struct KnobGeometry
    {
        float captionHeight = 0.0f;
        float radius = 0.0f;        // R
        float arcRadius = 0.0f;     // R - 4
        juce::Point<float> centre;
    };
    static KnobGeometry knobGeometry (juce::Rectangle<float> bounds);

    // Toggled by the FILE menu; read by the fader drawing. Not saved: each editor starts with meters.
    bool showLevelMeters = true;

    // The lowest and highest level each track's fader meter was drawn at (the track's output
    // level times the fader's value squared, -1 for no bar) since the editor's timer last took
    // them; NaN when it was not drawn. The audio thread moves the level on between the timer's
    // tick and the paint that follows it, so a meter may be drawn, in part, at a level the tick
    // never saw: the timer's next repaint takes those rows in as well.
    struct DrawnLevels
    {
        float low = std::numeric_limits<float>::quiet_NaN(), high = std::numeric_limits<float>::quiet_NaN();
    };
    DrawnLevels takeDrawnMeterLevels (int trackIndex) noexcept;

private:
    BrackwaterAudioProcessor& processor;
    std::array<DrawnLevels, 8> drawnMeterLevels;

    struct EmbeddedTypefaces;
    juce::SharedResourcePointer<EmbeddedTypefaces> typefaces;

    void drawFader (juce::Graphics&, int x, int y, int width, int height, float sliderPos, juce::Slider&);
    void drawBar (juce::Graphics&, int x, int y, int width, int height, float sliderPos, juce::Slider&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MyModernLook)
};
