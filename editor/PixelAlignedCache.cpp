/*
 * Keeps the owner's drawing in an image at the screen's physical pixel scale, shifted by the
 * owner's position between screen pixels, and copies it back without resampling. The invalidate
 * calls and releaseResources only mark the picture stale; paint redraws it through
 * paintEntireComponent when it is stale or when the scale, the sub-pixel offset or the needed size
 * has changed, and otherwise only copies it.
 */
#include "editor/PixelAlignedCache.h"

#include <cmath>

PixelAlignedCache::PixelAlignedCache (juce::Component& c, const juce::Component& top)
    : owner (c), topLevel (top)
{
}

bool PixelAlignedCache::invalidateAll()
{
    valid = false;
    return true;
}

bool PixelAlignedCache::invalidate (const juce::Rectangle<int>&)
{
    valid = false;
    return true;
}

void PixelAlignedCache::releaseResources()
{
    image = {};
    valid = false;
}

void PixelAlignedCache::paint (juce::Graphics& g)
{
    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (pixelScale <= 0.0f || owner.getWidth() <= 0 || owner.getHeight() <= 0)
        return;

    const auto onScreen = topLevel.getLocalPoint (&owner, juce::Point<float>()) * pixelScale;
    // Only the fraction beyond a whole pixel matters: a top-left at 12.4 physical pixels gives
    // within.x = 0.4.
    const juce::Point<float> within (onScreen.x - std::floor (onScreen.x), onScreen.y - std::floor (onScreen.y));
    // The offset widens the picture so the shifted right edge still fits: 100 logical pixels at
    // scale 1.5 with within.x 0.4 gives ceil (150.4) = 151 pixels.
    const int width = (int) std::ceil ((float) owner.getWidth() * pixelScale + within.x);
    const int height = (int) std::ceil ((float) owner.getHeight() * pixelScale + within.y);

    if (! valid || pixelScale != scale || within != offset || image.getWidth() != width || image.getHeight() != height)
    {
        // A buffer of the right size is cleared and reused rather than allocated again.
        if (image.getWidth() == width && image.getHeight() == height)
            image.clear (image.getBounds());
        else
            image = juce::Image (juce::Image::ARGB, width, height, true);

        juce::Graphics ig (image);
        ig.addTransform (juce::AffineTransform::scale (pixelScale).translated (within.x, within.y));
        owner.paintEntireComponent (ig, true);

        valid = true;
        scale = pixelScale;
        offset = within;
    }

    // Drawn back a fraction of a pixel up and left of the control's origin, the picture's
    // pixels land on the screen's.
    juce::Graphics::ScopedSaveState saved (g);
    g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (image, juce::AffineTransform::translation (-within.x, -within.y).scaled (1.0f / pixelScale));
}
