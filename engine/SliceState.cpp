/*
 * SliceState edits the fixed arrays in place, and every marker edit re-sorts
 * markers[0..markerCount) so they stay ascending. sanitise clamps data of unknown origin into
 * range. SliceMailbox is a triple buffer: the low two bits of middle name a slot and freshFlag
 * marks an unread record. publish and take each exchange their own slot with middle, so writer and
 * reader never hold the same slot.
 */
#include "engine/SliceState.h"

#include <algorithm>
#include <cmath>

void SliceState::reset() noexcept
{
    for (int i = 0; i < numSteps; ++i)
        order[(size_t) i] = i;

    stutter.fill (0.0f);
    decay.fill (1.0f);
    pan.fill (0.0f);
    width.fill (0.5f);
    reverse.fill (0.0f);
    markers.fill (0.0f);
    markerCount = 0;
}

std::array<float, SliceState::numSteps>* SliceState::getRow (int row) noexcept
{
    switch (row)
    {
        case stutterRow: return &stutter;
        case decayRow:   return &decay;
        case panRow:     return &pan;
        case widthRow:   return &width;
        case reverseRow: return &reverse;
        default:         return nullptr;
    }
}

const std::array<float, SliceState::numSteps>* SliceState::getRow (int row) const noexcept
{
    return const_cast<SliceState*> (this)->getRow (row);
}

float SliceState::defaultRowValue (int row) noexcept
{
    switch (row)
    {
        case decayRow: return 1.0f;
        case widthRow: return 0.5f;
        default:       return 0.0f;
    }
}

juce::Range<float> SliceState::rowRange (int row) noexcept
{
    return row == panRow ? juce::Range<float> (-1.0f, 1.0f) : juce::Range<float> (0.0f, 1.0f);
}

float SliceState::keptRowValue (int row, float value) noexcept
{
    return std::isfinite (value) ? rowRange (row).clipValue (value) : defaultRowValue (row);
}

int SliceState::sliceCountFor (int sliceDiv, int count) noexcept
{
    // Division 3 gives 8 slices and division 6 or more gives 64. For division 7, the marker count
    // is clamped to 1..64.
    if (sliceDiv == 7)
        return juce::jlimit (1, maxMarkers, count);
    if (sliceDiv <= 0)
        return 1;
    return sliceDiv >= 6 ? numSteps : 1 << sliceDiv;
}

//==============================================================================================
bool SliceState::setOrderEntry (int step, int slice) noexcept
{
    if (step < 0 || step >= numSteps)
        return false;
    // Only the step is checked. The slice is clamped to -1..63 rather than refused.
    order[(size_t) step] = juce::jlimit (-1, numSteps - 1, slice);
    return true;
}

void SliceState::sortMarkers() noexcept
{
    std::sort (markers.begin(), markers.begin() + markerCount);
}

bool SliceState::addMarker (float position) noexcept
{
    // NaN is refused, but infinities pass and are clamped to 0 or 1.
    if (markerCount >= maxMarkers || std::isnan (position))
        return false;

    const float p = juce::jlimit (0.0f, 1.0f, position);
    // A marker within 0.005 of an existing one is refused; for example, 0.502 is refused next to
    // 0.5.
    for (int i = 0; i < markerCount; ++i)
        if (std::abs (markers[(size_t) i] - p) < 0.005f)
            return false;

    markers[(size_t) markerCount++] = p;
    sortMarkers();
    return true;
}

bool SliceState::removeMarker (int index) noexcept
{
    // Index 0 is neither removed nor moved. randomizeMarkers puts a marker at 0 there.
    if (index < 1 || index >= markerCount)
        return false;

    // Shifts the later markers down by one, which keeps the list sorted without a new sort.
    std::copy (markers.begin() + index + 1, markers.begin() + markerCount, markers.begin() + index);
    --markerCount;
    return true;
}

int SliceState::moveMarker (int index, float position, bool& moved) noexcept
{
    moved = false;
    if (index < 1 || index >= markerCount || std::isnan (position))
        return index;

    const float p = juce::jlimit (0.0f, 1.0f, position);
    markers[(size_t) index] = p;
    sortMarkers();
    moved = true;

    // Sorting may move the marker, so it is found again by its value.
    for (int i = 0; i < markerCount; ++i)
        if (std::abs (markers[(size_t) i] - p) < 0.00001f)
            return i;
    return -1;
}

void SliceState::randomizeRow (int row, juce::Random& random) noexcept
{
    auto* values = getRow (row);
    if (values == nullptr)
        return;

    for (auto& v : *values)
    {
        const float r = random.nextFloat();
        switch (row)
        {
            // Stutter gets 0..0.5 on about 30% of steps and 0 elsewhere. Decay spans 0.2..1, pan
            // spans -1..1, and reverse is 1 on about 20% of steps.
            case stutterRow: v = r < 0.3f ? random.nextFloat() * 0.5f : 0.0f; break;
            case decayRow:   v = 0.2f + 0.8f * r; break;
            case panRow:     v = 2.0f * r - 1.0f; break;
            case widthRow:   v = r; break;
            default:         v = r < 0.2f ? 1.0f : 0.0f; break;
        }
    }
}

void SliceState::shuffleOrder (int sliceDiv, juce::Random& random) noexcept
{
    // Only order[0..n) is rewritten; steps from n on keep their entries. With division 7, the
    // marker count is clamped to at least 1.
    const int n = juce::jlimit (1, numSteps, sliceDiv == 7 ? markerCount : sliceCountFor (sliceDiv, 0));

    std::array<int, numSteps> pool;
    for (int i = 0; i < n; ++i)
        pool[(size_t) i] = i;

    int poolSize = n;
    // Draws without replacement, closing the gap after each pick, to give a random permutation of
    // 0..n-1. For example, pool {0,1,2} with j 1 sets order 1 and leaves pool {0,2}.
    for (int i = 0; i < n; ++i)
    {
        const int j = random.nextInt (poolSize);
        order[(size_t) i] = pool[(size_t) j];
        std::copy (pool.begin() + j + 1, pool.begin() + poolSize, pool.begin() + j);
        --poolSize;
    }
}

void SliceState::randomizeMarkers (juce::Random& random) noexcept
{
    markerCount = 1;
    markers[0] = 0.0f;

    // nextInt(12) + 4 gives 4..15 random positions, so with the marker at 0 there are 5..16
    // markers.
    const int extra = random.nextInt (12) + 4;
    for (int i = 0; i < extra && markerCount < maxMarkers; ++i)
        markers[(size_t) markerCount++] = random.nextFloat();

    sortMarkers();
}

void SliceState::sanitise() noexcept
{
    for (auto& o : order)
        o = juce::jlimit (-1, numSteps - 1, o);

    for (int row = stutterRow; row <= reverseRow; ++row)
    {
        // Rows 1..5 each map to an array, so getRow does not return null here.
        for (auto& v : *getRow (row))
            v = keptRowValue (row, v);
    }

    markerCount = juce::jlimit (0, maxMarkers, markerCount);
    // Moves the finite markers to the front in order, zeroes the freed tail, then sorts what is
    // kept.
    int kept = 0;
    for (int i = 0; i < markerCount; ++i)
        if (std::isfinite (markers[(size_t) i]))
            markers[(size_t) kept++] = juce::jlimit (0.0f, 1.0f, markers[(size_t) i]);
    for (int i = kept; i < markerCount; ++i)
        markers[(size_t) i] = 0.0f;
    markerCount = kept;
    sortMarkers();
}

//==============================================================================================
void SliceMailbox::reset() noexcept
{
    // Writer, middle and reader start on three distinct slots, with no fresh flag.
    writeSlot = 0;
    middle.store (1, std::memory_order_release);
    readSlot = 2;
}

void SliceMailbox::publish (const SliceState& state) noexcept
{
    slots[(size_t) writeSlot] = state;
    // Hands the filled slot over as fresh and takes back whatever middle held, even an unread
    // record, which the next publish overwrites. previous & 3 strips the flag.
    const int previous = middle.exchange (writeSlot | freshFlag, std::memory_order_acq_rel);
    writeSlot = previous & 3;
}

bool SliceMailbox::take (SliceState& dest) noexcept
{
    // Only take stores middle without the flag, so a flag seen here is still set at the exchange.
    if ((middle.load (std::memory_order_acquire) & freshFlag) == 0)
        return false;

    const int previous = middle.exchange (readSlot, std::memory_order_acq_rel);
    readSlot = previous & 3;
    // The copy happens after the exchange, when this slot is neither the writer's nor the middle
    // one.
    dest = slots[(size_t) readSlot];
    return true;
}
