#include "editor/SidechainMeter.h"

SidechainMeter::SidechainMeter (BrackwaterAudioProcessor& p)
    : processor (p)
{
}

SidechainMeter::~SidechainMeter()
{
    stopTimer();
}

void SidechainMeter::timerCallback()
{
    repaint();
}
