// Hosts install their own handler for X errors, as JUCE does only in stand-alone applications;
// without one Xlib ends the process on the first error. Under Xvfb without a window manager the
// window-manager atoms JUCE asks about do not exist, so its queries fail harmlessly. The test
// programs that open windows behave like a host here and ignore such errors.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
    int ignoreXError (Display*, XErrorEvent*) { return 0; }

    struct HostDisplayEnvironment : testing::Environment
    {
        void SetUp() override { XSetErrorHandler (ignoreXError); }
    };

    [[maybe_unused]] const auto* const environment = testing::AddGlobalTestEnvironment (new HostDisplayEnvironment);
}
