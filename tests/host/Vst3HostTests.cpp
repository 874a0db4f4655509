// Loads the built VST3 bundle through JUCE's own VST3 hosting, as a DAW does, and checks what a
// host sees. Nothing here links the plug-in's code: a wrapper or bundle mistake shows up here.
#include "host/PluginLoading.h"

namespace
{
using namespace tarnwell::host;

// One row of the table that the host's parameter list is compared with. Values are in plain units
// such as hertz or decibels; skew is the exponent that maps them to the host's 0 to 1 range, with
// 1 meaning linear. Switches skip the mapping, as their defaults are already 0 or 1.
struct HostExpectation
{
    const char* name;
    float start, end, defaultValue, skew;
    bool isSwitch;
};

// Normalised default of a skewed range, computed here from the formula rather than by JUCE.
float normalised (const HostExpectation& e)
{
    if (e.isSwitch)
        return e.defaultValue;
    // A gain from -24 to 12 with default 0 and skew 1 gives 24 / 36, about 0.667. For 150 Hz the
    // proportion is 130 / 19980, and the exponent of about 0.23 lifts it to about 0.314.
    return std::pow ((e.defaultValue - e.start) / (e.end - e.start), e.skew);
}

// Each exponent puts a chosen value at exactly half of the host's range. 1000 Hz is (1000 - 20) /
// 19980 = 980 / 19980 of the way up, and this power of it is 0.5. The Q exponent does the same for
// Q 3, from (3 - 0.3) / 29.7.
const float freqSkew = (float) (std::log (0.5) / std::log (980.0 / 19980.0));
const float qSkew = (float) (std::log (0.5) / std::log (2.7 / 29.7));

// A row's position is the host's parameter index, and tests below also use bare indices: 0 to 15
// are the bands in groups of four, 16 is the output gain and 17 the bypass. If the order changes,
// the bare 3 and 16 must change with this table.
const HostExpectation expectations[] = {
    { "Band 1 frequency", 20, 20000, 150, freqSkew, false }, { "Band 1 gain", -24, 12, 0, 1, false },
    { "Band 1 Q", 0.3f, 30, 2, qSkew, false },               { "Band 1 enabled", 0, 1, 0, 1, true },
    { "Band 2 frequency", 20, 20000, 600, freqSkew, false }, { "Band 2 gain", -24, 12, 0, 1, false },
    { "Band 2 Q", 0.3f, 30, 2, qSkew, false },               { "Band 2 enabled", 0, 1, 0, 1, true },
    { "Band 3 frequency", 20, 20000, 2500, freqSkew, false },{ "Band 3 gain", -24, 12, 0, 1, false },
    { "Band 3 Q", 0.3f, 30, 2, qSkew, false },               { "Band 3 enabled", 0, 1, 0, 1, true },
    { "Band 4 frequency", 20, 20000, 8000, freqSkew, false },{ "Band 4 gain", -24, 12, 0, 1, false },
    { "Band 4 Q", 0.3f, 30, 2, qSkew, false },               { "Band 4 enabled", 0, 1, 0, 1, true },
    { "Output gain", -24, 6, 0, 1, false },                  { "Bypass", 0, 1, 0, 1, true },
    { "Band 1 dynamic", 0, 1, 0, 1, true },                  { "Band 2 dynamic", 0, 1, 0, 1, true },
    { "Band 3 dynamic", 0, 1, 0, 1, true },                  { "Band 4 dynamic", 0, 1, 0, 1, true },
    { "Band 1 threshold", -60, 12, -20, 1, false },          { "Band 2 threshold", -60, 12, -20, 1, false },
    { "Band 3 threshold", -60, 12, -20, 1, false },          { "Band 4 threshold", -60, 12, -20, 1, false },
};
constexpr int numParameters = (int) std::size (expectations);
} // namespace

TEST (Vst3Host, BundleDescribesOneEqEffect)
{
    ASSERT_TRUE (bundleFile().exists()) << "missing bundle: " << bundleFile().getFullPathName();
    const auto description = describePlugin();
    ASSERT_NE (description, nullptr) << "the bundle exposes no single plug-in";
    EXPECT_EQ (description->name, "Tarnwell");
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_EQ (description->category, "Fx|EQ");
    EXPECT_EQ (description->version, "1.0.4");
    EXPECT_FALSE (description->isInstrument);

    const auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Tarnwell");
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
}

TEST (Vst3Host, ParametersInTableOrderWithDefaultsAndNoUnits)
{
    const auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto& params = plugin->getParameters();
    // Stops on a wrong count, because the loop below indexes both lists up to numParameters, which
    // is 26 for this table.
    ASSERT_EQ (params.size(), numParameters);
    for (int i = 0; i < numParameters; ++i)
    {
        SCOPED_TRACE (expectations[i].name);
        EXPECT_EQ (params[i]->getName (100), expectations[i].name);
        EXPECT_TRUE (params[i]->getLabel().isEmpty());
        EXPECT_TRUE (params[i]->isAutomatable());
        EXPECT_NEAR (params[i]->getDefaultValue(), normalised (expectations[i]), 1e-5f);
        EXPECT_NEAR (params[i]->getValue(), normalised (expectations[i]), 1e-5f);
    }
    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    EXPECT_EQ (plugin->getBypassParameter()->getName (100), "Bypass");
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
}

TEST (Vst3Host, OnlyMonoAndStereoLayoutsAreAccepted)
{
    const auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // The 5.1 pair has equal inputs and outputs and must still be refused, so matching channel
    // counts are not enough. The check only asks about a layout without applying it, so one
    // instance serves every case.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (Vst3Host, StateFromOneInstanceRestoresAnother)
{
    const auto source = loadPlugin();
    const auto destination = loadPlugin();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (destination, nullptr);

    // Automation reaches the plug-in's processor with the next block, as in a running host.
    // Legal values (on the parameter steps), so the host's view and the plug-in's agree.
    juce::Random random (42);
    std::vector<float> automated;
    for (int i = 0; i < numParameters; ++i)
    {
        // A copy of the row: its default is overwritten with the random value so that normalised()
        // can convert that value to the host's range.
        auto e = expectations[i];
        if (e.isSwitch)
        {
            e.defaultValue = (float) random.nextInt (2);
        }
        else
        {
            const auto step = juce::String (e.name).endsWith (" Q") ? 0.01f : 0.1f;
            // nextInt (n) returns 0 to n - 1, so the draw stops short of the top of the range. For
            // a band gain, a draw of 100 gives -24 + 0.1 * 100 = -14 dB.
            e.defaultValue = e.start + step * (float) random.nextInt ((int) ((e.end - e.start) / step));
        }
        automated.push_back (normalised (e));
        source->getParameters()[i]->setValueNotifyingHost (automated.back());
    }
    source->prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    source->processBlock (buffer, midi);

    juce::MemoryBlock saved;
    source->getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 0u);
    destination->setStateInformation (saved.getData(), (int) saved.getSize());

    // Saving again from the second instance gives the same bytes: every value came across exactly.
    juce::MemoryBlock savedAgain;
    destination->getStateInformation (savedAgain);
    EXPECT_EQ (savedAgain, saved);
    for (int i = 0; i < numParameters; ++i)
        EXPECT_NEAR (destination->getParameters()[i]->getValue(), automated[(size_t) i], 1e-5f) << expectations[i].name;
    source->releaseResources();
}

TEST (Vst3Host, ProcessedBlocksComeBack)
{
    const auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    plugin->setPlayConfigDetails (2, 2, 48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Processing is in place, so the sine has to be written again before each block. Its phase
    // restarts every time, which gives each block the same peak as the saved input.
    const auto fill = [&buffer]
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0));
    };

    // Fresh plug-in: all bands off, 0 dB, so the block comes back bit for bit.
    fill();
    const juce::AudioBuffer<float> input (buffer);
    plugin->processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i));

    // Output gain at -24 dB makes the signal come back about 24 dB quieter once the ramp is done.
    plugin->getParameters()[16]->setValueNotifyingHost (0.0f);
    // Normalised 0 is the bottom of the -24 to 6 dB range. Ten blocks are 5120 samples, about 107
    // ms at 48 kHz, and only the last one is left in the buffer to be measured.
    for (int block = 0; block < 10; ++block)
    {
        fill();
        plugin->processBlock (buffer, midi);
    }
    // The expected ratio is about 0.063, so the peak of 0.5 falls to about 0.032.
    EXPECT_NEAR (buffer.getMagnitude (0, 0, 512) / input.getMagnitude (0, 0, 512), std::pow (10.0f, -24.0f / 20.0f), 1e-3f);
    plugin->releaseResources();
}

TEST (Vst3Host, ProcessesAtManyRatesAndBlockSizesAndOpensItsEditor)
{
    const auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    juce::Random random (7);
    // The first 16 parameters belong to the bands. Output gain and bypass keep their defaults, so
    // a random bypass cannot hide the filters, and band 1 is then forced on because random values
    // might leave every band off.
    for (int i = 0; i < 16; ++i)
        plugin->getParameters()[i]->setValueNotifyingHost (random.nextFloat());
    plugin->getParameters()[3]->setValueNotifyingHost (1.0f); // band 1 on

    // At 22050 Hz half the rate is 11025 Hz, below the top of the 20 to 20000 Hz range, so a band
    // can be asked for a frequency the rate cannot carry.
    for (const double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 192000.0 })
    {
        plugin->setPlayConfigDetails (2, 2, rate, 4096);
        plugin->prepareToPlay (rate, 4096);
        juce::MidiBuffer midi;
        // Never more than the announced maximum: a VST3 host may not exceed it, and JUCE's
        // wrapper sizes its buffers by it.
        for (const int blockSize : { 1, 17, 64, 512, 4096 })
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            for (int block = 0; block < 4; ++block)
            {
                for (int c = 0; c < 2; ++c)
                    for (int s = 0; s < blockSize; ++s)
                        buffer.setSample (c, s, 0.5f * (random.nextFloat() - 0.5f));
                plugin->processBlock (buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int s = 0; s < blockSize; ++s)
                        ASSERT_TRUE (std::isfinite (buffer.getSample (c, s))) << rate << " Hz, block " << blockSize;
            }
        }
        plugin->releaseResources();
    }

    // The caller owns the returned editor and must delete it before the plug-in it belongs to,
    // hence the explicit reset at the end while the plug-in is still alive.
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_GT (editor->getWidth(), 0);
    EXPECT_GT (editor->getHeight(), 0);
    editor.reset();
}

