// Cost of the block routine per frame (48 kHz, 512-sample blocks, four bells on, ramps in
// progress or settled, or all four bands dynamic), on every vector path the CPU has, against the
// same musical job done by four plain JUCE peaking biquads per channel.
#include "processor/TarnwellProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

namespace tarnwell
{
// Hands the processor proposals as the analysis worker would, for the PREVIEW benchmark.
struct TarnwellProcessorTestAccess
{
    static void publish (TarnwellProcessor& p, AnalysisResult result)
    {
        result.generation = p.analysisGeneration.load();
        {
            const std::lock_guard lock (p.resultMutex);
            p.latestResult = result;
        }
        p.analysisState = (int) AnalysisState::CandidatesReady;
    }
};
} // namespace tarnwell

namespace
{
using namespace tarnwell;

/** What the block is monitored with: nothing, DELTA, or PREVIEW playing as proposals the very
    cuts the other cases hold as bands. */
enum class Monitor
{
    none,
    delta,
    preview
};
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
const double frequencies[] = { 180.0, 650.0, 2400.0, 7800.0 };

template <typename SampleType>
void fillNoise (juce::AudioBuffer<SampleType>& buffer)
{
    juce::Random random (5);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, (SampleType) (random.nextFloat() * 0.5f - 0.25f));
}

template <typename SampleType>
void blockRoutine (benchmark::State& state, bool rampsInProgress, int numChannels, EqVectorPath path, bool dynamic = false, bool silent = false,
                   Monitor monitor = Monitor::none, bool displayOpen = false)
{
    TarnwellProcessor processor;
    if (numChannels == 1)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        processor.setBusesLayout (mono);
    }
    for (int band = 0; band < numBands; ++band)
    {
        processor.setParameterWithGesture (bandParameterId (band, "Freq"), (float) frequencies[band]);
        processor.setParameterWithGesture (bandParameterId (band, "Gain"), -4.0f);
        processor.setParameterWithGesture (bandParameterId (band, "Q"), 3.0f);
        processor.setParameterWithGesture (bandParameterId (band, "On"), 1.0f);
        // Thresholds around what the detectors hear of this noise, so that the depths move.
        processor.setParameterWithGesture (bandParameterId (band, "Dyn"), dynamic ? 1.0f : 0.0f);
        processor.setParameterWithGesture (bandParameterId (band, "Thresh"), -14.0f - 2.0f * (float) band);
    }
    // The processor takes its path from the environment when it is prepared.
    setenv ("TARNWELL_EQ_PATH", nameOf (path), 1);
    processor.prepareToPlay (rate, blockSize);
    unsetenv ("TARNWELL_EQ_PATH");
    if (monitor == Monitor::delta)
        processor.deltaMonitoring = true;
    // DELTA is switched from the editor and goes off with it: its block, and the one it is
    // compared with, feed an open editor's display.
    const auto displayed = displayOpen;
    processor.editorOpen = displayed;
    auto& display = processor.getDisplayFifo().fifo;
    if (monitor == Monitor::preview)
    {
        AnalysisResult proposals;
        proposals.numCuts = numBands;
        for (int band = 0; band < numBands; ++band)
            proposals.cuts[(size_t) band] = { (float) frequencies[band], -4.0f, 3.0f, 10.0f, dynamic, -14.0f - 2.0f * (float) band };
        TarnwellProcessorTestAccess::publish (processor, proposals);
        processor.setPreviewing (true);
        // The bands themselves stay off: what is heard is the proposals.
        for (int band = 0; band < numBands; ++band)
            processor.setParameterWithGesture (bandParameterId (band, "On"), 0.0f);
    }
    auto* gain = processor.parameters.getParameter ("band1Gain");
    auto* frequency = processor.parameters.getParameter ("band3Freq");

    juce::AudioBuffer<SampleType> input (numChannels, blockSize), buffer (numChannels, blockSize);
    fillNoise (input);
    juce::MidiBuffer midi;
    if (silent)
    {
        // Noise, then silence until the filters have settled on it.
        for (int block = 0; block < 200; ++block)
        {
            buffer.makeCopyOf (input, true);
            processor.processBlock (buffer, midi);
        }
        input.clear();
        for (int block = 0; block < (int) (20 * rate) / blockSize; ++block)
        {
            buffer.makeCopyOf (input, true);
            processor.processBlock (buffer, midi);
        }
    }
    int block = 0;
    for (auto _ : state)
    {
        if (rampsInProgress)
        {
            // A new target every block keeps the smoothers, and so the coefficients, moving.
            const auto phase = (float) (block++ % 64) / 64.0f;
            gain->setValue (0.3f + 0.4f * phase);
            frequency->setValue (0.6f + 0.1f * phase);
        }
        buffer.makeCopyOf (input, true);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        if (displayed)
            display.read (display.getNumReady()).forEach ([] (int) {});
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void reference (benchmark::State& state, int numChannels)
{
    using Filter = juce::dsp::IIR::Filter<double>;
    std::vector<Filter> filters (8);
    for (int band = 0; band < 4; ++band)
    {
        const auto coefficients = juce::dsp::IIR::Coefficients<double>::makePeakFilter (rate, frequencies[band], 3.0, juce::Decibels::decibelsToGain (-4.0));
        filters[(size_t) band].coefficients = coefficients;
        filters[(size_t) band + 4].coefficients = coefficients;
    }
    juce::AudioBuffer<float> input (numChannels, blockSize), buffer (numChannels, blockSize);
    fillNoise (input);
    const double outputGain = 0.9;
    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        for (int c = 0; c < numChannels; ++c)
        {
            auto* data = buffer.getWritePointer (c);
            for (int i = 0; i < blockSize; ++i)
            {
                auto x = (double) data[i];
                for (int band = 0; band < 4; ++band)
                    x = filters[(size_t) (c * 4 + band)].processSample (x);
                data[i] = (float) (x * outputGain);
            }
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
const bool registered = []
{
    // Ours on every path this CPU runs; mono has a layout of its own on AVX2 and AVX-512, and runs
    // in one lane of the stereo routine on SSE2.
    for (auto path : { EqVectorPath::scalar, EqVectorPath::sse2, EqVectorPath::avx2, EqVectorPath::avx512 })
    {
        if (! isSupported (path))
            continue;
        const std::string suffix = std::string ("/ours/") + nameOf (path);
        benchmark::RegisterBenchmark (("EqBlock/float_settled" + suffix).c_str(), [path] (benchmark::State& s) { blockRoutine<float> (s, false, 2, path); });
        benchmark::RegisterBenchmark (("EqBlock/float_ramping" + suffix).c_str(), [path] (benchmark::State& s) { blockRoutine<float> (s, true, 2, path); });
        benchmark::RegisterBenchmark (("EqBlock/mono_settled" + suffix).c_str(), [path] (benchmark::State& s) { blockRoutine<float> (s, false, 1, path); });
        benchmark::RegisterBenchmark (("EqBlock/float_dynamic" + suffix).c_str(), [path] (benchmark::State& s) { blockRoutine<float> (s, false, 2, path, true); });
        benchmark::RegisterBenchmark (("EqBlock/mono_dynamic" + suffix).c_str(), [path] (benchmark::State& s) { blockRoutine<float> (s, false, 1, path, true); });
    }
    // Digital silence once the filters have settled on it, against the same block routine on noise.
    for (auto path : { EqVectorPath::sse2, EqVectorPath::avx2, EqVectorPath::avx512 })
    {
        if (! isSupported (path))
            continue;
        for (const auto channels : { 2, 1 })
        {
            const auto name = std::string ("EqSilence/") + (channels == 2 ? "stereo/" : "mono/") + nameOf (path);
            benchmark::RegisterBenchmark ((name + "/ours").c_str(), [path, channels] (benchmark::State& s) { blockRoutine<float> (s, false, channels, path, false, true); });
            benchmark::RegisterBenchmark ((name + "/reference").c_str(), [path, channels] (benchmark::State& s) { blockRoutine<float> (s, false, channels, path); });
        }
    }
    // DELTA against the same block without it, and PREVIEW against the same cuts held as bands.
    for (auto path : { EqVectorPath::scalar, EqVectorPath::sse2, EqVectorPath::avx2, EqVectorPath::avx512 })
    {
        if (! isSupported (path))
            continue;
        for (const auto dynamic : { false, true })
        {
            const std::string kind = dynamic ? "dynamic" : "static";
            const auto name = [&] (const char* what) { return "EqMonitor/" + std::string (what) + "_" + kind + "/" + nameOf (path); };
            benchmark::RegisterBenchmark ((name ("delta") + "/ours").c_str(), [path, dynamic] (benchmark::State& s) { blockRoutine<float> (s, false, 2, path, dynamic, false, Monitor::delta, true); });
            benchmark::RegisterBenchmark ((name ("delta") + "/reference").c_str(), [path, dynamic] (benchmark::State& s) { blockRoutine<float> (s, false, 2, path, dynamic, false, Monitor::none, true); });
            // Without an editor, as the command line's render --delta runs it.
            benchmark::RegisterBenchmark ((name ("delta_without_editor") + "/ours").c_str(), [path, dynamic] (benchmark::State& s) { blockRoutine<float> (s, false, 2, path, dynamic, false, Monitor::delta, false); });
            benchmark::RegisterBenchmark ((name ("delta_without_editor") + "/reference").c_str(), [path, dynamic] (benchmark::State& s) { blockRoutine<float> (s, false, 2, path, dynamic); });
            benchmark::RegisterBenchmark ((name ("preview") + "/ours").c_str(), [path, dynamic] (benchmark::State& s) { blockRoutine<float> (s, false, 2, path, dynamic, false, Monitor::preview); });
            benchmark::RegisterBenchmark ((name ("preview") + "/reference").c_str(), [path, dynamic] (benchmark::State& s) { blockRoutine<float> (s, false, 2, path, dynamic); });
        }
    }

    const auto preferred = std::string ("/ours/") + nameOf (preferredEqVectorPath());
    benchmark::RegisterBenchmark (("EqBlock/double_ramping" + preferred).c_str(), [] (benchmark::State& s) { blockRoutine<double> (s, true, 2, preferredEqVectorPath()); });

    for (const auto* name : { "EqBlock/float_settled/reference", "EqBlock/float_ramping/reference", "EqBlock/double_ramping/reference" })
        benchmark::RegisterBenchmark (name, [] (benchmark::State& s) { reference (s, 2); });
    benchmark::RegisterBenchmark ("EqBlock/mono_settled/reference", [] (benchmark::State& s) { reference (s, 1); });
    benchmark::RegisterBenchmark ("EqBlock/float_dynamic/reference", [] (benchmark::State& s) { reference (s, 2); });
    benchmark::RegisterBenchmark ("EqBlock/mono_dynamic/reference", [] (benchmark::State& s) { reference (s, 1); });
    return true;
}();
} // namespace

namespace tarnwell::bench
{
/** How long after the input falls to digital silence the EQ starts skipping its filters: after
    two seconds of full-scale noise, the silence the filters (and, for dynamic bands, the
    detectors) need to decay to exactly zero, denormals flushed as the processor runs. */
void printSilenceOnset()
{
    struct Case
    {
        const char* name;
        double frequencyHz, q;
        bool dynamic;
    };
    const Case cases[] = { { "band 1 at 20 Hz, Q 30 (the slowest band)", 20.0, 30.0, false },
                           { "band 1 at 1 kHz, Q 1", 1000.0, 1.0, false },
                           { "the four default bands", -1.0, 0.0, false },
                           { "band 1 at 20 Hz, Q 30, dynamic", 20.0, 30.0, true } };
    std::printf ("\nDigital silence: how long after the input stops the EQ skips its filters (48 kHz, after 2 s of noise):\n");
    const juce::ScopedNoDenormals flushing;
    for (const auto& c : cases)
    {
        EqSettings settings;
        if (c.frequencyHz > 0.0)
            settings.bands[0] = { c.frequencyHz, -12.0, c.q, true, c.dynamic, -20.0 };
        EqEngine engine;
        engine.prepare (rate, settings);
        std::vector<double> left (blockSize), right (blockSize);
        juce::Random random (3);
        for (int block = 0; block < (int) (2.0 * rate) / blockSize; ++block)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                left[(size_t) i] = random.nextDouble() - 0.5;
                right[(size_t) i] = random.nextDouble() - 0.5;
            }
            engine.setTargets (settings, -1);
            engine.processBlock (left.data(), right.data(), 2, blockSize);
        }
        const auto limit = (juce::int64) (3600.0 * rate);
        juce::int64 frames = 0;
        for (; frames < limit && ! engine.isSilentAndSettled(); frames += blockSize)
        {
            std::fill (left.begin(), left.end(), 0.0);
            std::fill (right.begin(), right.end(), 0.0);
            engine.setTargets (settings, -1);
            engine.processBlock (left.data(), right.data(), 2, blockSize);
            // As the processor does after every block of silence.
            engine.settleDecayedStates();
        }
        if (frames >= limit)
            std::printf ("  %-44s not within an hour\n", c.name);
        else
            std::printf ("  %-44s %.1f s\n", c.name, (double) frames / rate);
    }
}
} // namespace tarnwell::bench
