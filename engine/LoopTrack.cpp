#include "engine/LoopTrack.h"

void LoopTrack::prepare (double newSampleRate, int newTrackIndex)
{
    sampleRate = newSampleRate;
    trackIndex = newTrackIndex;
    ready = true;
}
