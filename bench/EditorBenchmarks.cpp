// The editor: one full paint with all its children, and one timer tick followed by the paint a
// window makes of what the tick asked to repaint, at rest, with a live spectrum and during a
// capture, at the design size and at the largest size the window allows.
#include "BenchScenes.h"
#include "editor/TarnwellEditor.h"
#include "support/PaintedWindow.h"

#include <benchmark/benchmark.h>

namespace tarnwell
{
namespace
{
    /** A prepared processor with four bands on, its editor at a size and the audio it plays. */
    struct OpenEditor
    {
        OpenEditor (int width, int height)
        {
            processor.setRateAndBufferSizeDetails (48000, 512);
            processor.prepareToPlay (48000, 512);
            bench::switchOnFourBands (processor);
            editor = std::make_unique<TarnwellEditor> (processor);
            editor->setSize (width, height);
        }

        ~OpenEditor()
        {
            editor.reset();
            processor.releaseResources();
        }

        /** A tick's worth of noise at 48 kHz, as a host plays it. */
        void play (float level)
        {
            for (int b = 0; b < 3; ++b)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        block.setSample (c, i, level * (random.nextFloat() - 0.5f));
                processor.processBlock (block, midi);
            }
        }

        TarnwellProcessor processor;
        std::unique_ptr<TarnwellEditor> editor;
        juce::AudioBuffer<float> block { 2, 512 };
        juce::MidiBuffer midi;
        juce::Random random { 4 };
    };

    void editorPaint (benchmark::State& state)
    {
        OpenEditor open ((int) state.range (0), (int) state.range (1));
        auto& editor = *open.editor;

        // A live spectrum and a capture in progress, so the status panel shows its progress bar.
        open.processor.startAnalysis();
        for (int tick = 0; tick < 60; ++tick)
        {
            open.play (0.3f);
            editor.tick();
        }

        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        for (auto _ : state)
        {
            juce::Graphics g (image);
            editor.paintEntireComponent (g, true);
            benchmark::DoNotOptimize (image.getPixelAt (10, 10));
        }
    }

    enum class Scene
    {
        rest,
        liveSpectrum,
        capture,
        // A live spectrum with four dynamic bands that the noise moves: the graph follows their
        // depths.
        dynamicBands
    };

    /** One tick and the window's paint of what it asked for; the audio is played untimed. */
    void editorTick (benchmark::State& state)
    {
        const auto scene = (Scene) state.range (2);
        OpenEditor open ((int) state.range (0), (int) state.range (1));
        auto& editor = *open.editor;
        test::PaintedWindow window (editor, 1.0f);
        if (scene == Scene::dynamicBands)
            bench::makeFourBandsDynamic (open.processor, -24.0f);

        const auto playScene = [&]
        {
            if (scene == Scene::rest)
                return;
            if (scene == Scene::capture && open.processor.getAnalysisState() != AnalysisState::Listening)
            {
                open.processor.cancelAnalysis();
                open.processor.startAnalysis();
            }
            open.play (0.3f);
        };

        // Long enough for a spectrum to fall to its floor when nothing plays.
        for (int tick = 0; tick < 90; ++tick)
        {
            playScene();
            editor.tick();
            window.paintPending();
        }

        std::int64_t pixels = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            playScene();
            state.ResumeTiming();
            editor.tick();
            pixels += window.paintPending();
        }
        state.counters["pixels/tick"] = benchmark::Counter ((double) pixels / (double) state.iterations());
    }

    const bool registered = []
    {
        benchmark::RegisterBenchmark ("EditorPaint", editorPaint)->Args ({ 980, 650 })->Args ({ 1470, 975 })->Unit (benchmark::kMicrosecond);
        auto* tick = benchmark::RegisterBenchmark ("EditorTick", editorTick)->Unit (benchmark::kMicrosecond);
        for (const auto scene : { Scene::rest, Scene::liveSpectrum, Scene::capture, Scene::dynamicBands })
            for (const auto& size : { std::pair { 980, 650 }, std::pair { 1470, 975 } })
                tick->Args ({ size.first, size.second, (int) scene });
        return true;
    }();
} // namespace
} // namespace tarnwell
