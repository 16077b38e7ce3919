/*
 * Builds an editor for a default-constructed processor and checks that its width comes out as
 * 1350.
 */
#include "editor/BrackwaterAudioProcessorEditor.h"
#include "engine/BrackwaterAudioProcessor.h"

#include <gtest/gtest.h>

TEST (EditorSmoke, Builds)
{
    BrackwaterAudioProcessor p;
    auto editor = std::make_unique<BrackwaterAudioProcessorEditor> (p);
    EXPECT_EQ (editor->getWidth(), 1350);
}
