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

    constexpr int blocksToPlay = 3000;
    std::atomic<int> blocksPlayed { 0 };
    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (5);
        for (int block = 0; block < blocksToPlay; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);
            processor.processBlock (buffer, midi);
            ++blocksPlayed;
            if (block % 8 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (200));
        } });

    juce::Image image (juce::Image::ARGB, graphDesignWidth, graphDesignHeight, true);
    int ticks = 0;
    while (blocksPlayed.load() < blocksToPlay)
    {
        graph.updateSpectrum();
        juce::Graphics g (image);
        graph.paintEntireComponent (g, true);
        ++ticks;
    }
    audio.join();
    graph.updateSpectrum();
    graph.updateSpectrum();

    EXPECT_GT (ticks, 2);
    for (int trace = 0; trace < 2; ++trace)
        for (int k = 0; k < graph::spectrumPoints; ++k)
            ASSERT_TRUE (std::isfinite (graph.getSpectrumLevel (trace, k)));
    EXPECT_GT (graph.getSpectrumLevel (0, 200), -60.0f); // noise was seen
}
} // namespace tarnwell
