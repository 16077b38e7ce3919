// The plug-in's editor as a host sees it: the built Quindarel.vst3 loaded through JUCE's VST3
// hosting, its editor embedded in a window on the (virtual) desktop.
#include "tests/support/HostPlugin.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace
{
    constexpr double designRatio = 1350.0 / 940.0;

    // The host's window around the plug-in's view.
    struct HostWindow
    {
        explicit HostWindow (juce::AudioPluginInstance& plugin)
            : editor (plugin.createEditorIfNeeded())
        {
            if (editor != nullptr)
            {
                editor->setTopLeftPosition (0, 0);
                editor->addToDesktop (0);
                editor->setVisible (true);
            }
        }

        // JUCE's host side posts calls to its window embedding that hold no safe pointer to it
        // (when the plug-in's window is reconfigured), so this host takes its window off the
        // desktop and delivers what is waiting before it deletes the embedding.
        ~HostWindow()
        {
            if (editor != nullptr)
                editor->removeFromDesktop();
            message_loop::deliverWaiting();
        }

        // Closes the window before any message has been delivered since it opened, so before
        // its view's delayed call and before anything the embedding could post.
        void closeAtOnce()
        {
            editor->removeFromDesktop();
            editor = nullptr;
        }

        // Until the view's first tick in the window has put its own scale step back, and the
        // host's window has followed.
        bool waitForTheScaleStep()
        {
            return message_loop::runUntil ([this] { return std::abs (editor->getWidth() - 1350 * 1.25) <= 1.0; });
        }

        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    // A view asks for a delayed call 200 ms after it opens (its corner resizer), which the host
    // cannot see. The plug-in's timer thread runs it before the tenth tick of the plug-in's
    // 30 Hz timer that comes after the view opened: nine periods of that timer have then gone by.
    // Delayed calls made earlier with the same delay have run before it. A test waits for those
    // ticks before it closes the last view, so that no delayed call is left when the program ends
    // (the sanitizer build checks the memory).
    bool delayedCallsHaveRun (juce::AudioPluginInstance& plugin)
    {
        return host_plugin::awaitTimerTicks (plugin, 10);
    }
}

// A fresh user has the 125 % step. JUCE's wrapper first shows the view at its own scale, 1.0;
// the editor's first tick in the window puts its own step back, and the host's window follows.
TEST (HostEditor, OpensAtThePixelSizeOfItsScaleStep)
{
    auto plugin = host_plugin::load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    HostWindow window (*plugin);
    ASSERT_NE (window.editor, nullptr);
    EXPECT_EQ (window.editor->getWidth(), 1350);
    EXPECT_EQ (window.editor->getHeight(), 940);

    window.waitForTheScaleStep();
    EXPECT_NEAR (window.editor->getWidth(), 1350 * 1.25, 1.0);
    EXPECT_NEAR (window.editor->getHeight(), 940 * 1.25, 1.0);

    ASSERT_NE (window.editor->getPeer(), nullptr);
    EXPECT_EQ (window.editor->getPeer()->getBounds().getWidth(), window.editor->getWidth());

    EXPECT_TRUE (delayedCallsHaveRun (*plugin));
}

// A host resize keeps the design's aspect ratio and the size limits (500 x 400 to 4000 x 3000
// points at 125 %), from the first tick in the window on.
TEST (HostEditor, AHostResizeKeepsTheAspectRatio)
{
    auto plugin = host_plugin::load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    HostWindow window (*plugin);
    ASSERT_NE (window.editor, nullptr);
    ASSERT_TRUE (window.waitForTheScaleStep());

    for (auto size : { juce::Point<int> (2200, 1000), juce::Point<int> (900, 1400), juce::Point<int> (300, 200),
                       juce::Point<int> (9000, 9000) })
    {
        window.editor->setSize (size.x, size.y);
        message_loop::deliverWaiting();

        const double w = window.editor->getWidth(), h = window.editor->getHeight();
        SCOPED_TRACE (size.toString() + " -> " + juce::String (w) + " x " + juce::String (h));
        EXPECT_NEAR (w / h, designRatio, 0.01);
        EXPECT_GE (w, 500 * 1.25 - 1.0);
        EXPECT_LE (w, 4000 * 1.25 + 1.0);
    }

    EXPECT_TRUE (delayedCallsHaveRun (*plugin));
}

// Opening and closing the editor again and again, most windows closed before the view's delayed
// call comes due (closed before any message reaches the view), some after it: nothing is left
// behind (the sanitizer build checks the memory).
TEST (HostEditor, OpeningAndClosingTwentyTimes)
{
    auto plugin = host_plugin::load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    for (int i = 0; i < 20; ++i)
    {
        HostWindow window (*plugin);
        ASSERT_NE (window.editor, nullptr) << i;
        if (i % 3 == 0)
            EXPECT_TRUE (delayedCallsHaveRun (*plugin)) << i;
        else
            window.closeAtOnce();
    }

    EXPECT_EQ (plugin->getActiveEditor(), nullptr);

    HostWindow last (*plugin);
    ASSERT_NE (last.editor, nullptr);
    last.waitForTheScaleStep();
    EXPECT_NEAR (last.editor->getWidth(), 1350 * 1.25, 1.0);
    EXPECT_TRUE (delayedCallsHaveRun (*plugin));
}
