// The editor's graph: one full paint at the design size and at 1.5 times, and one spectrum
// update that runs the transforms. The report adds up what 30 ticks a second cost.
#include "BenchScenes.h"
#include "graph/ResonanceGraph.h"

#include <benchmark/benchmark.h>

namespace tarnwell
{
namespace
{
    void pushNoise (TarnwellProcessor& processor, int frames, juce::Random& random)
    {
        auto& display = processor.getDisplayFifo();
        display.fifo.write (std::min (frames, display.fifo.getFreeSpace())).forEach ([&] (int slot)
                                                                                     {
            const auto in = random.nextFloat() - 0.5f;
            display.frames[(size_t) slot] = { in, -in, 0.5f * in, -0.5f * in }; });
    }

    /** A graph as a user sees it mid-session: four bands on, a live spectrum, the readout shown. */
    struct BusyGraph
    {
        explicit BusyGraph (int width, int height)
        {
            bench::switchOnFourBands (processor);
            graph.setSize (width, height);
            pushNoise (processor, graph::spectrumFftSize, random);
            graph.updateSpectrum();
            graph.updateSpectrum();
            const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
            const juce::Point<float> at { graph.frequencyToX (1000), graph.gainToY (-3.5) };
            const auto now = juce::Time::getCurrentTime();
            graph.mouseMove ({ mouse, at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &graph, &graph, now, at, now, 0, false });
        }

        TarnwellProcessor processor;
        ResonanceGraph graph { processor };
        juce::Random random { 11 };
    };

    void paint (benchmark::State& state)
    {
        BusyGraph busy ((int) state.range (0), (int) state.range (1));
        juce::Image image (juce::Image::ARGB, busy.graph.getWidth(), busy.graph.getHeight(), true);
        for (auto _ : state)
        {
            juce::Graphics g (image);
            busy.graph.paintEntireComponent (g, true);
            benchmark::DoNotOptimize (image.getPixelAt (10, 10));
        }
    }

    void spectrumUpdate (benchmark::State& state)
    {
        BusyGraph busy (928, 270);
        for (auto _ : state)
        {
            // One tick's worth of audio at 48 kHz arrives; the call before it only drains.
            state.PauseTiming();
            pushNoise (busy.processor, 1600, busy.random);
            busy.graph.updateSpectrum();
            pushNoise (busy.processor, 1600, busy.random);
            state.ResumeTiming();
            busy.graph.updateSpectrum();
        }
    }

    const bool registered = []
    {
        benchmark::RegisterBenchmark ("GraphPaint", paint)->Args ({ 928, 270 })->Args ({ 1392, 405 })->Unit (benchmark::kMicrosecond);
        benchmark::RegisterBenchmark ("GraphSpectrumUpdate", spectrumUpdate)->Unit (benchmark::kMicrosecond);
        return true;
    }();
} // namespace
} // namespace tarnwell
