/*
 * Builds the control panel of one LFO and lets the musician draw the LFO's table. The constructor
 * fetches raw atomic pointers to the shape and draw parameters. Until setupControls runs, the
 * controls are unbound and have no click handlers. curveColumn splits the panel the same way for
 * paint and resized, so the curve area and the controls never overlap. Presses and drags go
 * through drawIntoTable, which writes table entries and keeps lastDrawIndex between events until
 * mouseUp resets it. paint redraws the curve from curveValue and the play line from the LFO's
 * phase.
 */
#include "editor/LfoPanel.h"

#include "editor/ThemePalette.h"
#include "engine/BrackwaterAudioProcessor.h"

namespace
{
    // The top and bottom of the range -1..1 sit 40 % of the area's height from its middle.
    constexpr float curveHeightShare = 0.4f;

    // How far outside the drawing area a stroke still writes, left and right and above and below.
    constexpr int strokeMarginX = 15;
    constexpr int strokeMarginY = 5;

    // The part of the panel left of the controls: its local bounds reduced by 4, then the left
    // half (or all of it when narrower). The drawing area is this reduced by 2.
    juce::Rectangle<int> curveColumn (juce::Rectangle<int> bounds, int panelWidth, juce::Rectangle<int>* rest = nullptr)
    {
        // Example: a 400 x 120 panel gives inner 392 x 112 at (4, 4); the left part is min(392,
        // 200) = 200 wide, leaving 192 for the controls, and the drawing area is 196 x 108 at (6,
        // 6).
        auto inner = bounds.reduced (4);
        auto left = inner.removeFromLeft (juce::jmin (inner.getWidth(), panelWidth / 2));
        if (rest != nullptr)
            *rest = inner;
        return left;
    }
}

LfoPanel::LfoPanel (BrackwaterAudioProcessor& p, int index)
    : processor (p), lfoIndex (index), base ("LFO" + juce::String (index + 1))
{
    // Either pointer stays null when the tree has no such parameter; currentShape and drawIsOn
    // then fall back to sine and off.
    shapeParameter = processor.apvts.getRawParameterValue (base + "_SHAPE");
    drawParameter = processor.apvts.getRawParameterValue (base + "_DRAW");
}

void LfoPanel::setupControls()
{
    const auto colour = themePalette.lfoColour (lfoIndex);
    auto& tree = processor.apvts;

    addAndMakeVisible (mapButton);
    mapButton.setButtonText ("MAP");
    mapButton.setClickingTogglesState (true);
    mapButton.setColour (juce::TextButton::buttonColourId, themePalette.controlBackground);
    mapButton.setColour (juce::TextButton::buttonOnColourId, colour);

    addAndMakeVisible (drawButton);
    drawButton.setButtonText ("DRAW");
    drawButton.setClickingTogglesState (true);
    drawButton.setColour (juce::TextButton::buttonColourId, themePalette.controlBackground);
    drawButton.setColour (juce::TextButton::buttonOnColourId, colour);
    if (auto* draw = tree.getParameter (base + "_DRAW"))
    {
        // Bound so that only the musician's click copies the shape: a change from elsewhere (the
        // host, a preset, a snapshot) only moves the button and keeps the table it brought.
        drawAttachment = std::make_unique<juce::ParameterAttachment> (
            *draw, [this] (float value) { drawButton.setToggleState (value >= 0.5f, juce::dontSendNotification); });
        // Sets the button from the parameter's present value before any click.
        drawAttachment->sendInitialUpdate();
    }
    // The parameter is written first, but copyShapeIntoTable reads the button's toggle state, so
    // switching DRAW off writes 0 and leaves the table untouched.
    drawButton.onClick = [this]
    {
        if (drawAttachment != nullptr)
            drawAttachment->setValueAsCompleteGesture (drawButton.getToggleState() ? 1.0f : 0.0f);
        copyShapeIntoTable();
    };

    addAndMakeVisible (randomButton);
    randomButton.setButtonText ("RND");
    randomButton.setColour (juce::TextButton::buttonColourId, themePalette.controlBackground);
    randomButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    randomButton.onClick = [this] { randomizeDrawTable(); };

    addAndMakeVisible (syncToggle);
    syncToggle.setButtonText ("SYNC");
    syncToggle.setClickingTogglesState (true);
    syncAttachment = std::make_unique<ButtonAttachment> (tree, base + "_SYNC", syncToggle);

    addAndMakeVisible (divisionBox);
    // The attachment maps the parameter's choices to the list by position, so this order must
    // match the choices of the _DIV parameter.
    divisionBox.addItemList ({ "4/1", "2/1", "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64" }, 1);
    divisionBox.setJustificationType (juce::Justification::centred);
    divisionAttachment = std::make_unique<ComboBoxAttachment> (tree, base + "_DIV", divisionBox);

    addAndMakeVisible (shapeBox);
    // The items come from the parameter's own choices in its order; if the parameter is not a
    // choice parameter, the box stays empty.
    if (auto* shape = dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter (base + "_SHAPE")))
        shapeBox.addItemList (shape->choices, 1);
    shapeBox.setJustificationType (juce::Justification::centred);
    shapeAttachment = std::make_unique<ComboBoxAttachment> (tree, base + "_SHAPE", shapeBox);

    rateSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    rateSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    addAndMakeVisible (rateSlider);
    // The slider is bound only when the tree has a _RATE parameter; otherwise it is shown unbound.
    if (tree.getParameter (base + "_RATE") != nullptr)
        sliderAttachments.push_back (std::make_unique<SliderAttachment> (tree, base + "_RATE", rateSlider));
}

//==============================================================================================
LfoState& LfoPanel::lfo() const
{
    return processor.lfos[(size_t) lfoIndex];
}

int LfoPanel::currentShape() const
{
    // The raw value is the choice index, truncated to an int.
    return shapeParameter != nullptr ? (int) shapeParameter->load() : (int) LfoState::sineShape;
}

bool LfoPanel::drawIsOn() const
{
    // A threshold of 0.5 reads the parameter as a boolean.
    return drawParameter != nullptr && drawParameter->load() > 0.5f;
}

juce::Rectangle<int> LfoPanel::getDrawingArea() const
{
    return curveColumn (getLocalBounds(), getWidth()).reduced (2);
}

float LfoPanel::curveValue (const LfoState& lfo, int shape, bool drawOn, float L) noexcept
{
    // With drawing on, the table is read for every shape, Random included.
    if (drawOn)
        return lfo.tableValue (L);

    // A fixed picture of the sample-and-hold shape, whose real values are drawn as it runs.
    if (shape == LfoState::randomShape)
        return (float) ((int) (L * 8.0f * 99.0f) % 100) / 50.0f - 1.0f;

    // Any shape outside the list draws as a rising ramp (the LFO itself outputs 0 there).
    if (shape < 0 || shape >= LfoState::numShapes)
        shape = LfoState::sawShape;

    return LfoState::shapeValue (shape, L);
}

//==============================================================================================
void LfoPanel::copyShapeIntoTable()
{
    // Does nothing while DRAW is off, so switching it off keeps the drawn table.
    if (! drawButton.getToggleState())
        return;

    // The shape the musician has chosen, as the shape box shows it; the LFO takes the same value
    // from the parameter at its next block.
    const int shape = currentShape();
    juce::Random random;

    for (int i = 0; i < LfoState::tableSize; ++i)
    {
        // p runs from 0 up to (tableSize - 1) / tableSize and never reaches 1, so the table holds
        // one cycle without repeating its start.
        const float p = (float) i / (float) LfoState::tableSize;
        float value = 0.0f;

        // Random gives each entry its own value in -1..1; a shape outside the list leaves the
        // entry at 0.
        if (shape == LfoState::randomShape)
            value = 2.0f * random.nextFloat() - 1.0f;
        else if (shape >= 0 && shape < LfoState::numShapes)
            value = LfoState::shapeValue (shape, p);

        lfo().setTableEntry (i, value);
    }

    repaint();
}

void LfoPanel::randomizeDrawTable()
{
    if (! drawButton.getToggleState())
        return;

    constexpr int points = 8;
    // With a 64-entry table, the eight points lie 8 entries apart.
    constexpr int stride = LfoState::tableSize / points;
    juce::Random random;
    float v[points + 1];

    for (auto& value : v)
        value = 2.0f * random.nextFloat() - 1.0f;
    // The extra point repeats the first, so the last segment leads back to the start and the cycle
    // joins without a jump.
    v[points] = v[0];

    for (int i = 0; i < LfoState::tableSize; ++i)
    {
        // Example with stride 8: entry 12 gives pos 1.5, k 1 and f 0.5, halfway between v[1] and
        // v[2]; entry 63 gives k 7 and f 0.875, leaning towards v[8], which equals v[0].
        const float pos = (float) i / (float) stride;
        const int k = (int) pos;
        const float f = pos - (float) k;
        lfo().setTableEntry (i, (1.0f - f) * v[k] + f * v[k + 1]);
    }

    repaint();
}

void LfoPanel::drawIntoTable (const juce::MouseEvent& e)
{
    if (! drawIsOn())
        return;

    const auto area = getDrawingArea();
    const auto position = e.getPosition();

    // Points a little outside the area still count, so a stroke can reach the first and last
    // entries and the extreme values; the empty test keeps the divisions below off a zero width or
    // height.
    if (area.isEmpty() || ! area.expanded (strokeMarginX, strokeMarginY).contains (position))
        return;

    // fx is clamped to 0..1, while fy is not; the value derived from it is clamped instead.
    const float fx = juce::jlimit (0.0f, 1.0f, (float) (position.x - area.getX()) / (float) area.getWidth());
    const float fy = (float) (position.y - area.getY()) / (float) area.getHeight();
    // Example with an area 108 high: a point 27 below its top gives fy 0.25 and v = 2 * 0.75 - 1 =
    // 0.5; the top edge gives 1, the bottom -1.
    const float v = juce::jlimit (-1.0f, 1.0f, 2.0f * (1.0f - fy) - 1.0f);
    // Example with 64 entries: fx 0.5 picks entry 32; fx 1 would give 64 and is clamped to 63.
    const int index = juce::jlimit (0, LfoState::tableSize - 1, (int) (fx * (float) LfoState::tableSize));
    auto& table = lfo();

    if (lastDrawIndex != -1 && lastDrawIndex != index)
    {
        // A fast stroke skips entries: fill them with the straight line from the previous point.
        const float t = table.getTableEntry (lastDrawIndex);
        const float span = (float) (index - lastDrawIndex);

        for (int i = juce::jmin (index, lastDrawIndex); i <= juce::jmax (index, lastDrawIndex); ++i)
            table.setTableEntry (i, t + (v - t) * (float) (i - lastDrawIndex) / span);
    }
    else
    {
        table.setTableEntry (index, v);
    }

    // Kept until mouseUp, so a new press never joins onto the end of the previous stroke.
    lastDrawIndex = index;
    repaint();
}

void LfoPanel::mouseDown (const juce::MouseEvent& e)
{
    drawIntoTable (e);
}

void LfoPanel::mouseDrag (const juce::MouseEvent& e)
{
    drawIntoTable (e);
}

void LfoPanel::mouseUp (const juce::MouseEvent&)
{
    lastDrawIndex = -1;
}

//==============================================================================================
void LfoPanel::refreshEnabledStates()
{
    const bool randomShape = currentShape() == LfoState::randomShape;
    drawButton.setEnabled (! randomShape);
    randomButton.setEnabled (! randomShape && drawIsOn());
}

void LfoPanel::paint (juce::Graphics& g)
{
    const auto colour = themePalette.lfoColour (lfoIndex);
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (themePalette.overlayBackground);
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawRoundedRectangle (bounds, 4.0f, 1.0f);

    const auto area = getDrawingArea();
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRect (area);
    g.setColour (colour.withAlpha (0.3f));
    g.drawRect (area, 1);

    // Refreshed on every paint, so the enabled states follow shape and DRAW changes from elsewhere
    // once the panel repaints.
    refreshEnabledStates();

    if (area.isEmpty())
        return;

    const int shape = currentShape();
    const bool drawOn = drawIsOn();
    const auto& state = lfo();
    const float width = (float) area.getWidth();
    const float middle = (float) area.getY() + (float) area.getHeight() * 0.5f;
    // A value of 1 sits 40 % of the height above the middle and -1 the same distance below; with a
    // height of 108, scale is 43.2.
    const float scale = (float) area.getHeight() * curveHeightShare;

    juce::Path curve;
    // One point every 2 pixels; the last one lies 1 or 2 pixels left of the area's right edge.
    for (int x = 0; x < area.getWidth(); x += 2)
    {
        const float m = curveValue (state, shape, drawOn, (float) x / width);
        const juce::Point<float> point ((float) (area.getX() + x), middle - m * scale);

        if (x == 0)
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }

    g.setColour (colour);
    g.strokePath (curve, juce::PathStrokeType (2.0f));

    // The play line's x follows the LFO's phase, 0 to 1, across the area's width.
    const int playX = (int) (width * state.getPhase() + (float) area.getX());
    g.setColour (juce::Colours::white);
    g.fillRect (playX, area.getY(), 1, area.getHeight());
}

void LfoPanel::resized()
{
    juce::Rectangle<int> controls;
    // Only the remainder is used here; the left part is the curve column that paint draws in.
    curveColumn (getLocalBounds(), getWidth(), &controls);
    controls = controls.reduced (2);
    const int cw = controls.getWidth();

    auto row1 = controls.removeFromTop (20);
    // First row: MAP takes a third of the width, and SYNC and the division box split the rest.
    mapButton.setBounds (row1.removeFromLeft (cw / 3));
    syncToggle.setBounds (row1.removeFromLeft (row1.getWidth() / 2));
    divisionBox.setBounds (row1);

    controls.removeFromTop (5);
    auto row2 = controls.removeFromTop (20);
    // Example with controls 188 wide: the shape box takes 103, then a 5 gap, DRAW 40 of the
    // remaining 80, a 2 gap and RND 38.
    shapeBox.setBounds (row2.removeFromLeft (juce::jmin (cw, (int) ((float) cw * 0.55f))));
    row2.removeFromLeft (5);
    drawButton.setBounds (row2.removeFromLeft (row2.getWidth() / 2));
    row2.removeFromLeft (2);
    randomButton.setBounds (row2);

    controls.removeFromTop (10);
    // Half the width but at least 50, centred over the controls; with cw 188 the slider is 94 wide
    // and starts 47 from their left.
    const int sliderWidth = juce::jmax (50, (int) ((float) cw * 0.5f));
    rateSlider.setBounds (controls.getX() + (cw - sliderWidth) / 2, controls.getY(), sliderWidth, 30);
}
