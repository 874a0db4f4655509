// The audio thread fills the display FIFO while the message thread drains it, computes the
// spectrum and paints, as an open editor does; for the sanitizers to watch.
#include "support/GraphFixture.h"

#include <thread>

namespace tarnwell
{
using namespace test;

TEST (GraphConcurrency, AudioThreadFeedsWhileTheGraphDrainsAndPaints)
{
    TarnwellProcessor processor;
    processor.prepareToPlay (48000, 256);
    processor.editorOpen = true;
    setBand (processor, 0, 1000, 6, 2, true);
    ResonanceGraph graph (processor);
    graph.setSize (graphDesignWidth, graphDesignHeight);

    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (5);
        for (int block = 0; running.load(); ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);
            processor.processBlock (buffer, midi);
            if (block % 8 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    // As many ticks as an open editor runs in a second, however slow a sanitizer makes them.
    juce::Image image (juce::Image::ARGB, graphDesignWidth, graphDesignHeight, true);
    for (int tick = 0; tick < 30; ++tick)
    {
        graph.updateSpectrum();
        juce::Graphics g (image);
        graph.paintEntireComponent (g, true);
    }
    running = false;
    audio.join();
    graph.updateSpectrum();
    graph.updateSpectrum();

    for (int trace = 0; trace < 2; ++trace)
        for (int k = 0; k < graph::spectrumPoints; ++k)
            ASSERT_TRUE (std::isfinite (graph.getSpectrumLevel (trace, k)));
    EXPECT_GT (graph.getSpectrumLevel (0, 200), -60.0f); // noise was seen
}
} // namespace tarnwell
