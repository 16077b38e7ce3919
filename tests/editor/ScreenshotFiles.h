#pragma once

// Writes pictures for people to look at as PNG files into the build folder's "screenshots".
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace screenshots
{
    // Writes `image` as <name>.png, replacing an older one, and checks that a picture of at least
    // `minimumBytes` arrived (an empty or failed image writes far less).
    inline void writePng (const juce::Image& image, const juce::String& name, juce::int64 minimumBytes = 2000)
    {
        const juce::File folder (QUINDAREL_SCREENSHOT_DIR);
        ASSERT_TRUE (folder.createDirectory());
        const auto file = folder.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        out.flush();
        EXPECT_GT (file.getSize(), minimumBytes) << file.getFullPathName();
    }
}
