// What a host does around the windows of the test programs that open them.
//
// Hosts install their own handler for X errors, as JUCE does only in stand-alone applications;
// without one Xlib ends the process on the first error. Under Xvfb without a window manager the
// window-manager atoms JUCE asks about do not exist, so its queries fail harmlessly; these
// programs ignore such errors as a host does.
//
// A host also keeps running its message loop after a window closes, so that delayed calls come
// due and free themselves; the programs do the same for a moment before they end.
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
    int ignoreXError (Display*, XErrorEvent*) { return 0; }

    struct HostDisplayEnvironment : testing::Environment
    {
        void SetUp() override { XSetErrorHandler (ignoreXError); }
        // A second: on a loaded machine JUCE's timer thread, which counts down the delayed
        // calls only between the messages it posts, can take well over their 200 ms.
        void TearDown() override { message_loop::runFor (1000); }
    };

    [[maybe_unused]] const auto* const environment = testing::AddGlobalTestEnvironment (new HostDisplayEnvironment);
}
