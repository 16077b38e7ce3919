/*
 * Loads the built VST3 bundle through JUCE's plug-in hosting and checks what a host sees: the
 * description the module reports, its buses and which layouts they accept, its parameters and
 * bypass, and one processed block. Each test loads its own instance through the host_plugin
 * helpers, and loadPlugin fills the PluginDescription passed to it.
 */
#include "tests/support/ExpectedParameters.h"
#include "tests/support/HostPlugin.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    juce::File bundle() { return host_plugin::bundle(); }

    std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::PluginDescription& description)
    {
        return host_plugin::load (description);
    }
}

TEST (HostLoad, TheModuleDescribesItself)
{
    ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();
    // The module's shared library must sit in the architecture folder inside the bundle that a
    // Linux host looks in.
    ASSERT_TRUE (bundle().getChildFile ("Contents/x86_64-linux/Quindarel.so").existsAsFile());

    juce::PluginDescription description;
    auto plugin = loadPlugin (description);
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (description.name, "Quindarel");
    EXPECT_EQ (description.manufacturerName, "Morvanta");
    EXPECT_EQ (description.version, "1.1.0");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_TRUE (description.category.contains ("Fx")) << description.category;
    EXPECT_FALSE (description.isInstrument);
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
}

TEST (HostLoad, TheHostSeesTheBusesAsDeclared)
{
    juce::PluginDescription description;
    auto plugin = loadPlugin (description);
    ASSERT_NE (plugin, nullptr);

    ASSERT_EQ (plugin->getBusCount (true), 2);
    // Nine outputs: the main Output, followed by eight track outputs that are checked by name
    // below.
    ASSERT_EQ (plugin->getBusCount (false), 9);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    for (int t = 1; t <= 8; ++t)
    {
        EXPECT_EQ (plugin->getBus (false, t)->getName(), "Track " + juce::String (t) + " Out");
        // The track outputs start disabled, so a default load runs on the stereo main buses alone.
        EXPECT_FALSE (plugin->getBus (false, t)->isEnabled());
    }

    // A host may switch the track outputs on.
    auto layout = plugin->getBusesLayout();
    // A host may enable a track output as stereo, but the same bus as mono is refused.
    layout.getChannelSet (false, 3) = juce::AudioChannelSet::stereo();
    EXPECT_TRUE (plugin->setBusesLayout (layout));
    layout.getChannelSet (false, 3) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout));
}

TEST (HostLoad, TheHostSees379ParametersAndTheBypass)
{
    juce::PluginDescription description;
    auto plugin = loadPlugin (description);
    ASSERT_NE (plugin, nullptr);

    const auto expected = expected_parameters::all();
    const auto& params = plugin->getParameters();
    // 380 is the 379 parameters of the test's name plus the bypass, which sits at the last index.
    ASSERT_EQ (params.size(), 380);

    for (size_t pos = 0; pos < expected.size(); ++pos)
    {
        auto* p = params[(int) pos];
        EXPECT_EQ (p->getName (100), expected[pos].name) << "position " << pos;
        // Defaults are compared in the host's normalised 0 to 1 range, which is why
        // normalisedDefault converts the expected value first.
        EXPECT_NEAR (p->getDefaultValue(), expected_parameters::normalisedDefault (expected[pos]), 1.0e-5f)
            << "position " << pos << " " << expected[pos].id;
        EXPECT_NEAR (p->getValue(), p->getDefaultValue(), 1.0e-5f) << "position " << pos;
        EXPECT_TRUE (p->isAutomatable());
    }

    EXPECT_EQ (plugin->getBypassParameter(), params[379]);
}

TEST (HostLoad, ProcessesABlockAsAHostDoes)
{
    juce::PluginDescription description;
    auto plugin = loadPlugin (description);
    ASSERT_NE (plugin, nullptr);

    plugin->prepareToPlay (48000.0, 512);
    // processBlock reads and writes one buffer, so the buffer needs as many channels as the wider
    // side.
    juce::AudioBuffer<float> buffer (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), 512);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
    for (int i = 0; i < 512; ++i)
        EXPECT_TRUE (std::isfinite (buffer.getSample (0, i)));
    plugin->releaseResources();
}
