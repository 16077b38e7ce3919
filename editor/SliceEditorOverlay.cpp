#include "editor/SliceEditorOverlay.h"

SliceEditorOverlay::SliceEditorOverlay (BrackwaterAudioProcessor& p)
    : processor (p)
{
}

SliceEditorOverlay::~SliceEditorOverlay()
{
    stopTimer();
}

void SliceEditorOverlay::timerCallback()
{
    if (isVisible())
        repaint();
}
