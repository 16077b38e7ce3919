#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class BrackwaterAudioProcessor;

// "DRAG WAV": a press renders the mix to a new WAV file in the temporary folder and starts an
// operating-system drag of it, so the rendered cycle can be dropped into the host. Every press
// writes a new file; the plug-in never deletes them. With no loop to render nothing is written
// and no drag starts.
class DragExportButton : public juce::Component,
                         public juce::DragAndDropContainer
{
public:
    explicit DragExportButton (BrackwaterAudioProcessor& processor);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The file the next export in `folder` goes to: "Quindarel_Export_.wav" when that name is
    // free, else the first free "Quindarel_Export_(n).wav" from n = 2 on.
    static juce::File nextExportFile (const juce::File& folder);

    // Renders the mix into the next export file of the temporary folder, on the calling (message)
    // thread. Returns that file when the render wrote it, or an empty File when no active track
    // has a loop (then nothing was written).
    juce::File renderToTemporaryFile() const;

protected:
    // Starts the drag of the rendered file, allowing the drop target to move it; returns whether
    // the window system took the drag on. Only called from within a press, for a file that exists.
    virtual bool startExternalDrag (const juce::File& file);

private:
    BrackwaterAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragExportButton)
};
