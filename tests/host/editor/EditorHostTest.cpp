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
            message_loop::runFor (30);
        }

        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };
}

// A fresh user has the 125 % step. JUCE's wrapper first shows the view at its own scale, 1.0;
// the editor's first tick in the window puts its own step back, and the host's window follows.
TEST (HostEditor, OpensAtThePixelSizeOfItsScaleStep)
{
    auto plugin = host_plugin::load();
    ASSERT_NE (plugin, nullptr);

    HostWindow window (*plugin);
    ASSERT_NE (window.editor, nullptr);
    EXPECT_EQ (window.editor->getWidth(), 1350);
    EXPECT_EQ (window.editor->getHeight(), 940);

    message_loop::runFor (400);
    EXPECT_NEAR (window.editor->getWidth(), 1350 * 1.25, 1.0);
    EXPECT_NEAR (window.editor->getHeight(), 940 * 1.25, 1.0);

    ASSERT_NE (window.editor->getPeer(), nullptr);
    EXPECT_EQ (window.editor->getPeer()->getBounds().getWidth(), window.editor->getWidth());
}

// The view becomes resizable after 200 ms; a host resize then keeps the design's aspect ratio
// and the size limits (500 x 400 to 4000 x 3000 points at 125 %).
TEST (HostEditor, AHostResizeKeepsTheAspectRatio)
{
    auto plugin = host_plugin::load();
    ASSERT_NE (plugin, nullptr);

    HostWindow window (*plugin);
    ASSERT_NE (window.editor, nullptr);
    message_loop::runFor (400);

    for (auto size : { juce::Point<int> (2200, 1000), juce::Point<int> (900, 1400), juce::Point<int> (300, 200),
                       juce::Point<int> (9000, 9000) })
    {
        window.editor->setSize (size.x, size.y);
        message_loop::runFor (100);

        const double w = window.editor->getWidth(), h = window.editor->getHeight();
        SCOPED_TRACE (size.toString() + " -> " + juce::String (w) + " x " + juce::String (h));
        EXPECT_NEAR (w / h, designRatio, 0.01);
        EXPECT_GE (w, 500 * 1.25 - 1.0);
        EXPECT_LE (w, 4000 * 1.25 + 1.0);
    }
}

// Opening and closing the editor again and again, some windows closed before the delayed
// switch to resizable comes due: nothing is left behind (the sanitizer build checks the memory).
TEST (HostEditor, OpeningAndClosingTwentyTimes)
{
    auto plugin = host_plugin::load();
    ASSERT_NE (plugin, nullptr);

    for (int i = 0; i < 20; ++i)
    {
        HostWindow window (*plugin);
        ASSERT_NE (window.editor, nullptr) << i;
        message_loop::runFor (i % 3 == 0 ? 250 : 30 + i);
    }

    EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    message_loop::runFor (400);

    HostWindow last (*plugin);
    ASSERT_NE (last.editor, nullptr);
    message_loop::runUntil ([&] { return std::abs (last.editor->getWidth() - 1350 * 1.25) <= 1.0; }, 3000);
    EXPECT_NEAR (last.editor->getWidth(), 1350 * 1.25, 1.0);
}
