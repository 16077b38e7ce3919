/*
 * Paints the "DRAG WAV" button and, on each press, renders the processor's mix to a fresh file in
 * the temporary folder and hands that file to an operating-system drag.
 */
#include "editor/DragExportButton.h"

#include "editor/MyModernLook.h"
#include "editor/ThemePalette.h"
#include "engine/BrackwaterAudioProcessor.h"

DragExportButton::DragExportButton (BrackwaterAudioProcessor& p)
    : processor (p)
{
}

juce::File DragExportButton::nextExportFile (const juce::File& folder)
{
    return folder.getNonexistentChildFile ("Quindarel_Export_", ".wav", true);
}

juce::File DragExportButton::renderToTemporaryFile() const
{
    // Each call takes a new free name, so earlier exports in the folder are never overwritten.
    const auto file = nextExportFile (juce::File::getSpecialLocation (juce::File::tempDirectory));
    processor.exportMixToWav (file);
    // The render leaves no file when there is nothing to export; the empty File then tells
    // mouseDown to skip the drag.
    return file.existsAsFile() ? file : juce::File();
}

void DragExportButton::mouseDown (const juce::MouseEvent&)
{
    // Dragging a path with no file behind it would hand the host nothing to drop.
    const auto file = renderToTemporaryFile();
    if (file != juce::File())
        startExternalDrag (file);
}

bool DragExportButton::startExternalDrag (const juce::File& file)
{
    // true lets the drop target move the file; no source component and no completion callback are
    // passed.
    return performExternalDragDropOfFiles ({ file.getFullPathName() }, true, nullptr, nullptr);
}

void DragExportButton::paint (juce::Graphics& g)
{
    // A background a little brighter than the controls', with 4-point rounded corners.
    g.setColour (themePalette.controlBackground.brighter (0.1f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);

    g.setColour (themePalette.lightText);
    g.setFont (MyModernLook::roboto (11.0f, juce::Font::bold));
    g.drawText ("DRAG WAV", getLocalBounds(), juce::Justification::centred, false);
}
