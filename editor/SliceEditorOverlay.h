#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class BrackwaterAudioProcessor;

// The full-window editor of one track's slice pattern, opened from a track's "EDIT" button.
class SliceEditorOverlay : public juce::Component,
                           private juce::Timer
{
public:
    explicit SliceEditorOverlay (BrackwaterAudioProcessor& processor);
    ~SliceEditorOverlay() override;

    std::function<void()> onClose;   // called by "CLOSE"; the editor hides the overlay

    // Opens the overlay over the whole editor for one track (a track's "EDIT" button).
    void openForTrack (int trackIndex);

private:
    void timerCallback() override;

    BrackwaterAudioProcessor& processor;
    int trackIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliceEditorOverlay)
};
