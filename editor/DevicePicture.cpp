/*
 * Draws a rectangle of a component once into an image laid on whole screen pixels, cuts it into
 * tiles of at most 256 by 64 pixels that share the image's pixels, and later copies only the tiles
 * the current clip reaches. show has nothing to copy until redraw has made tiles. isFor tells the
 * caller whether the kept picture still matches the area and scale, and reset drops the image and
 * tiles.
 */
#include "editor/DevicePicture.h"

#include <cmath>

namespace
{
    constexpr int tileWidth = 256, tileHeight = 64;
}

bool DevicePicture::isFor (juce::Rectangle<int> newArea, float pixelScale) const noexcept
{
    // An empty image, after reset or after a redraw of an empty area, never matches, so the caller
    // is led to redraw.
    return image.isValid() && area == newArea && scale == pixelScale;
}

void DevicePicture::reset()
{
    image = {};
    tiles.clear();
}

void DevicePicture::redraw (juce::Rectangle<int> newArea, float pixelScale, bool opaque,
                            const std::function<void (juce::Graphics&)>& draw)
{
    // Reset comes first so an early return below leaves no stale tiles, while the new area and
    // scale are still recorded.
    reset();
    area = newArea;
    scale = pixelScale;

    // The screen pixels the area covers.
    const auto onScreen = area.toFloat() * pixelScale;
    // The origin is floored and the far edges ceiled so the image covers every pixel the area
    // touches: x 10 to 20 at scale 1.25 is 12.5 to 25 on screen, giving origin 12 and width 13.
    const juce::Point<int> origin ((int) std::floor (onScreen.getX()), (int) std::floor (onScreen.getY()));
    const int width = (int) std::ceil (onScreen.getRight()) - origin.x;
    const int height = (int) std::ceil (onScreen.getBottom()) - origin.y;
    if (width <= 0 || height <= 0 || pixelScale <= 0.0f)
        return;

    image = juce::Image (opaque ? juce::Image::RGB : juce::Image::ARGB, width, height, true);
    {
        // The context lives only inside these braces, so it is gone before the tiles take their
        // views of the image.
        juce::Graphics g (image);
        // Scales component points to screen pixels, then shifts by the origin so the origin pixel
        // lands at image (0, 0).
        g.addTransform (juce::AffineTransform::scale (pixelScale).translated ((float) -origin.x, (float) -origin.y));
        draw (g);
    }

    for (int y = 0; y < height; y += tileHeight)
    {
        for (int x = 0; x < width; x += tileWidth)
        {
            // Edge tiles are trimmed: a width of 600 gives tiles of 256, 256 and 88 pixels.
            const juce::Rectangle<int> pixels (x, y, juce::jmin (tileWidth, width - x), juce::jmin (tileHeight, height - y));
            // The tile's screen pixels mapped back to component points, rounded outward and kept
            // within the area, become the rectangle show tests and clips by.
            const auto onComponent = (pixels + origin).toFloat() / pixelScale;
            tiles.push_back ({ image.getClippedImage (pixels), origin + pixels.getPosition(),
                               onComponent.getSmallestIntegerContainer().getIntersection (area) });
        }
    }
}

void DevicePicture::show (juce::Graphics& g) const
{
    if (tiles.empty())
        return;

    juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    // At a fractional scale the context answers clipRegionIntersects from the clip's bounds
    // only; reducing the clip to the tile then tells for certain, and leaves the copy a simple
    // clip.
    for (const auto& tile : tiles)
    {
        if (! g.clipRegionIntersects (tile.covers))
            continue;

        juce::Graphics::ScopedSaveState inTile (g);
        if (g.reduceClipRegion (tile.covers))
            g.drawImageTransformed (tile.image, juce::AffineTransform::translation ((float) tile.origin.x, (float) tile.origin.y)
                                                    .scaled (1.0f / scale));
    }
}
