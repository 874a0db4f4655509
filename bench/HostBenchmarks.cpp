// Tarnwell against the fastest open-source parametric EQ on Debian, in one host and one run: our
// built VST3 and LSP's parametric equaliser (LV2, package lsp-plugins-lv2), both loaded through
// JUCE's plug-in hosting, fed the same signal with four bells at the same settings (48 kHz,
// 512-sample blocks, settled; LSP in IIR mode with its analyser off). Ours runs once on every
// vector path the CPU has, chosen through TARNWELL_EQ_PATH. Three settings, each in stereo and
// mono: four -4 dB cuts at Q 3, the same cuts with every band of ours dynamic (LSP's stay
// static, so that the reference is the same job as in the first setting), and gains of +3, -3,
// +4 and -2 dB at Q 1. Each static setting runs on digital silence too, after the filters have
// settled on it (HostSilence/...), and its cost is given as a share of the same plug-in's on noise.
#include "BenchmarkReport.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double frequencies[] = { 180.0, 650.0, 2400.0, 7800.0 };

/** The four bells' gains and their common Q, and whether our bands are dynamic. */
struct BellSetting
{
    const char* name;
    double gainsDb[4];
    double q;
    bool dynamic = false;
};

constexpr BellSetting settings[] = { { "cuts_q3", { -4.0, -4.0, -4.0, -4.0 }, 3.0 },
                                     { "dynamic_cuts_q3", { -4.0, -4.0, -4.0, -4.0 }, 3.0, true },
                                     { "mixed_q1", { 3.0, -3.0, 4.0, -2.0 }, 1.0 } };

bool pathSupported (const std::string& path)
{
    if (path == "sse2")
        return true;
    if (path == "avx2")
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    if (path == "avx512")
        return __builtin_cpu_supports ("avx512f");
    return false;
}

juce::AudioProcessorParameter& parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (100) == name)
            return *parameter;
    std::fprintf (stderr, "%s has no parameter \"%s\"\n", plugin.getName().toRawUTF8(), name.toRawUTF8());
    std::abort();
}

juce::AudioProcessor::BusesLayout layoutFor (int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fileOrIdentifier);
    if (found.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], rate, blockSize, error);
    if (instance == nullptr)
        std::fprintf (stderr, "%s did not load: %s\n", fileOrIdentifier.toRawUTF8(), error.toRawUTF8());
    return instance;
}

std::unique_ptr<juce::AudioPluginInstance> loadTarnwell (int numChannels, const std::string& path, const BellSetting& setting)
{
    juce::VST3PluginFormat format;
    // TARNWELL_BENCH_VST3 names another build of the bundle, to compare two builds in this setting.
    const auto* other = std::getenv ("TARNWELL_BENCH_VST3");
    auto plugin = load (format, other != nullptr ? other : TARNWELL_VST3_BUNDLE);
    if (plugin == nullptr || ! plugin->setBusesLayout (layoutFor (numChannels)))
        return nullptr;
    for (int band = 0; band < 4; ++band)
    {
        const auto prefix = "Band " + juce::String (band + 1) + " ";
        for (const auto& [name, text] : { std::pair { "frequency", juce::String (frequencies[band]) }, { "gain", juce::String (setting.gainsDb[band]) },
                                          { "Q", juce::String (setting.q) }, { "enabled", juce::String ("1") } })
        {
            auto& parameter = parameterNamed (*plugin, prefix + name);
            parameter.setValueNotifyingHost (parameter.getValueForText (text));
        }
        // Thresholds around what the detectors hear of the noise, so that the depths keep moving,
        // as in the EQ block benchmark.
        auto& dynamic = parameterNamed (*plugin, prefix + "dynamic");
        dynamic.setValueNotifyingHost (setting.dynamic ? 1.0f : 0.0f);
        auto& threshold = parameterNamed (*plugin, prefix + "threshold");
        threshold.setValueNotifyingHost (threshold.getValueForText (juce::String (-14.0 - 2.0 * band)));
    }
    // The plug-in takes its vector path from the environment when it is prepared.
    setenv ("TARNWELL_EQ_PATH", path.c_str(), 1);
    plugin->prepareToPlay (rate, blockSize);
    unsetenv ("TARNWELL_EQ_PATH");
    return plugin;
}

juce::LV2PluginFormat& lv2Format()
{
    static juce::LV2PluginFormat format;
    return format;
}

std::unique_ptr<juce::AudioPluginInstance> loadLsp (int numChannels, const BellSetting& setting)
{
    const auto uri = juce::String ("http://lsp-plug.in/plugins/lv2/para_equalizer_x16_") + (numChannels == 1 ? "mono" : "stereo");
    auto plugin = load (lv2Format(), uri);
    if (plugin == nullptr)
        return nullptr;
    // Preparing the instance puts its ports back to their defaults: set them afterwards.
    plugin->prepareToPlay (rate, blockSize);
    // LV2 control ports carry plain values, which the host maps linearly onto 0..1.
    const auto setPlain = [&plugin] (const juce::String& name, double value, double minimum, double maximum)
    { parameterNamed (*plugin, name).setValueNotifyingHost ((float) ((value - minimum) / (maximum - minimum))); };
    setPlain ("Equalizer mode", 0, 0, 3); // IIR
    setPlain ("FFT analysis", 0, 0, 2);   // off
    for (int band = 0; band < 4; ++band)
    {
        const auto n = juce::String (band);
        setPlain ("Filter type " + n, 1, 0, 8); // bell
        setPlain ("Filter mode " + n, 0, 0, 6); // RLC, bilinear transform: one second-order section
        setPlain ("Filter slope " + n, 0, 0, 3);
        setPlain ("Frequency " + n, frequencies[band], 10, 24000);
        setPlain ("Gain " + n, juce::Decibels::decibelsToGain (setting.gainsDb[band]), 0.015850, 63.095749);
        setPlain ("Quality factor " + n, setting.q, 0, 100);
    }
    return plugin;
}

void fillNoise (juce::AudioBuffer<float>& buffer)
{
    juce::Random random (5);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
}

/** Times settled blocks of noise, or of digital silence after noise; the plug-in is loaded and
    prepared for each repetition. */
void timeBlocks (benchmark::State& state, const std::function<std::unique_ptr<juce::AudioPluginInstance>()>& loadPlugin, int numChannels,
                 bool silent = false)
{
    const auto plugin = loadPlugin();
    if (plugin == nullptr)
    {
        state.SkipWithError ("the plug-in did not load");
        return;
    }
    juce::AudioBuffer<float> input (numChannels, blockSize), buffer (numChannels, blockSize);
    fillNoise (input);
    juce::MidiBuffer midi;
    // Control values reach an LV2 plug-in when it first runs, and ramps take 25 ms: settle first.
    for (int block = 0; block < 50; ++block)
    {
        buffer.makeCopyOf (input, true);
        plugin->processBlock (buffer, midi);
    }
    if (silent)
    {
        // Twenty seconds of silence: the slowest filter here (180 Hz, Q 3) has long decayed.
        input.clear();
        for (int block = 0; block < (int) (20 * rate) / blockSize; ++block)
        {
            buffer.makeCopyOf (input, true);
            plugin->processBlock (buffer, midi);
        }
    }
    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        plugin->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * blockSize, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    plugin->releaseResources();
}

/** What each plug-in was set to, as it reports it, so that a reader can check the match. */
void describeSettings()
{
    const auto lsp = loadLsp (2, settings[0]);
    const auto ours = loadTarnwell (2, "sse2", settings[0]);
    if (lsp == nullptr)
    {
        std::printf ("LSP's para_equalizer_x16_stereo is not installed (Debian package lsp-plugins-lv2): no reference rows.\n");
        return;
    }
    std::printf ("Reference: %s %s\n", lsp->getName().toRawUTF8(), lsp->getPluginDescription().version.toRawUTF8());
    for (const auto* name : { "Equalizer mode", "FFT analysis", "Filter type 0", "Filter mode 0", "Frequency 0", "Gain 0", "Quality factor 0", "Frequency 3" })
        std::printf ("  LSP %-18s %s\n", name, parameterNamed (*lsp, name).getCurrentValueAsText().toRawUTF8());
    if (ours == nullptr)
        return;
    for (const auto* name : { "Band 1 frequency", "Band 1 gain", "Band 1 Q", "Band 1 enabled", "Band 4 frequency" })
        std::printf ("  ours %-17s %s\n", name, parameterNamed (*ours, name).getCurrentValueAsText().toRawUTF8());

    // Both really filter, and alike: the change each makes to the noise, and how far apart they end.
    juce::AudioBuffer<float> input (2, blockSize), a (2, blockSize), b (2, blockSize);
    fillNoise (input);
    juce::MidiBuffer midi;
    for (int block = 0; block < 50; ++block)
    {
        a.makeCopyOf (input, true);
        b.makeCopyOf (input, true);
        ours->processBlock (a, midi);
        lsp->processBlock (b, midi);
    }
    double inputEnergy = 0, ourChange = 0, lspChange = 0, apart = 0;
    for (int i = 0; i < blockSize; ++i)
    {
        const auto x = (double) input.getSample (0, i), y = (double) a.getSample (0, i), z = (double) b.getSample (0, i);
        inputEnergy += x * x;
        ourChange += (y - x) * (y - x);
        lspChange += (z - x) * (z - x);
        apart += (y - z) * (y - z);
    }
    std::printf ("  change to the noise: ours %.1f dB, LSP %.1f dB; ours - LSP %.1f dB (relative to the input)\n",
                 10 * std::log10 (ourChange / inputEnergy), 10 * std::log10 (lspChange / inputEnergy), 10 * std::log10 (apart / inputEnergy));
}

void registerBenchmarks()
{
    for (const auto& setting : settings)
    {
        for (const auto numChannels : { 2, 1 })
        {
            const std::string layout = std::string ("HostEq/") + setting.name + (numChannels == 2 ? "/stereo" : "/mono");
            for (const std::string path : { "sse2", "avx2", "avx512" })
                if (pathSupported (path))
                    benchmark::RegisterBenchmark ((layout + "/ours/" + path).c_str(), [numChannels, path, &setting] (benchmark::State& s)
                                                  { timeBlocks (s, [numChannels, path, &setting] { return loadTarnwell (numChannels, path, setting); }, numChannels); })
                        ->Unit (benchmark::kMicrosecond);
            benchmark::RegisterBenchmark ((layout + "/reference").c_str(), [numChannels, &setting] (benchmark::State& s)
                                          { timeBlocks (s, [numChannels, &setting] { return loadLsp (numChannels, setting); }, numChannels); })
                ->Unit (benchmark::kMicrosecond);

            // Silence, where only the static settings' filters settle to nothing within the warm-up.
            if (setting.dynamic)
                continue;
            const std::string silent = std::string ("HostSilence/") + setting.name + (numChannels == 2 ? "/stereo" : "/mono");
            for (const std::string path : { "sse2", "avx2", "avx512" })
                if (pathSupported (path))
                    benchmark::RegisterBenchmark ((silent + "/ours/" + path).c_str(), [numChannels, path, &setting] (benchmark::State& s)
                                                  { timeBlocks (s, [numChannels, path, &setting] { return loadTarnwell (numChannels, path, setting); }, numChannels, true); })
                        ->Unit (benchmark::kMicrosecond);
            benchmark::RegisterBenchmark ((silent + "/reference").c_str(), [numChannels, &setting] (benchmark::State& s)
                                          { timeBlocks (s, [numChannels, &setting] { return loadLsp (numChannels, setting); }, numChannels, true); })
                ->Unit (benchmark::kMicrosecond);
        }
    }
}

/** Each plug-in's cost on silence as a share of its cost on the same setting's noise. */
void printSilenceShares (const tarnwell::bench::RepetitionReporter& reporter)
{
    const auto fastest = reporter.minima();
    std::printf ("\nDigital silence after the filters settled, as a share of the same plug-in on noise:\n");
    for (const auto& [name, time] : fastest)
    {
        if (name.rfind ("HostSilence/", 0) != 0)
            continue;
        const auto partner = fastest.find ("HostEq/" + name.substr (std::strlen ("HostSilence/")));
        if (partner != fastest.end())
            std::printf ("  %-46s %5.1f %%   (%.3f us against %.3f us a block)\n", name.c_str(), 100.0 * time / partner->second,
                         time, partner->second);
    }
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceSystem;
    auto args = tarnwell::bench::withInterleavedRepetitions (argc, argv, 15);
    auto count = (int) args.size() - 1;
    benchmark::Initialize (&count, args.data());
    describeSettings();
    registerBenchmarks();
    tarnwell::bench::RepetitionReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios ("LSP para_equalizer_x16 in the same host");
    printSilenceShares (reporter);
    benchmark::Shutdown();
    return 0;
}
