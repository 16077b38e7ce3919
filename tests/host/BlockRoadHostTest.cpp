// The plug-in driven through its VST3 module the way a host drives it: a play head, parameter
// automation between blocks, MIDI in the block's event list, the eight track outputs switched on.
// Loops are observed on their track outputs, which carry the rendered track at its volume and
// pan and nothing of the master chain.
#include "tests/support/ExpectedParameters.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>
#include <limits>
#include <functional>
#include <map>
#include <ostream>
#include <string>

namespace
{
    // Sample rate used to prepare the plug-in, to generate the test signals and to advance the
    // play head, so that sample counts and seconds convert by 48000.
    constexpr double rate = 48000.0;
    // Block size the plug-in is prepared with and the default block size of play(); tests that
    // pass other sizes keep them at or below this.
    constexpr int preparedBlock = 512;
    // VOL_ 1 at pan 0: the equal-power pan gives cos (pi / 4) to each side.
    const float centreGain = std::cos (juce::MathConstants<float>::pi / 4.0f);

    // A play head whose fields the tests set directly; play() moves timeInSamples and ppq forward
    // after each block, so the next block sees the position of its own first sample.
    class HostPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            // With bpm at 0 the tempo is left unset, so the plug-in sees a position with no tempo
            // at all, not a tempo of zero.
            if (bpm > 0.0)
                info.setBpm (bpm);
            info.setIsPlaying (playing);
            info.setPpqPosition (ppq);
            info.setTimeInSamples (timeInSamples);
            return info;
        }

        double bpm = 120.0;   // 0: the host gives no tempo
        bool playing = false;
        double ppq = 0.0;
        juce::int64 timeInSamples = 0;
    };

    // A stereo signal of n samples.
    using Signal = juce::AudioBuffer<float>;

    // Uniform noise in [-amplitude, amplitude); one Random runs through both channels, so the
    // channels differ but the same seed always gives the same signal.
    Signal noise (int numSamples, int seed, float amplitude = 0.25f)
    {
        Signal s (2, numSamples);
        juce::Random random (seed);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                s.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
        return s;
    }

    // Noise with little energy near the top of the band, which the input's anti-imaging
    // low-pass would take away from a recording: white noise through two one-pole low-passes.
    Signal softNoise (int numSamples, int seed)
    {
        // Each one-pole pass y = 0.3x + 0.7y has unity gain at DC (0.3 / (1 - 0.7)) and 0.3 / 1.7
        // ≈ 0.18 at Nyquist, so two passes leave about 0.03 of the top of the band while low
        // frequencies keep their level.
        auto s = noise (numSamples, seed, 0.8f);
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* x = s.getWritePointer (ch);
            for (int pass = 0; pass < 2; ++pass)
            {
                // Filter state starts at rest for every pass and every channel, so both passes run
                // from the same starting condition.
                float y = 0.0f;
                for (int i = 0; i < numSamples; ++i)
                    x[i] = y = 0.3f * x[i] + 0.7f * y;
            }
        }
        return s;
    }

    // Phase comes from the sample index, so every sine starts at zero and both channels are
    // identical.
    Signal sine (int numSamples, double frequency, float amplitude = 0.3f)
    {
        Signal s (2, numSamples);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto v = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate);
            s.setSample (0, i, v);
            s.setSample (1, i, v);
        }
        return s;
    }

    Signal silence (int numSamples)
    {
        Signal s (2, numSamples);
        s.clear();
        return s;
    }

    // Normalised correlation of a[aStart..] and b[bStart..] over length samples of channel 0.
    double correlation (const Signal& a, int aStart, const Signal& b, int bStart, int length)
    {
        // Works on channel 0 only; if either segment has no energy the result is 0 rather than a
        // division by zero.
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const double x = a.getSample (0, aStart + i), y = b.getSample (0, bStart + i);
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
    }

    // The lag in -range..range at which b[bStart + lag..] matches a[aStart..] best.
    int bestLag (const Signal& a, int aStart, const Signal& b, int bStart, int length, int range, double& best)
    {
        // Starts below -1, the lowest possible correlation, so the first lag tried is always
        // taken; a strict comparison keeps the most negative of several equal lags.
        best = -2.0;
        int lag = 0;
        for (int l = -range; l <= range; ++l)
            if (const double c = correlation (a, aStart, b, bStart + l, length); c > best)
            {
                best = c;
                lag = l;
            }
        return lag;
    }

    // Largest absolute sample over every channel the signal has, within the range.
    float peak (const Signal& s, int start, int length)
    {
        float m = 0.0f;
        for (int ch = 0; ch < s.getNumChannels(); ++ch)
            m = juce::jmax (m, s.getMagnitude (ch, start, length));
        return m;
    }

    // Compares two stretches of the same signal, both channels; a near-zero result means the
    // signal repeats with period b - a.
    float largestDifference (const Signal& s, int a, int b, int length)
    {
        float m = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                m = juce::jmax (m, std::abs (s.getSample (ch, a + i) - s.getSample (ch, b + i)));
        return m;
    }

    // Counts sign changes on channel 0, with zero counted as non-negative; a sine of f Hz gives
    // about 2f crossings a second, e.g. 200 for 1 kHz over 4800 samples.
    int zeroCrossings (const Signal& s, int start, int length)
    {
        int count = 0;
        for (int i = start + 1; i < start + length; ++i)
            if ((s.getSample (0, i - 1) < 0.0f) != (s.getSample (0, i) < 0.0f))
                ++count;
        return count;
    }

    // What one run of blocks produced: the main output and each track output, stereo, over the
    // whole run.
    struct Take
    {
        // Channels 0 and 1 of the process buffer, the main output bus.
        Signal main;
        std::array<Signal, 8> track;
    };

    // Loads the built VST3 bundle and enables all eight stereo track outputs; any failure leaves
    // plugin null, so loaded() is false and LOAD_OR_FAIL stops the test.
    class HostedQuindarel
    {
    public:
        HostedQuindarel()
        {
            juce::VST3PluginFormat format;
            juce::OwnedArray<juce::PluginDescription> found;
            // The bundle must hold exactly one plug-in type; otherwise nothing is created.
            format.findAllTypesForFile (found, juce::File (QUINDAREL_VST3_BUNDLE).getFullPathName());
            if (found.size() != 1)
                return;

            juce::String error;
            plugin = format.createInstanceFromDescription (*found[0], rate, preparedBlock, error);
            if (plugin == nullptr)
                return;

            // Output bus 0 is the main bus; buses 1 to 8 are switched to stereo so that each track
            // has its own output.
            auto layout = plugin->getBusesLayout();
            for (int t = 1; t <= 8; ++t)
                layout.getChannelSet (false, t) = juce::AudioChannelSet::stereo();
            if (! plugin->setBusesLayout (layout))
            {
                plugin.reset();
                return;
            }

            // Maps each id to its index in getParameters() and its expected range; this assumes
            // the hosted parameters come in the same order as the expected list.
            const auto expected = expected_parameters::all();
            for (size_t i = 0; i < expected.size(); ++i)
                parameters[expected[i].id] = { (int) i, expected[i] };

            // The play head is attached before prepareToPlay, so the plug-in can see it from the
            // first block on.
            plugin->setPlayHead (&playHead);
            plugin->prepareToPlay (rate, preparedBlock);
            // The process buffer must be as wide as the larger side; loaded() asks for at least
            // 18, the main pair plus eight stereo track pairs.
            channels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
            for (int t = 0; t < 8; ++t)
                trackChannel[(size_t) t] = plugin->getChannelIndexInProcessBlockBuffer (false, t + 1, 0);
        }

        ~HostedQuindarel()
        {
            if (plugin != nullptr)
                plugin->releaseResources();
        }

        // False when loading failed or the track outputs could not all be enabled.
        bool loaded() const { return plugin != nullptr && channels >= 18; }

        // Automation as a host writes it: the normalised value through the hosted parameter.
        void set (const juce::String& id, float plainValue)
        {
            // at() throws for an unknown id; only linearly scaled parameters are supported. E.g.
            // for a range of 0 to 2, a plain value of 1 becomes 0.5, and values outside the range
            // are clamped to 0 or 1.
            const auto& entry = parameters.at (id);
            jassert (entry.second.scale == expected_parameters::Scale::linear);
            const float normalised = (plainValue - entry.second.min) / (entry.second.max - entry.second.min);
            plugin->getParameters()[entry.first]->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
        }

        float get (const juce::String& id) const
        {
            const auto& entry = parameters.at (id);
            // Inverse of set(): the hosted normalised value scaled back onto the parameter's plain
            // range.
            return entry.second.min + plugin->getParameters()[entry.first]->getValue() * (entry.second.max - entry.second.min);
        }

        // Plays the input (stereo) through the plug-in in blocks; before each block `beforeBlock`
        // may automate parameters, move the play head or add MIDI for that block. Returns what
        // came out, sample for sample with the input.
        using BlockHook = std::function<void (int blockIndex, int firstSample, juce::MidiBuffer&)>;

        Take play (const Signal& input, int blockSize = preparedBlock, const BlockHook& beforeBlock = {})
        {
            const int total = input.getNumSamples();
            Take take;
            take.main.setSize (2, total);
            for (auto& t : take.track)
                t.setSize (2, total);

            // Allocated once at the full block size; setSize below reuses this memory for a
            // shorter last block.
            juce::AudioBuffer<float> block (channels, blockSize);
            juce::MidiBuffer midi;

            int index = 0;
            for (int start = 0; start < total; start += blockSize, ++index)
            {
                const int n = juce::jmin (blockSize, total - start);
                // avoidReallocating keeps the allocation; then clear() zeroes every channel, so
                // only channels 0 and 1 carry input and every other input is silent.
                block.setSize (channels, n, false, false, true);
                block.clear();
                for (int ch = 0; ch < 2; ++ch)
                    block.copyFrom (ch, 0, input, ch, start, n);

                // Events are cleared for every block, so MIDI added by the hook applies to that
                // block only.
                midi.clear();
                if (beforeBlock)
                    beforeBlock (index, start, midi);

                // Parameter changes made by the hook before this call are in place for this block.
                plugin->processBlock (block, midi);

                for (int ch = 0; ch < 2; ++ch)
                {
                    take.main.copyFrom (ch, start, block, ch, 0, n);
                    for (int t = 0; t < 8; ++t)
                        take.track[(size_t) t].copyFrom (ch, start, block, trackChannel[(size_t) t] + ch, 0, n);
                }

                // Sticky over every block and every call to play(), so one non-finite sample
                // anywhere fails the final check.
                nonFinite = nonFinite || ! allFinite (block, n);

                // The play head moves only after the block. At 120 BPM, for example, a 512-sample
                // block advances ppq by 512 / 48000 × 2 ≈ 0.0213 beats; with no tempo, 120 is
                // assumed.
                playHead.timeInSamples += n;
                if (playHead.playing)
                    playHead.ppq += n / rate * (playHead.bpm > 0.0 ? playHead.bpm : 120.0) / 60.0;
            }
            return take;
        }

        // Records input on track k by pressing "TRIG_" for the first block and releasing it for
        // the block after the last one; the loop is the input exactly.
        void recordLoop (int trackNumber, const Signal& loop, int blockSize = preparedBlock)
        {
            // Each TRIG_ parameter belongs to one track, numbered from 1.
            const juce::String trig = "TRIG_" + juce::String (trackNumber);
            // Toggles from the current value, so this works whether the trigger currently reads as
            // pressed or released.
            const float pressed = get (trig) > 0.5f ? 0.0f : 1.0f;
            set (trig, pressed);
            play (loop, blockSize);
            // The release is only set here, so it takes effect in the first block of the next
            // play() call.
            set (trig, 1.0f - pressed);
        }

        // Checks only the first n samples of each channel, the part the block actually used.
        static bool allFinite (const juce::AudioBuffer<float>& b, int n)
        {
            for (int ch = 0; ch < b.getNumChannels(); ++ch)
                for (int i = 0; i < n; ++i)
                    if (! std::isfinite (b.getSample (ch, i)))
                        return false;
            return true;
        }

        std::unique_ptr<juce::AudioPluginInstance> plugin;
        HostPlayHead playHead;
        // Parameter id to (index in getParameters(), expected description), filled from the
        // expected list.
        std::map<juce::String, std::pair<int, expected_parameters::Parameter>> parameters;
        std::array<int, 8> trackChannel {};
        int channels = 0;
        // Set by play() once any processed block holds a NaN or infinity; never reset.
        bool nonFinite = false;
    };
}

// Declares the hosted plug-in and ends the test at once with a fatal failure if it did not load.
#define LOAD_OR_FAIL(host)   \
    HostedQuindarel host;    \
    ASSERT_TRUE (host.loaded())

//==============================================================================================
TEST (HostBlockRoad, PressAndReleaseOfTheTriggerRecordsTheSamplesInBetweenAndRepeatsThem)
{
    LOAD_OR_FAIL (host);

    // 40 blocks of 500 samples between the press and the release: a loop of 20000 samples.
    constexpr int blockSize = 500, pressBlock = 6, releaseBlock = pressBlock + 40, length = 40 * blockSize;
    // Input up to the release, then three loop lengths: 46 × 500 + 60000 = 83000 samples.
    const auto input = softNoise (releaseBlock * blockSize + 3 * length, 7);

    // The hook runs before each block, so the press takes effect at sample 3000 and the release at
    // sample 23000.
    const auto take = host.play (input, blockSize, [&] (int block, int, juce::MidiBuffer&)
    {
        if (block == pressBlock)
            host.set ("TRIG_1", 1.0f);
        if (block == releaseBlock)
            host.set ("TRIG_1", 0.0f);
    });

    const auto& out = take.track[0];
    const int pressed = pressBlock * blockSize, released = releaseBlock * blockSize;
    EXPECT_EQ (peak (out, 0, released), 0.0f) << "nothing plays while the take records";

    // The loop plays from its start at the release, once per `length` samples exactly.
    double match = 0.0;
    // Skips 1000 samples at each end and searches ±50 lags over the remaining 18000; the loop must
    // line up with the input from the press on.
    const int lag = bestLag (out, released + 1000, input, pressed + 1000, length - 2000, 50, match);
    EXPECT_LE (std::abs (lag), 1) << "the recorded filters delay by less than a sample";
    EXPECT_GT (match, 0.9);
    // The same comparison shifted one block earlier must be uncorrelated, which holds because the
    // filtered noise is nearly independent 500 samples apart.
    EXPECT_LT (std::abs (correlation (out, released + 1000, input, pressed + 1000 - blockSize, length - 2000)), 0.1)
        << "the block before the press is not in the loop";

    // The second cycle after the release, away from any start-up fade.
    const float level = peak (out, released + length, length);
    EXPECT_GT (level, 0.1f);
    // One cycle must equal the next; shifting by one sample either way must differ clearly, so the
    // period is exactly length samples.
    EXPECT_LT (largestDifference (out, released + length, released + 2 * length, length), 1.0e-3f * level);
    EXPECT_GT (largestDifference (out, released + length, released + 2 * length + 1, length - 1), 0.1f * level);
    EXPECT_GT (largestDifference (out, released + length, released + 2 * length - 1, length), 0.1f * level);
    EXPECT_FALSE (host.nonFinite);
}

//==============================================================================================
struct RetroCase
{
    double hostTempo;     // 0: the host gives none
    // Loop length the grab is expected to give: 96000 at 120 BPM and without host tempo, and 4 ×
    // 60 / 90 × 48000 = 128000 at 90 BPM.
    int expectedLength;
};

// Lets gtest print a case readably in its messages.
void PrintTo (const RetroCase& c, std::ostream* os)
{
    *os << c.hostTempo << " BPM, " << c.expectedLength << " samples";
}

class HostRetroGrab : public testing::TestWithParam<RetroCase> {};

TEST_P (HostRetroGrab, OneBarLoopsExactlyTheLastBarOfInput)
{
    LOAD_OR_FAIL (host);
    const auto [tempo, length] = GetParam();
    host.playHead.bpm = tempo;

    constexpr int blockSize = 512, grabBlock = 250;   // 2.67 s of input before the grab ends
    // Input up to the end of the grab block, then two loop lengths of playback.
    const auto input = softNoise ((grabBlock + 1) * blockSize + 2 * length, 11);

    const auto take = host.play (input, blockSize, [&] (int block, int, juce::MidiBuffer&)
    {
        if (block == grabBlock)
            host.set ("RETRO_1BAR", 1.0f);
        if (block == grabBlock + 1)
            host.set ("RETRO_1BAR", 0.0f);
    });

    const auto& out = take.track[0];
    const int grabStart = grabBlock * blockSize;
    ASSERT_GT (peak (out, 0, out.getNumSamples()), 0.0f) << "the grab reached the track";

    // The grab includes the block it is served in and plays from that block on.
    const int firstGrabbed = (grabBlock + 1) * blockSize - length;
    double match = 0.0;
    // At 120 BPM the first grabbed sample is 251 × 512 - 96000 = 32512; the output from the grab
    // block on must match the input from there with no lag.
    EXPECT_EQ (bestLag (out, grabStart + 1000, input, firstGrabbed + 1000, length - 2000, 50, match), 0);
    EXPECT_GT (match, 0.95);

    // Cycle after cycle, with the period of the grab.
    const int settled = grabStart + 3000, span = length - 3000;
    const float level = peak (out, settled, span);
    EXPECT_LT (largestDifference (out, settled, settled + length, span), 1.0e-3f * level);
    EXPECT_GT (largestDifference (out, settled, settled + length + 1, span), 0.1f * level);
    EXPECT_GT (largestDifference (out, settled, settled + length - 1, span), 0.1f * level);
}

// Names the cases by tempo, e.g. at120Bpm, or withoutHostTempo.
INSTANTIATE_TEST_SUITE_P (Tempi, HostRetroGrab,
                          testing::Values (RetroCase { 120.0, 96000 }, RetroCase { 0.0, 96000 }, RetroCase { 90.0, 128000 }),
                          [] (const auto& testInfo)
                          {
                              return testInfo.param.hostTempo > 0.0 ? "at" + std::to_string ((int) testInfo.param.hostTempo) + "Bpm"
                                                                    : std::string ("withoutHostTempo");
                          });

//==============================================================================================
TEST (HostBlockRoad, AnOverdubAddsOntoTheLoopAndClearEmptiesIt)
{
    LOAD_OR_FAIL (host);

    constexpr int length = 24000;
    // Both tones fit a whole number of cycles into the 24000-sample loop, so they repeat
    // seamlessly at the loop point.
    const auto first = sine (length, 500.0);   // 48 cycles
    const auto second = sine (length, 1500.0); // 144 cycles
    host.recordLoop (1, first);
    // Silence in, so the track output holds only the loop.
    const auto before = host.play (silence (2 * length));

    // Press: overdubbing; one cycle of the second tone; press again: playing.
    host.set ("TRIG_1", 1.0f);
    // Played while overdubbing: one loop length of the second tone goes onto the loop.
    host.play (second);
    host.set ("TRIG_1", 0.0f);
    const auto after = host.play (silence (2 * length));

    // Both tones sound after the overdub: the loop holds their sum.
    const auto toneLevel = [] (const Signal& s, int start, int n, double frequency)
    {
        // Single-bin Fourier amplitude on channel 0; the 2 / n scale gives a sine's amplitude, and
        // the whole cycles in the window keep the two tones from leaking into each other's bins.
        double re = 0.0, im = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double phase = 2.0 * juce::MathConstants<double>::pi * frequency * i / rate;
            re += s.getSample (0, start + i) * std::cos (phase);
            im += s.getSample (0, start + i) * std::sin (phase);
        }
        return 2.0 * std::sqrt (re * re + im * im) / n;
    };

    // Measured over the second loop pass, clear of any start-up; expected near 0.3 × 0.707 ≈ 0.21.
    const double firstBefore = toneLevel (before.track[0], length, length, 500.0);
    EXPECT_NEAR (firstBefore, 0.3 * centreGain, 0.02);
    EXPECT_LT (toneLevel (before.track[0], length, length, 1500.0), 0.01);

    // The existing loop keeps 0.98 of itself for each pass under overdub.
    EXPECT_NEAR (toneLevel (after.track[0], length, length, 500.0) / firstBefore, 0.98, 0.03);
    // The overdubbed tone sounds at its recorded level.
    EXPECT_NEAR (toneLevel (after.track[0], length, length, 1500.0), 0.3 * centreGain, 0.04);

    // "CLEAR_1" empties the track.
    host.set ("CLEAR_1", 1.0f);
    // Cleared while CLEAR_1 is held.
    const auto cleared = host.play (silence (length));
    EXPECT_EQ (peak (cleared.track[0], 0, length), 0.0f);
    host.set ("CLEAR_1", 0.0f);
    // The track stays empty after CLEAR_1 is released.
    EXPECT_EQ (peak (host.play (silence (length)).track[0], 0, length), 0.0f);
}

//==============================================================================================
TEST (HostBlockRoad, ChromaticModePlaysTheHeldNoteAndSilencesEveryTrackWithoutOne)
{
    LOAD_OR_FAIL (host);

    constexpr int length = 24000;
    host.recordLoop (1, sine (length, 1000.0));
    host.recordLoop (2, sine (length, 700.0));
    host.play (silence (length));

    // From here notes decide which tracks play; with no note held, both tracks must fall silent.
    host.set ("MIDI_MODE", 1.0f);
    // The first 512-sample block is skipped to leave room for the fade-out.
    auto gated = host.play (silence (length));
    for (int t : { 0, 1 })
        EXPECT_EQ (peak (gated.track[(size_t) t], 512, length - 512), 0.0f) << "track " << t + 1;

    // Note 60 is twelve semitones above 48: the common speed doubles (after the track's glide).
    const int held = 5 * 48000;
    // Note-on at the first sample, held for five seconds, so that the speed glide has settled
    // before the window is measured.
    auto playing = host.play (silence (held), preparedBlock, [] (int block, int, juce::MidiBuffer& midi)
    {
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    });
    const int window = 4800;   // the last 0.1 s
    // At double speed 1000 Hz becomes 2000 Hz: 2 × 2000 × 0.1 s = 400 crossings, and 280 for the
    // 700 Hz track, within 6.
    EXPECT_NEAR (zeroCrossings (playing.track[0], held - window, window), 2 * 2 * 1000 * window / 48000, 6);
    EXPECT_NEAR (zeroCrossings (playing.track[1], held - window, window), 2 * 2 * 700 * window / 48000, 6);

    // Released: every track falls silent within its declick fade.
    auto released = host.play (silence (length), preparedBlock, [] (int block, int, juce::MidiBuffer& midi)
    {
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    });
    // After the note-off, the test expects both tracks to be silent from the second block on.
    for (int t : { 0, 1 })
        EXPECT_EQ (peak (released.track[(size_t) t], 512, length - 512), 0.0f) << "track " << t + 1;
}

TEST (HostBlockRoad, TriggerModeNote53RestartsAndGatesTrackFour)
{
    LOAD_OR_FAIL (host);

    // Forty blocks of 512 samples.
    constexpr int length = 20480;
    const auto loop = softNoise (length, 21);
    host.recordLoop (4, loop);
    host.recordLoop (1, noise (length, 22));
    // Plays on to about 13240 samples, past the loop's middle, before the mode changes.
    host.play (silence (length / 2 + 3000));   // the loop stops somewhere in its middle

    // The test expects no track to sound in this mode without a note.
    host.set ("MIDI_MODE", 2.0f);
    const auto gated = host.play (silence (length));
    EXPECT_EQ (peak (gated.track[3], 512, length - 512), 0.0f);
    EXPECT_EQ (peak (gated.track[0], 512, length - 512), 0.0f);

    // Note 53 on MIDI channel 3 is expected to start only track 4.
    const auto heldTake = host.play (silence (length), preparedBlock, [] (int block, int, juce::MidiBuffer& midi)
    {
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (3, 53, (juce::uint8) 90), 0);
    });

    // Restarted from the loop's beginning at the note-on; track 1 (note 48) stays silent.
    double match = 0.0;
    // Track 4 must play the loop from its first sample, within one sample.
    EXPECT_LE (std::abs (bestLag (heldTake.track[3], 1000, loop, 1000, length - 2000, 50, match)), 1);
    EXPECT_GT (match, 0.9);
    EXPECT_EQ (peak (heldTake.track[0], 0, length), 0.0f);

    const auto releasedTake = host.play (silence (length), preparedBlock, [] (int block, int, juce::MidiBuffer& midi)
    {
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOff (3, 53), 0);
    });
    // Still sounding just after the note-off, so the stop is a fade and not a cut.
    EXPECT_GT (peak (releasedTake.track[3], 0, 100), 0.0f);
    // 5 ms at 48000 is 240 samples, so from sample 241 on the output must be exactly zero.
    EXPECT_EQ (peak (releasedTake.track[3], 241, length - 241), 0.0f) << "silent within the 5 ms declick";
}

//==============================================================================================
TEST (HostBlockRoad, MasterStopSilencesAtOnceWithStopTimeZeroAndGlidesWithHalfASecond)
{
    LOAD_OR_FAIL (host);

    constexpr int length = 24000;
    host.recordLoop (1, sine (length, 1000.0));
    host.recordLoop (2, sine (length, 1000.0));
    host.play (silence (length));

    // Stop time 0: no tape stop, the tracks fade out over "PLAY_FADE" (5 ms = 240 samples).
    host.set ("MASTER_STOP_TIME", 0.0f);
    // Stop with stop time 0: the test expects only the short play fade.
    host.set ("MASTER_STOP", 1.0f);
    const auto instant = host.play (silence (length));
    for (int t : { 0, 1 })
    {
        // Both tracks still sound in the first 100 samples, inside the fade.
        EXPECT_GT (peak (instant.track[(size_t) t], 0, 100), 0.05f);
        EXPECT_EQ (peak (instant.track[(size_t) t], 241, length - 241), 0.0f) << "track " << t + 1;
    }

    host.set ("MASTER_STOP", 0.0f);
    host.play (silence (2 * length));

    // Stop time 0.5: a tape stop; the pitch glides down, then the tracks fall silent.
    host.set ("MASTER_STOP_TIME", 0.5f);
    host.set ("MASTER_STOP", 1.0f);
    // Six seconds, enough for the glide and the silence after it.
    const auto glide = host.play (silence (6 * 48000));
    const int window = 2400;
    // Large start, so the first window always passes the decreasing check.
    int previous = 1 << 30;
    // Windows at 0, 0.25, 0.5, 1 and 1.5 s: the crossing count must fall strictly while the level
    // stays above 0.05.
    for (int at : { 0, 12000, 24000, 48000, 72000 })
    {
        const int crossings = zeroCrossings (glide.track[0], at, window);
        EXPECT_LT (crossings, previous) << "at sample " << at;
        EXPECT_GT (peak (glide.track[0], at, window), 0.05f) << "at sample " << at;
        previous = crossings;
    }
    // 1 kHz over 2400 samples gives about 100 crossings, so more than 80 means the glide begins
    // near the original pitch.
    EXPECT_GT (zeroCrossings (glide.track[0], 0, window), 80) << "starts near the 1 kHz it played";
    EXPECT_EQ (peak (glide.track[0], 5 * 48000, 48000), 0.0f);
    EXPECT_EQ (peak (glide.track[1], 5 * 48000, 48000), 0.0f);
}

//==============================================================================================
TEST (HostBlockRoad, NonFiniteInputGivesFiniteOutput)
{
    LOAD_OR_FAIL (host);

    host.recordLoop (1, noise (12000, 31));
    host.set ("TRIG_2", 1.0f);   // track 2 records through the bad blocks

    auto input = noise (48000, 32);
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    // Every 7th sample of the first half-second; since 7 is odd, i % 2 alternates the channel, and
    // the bad value cycles through NaN, +inf and -inf.
    for (int i = 0; i < 24000; i += 7)
        input.setSample (i % 2, i, bad[(i / 7) % 3]);

    const auto take = host.play (input);
    host.set ("TRIG_2", 0.0f);
    // Clean noise after the track 2 take ends, to show the plug-in recovers.
    const auto after = host.play (noise (24000, 33));
    EXPECT_FALSE (host.nonFinite);

    // Sound comes through on the other side: the dry input, the loops.
    double match = 0.0;
    // The second half of the main output must still carry the dry input, searched within ±400
    // lags; 0.4 is loose because the loops are mixed into the main output as well.
    bestLag (noise (24000, 33), 12000, after.main, 12000, 4800, 400, match);
    EXPECT_GT (match, 0.4);
    EXPECT_GT (peak (after.track[0], 0, 24000), 0.05f);
    EXPECT_GT (peak (after.track[1], 0, 24000), 0.05f);
}

TEST (HostBlockRoad, ResampleModeWithoutTextureKeepsTheDryInputOut)
{
    LOAD_OR_FAIL (host);

    const auto input = noise (24000, 41);
    EXPECT_GT (peak (host.play (input).main, 12000, 12000), 0.1f) << "the dry input passes normally";

    // Resample mode with the texture amount at zero: the test expects no dry input on the main
    // output.
    host.set ("MASTER_RESAMPLE", 1.0f);
    host.set ("TEXTURE_AMOUNT", 0.0f);
    const auto resampled = host.play (input);
    // Measured over the second half, after any fade has finished.
    EXPECT_LT (peak (resampled.main, 12000, 12000), 1.0e-6f);
}

TEST (HostBlockRoad, WithSyncOnTheTransportStartSetsLoopsToTheirStart)
{
    LOAD_OR_FAIL (host);

    constexpr int length = 20480;
    const auto loop = softNoise (length, 51);
    host.recordLoop (1, loop);
    // Stops about a third of the way into the loop, so a restart from the top can be told apart.
    host.play (silence (length / 3));   // somewhere in the loop

    host.set ("SYNC", 1.0f);
    // The play head is not playing, so the test expects the synced loop to stay silent.
    const auto stopped = host.play (silence (length));
    EXPECT_EQ (peak (stopped.track[0], 0, length), 0.0f) << "a synced loop waits for the transport";

    // Transport starts at beat 0; the loop must then play from its first sample.
    host.playHead.playing = true;
    host.playHead.ppq = 0.0;
    const auto started = host.play (silence (length));
    double match = 0.0;
    EXPECT_LE (std::abs (bestLag (started.track[0], 1000, loop, 1000, length - 2000, 50, match)), 1);
    EXPECT_GT (match, 0.9);
}
