#include "engine/LoopTrack.h"

#include <cmath>
#include <thread>

// The message thread's side of a track's slice pattern: edits of `sliceEdit`, each handed on to
// the audio thread, and the getters the editor, snapshots and the clipboard read.

void LoopTrack::publishSliceState() noexcept
{
    const juce::SpinLock::ScopedLockType lock (sliceEditLock);
    sliceMailbox.publish (sliceEdit);
}

SliceState LoopTrack::copySliceEdit() const noexcept
{
    const juce::SpinLock::ScopedLockType lock (sliceEditLock);
    return sliceEdit;
}

void LoopTrack::replaceSliceEdit (const SliceState& pattern) noexcept
{
    const juce::SpinLock::ScopedLockType lock (sliceEditLock);
    sliceEdit = pattern;
}

// Every edit changes `sliceEdit` under the lock that a state save on the host's thread takes to
// copy it, then publishes the pattern to the audio thread.
template <typename Edit>
auto LoopTrack::editSlices (Edit&& edit)
{
    const juce::SpinLock::ScopedLockType lock (sliceEditLock);
    return edit (sliceEdit);
}

void LoopTrack::resetSlices()
{
    editSlices ([] (SliceState& s) { s.reset(); });
    publishSliceState();
}

void LoopTrack::setSliceValue (int row, int step, float value)
{
    if (step < 0 || step >= SliceState::numSteps)
        return;

    // Kept as a stored pattern keeps it, so a value reads the same after a snapshot recall or a
    // paste as it did when it was edited.
    editSlices ([=] (SliceState& s)
    {
        if (auto* values = s.getRow (row))
            (*values)[(size_t) step] = SliceState::keptRowValue (row, value);
    });
    publishSliceState();
}

void LoopTrack::setSliceOrderEntry (int step, int slice)
{
    if (editSlices ([=] (SliceState& s) { return s.setOrderEntry (step, slice); }))
        publishSliceState();
}

void LoopTrack::addSliceMarker (float position)
{
    if (editSlices ([=] (SliceState& s) { return s.addMarker (position); }))
        publishSliceState();
}

void LoopTrack::removeSliceMarker (int index)
{
    if (editSlices ([=] (SliceState& s) { return s.removeMarker (index); }))
        publishSliceState();
}

int LoopTrack::moveSliceMarker (int index, float position)
{
    bool moved = false;
    const int newIndex = editSlices ([&] (SliceState& s) { return s.moveMarker (index, position, moved); });
    if (moved)
        publishSliceState();
    return newIndex;
}

void LoopTrack::randomizeSliceRow (int row)
{
    editSlices ([&] (SliceState& s) { s.randomizeRow (row, sliceRandom); });
    publishSliceState();
}

void LoopTrack::randomizeSliceRows()
{
    editSlices ([&] (SliceState& s)
    {
        for (int row = SliceState::stutterRow; row <= SliceState::reverseRow; ++row)
            s.randomizeRow (row, sliceRandom);
    });
    publishSliceState();
}

void LoopTrack::shuffleSliceOrder (int newSliceDiv)
{
    editSlices ([&] (SliceState& s) { s.shuffleOrder (newSliceDiv, sliceRandom); });
    publishSliceState();
}

void LoopTrack::randomizeSliceMarkers()
{
    editSlices ([&] (SliceState& s) { s.randomizeMarkers (sliceRandom); });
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

// The getters read a copy taken under the edit lock: a state load on the host's thread may
// replace the pattern while the editor reads it.
SliceData LoopTrack::getSliceData() const
{
    const int rows = juce::jmax (1, sliceCount.get());
    const auto s = copySliceEdit();

    SliceData data;
    data.sliceDiv = sliceDiv;
    data.slicePattern = firstEntries (s.order, rows);
    data.transients = firstEntries (s.markers, s.markerCount);
    data.stutter = firstEntries (s.stutter, rows);
    data.decay = firstEntries (s.decay, rows);
    data.pan = firstEntries (s.pan, rows);
    data.width = firstEntries (s.width, rows);
    data.reverse = firstEntries (s.reverse, rows);
    return data;
}

void LoopTrack::setSliceData (const SliceData& data)
{
    slicesInitialized = true;
    sliceDiv = juce::jlimit (0, 7, data.sliceDiv);

    // Stored patterns are copied as far as they go and then brought into range, so no stored
    // value can send the render outside its arrays.
    editSlices ([&] (SliceState& s)
    {
        copyInto (s.order, data.slicePattern);
        copyInto (s.stutter, data.stutter);
        copyInto (s.decay, data.decay);
        copyInto (s.pan, data.pan);
        copyInto (s.width, data.width);
        copyInto (s.reverse, data.reverse);
        copyInto (s.markers, data.transients);
        s.markerCount = (int) std::min (data.transients.size(), (size_t) SliceState::maxMarkers);
        s.sanitise();
    });

    publishSliceState();
}

std::vector<int> LoopTrack::getSliceOrder() const        { return firstEntries (copySliceEdit().order, juce::jlimit (1, 64, sliceCount.get())); }
std::vector<float> LoopTrack::getSliceStutter() const    { return firstEntries (copySliceEdit().stutter, juce::jmax (1, sliceCount.get())); }
std::vector<float> LoopTrack::getSliceDecay() const      { return firstEntries (copySliceEdit().decay, juce::jmax (1, sliceCount.get())); }
std::vector<float> LoopTrack::getSlicePan() const        { return firstEntries (copySliceEdit().pan, juce::jmax (1, sliceCount.get())); }
std::vector<float> LoopTrack::getSliceWidth() const      { return firstEntries (copySliceEdit().width, juce::jmax (1, sliceCount.get())); }
std::vector<float> LoopTrack::getSliceReverse() const    { return firstEntries (copySliceEdit().reverse, juce::jmax (1, sliceCount.get())); }

std::vector<float> LoopTrack::getSliceMarkers() const
{
    const auto s = copySliceEdit();
    return firstEntries (s.markers, s.markerCount);
}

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
