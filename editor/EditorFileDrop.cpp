// Audio files dropped on the lane strip load into the lane under the pointer, unless the slice
// editor or a dialog covers it: a drop there would replace a loop that cannot be seen.
#include "editor/BrackwaterAudioProcessorEditor.h"

#include "engine/BrackwaterAudioProcessor.h"

bool BrackwaterAudioProcessorEditor::overlayCovers (juce::Rectangle<int> area) const
{
    for (const juce::Component* overlay : { static_cast<const juce::Component*> (&sliceEditor),
                                            static_cast<const juce::Component*> (&randomizeOverlay),
                                            static_cast<const juce::Component*> (&initOverlay) })
        if (overlay->isVisible() && overlay->getBounds().intersects (area))
            return true;

    return false;
}

bool BrackwaterAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // The framework asks without a position, for whatever lies under the pointer inside the
    // window; the overlays cover the whole window, so while one covers the lanes the drag is
    // refused and shows no drop target.
    if (overlayCovers (laneStripArea))
        return false;

    for (const auto& file : files)
        for (const auto* extension : { ".wav", ".aif", ".aiff", ".mp3" })
            if (file.endsWithIgnoreCase (extension))
                return true;

    return false;
}

void BrackwaterAudioProcessorEditor::filesDropped (const juce::StringArray& files, int x, int y)
{
    // A drag that found its target before an overlay came up still meets the overlay here.
    if (files.isEmpty() || overlayCovers ({ x, y, 1, 1 }))
        return;

    // Only the first file counts, whatever its extension; the lanes are w / n points wide from
    // the strip's left edge, and the points left over at the right belong to no lane.
    const auto& strip = laneStripArea;
    if (x < strip.getX() || x >= strip.getRight() || y < strip.getY() || y >= strip.getBottom())
        return;

    const int n = audioProcessor.numActiveTracks.load();
    const int laneWidth = n > 0 ? strip.getWidth() / n : 0;
    if (laneWidth <= 0)
        return;

    const int lane = (x - strip.getX()) / laneWidth;
    if (lane < 0 || lane >= n)
        return;

    audioProcessor.loadAudioFileIntoTrack (lane, juce::File (files[0]));
    repaint();
}
