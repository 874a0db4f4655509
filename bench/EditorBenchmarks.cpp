// One full paint of the editor with all its children, as a host repaints the window on every
// timer tick, at the design size and at the largest size the window allows.
#include "BenchScenes.h"
#include "editor/TarnwellEditor.h"

#include <benchmark/benchmark.h>

namespace tarnwell
{
namespace
{
    void editorPaint (benchmark::State& state)
    {
        TarnwellProcessor processor;
        processor.setRateAndBufferSizeDetails (48000, 512);
        processor.prepareToPlay (48000, 512);
        bench::switchOnFourBands (processor);

        TarnwellEditor editor (processor);
        editor.setSize ((int) state.range (0), (int) state.range (1));

        // A live spectrum and a capture in progress, so the status panel shows its progress bar.
        processor.startAnalysis();
        juce::AudioBuffer<float> block (2, 512);
        juce::Random random (4);
        juce::MidiBuffer midi;
        for (int b = 0; b < 200; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    block.setSample (c, i, 0.3f * (random.nextFloat() - 0.5f));
            processor.processBlock (block, midi);
            if (b % 3 == 0)
                editor.tick();
        }

        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        for (auto _ : state)
        {
            juce::Graphics g (image);
            editor.paintEntireComponent (g, true);
            benchmark::DoNotOptimize (image.getPixelAt (10, 10));
        }
        processor.releaseResources();
    }

    const bool registered = []
    {
        benchmark::RegisterBenchmark ("EditorPaint", editorPaint)->Args ({ 980, 650 })->Args ({ 1470, 975 })->Unit (benchmark::kMicrosecond);
        return true;
    }();
} // namespace
} // namespace tarnwell
