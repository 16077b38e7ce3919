#include "editor/DragExportButton.h"

DragExportButton::DragExportButton (BrackwaterAudioProcessor& p)
    : processor (p)
{
}
