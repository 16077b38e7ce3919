// State loads as a host makes them with the plug-in's window closed: the host's calls come on
// its own thread while the plug-in's timers and deferred work run on the plug-in's own message
// thread. Whatever that thread was doing or had been asked to do before a load, the load stands
// once it returns: the host reads the loaded values, and the plug-in's own saved state and
// sound hold them too.
#include "tests/support/ExpectedParameters.h"
#include "tests/support/HostPlugin.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <map>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    //==========================================================================================
    // The plug-in's own state blob inside what the JUCE host saves (its component state, less
    // the framework's private tail), and back.
    juce::MemoryBlock ownState (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock hostState;
        plugin.getStateInformation (hostState);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
        juce::MemoryBlock bytes;
        if (component == nullptr || ! bytes.fromBase64Encoding (component->getAllSubText()))
            return {};

        // [blob][int64 0][private tree][int64 private size][magic]
        const juce::String magic ("JUCEPrivateData");
        const auto magicSize = (size_t) magic.length();
        const auto size = bytes.getSize();
        if (size >= magicSize + 8 && juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()) + size - magicSize, (int) magicSize) == magic)
        {
            juce::int64 privateSize = 0;
            bytes.copyTo (&privateSize, (int) (size - magicSize - 8), 8);
            const auto tail = (size_t) privateSize + 8 + 8 + magicSize;
            if (tail <= size)
                bytes.setSize (size - tail);
        }
        return bytes;
    }

    void loadOwnState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& own)
    {
        juce::XmlElement head ("VST3PluginState");
        head.createNewChildElement ("IComponent")->addTextElement (own.toBase64Encoding());
        juce::MemoryBlock hostState;
        juce::AudioProcessor::copyXmlToBinary (head, hostState);
        plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
    }

    // What a saved blob holds: the state tree, each track's loop length, transport state and
    // loudest sample, and its slice order.
    struct SavedTrack
    {
        int length = 0, playState = 0;
        float peak = 0.0f;
        std::vector<int> sliceOrder;
    };

    struct SavedState
    {
        juce::ValueTree tree;
        std::vector<SavedTrack> tracks;
        juce::MemoryBlock records;   // the bytes after the tree: count and records

        juce::ValueTree parameters() const { return tree.getChildWithName ("Parameters"); }

        float parameter (const juce::String& id) const
        {
            return (float) parameters().getChildWithProperty ("id", id).getProperty ("value", std::nan (""));
        }
    };

    SavedState parse (const juce::MemoryBlock& own)
    {
        SavedState saved;
        juce::MemoryInputStream in (own, false);
        if (in.readString() != "KESTRELIA_DAW_V1")
            return saved;
        saved.tree = juce::ValueTree::readFromStream (in);
        const auto recordsStart = (size_t) in.getPosition();
        saved.records = juce::MemoryBlock (static_cast<const char*> (own.getData()) + recordsStart, own.getSize() - recordsStart);

        const int count = in.readInt();
        for (int t = 0; t < count && ! in.isExhausted(); ++t)
        {
            SavedTrack track;
            track.length = in.readInt();
            track.playState = in.readInt();
            in.readDouble();
            if (in.readBool())
                for (int i = 0; i < 2 * track.length; ++i)
                    track.peak = juce::jmax (track.peak, std::abs (in.readFloat()));

            in.readInt(); // slice division
            const int c = in.readInt();
            for (int i = 0; i < c; ++i)
                track.sliceOrder.push_back (in.readInt());
            for (int row = 0; row < 5; ++row)
                for (int i = 0, m = in.readInt(); i < m; ++i)
                    in.readFloat();
            in.readFloat();
            in.readFloat();
            for (int i = 0, m = in.readInt(); i < m; ++i)
                in.readFloat();
            saved.tracks.push_back (track);
        }
        return saved;
    }

    juce::MemoryBlock build (const juce::ValueTree& tree, const juce::MemoryBlock& records)
    {
        juce::MemoryOutputStream out;
        out.writeString ("KESTRELIA_DAW_V1");
        tree.writeToStream (out);
        out.write (records.getData(), records.getSize());
        return out.getMemoryBlock();
    }

    void setStored (juce::ValueTree parameters, const juce::String& id, float plainValue)
    {
        parameters.getChildWithProperty ("id", id).setProperty ("value", plainValue, nullptr);
    }

    //==========================================================================================
    // One instance as a host runs it: blocks of a 220 Hz sine at half scale on its input, at the
    // pace of a real audio device or as fast as they come, automation and state calls between
    // blocks on the host's main thread, the plug-in's window closed.
    class Host
    {
    public:
        explicit Host (bool transportPlaying = true) : plugin (host_plugin::load())
        {
            if (plugin == nullptr)
                return;
            playHead.playing = transportPlaying;
            plugin->setPlayHead (&playHead);
            plugin->prepareToPlay (rate, blockSize);
            channels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
            block.setSize (channels, blockSize);
        }

        ~Host()
        {
            if (plugin != nullptr)
                plugin->releaseResources();
        }

        juce::AudioProcessorParameter& parameter (const juce::String& id) { return *host_plugin::parameter (*plugin, id); }
        void set (const juce::String& id, float normalised) { parameter (id).setValueNotifyingHost (normalised); }
        float get (const juce::String& id) { return parameter (id).getValue(); }

        // Plays `count` blocks; at real-time pace each block waits for its time on the clock
        // that started with the first block played.
        void play (int count, bool realTime)
        {
            juce::MidiBuffer midi;
            for (int b = 0; b < count; ++b)
            {
                if (realTime)
                {
                    if (started == 0.0)
                        started = juce::Time::getMillisecondCounterHiRes() - 1000.0 * (double) played / rate;
                    const double due = started + 1000.0 * (double) played / rate;
                    while (juce::Time::getMillisecondCounterHiRes() < due)
                        juce::Thread::sleep (1);
                }

                block.clear();
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto v = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (double) (played + i) / rate);
                    block.setSample (0, i, v);
                    block.setSample (1, i, v);
                }
                plugin->processBlock (block, midi);
                played += blockSize;
                playHead.time += blockSize;
            }
        }

        juce::int64 samplesPlayed() const { return played; }
        int blocksUntil (double seconds) const { return juce::jmax (0, (int) std::ceil ((seconds * rate - (double) played) / blockSize)); }

        std::unique_ptr<juce::AudioPluginInstance> plugin;

    private:
        struct PlayHead : juce::AudioPlayHead
        {
            juce::Optional<PositionInfo> getPosition() const override
            {
                PositionInfo info;
                info.setBpm (120.0);
                info.setIsPlaying (playing);
                info.setTimeInSamples (time);
                info.setPpqPosition ((double) time / rate * 2.0);
                return info;
            }

            juce::int64 time = 0;
            bool playing = true;
        };

        PlayHead playHead;
        int channels = 0;
        juce::AudioBuffer<float> block;
        juce::int64 played = 0;
        double started = 0.0;
    };


    //==========================================================================================
    // When the host loads: while the plug-in's thread works through a glide or a request, or
    // right inside that work.
    enum class LoadMoment { whileItWorks, insideItsWork };

    // Holds the plug-in's own message thread inside the host's hearing of the plug-in's next edit
    // of `parameter` (the plug-in tells the host of its edits on that thread, and the host hears
    // of them there) while the test, on the host's main thread, loads a state: the worst moment
    // a scheduler could give the load. The hold ends once the load has returned, or, when the
    // load cannot go on while that thread is held, after a second and a half. The test processes
    // no block while the thread is held: the block would report the plug-in's edits to the host
    // and wait for the held one.
    class EditHold : private juce::AudioProcessorParameter::Listener
    {
    public:
        explicit EditHold (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
        ~EditHold() override
        {
            release();
            parameter.removeListener (this);
        }

        void arm()
        {
            holding = false;
            armed = true;
        }

        bool isHolding() const { return holding.load(); }
        void release() { released.signal(); }

    private:
        void parameterValueChanged (int, float) override
        {
            if (juce::Thread::getCurrentThreadId() == hostThread || ! armed.exchange (false))
                return;
            released.reset();
            holding = true;
            released.wait (1500);
        }

        void parameterGestureChanged (int, bool) override {}

        juce::AudioProcessorParameter& parameter;
        const juce::Thread::ThreadID hostThread = juce::Thread::getCurrentThreadId();
        std::atomic<bool> armed { false }, holding { false };
        juce::WaitableEvent released;
    };

    //==========================================================================================
    // What an instance holds once a state has loaded and nothing has happened since: a fresh
    // instance that loaded it, as the host reads it and as it saves itself.
    struct Setting
    {
        std::vector<float> hostValues;
        SavedState saved;
    };

    Setting settingOf (juce::AudioPluginInstance& plugin)
    {
        Setting s;
        for (auto* p : plugin.getParameters())
            s.hostValues.push_back (p->getValue());
        s.saved = parse (ownState (plugin));
        return s;
    }

    Setting loadedSetting (const juce::MemoryBlock& own)
    {
        auto reference = host_plugin::load();
        loadOwnState (*reference, own);
        return settingOf (*reference);
    }

    // Every parameter as the host reads it and as the plug-in saves it, the modulation links and
    // every track's slice order are those of `expected`; returns how many differ.
    int countDifferences (juce::AudioPluginInstance& plugin, const Setting& expected, const juce::String& when)
    {
        const auto actual = settingOf (plugin);
        const auto ids = expected_parameters::all();
        int wrong = 0;
        const auto report = [&] (const juce::String& what)
        {
            if (++wrong <= 6)
                ADD_FAILURE() << what << " " << when;
        };

        for (size_t i = 0; i < ids.size(); ++i)
        {
            if (std::abs (actual.hostValues[i] - expected.hostValues[i]) > 1.0e-6f)
                report ("the host reads " + ids[i].id + " " + juce::String (actual.hostValues[i]) + " instead of "
                        + juce::String (expected.hostValues[i]));
            const float saved = actual.saved.parameter (ids[i].id), loaded = expected.saved.parameter (ids[i].id);
            if (! (std::abs (saved - loaded) <= 1.0e-6f))
                report ("the plug-in saves " + ids[i].id + " " + juce::String (saved) + " instead of " + juce::String (loaded));
        }

        if (! actual.saved.tree.getChildWithName ("Modulation").isEquivalentTo (expected.saved.tree.getChildWithName ("Modulation")))
            report ("the modulation links differ");

        for (size_t t = 0; t < expected.saved.tracks.size() && t < actual.saved.tracks.size(); ++t)
            if (actual.saved.tracks[t].sliceOrder != expected.saved.tracks[t].sliceOrder)
                report ("the slice order of track " + juce::String ((int) t + 1) + " differs");

        return wrong;
    }

    // The module's instances share one message thread; once another instance's timer has served
    // eight requests of its own, this one's timer has ticked as often and done what it had to do.
    void letThePluginsThreadWork (juce::AudioPluginInstance& clock)
    {
        ASSERT_TRUE (host_plugin::awaitTimerTicks (clock, 8));
    }

    //==========================================================================================
    // State S: a loop on track 1, Filter 1 at 0.5, glide time 0, snapshots 1 to 3 stored, the
    // second with Filter 1 at 0.15 and other values apart. Made on `maker`, which ends holding it.
    juce::MemoryBlock makeStateWithSnapshots (Host& maker)
    {
        maker.set ("TRIG_1", 1.0f);
        maker.play (94, false);
        maker.set ("TRIG_1", 0.0f);
        maker.play (4, false);
        message_loop::deliverWaiting();

        auto saved = parse (ownState (*maker.plugin));
        auto tree = saved.tree.createCopy();

        juce::ValueTree snapshots ("Snapshots");
        const struct { float filter, volume, pitch, pan, dist, reverb; } slots[] {
            { 0.3f, 0.6f, 0.5f, 0.4f, 0.2f, 0.1f },
            { 0.15f, 0.84f, 2.17f, -0.8f, 0.5f, 0.4f },
            { 0.7f, 0.3f, 1.5f, 0.6f, 0.9f, 0.7f },
        };
        for (int i = 0; i < 3; ++i)
        {
            auto parameters = tree.getChildWithName ("Parameters").createCopy();
            setStored (parameters, "FILT_1", slots[i].filter);
            setStored (parameters, "VOL_1", slots[i].volume);
            setStored (parameters, "PITCH_1", slots[i].pitch);
            setStored (parameters, "PAN_1", slots[i].pan);
            setStored (parameters, "DIST_TYPE_1", 2.0f);
            setStored (parameters, "DIST_AMOUNT_1", slots[i].dist);
            setStored (parameters, "REVERB", slots[i].reverb);
            parameters.removeChild (parameters.getChildWithProperty ("id", "SNAPSHOT_MORPH"), nullptr);
            parameters.removeChild (parameters.getChildWithProperty ("id", "MIDI_MODE"), nullptr);

            juce::ValueTree snap ("Snap");
            snap.setProperty ("index", i, nullptr);
            snap.appendChild (parameters, nullptr);
            snap.appendChild (juce::ValueTree ("Modulation"), nullptr);
            snapshots.appendChild (snap, nullptr);
        }
        tree.removeChild (tree.getChildWithName ("Snapshots"), nullptr);
        tree.appendChild (snapshots, nullptr);

        const auto s = build (tree, saved.records);
        loadOwnState (*maker.plugin, s);
        message_loop::deliverWaiting();
        return ownState (*maker.plugin);
    }

    // S with Filter 1 at 0.8: `maker` holds S and ends holding S'.
    juce::MemoryBlock withFilterAt (Host& maker, float filter)
    {
        maker.set ("FILT_1", filter);
        maker.play (1, false);
        message_loop::deliverWaiting();
        return ownState (*maker.plugin);
    }
}

//==============================================================================================
// A snapshot glide of five seconds runs on the plug-in's timer when the host loads a state with
// Filter 1 at 0.8 and glide time 0. The load ends the glide: right after it and long after, every
// value is the loaded one, for the host and in the plug-in's own state. At real-time pace and
// with the blocks (and so the host's calls) coming as fast as they can; the load comes while the
// glide steps, and once right inside one of its steps.
TEST (HostLoadOrder, ALoadDuringASnapshotGlideStandsForTheHostAndThePlugIn)
{
    Host clock, maker;
    ASSERT_NE (clock.plugin, nullptr);
    ASSERT_NE (maker.plugin, nullptr);
    const auto s = makeStateWithSnapshots (maker);
    const auto sPrime = withFilterAt (maker, 0.8f);
    const auto expected = loadedSetting (sPrime);
    ASSERT_NEAR (expected.saved.parameter ("FILT_1"), 0.8f, 1.0e-6f);
    ASSERT_EQ (expected.saved.parameter ("SNAPSHOT_GLIDE"), 0.0f);

    for (const bool realTime : { true, false })
    {
        for (const auto moment : { LoadMoment::whileItWorks, LoadMoment::insideItsWork })
        {
            const juce::String when = juce::String (realTime ? "at real-time pace" : "as fast as it goes")
                                      + (moment == LoadMoment::insideItsWork ? ", inside a glide step" : "");
            Host host;
            ASSERT_NE (host.plugin, nullptr);
            loadOwnState (*host.plugin, s);
            EditHold hold (host.parameter ("SNAP_TRIG_3"));

            host.play (host.blocksUntil (0.2), realTime);
            host.set ("SNAPSHOT_GLIDE", 1.0f); // 5 s
            host.play (host.blocksUntil (0.3), realTime);
            host.set ("SNAP_TRIG_2", 1.0f);

            // The glide is under way: Filter 1 moves from 0.5 towards 0.15 on the plug-in's thread.
            const bool gliding = message_loop::runUntil ([&]
            {
                host.play (1, realTime);
                return host.get ("FILT_1") < 0.49f;
            });
            ASSERT_TRUE (gliding) << when;
            host.play (host.blocksUntil (1.5), realTime);
            message_loop::runTicks (9, 30);
            ASSERT_GT (host.get ("FILT_1"), 0.15f) << when << ": the glide still runs";

            if (moment == LoadMoment::insideItsWork)
            {
                // A recall of snapshot 3 pressed while the glide runs; the load comes as the
                // plug-in's thread starts on it.
                hold.arm();
                host.set ("SNAP_TRIG_3", 1.0f);
                host.play (1, false);
                ASSERT_TRUE (message_loop::runUntil ([&] { return hold.isHolding(); })) << when;
            }
            loadOwnState (*host.plugin, sPrime);
            hold.release();
            EXPECT_EQ (countDifferences (*host.plugin, expected, "right after the load, " + when), 0);

            message_loop::runTicks (3, 30);
            EXPECT_NEAR (host.get ("FILT_1"), 0.8f, 1.0e-6f) << when;
            host.play (host.blocksUntil (3.0), realTime);
            letThePluginsThreadWork (*clock.plugin);
            EXPECT_EQ (countDifferences (*host.plugin, expected, "at 3 s, " + when), 0);
        }
    }
}

// A randomise of every track, of track 1 or a snapshot recall is pressed, and the host loads a
// state 1, 3 or 8 blocks later, or right inside that work: whatever of it the plug-in's thread
// has not done by the time the load starts is never done over the loaded state.
TEST (HostLoadOrder, WorkPressedBeforeALoadNeverLandsOnIt)
{
    Host clock, maker;
    ASSERT_NE (clock.plugin, nullptr);
    ASSERT_NE (maker.plugin, nullptr);
    const auto s = makeStateWithSnapshots (maker);
    const auto expected = loadedSetting (s);

    Host host;
    ASSERT_NE (host.plugin, nullptr);
    loadOwnState (*host.plugin, s);

    for (const char* trigger : { "RND_ALL", "RND_TRK_1", "SNAP_TRIG_2" })
    {
        EditHold hold (host.parameter (trigger));
        for (const int gap : { 1, 3, 8, 0 })
        {
            const juce::String when = juce::String (trigger) + (gap == 0 ? ", load inside the work"
                                                                        : ", load " + juce::String (gap) + " blocks later");
            if (gap > 0)
            {
                host.set (trigger, 1.0f);
                host.play (gap, true);
            }
            else
            {
                // The load comes as the plug-in's thread starts on the request, setting the
                // trigger back to 0 for the host to see.
                hold.arm();
                host.set (trigger, 1.0f);
                host.play (1, false);
                ASSERT_TRUE (message_loop::runUntil ([&] { return hold.isHolding(); })) << when;
            }
            loadOwnState (*host.plugin, s);
            hold.release();
            EXPECT_EQ (countDifferences (*host.plugin, expected, "right after the load, " + when), 0);
            letThePluginsThreadWork (*clock.plugin);
            EXPECT_EQ (countDifferences (*host.plugin, expected, when), 0);
        }
    }
}

// A state saved while track 2 records its first take holds no loop for it. Loaded into a new
// instance, the track is empty, and the host's presses then record, play and overdub it as on
// any empty track; in both parities of the record trigger.
TEST (HostLoadOrder, AStateSavedDuringAFirstTakeLoadsAnEmptyTrackThatRecordsAtTheNextPress)
{
    for (const bool triggerStartsOn : { false, true })
    {
        SCOPED_TRACE (triggerStartsOn ? "record trigger saved on before the take" : "record trigger off before the take");
        Host recorder;
        ASSERT_NE (recorder.plugin, nullptr);

        if (triggerStartsOn)
        {
            // The trigger on with the track empty, as a loaded state may leave it.
            auto saved = parse (ownState (*recorder.plugin));
            auto tree = saved.tree.createCopy();
            setStored (tree.getChildWithName ("Parameters"), "TRIG_2", 1.0f);
            loadOwnState (*recorder.plugin, build (tree, saved.records));
            ASSERT_EQ (recorder.get ("TRIG_2"), 1.0f);
        }

        const float off = triggerStartsOn ? 1.0f : 0.0f, on = 1.0f - off;
        recorder.play (recorder.blocksUntil (0.5), false);
        recorder.set ("TRIG_2", on);
        recorder.play (recorder.blocksUntil (1.0), false);
        const auto duringTake = ownState (*recorder.plugin);
        const auto taking = parse (duringTake);
        ASSERT_GE (taking.tracks.size(), 2u);
        ASSERT_EQ (taking.tracks[1].length, 0);
        ASSERT_EQ (taking.tracks[1].playState, 2) << "saved while recording";

        Host host;
        ASSERT_NE (host.plugin, nullptr);
        loadOwnState (*host.plugin, duringTake);
        host.play (4, false);
        auto loaded = parse (ownState (*host.plugin));
        EXPECT_EQ (loaded.tracks[1].length, 0);
        EXPECT_EQ (loaded.tracks[1].playState, 0) << "an empty track";

        // Off: a take starts. On at 1 s: it ends, and the loop of the blocks in between plays.
        // Off at 2 s: the loop is overdubbed.
        host.set ("TRIG_2", off);
        const auto takeStart = host.samplesPlayed();
        host.play (host.blocksUntil (1.0), false);
        EXPECT_EQ (parse (ownState (*host.plugin)).tracks[1].playState, 2) << "recording";

        host.set ("TRIG_2", on);
        const auto takeLength = (int) (host.samplesPlayed() - takeStart);
        host.play (host.blocksUntil (2.0), false);
        const auto played = parse (ownState (*host.plugin));
        EXPECT_EQ (played.tracks[1].playState, 3);
        EXPECT_NEAR (played.tracks[1].length, takeLength, blockSize);
        EXPECT_GT (played.tracks[1].peak, 0.25f) << "the take holds the input";

        host.set ("TRIG_2", off);
        host.play (host.blocksUntil (3.0), false);
        EXPECT_EQ (parse (ownState (*host.plugin)).tracks[1].playState, 4) << "overdubbing";
    }
}

// The host presses the one-bar retro grab in the same gap between blocks as it loads a state
// (before the load or after it): the grab holds the input that played before it, a bar of it,
// as it does without the load.
TEST (HostLoadOrder, ARetroGrabPressedBesideALoadHoldsTheInput)
{
    Host maker;
    ASSERT_NE (maker.plugin, nullptr);
    const auto plain = ownState (*maker.plugin);

    for (const bool realTime : { false, true })
    {
        for (const bool pressFirst : { true, false })
        {
            SCOPED_TRACE (juce::String (pressFirst ? "pressed before the load" : "pressed after the load")
                          + (realTime ? ", real-time pace" : ""));
            Host host (false);
            ASSERT_NE (host.plugin, nullptr);
            host.play (host.blocksUntil (2.5), realTime);

            if (pressFirst)
                host.set ("RETRO_1BAR", 1.0f);
            loadOwnState (*host.plugin, plain);
            if (! pressFirst)
                host.set ("RETRO_1BAR", 1.0f);

            host.play (4, realTime);
            const auto grabbed = parse (ownState (*host.plugin));
            ASSERT_FALSE (grabbed.tracks.empty());
            EXPECT_EQ (grabbed.tracks[0].length, 96000) << "one bar at 120 BPM";
            EXPECT_EQ (grabbed.tracks[0].playState, 3);
            EXPECT_GT (grabbed.tracks[0].peak, 0.45f) << "the input, not silence";
            host.set ("RETRO_1BAR", 0.0f);
        }
    }
}
