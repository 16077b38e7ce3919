// Feeds arbitrary bytes to the host state reader and to the loop-track record reader. Whatever
// the bytes, neither may crash, hang, leak or trip a sanitizer.
#include "engine/BrackwaterAudioProcessor.h"

#include <cstddef>
#include <cstdint>

namespace
{
    struct Targets
    {
        Targets()
        {
            // Tracks prepared at a low rate: every record read allocates a loop of the track's
            // capacity, so a small one (1200 samples) keeps the runs fast and lets short inputs
            // reach records longer than the capacity.
            for (int t = 0; t < BrackwaterAudioProcessor::numTracks; ++t)
                processor.tracks[(size_t) t].prepare (20.0, t);
            track.prepare (20.0, 0);
        }

        juce::ScopedJuceInitialiser_GUI juce;
        BrackwaterAudioProcessor processor;
        LoopTrack track;
    };

    Targets& targets()
    {
        static auto* shared = new Targets();
        return *shared;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;

    auto& t = targets();
    t.processor.setStateInformation (data, (int) size);

    // The first byte picks the record version (5, 6 or 7); the rest is the record.
    if (size > 0)
    {
        juce::MemoryInputStream in (data + 1, size - 1, false);
        t.track.readFromStream (in, 5 + data[0] % 3);
    }

    // Let go of the loops the readers published, as the audio thread and the timer would.
    for (auto* track : { &t.track, &t.processor.tracks[0], &t.processor.tracks[1], &t.processor.tracks[2],
                         &t.processor.tracks[3], &t.processor.tracks[4], &t.processor.tracks[5],
                         &t.processor.tracks[6], &t.processor.tracks[7] })
        track->installPendingBuffer();
    t.processor.releaseRetiredBuffers();
    t.processor.releaseRetiredBuffers();
    juce::ReferenceCountedArray<ReferenceCountedBuffer> released;
    collectRetiredBuffers (t.track, released);
    return 0;
}
