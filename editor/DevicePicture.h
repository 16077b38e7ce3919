#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// A picture of one rectangle of a component, kept at the pixel scale it is shown at with its
// pixels on the screen's pixel grid, so that showing it again is a plain copy with no
// resampling. It is kept in tiles, and only the tiles the repaint touches are copied, each
// clipped through the repaint's region on its own: one copy of a large image through a region
// of many small rectangles would have the software renderer build an edge table of the whole
// image and cut every rectangle out of it.
class DevicePicture
{
public:
    // Whether the picture was drawn for this rectangle (in the component's coordinates) at this
    // pixel scale.
    bool isFor (juce::Rectangle<int> area, float pixelScale) const noexcept;

    // Makes a new, cleared picture of `area` at `pixelScale` and draws into it with `draw`,
    // which receives a context in the component's coordinates. An opaque picture (one whose
    // drawing covers it all) is kept without alpha and copied faster.
    void redraw (juce::Rectangle<int> area, float pixelScale, bool opaque, const std::function<void (juce::Graphics&)>& draw);

    // Copies the picture into `g` (the component's own context, at the picture's pixel scale)
    // wherever the repaint reaches it.
    void show (juce::Graphics& g) const;

    void reset();

private:
    struct Tile
    {
        juce::Image image;             // shares the picture's pixels
        juce::Point<int> origin;       // its top-left screen pixel
        juce::Rectangle<int> covers;   // the component's points it touches
    };

    juce::Image image;
    std::vector<Tile> tiles;
    juce::Rectangle<int> area;
    float scale = 0.0f;
};
