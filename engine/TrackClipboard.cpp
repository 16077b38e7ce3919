/*
 * Copies one track's settings into the processor's single clipboard and pastes them onto any
 * track. Copy keeps, under each parameter's short ID, its normalised value and any modulation row
 * with a depth that counts. It also takes the loop audio up to the track's length with its rate,
 * plus the slice data, and then sets clipboardFull. Paste does nothing until clipboardFull is set.
 * It adds the target's ending back to each ID, glides the values, replaces all of the target's
 * modulation rows, and then installs the audio and the slices.
 */
#include "engine/BrackwaterAudioProcessor.h"

//==============================================================================================
// Copying a whole track (parameters, modulation rows, loop audio, slice pattern) and pasting it
// onto another.

namespace
{
    juce::String trackEnding (int trackIndex)
    {
        // Track indices start at 0 and endings at 1: index 2 gives "_3".
        return "_" + juce::String (trackIndex + 1);
    }
}

void BrackwaterAudioProcessor::copyTrackSettings (int trackIndex)
{
    if (trackIndex < 0 || trackIndex >= numTracks)
        return;

    auto& clipboard = trackClipboard;
    // Old entries go, so a copy from another track leaves nothing of its own behind; the audio
    // buffer keeps its allocation, and hasAudio marks it unused.
    clipboard.values.clear();
    clipboard.modulationRows.clear();
    clipboard.hasAudio = false;

    const auto ending = trackEnding (trackIndex);

    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || ! ranged->paramID.endsWith (ending))
            continue;

        // "VOL_3" with the two-character ending "_3" gives "VOL".
        const auto shortId = ranged->paramID.dropLastCharacters (ending.length());
        clipboard.values[shortId] = ranged->getValue();

        // The lock lasts one loop pass and guards reading the matrix row against other users of
        // modulationLock.
        const juce::ScopedLock lock (modulationLock);
        const int row = getModulationRow (ranged->paramID);
        if (row < 0 || (size_t) row >= modulationMatrix.size())
            continue;

        std::array<float, ModulationRow::numLfos> depths {};
        bool counts = false;
        for (int i = 0; i < ModulationRow::numLfos; ++i)
        {
            depths[(size_t) i] = modulationMatrix[(size_t) row].getDepth (i);
            counts = counts || depthCounts (depths[(size_t) i]);
        }

        // Rows with no depth that counts are left out; paste clears every row first, so they still
        // arrive empty.
        if (counts)
            clipboard.modulationRows[shortId] = depths;
    }

    // The audio thread may be recording into this buffer; the copy takes whatever it holds now.
    // A buffer it replaces meanwhile is freed only by this thread's timer, never under us.
    auto& track = tracks[(size_t) trackIndex];
    const ReferenceCountedBuffer::Ptr active (track.activeBuffer.load (std::memory_order_acquire));
    if (active != nullptr)
    {
        const auto& source = active->buffer;
        // The length is bounded by both the track's length and the buffer's size.
        const int length = juce::jmin (track.length.get(), source.getNumSamples());

        if (length >= 1)
        {
            const int channels = source.getNumChannels();
            // The buffer is resized only when its shape differs, so a repeated copy reuses its
            // memory.
            if (clipboard.audio.getNumChannels() != channels || clipboard.audio.getNumSamples() != length)
                clipboard.audio.setSize (channels, length);

            if (source.hasBeenCleared())
                clipboard.audio.clear();
            else
                for (int ch = 0; ch < channels; ++ch)
                    clipboard.audio.copyFrom (ch, 0, source, ch, 0, length);

            clipboard.hasAudio = true;
            // The rate is kept so that setTrackLoopBuffer can bring the audio to the target's
            // rate.
            clipboard.audioRate = track.getLoopRate();
        }
    }

    clipboard.slices = track.getSliceData();
    clipboardFull = true;
}

void BrackwaterAudioProcessor::pasteTrackSettings (int trackIndex)
{
    if (! clipboardFull || trackIndex < 0 || trackIndex >= numTracks)
        return;

    const auto& clipboard = trackClipboard;
    const auto ending = trackEnding (trackIndex);

    // The record trigger and clear button are momentary: their values are not settings, and a
    // paste that moved them would press them.
    for (const auto& [shortId, value] : clipboard.values)
        if (! ToggleRestores::isToggle (shortId + ending))
            setParameterOverGlide (shortId + ending, value);

    {
        // Clearing and writing happen under one lock, so a user of modulationLock never sees the
        // rows cleared but not yet written.
        const juce::ScopedLock lock (modulationLock);

        for (auto* parameter : getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            if (ranged == nullptr || ! ranged->paramID.endsWith (ending))
                continue;

            const int row = getModulationRow (ranged->paramID);
            if (row >= 0 && (size_t) row < modulationMatrix.size())
                modulationMatrix[(size_t) row].clear();
        }

        for (const auto& [shortId, depths] : clipboard.modulationRows)
        {
            const int row = getModulationRow (shortId + ending);
            if (row < 0 || (size_t) row >= modulationMatrix.size())
                continue;

            for (int i = 0; i < ModulationRow::numLfos; ++i)
                modulationMatrix[(size_t) row].setDepth (i, depths[(size_t) i]);
        }
    }

    if (clipboard.hasAudio)
        setTrackLoopBuffer (trackIndex, clipboard.audio, clipboard.audioRate); // at the rate the track runs at now

    // The slices are pasted even when the clipboard holds no audio.
    tracks[(size_t) trackIndex].setSliceData (clipboard.slices);
}
