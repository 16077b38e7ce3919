#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class BrackwaterAudioProcessor;

// "DRAG WAV": renders the mix to a temporary WAV file and drags it out to the host.
class DragExportButton : public juce::Component,
                         public juce::DragAndDropContainer
{
public:
    explicit DragExportButton (BrackwaterAudioProcessor& processor);

private:
    BrackwaterAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragExportButton)
};
