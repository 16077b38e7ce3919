#include "engine/LoopTrack.h"

#include <cmath>
#include <thread>

// The message thread's side of a track's slice pattern: edits of `sliceEdit`, each handed on to
// the audio thread, and the getters the editor, snapshots and the clipboard read.

void LoopTrack::publishSliceState() noexcept
{
    sliceMailbox.publish (sliceEdit);
}

void LoopTrack::resetSlices()
{
    sliceEdit.reset();
    publishSliceState();
}

void LoopTrack::setSliceValue (int row, int step, float value)
{
    if (step < 0 || step >= SliceState::numSteps)
        return;

    // Kept as a stored pattern keeps it, so a value reads the same after a snapshot recall or a
    // paste as it did when it was edited.
    if (auto* values = sliceEdit.getRow (row))
        (*values)[(size_t) step] = SliceState::keptRowValue (row, value);
    publishSliceState();
}

void LoopTrack::setSliceOrderEntry (int step, int slice)
{
    if (sliceEdit.setOrderEntry (step, slice))
        publishSliceState();
}

void LoopTrack::addSliceMarker (float position)
{
    if (sliceEdit.addMarker (position))
        publishSliceState();
}

void LoopTrack::removeSliceMarker (int index)
{
    if (sliceEdit.removeMarker (index))
        publishSliceState();
}

int LoopTrack::moveSliceMarker (int index, float position)
{
    bool moved = false;
    const int newIndex = sliceEdit.moveMarker (index, position, moved);
    if (moved)
        publishSliceState();
    return newIndex;
}

void LoopTrack::randomizeSliceRow (int row)
{
    sliceEdit.randomizeRow (row, sliceRandom);
    publishSliceState();
}

void LoopTrack::shuffleSliceOrder (int newSliceDiv)
{
    sliceEdit.shuffleOrder (newSliceDiv, sliceRandom);
    publishSliceState();
}

void LoopTrack::randomizeSliceMarkers()
{
    sliceEdit.randomizeMarkers (sliceRandom);
    publishSliceState();
}

//==============================================================================================
namespace
{
    template <typename T, size_t N>
    std::vector<T> firstEntries (const std::array<T, N>& values, int count)
    {
        count = juce::jlimit (0, (int) N, count);
        return std::vector<T> (values.begin(), values.begin() + count);
    }

    template <typename T, size_t N>
    void copyInto (std::array<T, N>& dest, const std::vector<T>& source)
    {
        std::copy_n (source.begin(), std::min (source.size(), N), dest.begin());
    }
}

SliceData LoopTrack::getSliceData() const
{
    const int rows = juce::jmax (1, sliceCount);

    SliceData data;
    data.sliceDiv = sliceDiv;
    data.slicePattern = firstEntries (sliceEdit.order, rows);
    data.transients = firstEntries (sliceEdit.markers, sliceEdit.markerCount);
    data.stutter = firstEntries (sliceEdit.stutter, rows);
    data.decay = firstEntries (sliceEdit.decay, rows);
    data.pan = firstEntries (sliceEdit.pan, rows);
    data.width = firstEntries (sliceEdit.width, rows);
    data.reverse = firstEntries (sliceEdit.reverse, rows);
    return data;
}

void LoopTrack::setSliceData (const SliceData& data)
{
    slicesInitialized = true;
    sliceDiv = juce::jlimit (0, 7, data.sliceDiv);

    // Stored patterns are copied as far as they go and then brought into range, so no stored
    // value can send the render outside its arrays.
    copyInto (sliceEdit.order, data.slicePattern);
    copyInto (sliceEdit.stutter, data.stutter);
    copyInto (sliceEdit.decay, data.decay);
    copyInto (sliceEdit.pan, data.pan);
    copyInto (sliceEdit.width, data.width);
    copyInto (sliceEdit.reverse, data.reverse);
    copyInto (sliceEdit.markers, data.transients);
    sliceEdit.markerCount = (int) std::min (data.transients.size(), (size_t) SliceState::maxMarkers);
    sliceEdit.sanitise();

    publishSliceState();
}

std::vector<int> LoopTrack::getSliceOrder() const        { return firstEntries (sliceEdit.order, juce::jlimit (1, 64, sliceCount)); }
std::vector<float> LoopTrack::getSliceStutter() const    { return firstEntries (sliceEdit.stutter, juce::jmax (1, sliceCount)); }
std::vector<float> LoopTrack::getSliceDecay() const      { return firstEntries (sliceEdit.decay, juce::jmax (1, sliceCount)); }
std::vector<float> LoopTrack::getSlicePan() const        { return firstEntries (sliceEdit.pan, juce::jmax (1, sliceCount)); }
std::vector<float> LoopTrack::getSliceWidth() const      { return firstEntries (sliceEdit.width, juce::jmax (1, sliceCount)); }
std::vector<float> LoopTrack::getSliceReverse() const    { return firstEntries (sliceEdit.reverse, juce::jmax (1, sliceCount)); }
std::vector<float> LoopTrack::getSliceMarkers() const    { return firstEntries (sliceEdit.markers, sliceEdit.markerCount); }

void LoopTrack::getWaveformOverview (std::vector<float>& out) const
{
    out.assign ((size_t) overviewSize, 0.0f);
    if (length > 0)
        std::copy (overview.begin(), overview.end(), out.begin());
}

std::vector<float> LoopTrack::getDisplayWaveform (int numPoints)
{
    displayRequested.exchange (true, std::memory_order_acq_rel);
    if (numPoints <= 0)
        return {};

    std::vector<float> result ((size_t) numPoints, 0.0f);

    lockDisplay();
    const int m = (int) displayWaveform.size();
    const float stride = (float) m / (float) numPoints;
    for (int j = 0; j < numPoints; ++j)
    {
        const int index = (int) ((float) j * stride);
        if (index < m)
            result[(size_t) j] = displayWaveform[(size_t) index];
    }
    displayLock.store (0, std::memory_order_release);

    return result;
}
