// Audio files dropped on the lane strip load into the lane under the pointer.
#include "editor/BrackwaterAudioProcessorEditor.h"

#include "engine/BrackwaterAudioProcessor.h"

bool BrackwaterAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& file : files)
        for (const auto* extension : { ".wav", ".aif", ".aiff", ".mp3" })
            if (file.endsWithIgnoreCase (extension))
                return true;

    return false;
}

void BrackwaterAudioProcessorEditor::filesDropped (const juce::StringArray& files, int x, int y)
{
    if (files.isEmpty())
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
