#pragma once

#include "editor/BrackwaterAudioProcessorEditor.h"
#include "engine/BrackwaterAudioProcessor.h"
#include "tests/editor/ScreenPeer.h"
#include "tests/editor/ScreenshotFiles.h"
#include "tests/support/LoopScene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// A processor in use with its editor open in a host's window at a scale step: the window keeps
// what its repaints left on screen (ScreenPeer), so that a test can compare it with a full
// repaint of the same state.
struct OpenWindow
{
    explicit OpenWindow (float scale, int theme = 0)
    {
        processor.guiScale = scale;
        processor.themeIndex = theme;
        loop_scene::bringToLife (processor, 8);
        loop_scene::run (processor, 50);

        editor = std::make_unique<BrackwaterAudioProcessorEditor> (processor);
        window.addAndMakeVisible (*editor);
        window.childBoundsChanged (editor.get());
        window.addToDesktop (0);
        window.setVisible (true);
        editor->timerCallback();   // the first tick in a window
        window.peer().performAnyPendingRepaintsNow();
    }

    ~OpenWindow()
    {
        window.removeFromDesktop();
        window.removeChildComponent (editor.get());
    }

    // One sixtieth of a second: the audio, a tick of the timer, the window's repaint pass.
    void tick (bool withAudio = true)
    {
        if (withAudio)
            loop_scene::run (processor, 2);
        editor->timerCallback();
        window.peer().performAnyPendingRepaintsNow();
    }

    // A sixtieth of a second as a host's threads run it: the audio thread goes on between the
    // timer's tick and the window's repaint pass, so the pass finds a newer state than the one
    // the tick looked at. What the audio thread moves (the tracks' meters and play positions,
    // the LFOs) jumps anywhere, before the tick and again before the pass.
    void tickWhileAudioRuns (juce::Random& random)
    {
        const auto moveOn = [&]
        {
            loop_scene::run (processor, 1);
            for (auto& track : processor.tracks)
            {
                track.trackOutputLevel = random.nextFloat() * random.nextFloat();
                track.playheadFraction = random.nextFloat();
            }
            for (auto& lfo : processor.lfos)
                lfo.output = 2.0f * random.nextFloat() - 1.0f;
        };
        moveOn();
        editor->timerCallback();
        moveOn();
        window.peer().performAnyPendingRepaintsNow();
    }

    // A click of the left button at the middle of `target`, as the window system delivers it.
    void click (juce::Component& target)
    {
        auto& peer = window.peer();
        const auto at = peer.globalToLocal (target.localPointToGlobal (target.getLocalBounds().getCentre().toFloat()));
        for (const auto mods : { juce::ModifierKeys(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
            peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods, juce::MouseInputSource::defaultPressure,
                                   juce::MouseInputSource::defaultOrientation, eventTime += 20);
    }

    // Where `c` lies in the window's pixels.
    juce::Rectangle<int> pixelsOf (juce::Component& c) { return window.getLocalArea (&c, c.getLocalBounds()); }

    // Pixels whose colour differs by more than `tolerance` in any channel from a full repaint.
    // With a name, the screen and the full repaint are also written as pictures.
    int pixelsUnlikeAFullRepaint (int tolerance = 0, const juce::String& screenshotName = {})
    {
        const auto full = window.peer().paintAll();
        if (screenshotName.isNotEmpty())
        {
            screenshots::writePng (window.peer().screen(), screenshotName + "-screen", 10000);
            screenshots::writePng (full, screenshotName + "-full", 10000);
        }

        const juce::Image::BitmapData a (full, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (window.peer().screen(), juce::Image::BitmapData::readOnly);
        int differing = 0;
        differingArea = {};
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
            {
                const auto* p = a.getPixelPointer (x, y);
                const auto* q = b.getPixelPointer (x, y);
                for (int channel = 0; channel < 3; ++channel)
                    if (std::abs ((int) p[channel] - (int) q[channel]) > tolerance)
                    {
                        ++differing;
                        differingArea = differingArea.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                                                : differingArea.getUnion ({ x, y, 1, 1 });
                        break;
                    }
            }
        return differing;
    }

    juce::Rectangle<int> differingArea;   // where the last comparison found differences, in pixels

    BrackwaterAudioProcessor processor;
    ScreenWindow window;
    std::unique_ptr<BrackwaterAudioProcessorEditor> editor;
    juce::int64 eventTime = juce::Time::currentTimeMillis();
};
