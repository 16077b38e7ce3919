// A lane's waveform ring against what its track plays: after every way a track's audio can
// change, with the editor open and the loops running, the ring the editor shows must be the
// ring of the audio the track now plays, as a freshly opened editor draws it.
#include "persistence/AudioFileImport.h"
#include "tests/editor/OpenWindow.h"
#include "tests/support/AudioFiles.h"

#include <functional>

namespace
{
    constexpr int target = 2;   // the track every change is made to, also the selected one

    // What a lane's ring shows: whether a waveform is drawn and, if so, from which overview.
    struct Ring
    {
        bool hasLoop = false;
        std::vector<float> overview;

        bool operator== (const Ring& other) const
        {
            return hasLoop == other.hasLoop && (! hasLoop || overview == other.overview);
        }
    };

    // A lane draws a waveform only for a track with a loop.
    Ring shownBy (const BrackwaterAudioProcessorEditor& e, BrackwaterAudioProcessor& p, int track)
    {
        return { p.tracks[(size_t) track].length > 0, e.cachedOverviews[(size_t) track] };
    }

    // The ring of a track holding exactly the audio `track` plays now, built afresh from that
    // audio as a loaded loop is. A take or a grab gets its edge fades after its overview is
    // made: the points within those fades are taken as the track shows them.
    Ring ringOfWhatItPlays (LoopTrack& track)
    {
        const auto loop = track.getNewestBuffer();
        const int n = loop == nullptr ? 0 : juce::jmin (track.length.get(), loop->getNumSamples());
        if (n <= 0)
            return {};

        juce::AudioBuffer<float> audio (2, n);
        for (int ch = 0; ch < 2; ++ch)
            audio.copyFrom (ch, 0, loop->buffer, ch, 0, n);
        LoopTrack fresh;
        fresh.setLoopBuffer (audio);
        Ring ring { true, {} };
        fresh.getWaveformOverview (ring.overview);

        std::vector<float> shown;
        track.getWaveformOverview (shown);
        const int step = juce::jmax (1, n / LoopTrack::overviewSize);
        const int fade = juce::jmin ((int) (track.recFade * track.getSampleRate()), n / 2);
        for (int k = 0; k < (int) ring.overview.size() && k < (int) shown.size(); ++k)
            if (k * step < fade || k * step >= n - fade)
                ring.overview[(size_t) k] = shown[(size_t) k];
        return ring;
    }

    std::string describe (const Ring& a, const Ring& b)
    {
        if (a.hasLoop != b.hasLoop)
            return a.hasLoop ? "a waveform where none should be" : "no waveform";
        int differing = 0, first = -1;
        for (size_t i = 0; i < juce::jmin (a.overview.size(), b.overview.size()); ++i)
            if (a.overview[i] != b.overview[i])
                first = first < 0 ? (int) i : first, ++differing;
        return std::to_string (differing) + " of " + std::to_string (a.overview.size()) + " points differ, the first at "
               + std::to_string (first);
    }

    // Moves the track's record trigger, as the lane's state button does: one state on.
    void pressStateButton (BrackwaterAudioProcessor& p, int track)
    {
        auto* trig = p.apvts.getParameter ("TRIG_" + juce::String (track + 1));
        trig->setValueNotifyingHost (trig->getValue() > 0.5f ? 0.0f : 1.0f);
    }

    void ticks (OpenWindow& w, int count)
    {
        for (int t = 0; t < count; ++t)
            w.tick();
    }

    void clearTrack (OpenWindow& w)
    {
        w.processor.requestClearTrack (target);
        ticks (w, 2);
        ASSERT_EQ (w.processor.tracks[target].length.get(), 0);
    }

    void overdub (OpenWindow& w)
    {
        pressStateButton (w.processor, target);
        ticks (w, 20);
        ASSERT_EQ (w.processor.tracks[target].playState.get(), 4);
        pressStateButton (w.processor, target);
        ticks (w, 2);
    }
}

TEST (LaneRing, ShowsWhatTheTrackPlaysAfterEveryChangeOfItsAudio)
{
    test_audio::ScratchFolder scratch;
    const auto wav = scratch["import.wav"];
    ASSERT_TRUE (test_audio::writeWav (wav, test_audio::makeSignal (2, 60000, 0.0003), loop_scene::sampleRate));

    const struct
    {
        const char* change;
        std::function<void (OpenWindow&)> make;
    } cases[] = {
        { "record", [] (OpenWindow& w)
          {
              clearTrack (w);
              pressStateButton (w.processor, target);
              ticks (w, 30);
              ASSERT_EQ (w.processor.tracks[target].playState.get(), 2);
              pressStateButton (w.processor, target);
          } },
        { "overdub", [] (OpenWindow& w) { overdub (w); } },
        { "undo", [] (OpenWindow& w)
          {
              overdub (w);
              ticks (w, 10);
              w.processor.requestUndoRedo();
          } },
        { "redo", [] (OpenWindow& w)
          {
              overdub (w);
              ticks (w, 10);
              w.processor.requestUndoRedo();
              ticks (w, 10);
              w.processor.requestUndoRedo();
          } },
        { "grab into an empty track", [] (OpenWindow& w)
          {
              clearTrack (w);
              w.processor.requestRetroGrab (1.0f);
          } },
        { "grab into a playing track", [] (OpenWindow& w) { w.processor.requestRetroGrab (1.0f); } },
        { "paste", [] (OpenWindow& w)
          {
              w.processor.copyTrackSettings (5);
              w.processor.pasteTrackSettings (target);
          } },
        { "clear", [] (OpenWindow& w) { w.processor.requestClearTrack (target); } },
        { "import", [&wav] (OpenWindow& w) { ASSERT_TRUE (w.processor.loadAudioFileIntoTrack (target, wav).wasOk()); } },
        { "preset load", [&scratch] (OpenWindow& w)
          {
              const auto preset = scratch["ring.kestrel"];
              w.processor.savePresetFile (preset);
              overdub (w);
              ticks (w, 10);
              ASSERT_TRUE (w.processor.loadPresetFile (preset));
          } },
        { "state load", [] (OpenWindow& w)
          {
              juce::MemoryBlock state;
              w.processor.getStateInformation (state);
              overdub (w);
              ticks (w, 10);
              w.processor.setStateInformation (state.getData(), (int) state.getSize());
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        OpenWindow window (1.0f);
        auto& p = window.processor;
        auto& e = *window.editor;
        p.selectedTrack = target;
        ticks (window, 4);

        c.make (window);
        ticks (window, 10);

        // Played as the editor shows it; the same as a new editor would show, and as the
        // audio itself gives.
        const auto expected = ringOfWhatItPlays (p.tracks[target]);
        const auto shown = shownBy (e, p, target);
        EXPECT_TRUE (shown == expected) << describe (shown, expected);

        const auto lanes = window.window.getLocalArea (&e, e.laneStripArea);
        screenshots::writePng (window.window.peer().screen().getClippedImage (lanes),
                               "lane-ring-" + juce::String (c.change).replace (" ", "-"), 5000);

        BrackwaterAudioProcessorEditor fresh (p);
        fresh.updateWaveformCache();
        const auto freshlyShown = shownBy (fresh, p, target);
        EXPECT_TRUE (freshlyShown == expected) << "a new editor: " << describe (freshlyShown, expected);
    }
}
