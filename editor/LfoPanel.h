#pragma once

#include "editor/LeftClickButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

class BrackwaterAudioProcessor;
struct LfoState;

// The control panel of one LFO, shown in the MOD view for the selected LFO tab. The left half
// shows the LFO's shape as a curve with a moving play line and, while "DRAW" is on, takes mouse
// strokes into the LFO's 64-point table; the right half holds the controls. Everything it sets
// goes to the LFO's parameters or, through the table's relaxed atomics, into its drawn table.
// Message thread only; anything random comes from the panel's own generators, never from the
// LFO's, which the audio thread uses.
class LfoPanel : public juce::Component
{
public:
    LfoPanel (BrackwaterAudioProcessor& processor, int lfoIndex);
    ~LfoPanel() override = default;

    // Builds and binds the panel's controls; called once by the editor's constructor.
    void setupControls();

    // "RND": while "DRAW" is on, eight random points joined by straight lines, closing on the first.
    void randomizeDrawTable();

    // One point of a drawing stroke: writes the table entry under the mouse and, when the stroke
    // has skipped entries since its previous point, the straight line between the two.
    void drawIntoTable (const juce::MouseEvent& e);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    int getLfoIndex() const noexcept { return lfoIndex; }

    // The area of the curve and of drawing, in the panel's coordinates.
    juce::Rectangle<int> getDrawingArea() const;

    // The value the curve shows at L (0 to 1 of a cycle): the drawn table read as the LFO reads
    // it, or the fixed shape as the LFO computes it; "Random" shows a fixed stand-in pattern.
    static float curveValue (const LfoState& lfo, int shape, bool drawOn, float L) noexcept;

    // The controls, in the order they are declared (the attachments below release first).
    LeftClickTextButton mapButton;
    LeftClickToggleButton syncToggle;
    LeftClickTextButton drawButton;
    LeftClickTextButton randomButton;
    juce::ComboBox divisionBox { juce::String() };
    juce::ComboBox shapeBox { juce::String() };
    juce::Slider rateSlider;

private:
    // "DRAW" switched on: the table takes the current shape, sampled at i / 64.
    void copyShapeIntoTable();
    // "DRAW" is enabled unless the shape is "Random", "RND" only while drawing is also on.
    void refreshEnabledStates();

    LfoState& lfo() const;
    int currentShape() const;
    bool drawIsOn() const;

    int lastDrawIndex = -1;

    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    std::unique_ptr<juce::ParameterAttachment> drawAttachment;
    std::unique_ptr<ButtonAttachment> syncAttachment;
    std::unique_ptr<ComboBoxAttachment> divisionAttachment, shapeAttachment;
    std::vector<std::unique_ptr<SliderAttachment>> sliderAttachments;

    BrackwaterAudioProcessor& processor;
    int lfoIndex;
    juce::String base;                              // "LFO" followed by the LFO's number
    std::atomic<float>* shapeParameter = nullptr;   // raw values of base + "_SHAPE" and "_DRAW"
    std::atomic<float>* drawParameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LfoPanel)
};
