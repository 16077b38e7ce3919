#include "engine/BrackwaterAudioProcessor.h"

// The processor's message-thread entry points to its loop tracks: requests the audio thread
// serves at the track's next render, publishing loops, releasing replaced loop buffers, and the
// slice randomisers that work on a track by index.

namespace
{
    bool isTrackIndex (int trackIndex) noexcept
    {
        return trackIndex >= 0 && trackIndex < BrackwaterAudioProcessor::numTracks;
    }
}

void BrackwaterAudioProcessor::requestClearTrack (int trackIndex)
{
    if (isTrackIndex (trackIndex))
        tracks[(size_t) trackIndex].clearRequested.store (true);
}

void BrackwaterAudioProcessor::requestUndoRedo()
{
    const int track = selectedTrack.load();
    if (track >= 0 && track < getActiveTrackCount())
        tracks[(size_t) track].undoRequested.store (true);
}

void BrackwaterAudioProcessor::requestRetroGrab (float bars)
{
    retroRequestBars.store (bars);
}

void BrackwaterAudioProcessor::setTrackLoopBuffer (int trackIndex, const juce::AudioBuffer<float>& source, double sourceRate)
{
    if (! isTrackIndex (trackIndex))
        return;

    tracks[(size_t) trackIndex].setLoopBuffer (source, sourceRate);
    startProcessorTimer();
}

void BrackwaterAudioProcessor::setActiveTrackCount (int count)
{
    count = juce::jlimit (4, numTracks, count);

    // The selection first: the audio thread's retro grab raises the count to reach the selected
    // track, so a selection left beyond the new count would bring the hidden tracks back.
    int selected = selectedTrack.load();
    while (selected >= count && ! selectedTrack.compare_exchange_weak (selected, count - 1))
    {
    }

    numActiveTracks.store (count);
}

double BrackwaterAudioProcessor::getLoopSampleRate() const noexcept
{
    for (const auto& track : tracks)
        if (const double rate = track.getLoopRate(); rate > 0.0)
            return rate;
    return 0.0;
}

void BrackwaterAudioProcessor::startProcessorTimer()
{
    if (! isTimerRunning())
        startTimerHz (30);
}

bool BrackwaterAudioProcessor::releaseRetiredBuffers()
{
    // A state save on another thread may be taking a reference to a track's active loop right
    // now; what was collected then waits for the next tick.
    bool mayRelease = true;
    for (const auto& track : tracks)
        mayRelease = track.mayReleaseRetiredBuffers() && mayRelease;
    if (mayRelease)
        buffersToRelease.clear();

    bool pending = false;
    for (auto& track : tracks)
    {
        collectRetiredBuffers (track, buffersToRelease);
        pending = pending || track.pendingBuffer.load() != nullptr;
    }

    return pending || ! buffersToRelease.isEmpty();
}

void BrackwaterAudioProcessor::randomizeSliceRows (int trackIndex)
{
    if (! isTrackIndex (trackIndex))
        return;

    tracks[(size_t) trackIndex].randomizeSliceRows();
}

void BrackwaterAudioProcessor::randomizeSlicePattern (int trackIndex)
{
    if (! isTrackIndex (trackIndex))
        return;

    const auto* division = trackParams[(size_t) trackIndex].sliceDiv;
    tracks[(size_t) trackIndex].shuffleSliceOrder (division != nullptr ? (int) division->load() : 0);
}
