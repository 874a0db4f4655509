// Cost of the block routine per stereo frame (48 kHz, 512-sample blocks, four bells on, ramps
// in progress), against the same musical job done by four plain JUCE peaking biquads.
#include "processor/TarnwellProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

namespace
{
using namespace tarnwell;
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
void blockRoutine (benchmark::State& state, bool rampsInProgress)
{
    TarnwellProcessor processor;
    for (int band = 0; band < numBands; ++band)
    {
        processor.setParameterWithGesture (bandParameterId (band, "Freq"), (float) frequencies[band]);
        processor.setParameterWithGesture (bandParameterId (band, "Gain"), -4.0f);
        processor.setParameterWithGesture (bandParameterId (band, "Q"), 3.0f);
        processor.setParameterWithGesture (bandParameterId (band, "On"), 1.0f);
    }
    processor.prepareToPlay (rate, blockSize);
    auto* gain = processor.parameters.getParameter ("band1Gain");
    auto* frequency = processor.parameters.getParameter ("band3Freq");

    juce::AudioBuffer<SampleType> input (2, blockSize), buffer (2, blockSize);
    fillNoise (input);
    juce::MidiBuffer midi;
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
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void reference (benchmark::State& state)
{
    using Filter = juce::dsp::IIR::Filter<double>;
    std::vector<Filter> filters (8);
    for (int band = 0; band < 4; ++band)
    {
        const auto coefficients = juce::dsp::IIR::Coefficients<double>::makePeakFilter (rate, frequencies[band], 3.0, juce::Decibels::decibelsToGain (-4.0));
        filters[(size_t) band].coefficients = coefficients;
        filters[(size_t) band + 4].coefficients = coefficients;
    }
    juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
    fillNoise (input);
    const double outputGain = 0.9;
    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        for (int c = 0; c < 2; ++c)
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
    benchmark::RegisterBenchmark ("EqBlock/float_ramping/ours", [] (benchmark::State& s) { blockRoutine<float> (s, true); })->MinWarmUpTime (0.5);
    benchmark::RegisterBenchmark ("EqBlock/double_ramping/ours", [] (benchmark::State& s) { blockRoutine<double> (s, true); })->MinWarmUpTime (0.5);
    benchmark::RegisterBenchmark ("EqBlock/float_settled/ours", [] (benchmark::State& s) { blockRoutine<float> (s, false); })->MinWarmUpTime (0.5);
    for (const auto* name : { "EqBlock/float_ramping/reference", "EqBlock/double_ramping/reference", "EqBlock/float_settled/reference" })
        benchmark::RegisterBenchmark (name, reference)->MinWarmUpTime (0.5);
    return true;
}();
} // namespace
