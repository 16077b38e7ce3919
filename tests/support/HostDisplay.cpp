// What a host does around the windows of the test programs that open them.
//
// Hosts install their own handler for X errors, as JUCE does only in stand-alone applications;
// without one Xlib ends the process on the first error. Under Xvfb without a window manager the
// window-manager atoms JUCE asks about do not exist, so its queries fail harmlessly; these
// programs ignore such errors as a host does.
//
// A host also keeps running its message loop after a window closes, so that delayed calls come
// due and free themselves; the programs do the same before they end, until a delayed call of
// their own made last comes: the timer thread runs delayed calls that were made earlier with no
// longer a delay before it, however long a loaded machine keeps it waiting. (A loaded plug-in
// has a timer thread of its own: the tests that open its view wait for its delayed calls.)
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <memory>

#include <X11/Xlib.h>

namespace
{
    int ignoreXError (Display*, XErrorEvent*) { return 0; }

    struct HostDisplayEnvironment : testing::Environment
    {
        void SetUp() override { XSetErrorHandler (ignoreXError); }
        // A second is longer than any delay the editor asks for (its switch to resizable).
        void TearDown() override
        {
            auto lastCall = std::make_shared<bool> (false);
            juce::Timer::callAfterDelay (1000, [lastCall] { *lastCall = true; });
            message_loop::runUntil ([&] { return *lastCall; });
        }
    };

    [[maybe_unused]] const auto* const environment = testing::AddGlobalTestEnvironment (new HostDisplayEnvironment);
}
