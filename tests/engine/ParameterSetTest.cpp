/*
 * Checks the processor's full parameter list against the expected table from ExpectedParameters:
 * count, host order, IDs, names, type, ranges, defaults and step size. It then spot-checks the
 * skewed range mappings, value snapping, and the row indices that map parameters to the modulation
 * matrix.
 */
#include "tests/support/ExpectedParameters.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace expected_parameters;

namespace
{
    class ParameterSetTest : public ::testing::Test
    {
    protected:
        BrackwaterAudioProcessor processor;
    };
}

TEST_F (ParameterSetTest, EveryParameterMatchesTheParameterTableInHostOrder)
{
    const auto expected = all();
    const auto& actual = processor.getParameters();
    // Both sides hold 379 entries; actual.size() is an int, hence the plain 379.
    ASSERT_EQ (expected.size(), 379u);
    ASSERT_EQ (actual.size(), 379);

    for (size_t pos = 0; pos < expected.size(); ++pos)
    {
        const auto& e = expected[pos];
        // Each failure names its position and ID.
        SCOPED_TRACE ("position " + std::to_string (pos) + " " + e.id.toStdString());
        auto* p = actual[(int) pos];

        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->paramID, e.id);
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_EQ (p->getLabel(), juce::String());
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        // getDefaultValue is normalised, so the plain default is converted before comparing.
        EXPECT_NEAR (p->getDefaultValue(), normalisedDefault (e), 1.0e-5f);

        switch (e.kind)
        {
            case Kind::floating:
            {
                auto* f = dynamic_cast<juce::AudioParameterFloat*> (p);
                ASSERT_NE (f, nullptr);
                EXPECT_FLOAT_EQ (f->range.start, e.min);
                EXPECT_FLOAT_EQ (f->range.end, e.max);
                EXPECT_NEAR (f->get(), e.defaultValue, 1.0e-6f);
                // Step size follows the scale: 0 (free) for lfoRate, 0.001 for fineSkew, 0.01 for
                // everything else.
                const float interval = e.scale == Scale::lfoRate ? 0.0f : (e.scale == Scale::fineSkew ? 0.001f : 0.01f);
                EXPECT_FLOAT_EQ (f->range.interval, interval);
                break;
            }
            case Kind::boolean:
            {
                auto* b = dynamic_cast<juce::AudioParameterBool*> (p);
                ASSERT_NE (b, nullptr);
                // A boolean's default in the table is a float; anything above 0.5 means on.
                EXPECT_EQ (b->get(), e.defaultValue > 0.5f);
                break;
            }
            case Kind::integer:
            {
                auto* i = dynamic_cast<juce::AudioParameterInt*> (p);
                ASSERT_NE (i, nullptr);
                EXPECT_EQ (i->getRange().getStart(), (int) e.min);
                EXPECT_EQ (i->getRange().getEnd(), (int) e.max);
                EXPECT_EQ (i->get(), (int) e.defaultValue);
                break;
            }
            case Kind::choice:
            {
                auto* c = dynamic_cast<juce::AudioParameterChoice*> (p);
                ASSERT_NE (c, nullptr);
                EXPECT_EQ (c->choices, e.choices);
                EXPECT_EQ (c->getIndex(), (int) e.defaultValue);
                break;
            }
        }
    }
}

TEST_F (ParameterSetTest, SkewedRangesPutTheirCentresWhereTheParameterTableSays)
{
    struct Case { const char* id; float normalised; float plain; float tolerance; };
    const Case cases[] = {
        { "PITCH_1", 0.0f, 0.25f, 1.0e-6f },  { "PITCH_1", 0.25f, 0.40f, 0.005f },
        { "PITCH_1", 0.5f, 1.0f, 1.0e-6f },   { "PITCH_1", 0.75f, 2.17f, 0.005f },
        { "PITCH_1", 1.0f, 4.0f, 1.0e-6f },   { "MASTER_PITCH", 0.5f, 1.0f, 1.0e-6f },
        { "PITCH_8", 0.5f, 1.0f, 1.0e-6f },   { "LFO1_RATE", 0.5f, 1.0f, 1.0e-4f },
        { "LFO8_RATE", 0.0f, 0.01f, 1.0e-6f }, { "LFO8_RATE", 1.0f, 100.0f, 1.0e-3f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " at " + std::to_string (c.normalised));
        auto* p = processor.apvts.getParameter (c.id);
        ASSERT_NE (p, nullptr);
        EXPECT_NEAR (p->convertFrom0to1 (c.normalised), c.plain, c.tolerance);
    }

    auto* pitch = dynamic_cast<juce::AudioParameterFloat*> (processor.apvts.getParameter ("PITCH_1"));
    // log(0.5) / log((1 − 0.25) / (4 − 0.25)) = log 0.5 / log 0.2 ≈ 0.4307, the skew that puts 1.0
    // at normalised 0.5.
    EXPECT_NEAR (pitch->range.skew, 0.430677f, 1.0e-5f);
    auto* rate = dynamic_cast<juce::AudioParameterFloat*> (processor.apvts.getParameter ("LFO3_RATE"));
    // On 0.01 to 100 with 1 at the centre: log 0.5 / log(0.99 / 99.99) ≈ 0.1502.
    EXPECT_NEAR (rate->range.skew, 0.150190f, 1.0e-5f);
    auto* fade = dynamic_cast<juce::AudioParameterFloat*> (processor.apvts.getParameter ("REC_FADE"));
    EXPECT_FLOAT_EQ (fade->range.skew, 0.3f);
    EXPECT_FALSE (fade->range.symmetricSkew);
}

TEST_F (ParameterSetTest, ValuesSnapToTheirGridOrMoveFreely)
{
    auto* rate = processor.apvts.getParameter ("LFO1_RATE");
    // LFO rate has step 0, so a 0.0001 move in normalised value gives a small, non-zero rise.
    const float a = rate->convertFrom0to1 (0.5f), b = rate->convertFrom0to1 (0.5001f);
    EXPECT_GT (b, a);
    EXPECT_LT (b - a, 0.005f);

    auto* fade = processor.apvts.getParameter ("PLAY_FADE");
    // PLAY_FADE snaps to a 0.001 step: 0.0123 comes back as 0.012.
    const float snapped = fade->convertFrom0to1 (fade->convertTo0to1 (0.0123f));
    EXPECT_NEAR (snapped, 0.012f, 1.0e-6f);

    // Whole-number floats keep their fractions: nothing snaps them to integers.
    auto* delayType = processor.apvts.getParameter ("DELAY_TYPE");
    // 2.37 lies on the 0.01 grid, so it survives the round trip unchanged.
    EXPECT_NEAR (delayType->convertFrom0to1 (delayType->convertTo0to1 (2.37f)), 2.37f, 1.0e-5f);
    auto* syncMode = processor.apvts.getParameter ("SYNC_MODE");
    EXPECT_NEAR (syncMode->convertFrom0to1 (syncMode->convertTo0to1 (2.37f)), 2.37f, 1.0e-5f);

    auto* div = processor.apvts.getParameter ("LFO2_DIV");
    EXPECT_FLOAT_EQ (div->getDefaultValue(), 0.5f);
}

TEST_F (ParameterSetTest, MatrixRowsFollowHostOrder)
{
    // A row is the parameter's position in host order; an unknown ID gives -1.
    EXPECT_EQ (processor.getParameterRow ("DRY_VOL"), 0);
    EXPECT_EQ (processor.getParameterRow ("LFO1_RATE"), 51);
    EXPECT_EQ (processor.getParameterRow ("TRIG_1"), 99);
    // Track parameters start at row 99, 35 per track: 99 + 35 × 8 = 379 rows, so the last track's
    // last one is 378.
    EXPECT_EQ (processor.getParameterRow ("RND_TRK_8"), 378);
    EXPECT_EQ (processor.getParameterRow ("NO_SUCH_PARAMETER"), -1);
    EXPECT_EQ (processor.paramRowIndex.size(), 379u);
    EXPECT_EQ (processor.modulationMatrix.size(), 512u);

    // Track t's row of a family is 99 + 35 t + the family's place among the track's parameters
    // in the parameter table.
    const int trackTableIndex[] = { 10, 11, 12, 21, 22, 7, 8, 17, 18, 19, 20, 24, 25, 13, 14, 15, 28, 29, 32, 26, 27 };
    // Track 2 (t = 1), entry 0: 99 + 35 + 10 = 144.
    for (int t = 0; t < 8; ++t)
        for (int j = 0; j < BrackwaterAudioProcessor::numTrackModParams; ++j)
            EXPECT_EQ (processor.trackModRows[t][j], 99 + 35 * t + trackTableIndex[j]) << "track " << t << " entry " << j;

    const int masterRows[] = { 9, 2, 3, 1, 4, 16, 22, 0 };
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ (processor.masterModRows[j], masterRows[j]);
}
