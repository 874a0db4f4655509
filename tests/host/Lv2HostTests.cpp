// The LV2 bundle as an LV2 host sees it, through JUCE's LV2 hosting, and next to the VST3: the
// same parameters, a state that travels, and the same audio.
#include "host/PluginLoading.h"

namespace
{
using namespace tarnwell::host;

/** Tarnwell's own parameters as an LV2 host lists them: by URI (the host orders them its own
    way and adds the port the LV2 client reserves for the host's enable switch). */
std::vector<juce::AudioProcessorParameter*> tarnwellParameters (juce::AudioPluginInstance& plugin)
{
    std::vector<juce::AudioProcessorParameter*> found;
    for (auto* parameter : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID().startsWith ("des:urn:tarnwell:tarnwell:"))
                found.push_back (parameter);
    return found;
}

/** A plug-in's parameter by its name (the same on both formats), or nullptr. JUCE's LV2 host
    names its switch for the plug-in's enable port "Bypass" too; Tarnwell's own comes first. */
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (const auto hostSwitchToo : { false, true })
        for (auto* candidate : plugin.getParameters())
            if (candidate->getName (100) == name && (hostSwitchToo || candidate != plugin.getBypassParameter()))
                return candidate;
    return nullptr;
}

/** The same parameter on the other plug-in. */
juce::AudioProcessorParameter* namesake (juce::AudioPluginInstance& plugin, const juce::AudioProcessorParameter& parameter)
{
    return parameterNamed (plugin, parameter.getName (100));
}
} // namespace

// An LV2 control port carries plain values: the host maps its range linearly, so the knobs'
// skew is not part of the normalised value here, unlike in the VST3.
struct Plain
{
    const char* name;
    float start, end, value;
};

float lv2Normalised (const Plain& p) { return (p.value - p.start) / (p.end - p.start); }

float vst3Normalised (const Plain& p)
{
    const auto linear = (p.value - p.start) / (p.end - p.start);
    const auto skewFor = [] (double start, double end, double centre) { return std::log (0.5) / std::log ((centre - start) / (end - start)); };
    if (juce::String (p.name).endsWith ("frequency"))
        return (float) std::pow (linear, skewFor (20, 20000, 1000));
    if (juce::String (p.name).endsWith (" Q"))
        return (float) std::pow (linear, skewFor (0.3, 30, 3));
    return linear;
}

TEST (Lv2Host, EveryParameterWithItsDefaultAndAStateThatTravels)
{
    SKIP_IF_AN_INSTALLED_COPY_HIDES_THE_BUILD()
    const auto plugin = loadLv2();
    ASSERT_NE (plugin, nullptr) << "the LV2 bundle did not load: " << TARNWELL_LV2_BUNDLE;
    EXPECT_EQ (plugin->getName(), "Tarnwell");

    const auto parameters = tarnwellParameters (*plugin);
    ASSERT_EQ (parameters.size(), 26u);
    const Plain defaults[] = { { "Band 1 frequency", 20, 20000, 150 }, { "Band 2 frequency", 20, 20000, 600 }, { "Band 3 frequency", 20, 20000, 2500 },
                               { "Band 4 frequency", 20, 20000, 8000 }, { "Band 2 gain", -24, 12, 0 }, { "Band 4 Q", 0.3f, 30, 2 },
                               { "Band 3 enabled", 0, 1, 0 }, { "Output gain", -24, 6, 0 }, { "Bypass", 0, 1, 0 },
                               { "Band 2 dynamic", 0, 1, 0 }, { "Band 4 threshold", -60, 12, -20 } };
    for (const auto& d : defaults)
    {
        const auto found = std::find_if (parameters.begin(), parameters.end(), [&] (auto* p) { return p->getName (100) == d.name; });
        ASSERT_NE (found, parameters.end()) << d.name;
        EXPECT_NEAR ((*found)->getDefaultValue(), lv2Normalised (d), 1.0e-5f) << d.name;
    }

    // Control ports reach an LV2 plug-in when it runs, so each instance plays a block.
    const auto playBlock = [] (juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
    };
    plugin->prepareToPlay (48000, 256);
    juce::Random random (3);
    for (auto* parameter : parameters)
        parameter->setValueNotifyingHost (random.nextFloat());
    playBlock (*plugin);
    juce::MemoryBlock state;
    plugin->getStateInformation (state);

    const auto other = loadLv2();
    ASSERT_NE (other, nullptr);
    other->prepareToPlay (48000, 256);
    other->setStateInformation (state.getData(), (int) state.getSize());
    playBlock (*other);
    // Values come back on their parameter's grid: switches as on or off, gains in 0.1 dB steps
    // (0.003 of the range), the rest finer.
    for (auto* parameter : parameters)
    {
        const auto restored = namesake (*other, *parameter)->getValue();
        const auto name = parameter->getName (100);
        if (name.endsWith ("enabled") || name.endsWith ("dynamic") || name == "Bypass")
            EXPECT_EQ (restored > 0.5f, parameter->getValue() > 0.5f) << name;
        else
            EXPECT_NEAR (restored, parameter->getValue(), 0.0015f) << name;
    }
}

TEST (Lv2Host, SoundsLikeTheVst3)
{
    SKIP_IF_AN_INSTALLED_COPY_HIDES_THE_BUILD()
    const auto lv2 = loadLv2();
    const auto vst3 = loadPlugin();
    ASSERT_NE (lv2, nullptr);
    ASSERT_NE (vst3, nullptr);

    // Two bands on, output gain down: the same plain values on both.
    const Plain settings[] = { { "Band 1 frequency", 20, 20000, 310 }, { "Band 1 gain", -24, 12, -9 }, { "Band 1 Q", 0.3f, 30, 4 },
                               { "Band 1 enabled", 0, 1, 1 },          { "Band 3 frequency", 20, 20000, 4100 }, { "Band 3 gain", -24, 12, 6 },
                               { "Band 3 Q", 0.3f, 30, 1.5f },         { "Band 3 enabled", 0, 1, 1 },        { "Output gain", -24, 6, -3 } };
    for (const auto& p : settings)
    {
        parameterNamed (*lv2, p.name)->setValueNotifyingHost (lv2Normalised (p));
        parameterNamed (*vst3, p.name)->setValueNotifyingHost (vst3Normalised (p));
    }
    for (auto* plugin : { lv2.get(), vst3.get() })
    {
        plugin->setPlayConfigDetails (2, 2, 48000, 512);
        plugin->prepareToPlay (48000, 512);
    }

    juce::Random random (5);
    juce::MidiBuffer midi;
    for (int block = 0; block < 40; ++block)
    {
        juce::AudioBuffer<float> a (2, 512), b (2, 512);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                a.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));
        b.makeCopyOf (a);
        lv2->processBlock (a, midi);
        vst3->processBlock (b, midi);
        // An LV2 plug-in receives its control values when it first runs and ramps to them over
        // 25 ms, as it does for automation, where the VST3 starts on them; from the ninth block
        // (85 ms) on the two must agree.
        if (block < 8)
            continue;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_NEAR (a.getSample (c, i), b.getSample (c, i), 1.0e-6f) << "block " << block << ", channel " << c << ", sample " << i;
    }
    lv2->releaseResources();
    vst3->releaseResources();
}

// What lilv's lv2apply would check, if it could load a plug-in with an atom port: with its
// defaults the plug-in gives back the signal unchanged.
TEST (Lv2Host, DefaultsReturnTheSignalUnchanged)
{
    SKIP_IF_AN_INSTALLED_COPY_HIDES_THE_BUILD()
    const auto lv2 = loadLv2();
    ASSERT_NE (lv2, nullptr);
    lv2->setPlayConfigDetails (2, 2, 44100, 256);
    lv2->prepareToPlay (44100, 256);
    juce::Random random (8);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        juce::AudioBuffer<float> in (2, 256), out (2, 256);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                in.setSample (c, i, random.nextFloat() - 0.5f);
        out.makeCopyOf (in);
        lv2->processBlock (out, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (out.getSample (c, i), in.getSample (c, i)) << "block " << block << ", sample " << i;
    }
    lv2->releaseResources();
}

namespace
{
/** The parameter changes an LV2 plug-in reports to its host (patch:Set messages on its output
    port), counted only while it runs, so that the host's own changes do not count. */
struct ReportedChanges final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float value) override
    {
        if (running)
            names.add (processor->getParameters()[index]->getName (100) + "=" + juce::String (value));
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    bool running = false;
    juce::StringArray names;
};
} // namespace

TEST (Lv2Host, ReportsOnlyRealChangesAndKeepsItsBypassApartFromTheHostSwitch)
{
    SKIP_IF_AN_INSTALLED_COPY_HIDES_THE_BUILD()
    const auto plugin = loadLv2();
    ASSERT_NE (plugin, nullptr);
    plugin->setPlayConfigDetails (2, 2, 48000, 256);
    plugin->prepareToPlay (48000, 256);
    ReportedChanges reported;
    plugin->addListener (&reported);

    juce::Random random (19);
    juce::AudioBuffer<float> in (2, 256), out (2, 256);
    const auto play = [&] (int blocks)
    {
        juce::MidiBuffer midi;
        reported.running = true;
        for (int block = 0; block < blocks; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    in.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));
            out.makeCopyOf (in);
            plugin->processBlock (out, midi);
        }
        reported.running = false;
    };
    const auto outputIsInput = [&]
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                if (std::abs (out.getSample (c, i) - in.getSample (c, i)) > 1.0e-6f)
                    return false;
        return true;
    };

    // The host loads the default state when it creates the instance, and the first block tells it
    // the values that load rounded. After that, left alone, the plug-in has nothing to tell.
    play (1);
    reported.names.clear();
    play (200);
    EXPECT_TRUE (reported.names.isEmpty()) << reported.names.size() << " reports: " << reported.names.joinIntoString (", ");

    // What the host sets is not sent back to it.
    for (const auto& p : { Plain { "Band 1 gain", -24, 12, 12 }, Plain { "Band 1 enabled", 0, 1, 1 }, Plain { "Band 1 frequency", 20, 20000, 1000 } })
        parameterNamed (*plugin, p.name)->setValueNotifyingHost (lv2Normalised (p));
    play (50);
    EXPECT_TRUE (reported.names.isEmpty()) << reported.names.joinIntoString (", ");
    EXPECT_FALSE (outputIsInput()) << "the band must change the sound";

    // Tarnwell's own bypass stays where it was set while the host's switch stays on.
    auto* ownBypass = parameterNamed (*plugin, "Bypass");
    ASSERT_NE (ownBypass, nullptr);
    ASSERT_NE (ownBypass, plugin->getBypassParameter());
    ownBypass->setValueNotifyingHost (1.0f);
    play (100);
    EXPECT_GT (ownBypass->getValue(), 0.5f);
    EXPECT_TRUE (outputIsInput());
    ownBypass->setValueNotifyingHost (0.0f);
    play (100);
    EXPECT_FALSE (outputIsInput());

    // The host's switch bypasses on its own, without touching the plug-in's parameter.
    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    plugin->getBypassParameter()->setValueNotifyingHost (1.0f);
    play (100);
    EXPECT_TRUE (outputIsInput());
    EXPECT_LT (ownBypass->getValue(), 0.5f);
    EXPECT_TRUE (reported.names.isEmpty()) << reported.names.joinIntoString (", ");

    plugin->removeListener (&reported);
    plugin->releaseResources();
}
