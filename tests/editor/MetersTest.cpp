#include "editor/ThemePalette.h"
#include "tests/editor/EditorTestRig.h"
#include "tests/editor/OpenWindow.h"
#include "tests/support/MessageLoop.h"

#include <cmath>

namespace
{
    float distance (juce::Colour a, juce::Colour b)
    {
        return std::hypot ((float) a.getRed() - b.getRed(), (float) a.getGreen() - b.getGreen(), (float) a.getBlue() - b.getBlue());
    }

    // The meter drawn alone, one frame.
    juce::Image frame (SidechainMeter& meter) { return meter.createComponentSnapshot (meter.getLocalBounds(), false, 1.0f); }

    // Rows of the meter's middle column in the bar's colour.
    int barHeight (const juce::Image& image)
    {
        int rows = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            rows += distance (image.getPixelAt (image.getWidth() / 2 - 3, y), themePalette.lfoColour1) < 10.0f ? 1 : 0;
        return rows;
    }

    int thresholdLineRow (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            if (distance (image.getPixelAt (1, y), themePalette.lfoColour5) < 10.0f)
                return y;
        return -1;
    }
}

// Clicking and dragging on the meter sets "SC_THRESH" to 1 - y / height in floating point,
// held to 0 .. 1 above the top and below the bottom, inside one change gesture; the line is
// drawn at the height that value names.
TEST (SidechainMeter, ClickAndDragSetTheThresholdAndItsLine)
{
    EditorRig rig;
    auto& meter = rig.editor->sidechainMeter;
    ASSERT_EQ (meter.getHeight(), 58);
    auto& threshold = rig.parameter ("SC_THRESH");

    int begins = 0, ends = 0;
    struct Ear : juce::AudioProcessorParameter::Listener
    {
        int& begins; int& ends;
        Ear (int& b, int& e) : begins (b), ends (e) {}
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
    } ear (begins, ends);
    threshold.addListener (&ear);

    const int x = meter.getWidth() / 2;
    rig.press (meter, { x, 0 });
    EXPECT_FLOAT_EQ (threshold.getValue(), 1.0f);
    EXPECT_EQ (thresholdLineRow (frame (meter)), 0);

    // The parameter keeps its values in steps of 0.01; the line lies at int ((1 - t) h).
    const struct { int y; float value; } drags[] = {
        { 29, 0.5f }, { 14, 1.0f - 14.0f / 58.0f }, { 50, 1.0f - 50.0f / 58.0f }, { -12, 1.0f }, { 58 + 20, 0.0f }, { 58, 0.0f },
    };
    for (const auto& drag : drags)
    {
        rig.dragTo (meter, { x, drag.y });
        const float t = threshold.getValue();
        EXPECT_NEAR (t, drag.value, 0.005f) << "y " << drag.y;
        EXPECT_EQ (thresholdLineRow (frame (meter)), juce::jmin (57, (int) ((1.0f - t) * 58.0f))) << "y " << drag.y;
    }

    rig.release (meter, { x, 78 });
    EXPECT_FLOAT_EQ (threshold.getValue(), 0.0f);
    EXPECT_EQ (begins, 1);
    EXPECT_EQ (ends, 1);
    threshold.removeListener (&ear);
}

// A sidechain peak of 0.5 (-6 dB) fills about 90 % of the inner height (58 - 8); once the signal
// stops the bar falls by 15 % a frame until the level is below 0.001, where nothing is drawn.
TEST (SidechainMeter, TheBarShowsDecibelsAndFallsBackFrameByFrame)
{
    EditorRig rig;
    auto& p = rig.processor;
    auto& meter = rig.editor->sidechainMeter;
    rig.hostSets ("SC_THRESH", 1.0f);   // the line out of the bar's way, at the top

    // A steady level holds the bar still, frame after frame.
    p.sidechainLevel = 0.5f;
    for (int i = 0; i < 3; ++i)
    {
        const int bar = barHeight (frame (meter));
        EXPECT_EQ (bar, (int) (50.0f * (20.0f * std::log10 (0.5f) + 60.0f) / 60.0f));
        EXPECT_NEAR (bar / 50.0, 0.9, 0.025);   // "about 90 %"
    }

    p.sidechainLevel = 0.0f;
    float expected = 0.5f;
    int frames = 0;
    while (expected > 0.001f)
    {
        const auto image = frame (meter);
        expected *= 0.85f;
        ++frames;
        EXPECT_NEAR (meter.getDisplayLevel(), expected, 1.0e-6f);
        const float p60 = juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (expected) + 60.0f) / 60.0f);
        if (expected > 0.001f)
            EXPECT_EQ (barHeight (image), (int) (50.0f * p60)) << "frame " << frames;
        else
            EXPECT_EQ (barHeight (image), 0) << "frame " << frames;
    }
    EXPECT_EQ (frames, 39);   // 0.5 x 0.85^38 > 0.001 > 0.5 x 0.85^39

    // A level at 0.001 draws no bar.
    p.sidechainLevel = 0.001f;
    EXPECT_EQ (barHeight (frame (meter)), 0);
}

// Peaks at, below and above full scale fed to the sidechain bus for a few seconds, then silence:
// with the processor running and the meter on its own timer, the bar on screen is full while the
// burst lasts and falls back until it is gone once the sidechain is silent, whatever the peak.
TEST (SidechainMeter, TheBarFallsBackAfterAnyPeakOnItsOwnTimer)
{
    for (const float peak : { 0.5f, 2.0f })
    {
        SCOPED_TRACE ("peak " + juce::String (peak));
        OpenWindow open (1.25f);
        auto& p = open.processor;
        auto& meter = open.editor->sidechainMeter;
        loop_scene::setParameter (p, "SC_THRESH", 1.0f);   // the line at the top, out of the bar's way
        const int sidechain = p.getChannelIndexInProcessBlockBuffer (true, 1, 0);
        ASSERT_GE (sidechain, 2);

        // The bar's rows in the meter's middle column, as the window shows it.
        const auto barRows = [&]
        {
            const auto area = open.pixelsOf (meter);
            const juce::Image::BitmapData screen (open.window.peer().screen(), juce::Image::BitmapData::readOnly);
            int rows = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                rows += distance (screen.getPixelColour (area.getCentreX(), y), themePalette.lfoColour1) < 10.0f ? 1 : 0;
            return rows;
        };
        const int fullRows = (int) (0.9f * 50.0f * 1.25f);

        // One block of audio, with the sidechain at +-level, then whatever the message thread
        // has to do (the meter's and the editor's timers) and the window's repaint pass.
        juce::AudioBuffer<float> block (juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), loop_scene::blockSize);
        juce::MidiBuffer midi;
        const auto blockWithSidechainAt = [&] (float level)
        {
            block.clear();
            for (int ch = sidechain; ch < sidechain + 2; ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample (ch, i, i % 2 == 0 ? level : -level);
            p.processBlock (block, midi);
            while (juce::dispatchNextMessageOnSystemQueue (true)) {}
            open.window.peer().performAnyPendingRepaintsNow();
        };

        const auto picture = [&] (const char* when)
        {
            const auto area = open.pixelsOf (meter).expanded (4);
            screenshots::writePng (open.window.peer().screen().getClippedImage (area).rescaled (area.getWidth() * 4, area.getHeight() * 4),
                                   "sidechain-meter-" + juce::String (peak) + "-" + when, 500);
        };

        // The waits count the meter's frames (a counter at the meter's 60 Hz ticks as often as
        // it does) and the blocks fed, never time. A working meter shows the burst at its next
        // frame and is back to nothing some 75 frames and blocks into the silence (the level
        // falls by 0.9 a block from 2, the bar by 0.85 a frame, to 0.001); ten seconds' worth of
        // both is ample, and a meter that does not fall still fails.
        constexpr int frames = 600, blocks = 600;

        // Two seconds of the burst, and on until the meter has shown it.
        for (int b = 0; b < 2 * 48000 / loop_scene::blockSize; ++b)
            blockWithSidechainAt (peak);
        const bool shown = message_loop::runUntilWithin (frames, blocks, 60, [&] { blockWithSidechainAt (peak); },
                                                         [&] { return barRows() > 0; });
        ASSERT_TRUE (shown);
        if (peak >= 1.0f)
        {
            EXPECT_GE (barRows(), fullRows);
        }
        picture ("burst");

        const bool gone = message_loop::runUntilWithin (frames, blocks, 60, [&] { blockWithSidechainAt (0.0f); },
                                                        [&] { return barRows() == 0; });
        EXPECT_TRUE (gone) << barRows() << " rows still shown";
        picture ("silence");
    }
}

// The tube at an output level of 0.3 glows orange with radius 0.38 w around an orange filament;
// above 0.4 the filament turns red and the glow reaches further.
TEST (TubeVisualizer, FilamentAndGlowFollowTheOutputLevel)
{
    EditorRig rig;
    auto& p = rig.processor;
    auto& tube = rig.editor->tubeVisualizer;
    ASSERT_EQ (tube.getBounds(), juce::Rectangle<int> (349, 873, 30, 58));
    const auto draw = [&tube] { return tube.createComponentSnapshot (tube.getLocalBounds(), false, 1.0f); };
    const int cx = 15, cy = 29;
    const juce::Colour body (0xFF0F0F12), orange (0xFFFFA500), red (0xFFFF6633);

    // Filament ends lie past the glow; the glow's reach is read along the horizontal through the centre.
    const auto closerTo = [] (juce::Colour c, juce::Colour a, juce::Colour b) { return distance (c, a) < distance (c, b); };

    p.outputLevel = 0.3f;   // g = 0.45: radius 0.38 w = 11.4
    auto image = draw();
    EXPECT_TRUE (closerTo (image.getPixelAt (cx, cy + 12), orange, red));
    EXPECT_GT (distance (image.getPixelAt (cx + 8, cy), body), 20.0f);
    EXPECT_LT (distance (image.getPixelAt (cx + 11, cy), body), 4.0f);

    p.outputLevel = 0.5f;   // g = 0.75: red filament, radius 0.5 w = 15
    image = draw();
    EXPECT_TRUE (closerTo (image.getPixelAt (cx, cy + 13), red, orange));
    EXPECT_GT (distance (image.getPixelAt (cx + 11, cy), body), 15.0f);

    // No output: an orange filament and the smallest glow, 0.2 w.
    p.outputLevel = 0.0f;
    image = draw();
    EXPECT_TRUE (closerTo (image.getPixelAt (cx, cy + 12), orange, red));
    EXPECT_LT (distance (image.getPixelAt (cx + 8, cy), body), 4.0f);
}
