/*
 * Runs every test inside a temporary HOME and a JUCE GUI initialiser, then deletes that folder and
 * returns the test result.
 */
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    test_environment::useTemporaryHome();
    testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    juce::File (test_environment::temporaryHome()).deleteRecursively();
    return result;
}
