// The graph's own spectrum analyser, fed through the display FIFO.
#include "support/GraphFixture.h"
#include "support/SignalTools.h"

namespace tarnwell
{
using namespace test;

namespace
{
    constexpr int fftSize = graph::spectrumFftSize;
    constexpr int point = 140; // display point at about 1.1 kHz
    const double pointHz = graph::spectrumPointFrequency (point);

    DisplayFrame sineFrame (int i, float inputAmplitude, float outputAmplitude)
    {
        // The phase runs at 48 kHz, the rate an unprepared processor's graph assumes, so the tone
        // lands exactly on the point's frequency. Another rate would move it to another point.
        const auto s = (float) std::sin (twoPi * pointHz * i / 48000.0);
        // A frame holds the input pair first, then the output pair. Trace 0 reads the first and
        // trace 1 the second, so the two amplitudes can be checked apart.
        return { inputAmplitude * s, inputAmplitude * s, outputAmplitude * s, outputAmplitude * s };
    }

    void pushSine (TarnwellProcessor& processor, int frames, float inputAmplitude, float outputAmplitude)
    {
        pushDisplayFrames (processor, frames, [=] (int i)
                           { return sineFrame (i, inputAmplitude, outputAmplitude); });
    }

    // Compares exactly, without a tolerance. That holds for the floor of -100 dB because levels
    // are clamped to it, not merely brought near it.
    bool allAt (const ResonanceGraph& graph, float level)
    {
        for (int trace = 0; trace < 2; ++trace)
            for (int k = 0; k < graph::spectrumPoints; ++k)
                if (! juce::exactlyEqual (graph.getSpectrumLevel (trace, k), level))
                    return false;
        return true;
    }

    // Each test gets a fresh fixture, so it starts with empty rings and an even count of update
    // calls. The graph is built from the processor, which must therefore be declared first and
    // outlive it.
    struct Spectrum : testing::Test
    {
        TarnwellProcessor processor; // never prepared: the graph assumes 48 kHz
        ResonanceGraph graph { processor };
    };
} // namespace

TEST_F (Spectrum, AFullScaleSineReadsZeroDecibelsAtItsPoint)
{
    pushSine (processor, fftSize, 1.0f, 0.1f);
    graph.updateSpectrum();
    EXPECT_TRUE (allAt (graph, -100.0f)) << "the first call never computes";
    // Only every second call computes, so one analysis step takes a pair of calls throughout these
    // tests.
    graph.updateSpectrum();

    // A Hann window reads a tone midway between two bins about 1.4 dB low, which the tolerance
    // covers. The output's amplitude of 0.1 gives 20 * log10 (0.1) = -20 dB.
    EXPECT_NEAR (graph.getSpectrumLevel (0, point), 0.0f, 1.5f);
    EXPECT_NEAR (graph.getSpectrumLevel (1, point), -20.0f, 1.5f);
    // Far from the tone the Hann window's leakage is deep down.
    EXPECT_LT (graph.getSpectrumLevel (0, 40), -60.0f);
    EXPECT_LT (graph.getSpectrumLevel (0, 250), -60.0f);
}

TEST_F (Spectrum, NothingIsShownBeforeTheRingsAreFull)
{
    pushSine (processor, fftSize - 1, 1.0f, 1.0f);
    // An even number of calls, two of which would compute if the rings were full. It also leaves
    // the next call an odd one, which the second half relies on.
    for (int i = 0; i < 4; ++i)
        graph.updateSpectrum();
    EXPECT_TRUE (allAt (graph, -100.0f));

    pushSine (processor, 1, 1.0f, 1.0f);
    graph.updateSpectrum(); // odd call
    EXPECT_TRUE (allAt (graph, -100.0f));
    graph.updateSpectrum();
    EXPECT_GT (graph.getSpectrumLevel (0, point), -2.0f);
}

TEST_F (Spectrum, WithoutAudioEveryLevelFallsThreeDecibelsPerStepToTheFloor)
{
    pushSine (processor, fftSize, 1.0f, 0.5f);
    graph.updateSpectrum();
    graph.updateSpectrum();

    std::array<std::array<float, graph::spectrumPoints>, 2> before {};
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < graph::spectrumPoints; ++k)
            before[(size_t) t][(size_t) k] = graph.getSpectrumLevel (t, k);

    graph.updateSpectrum();
    graph.updateSpectrum();
    // One pair of calls is one step, so each level drops by 3 dB once, and a level less than 3 dB
    // above the floor stops at it.
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < graph::spectrumPoints; ++k)
            ASSERT_EQ (graph.getSpectrumLevel (t, k), std::max (before[(size_t) t][(size_t) k] - 3.0f, -100.0f)) << t << " " << k;

    // 80 calls are 40 steps, or 120 dB of fall, more than the 100 dB between full scale and the
    // floor.
    for (int i = 0; i < 80; ++i)
        graph.updateSpectrum();
    EXPECT_TRUE (allAt (graph, -100.0f));
}

TEST_F (Spectrum, ARiseShowsAtOnceAFallClosesThirtyPercentPerStep)
{
    pushSine (processor, fftSize, 0.01f, 0.01f);
    graph.updateSpectrum();
    graph.updateSpectrum();
    const auto quiet = graph.getSpectrumLevel (0, point);

    // A full ring's worth of frames replaces the quiet signal completely, so no part of it remains
    // in the window.
    pushSine (processor, fftSize, 1.0f, 1.0f);
    graph.updateSpectrum();
    graph.updateSpectrum();
    const auto loud = graph.getSpectrumLevel (0, point);
    // Amplitudes of 0.01 and 1 lie 40 dB apart. Any reading error from the tone's place between
    // bins is the same in both and cancels, hence the tighter tolerance.
    EXPECT_NEAR (loud - quiet, 40.0f, 0.1f);

    // The quiet signal's level is known from the first step: each step closes 30 % of the gap.
    auto expected = loud;
    for (int step = 0; step < 3; ++step)
    {
        // Fresh frames are needed before every step: without them the levels would fall by 3 dB
        // instead of closing the gap.
        pushSine (processor, fftSize, 0.01f, 0.01f);
        graph.updateSpectrum();
        graph.updateSpectrum();
        // With loud at 0 dB and quiet at -40 dB the steps give -12, -20.4 and -26.28 dB.
        expected += (quiet - expected) * 0.3f;
        EXPECT_NEAR (graph.getSpectrumLevel (0, point), expected, 0.01f) << step;
    }
}

TEST_F (Spectrum, PointsAtOrAboveTheLimitReceiveNothing)
{
    // At 8 kHz nothing from 3.92 kHz up is shown; white noise lights every point below.
    TarnwellProcessor lowRate;
    // In JUCE this call sets the rate that getSampleRate() reports; prepareToPlay alone does not.
    lowRate.setRateAndBufferSizeDetails (8000, 512);
    lowRate.prepareToPlay (8000, 512);
    // Must be set before the noise is processed, since the processor fills the FIFO only while an
    // editor is open.
    lowRate.editorOpen = true;
    ResonanceGraph lowGraph (lowRate);
    // The fixed seed makes the noise, and so the levels checked below, the same on every run.
    juce::Random random (7);
    juce::AudioBuffer<float> noise (2, 8192);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (c, i, random.nextFloat() - 0.5f);
    processInBlocks (lowRate, noise, 512);
    lowGraph.updateSpectrum();
    lowGraph.updateSpectrum();

    for (int k = 0; k < graph::spectrumPoints; ++k)
    {
        if (graph::spectrumPointFrequency (k) >= 0.49 * 8000)
        {
            EXPECT_EQ (lowGraph.getSpectrumLevel (0, k), -100.0f) << k;
        }
        else
        {
            EXPECT_GT (lowGraph.getSpectrumLevel (0, k), -80.0f) << k;
        }
    }
}

// Through the audio path: what the processor leaves in the FIFO while an editor is open.
class SpectrumThroughTheProcessor : public testing::TestWithParam<bool>
{
};

TEST_P (SpectrumThroughTheProcessor, AFullScaleSineOnEveryInputChannelReadsZeroDecibels)
{
    const auto mono = GetParam();
    TarnwellProcessor processor;
    if (mono)
    {
        // The layout has to be chosen before prepareToPlay, which sets the processor up for it.
        ASSERT_TRUE (processor.setBusesLayout (monoLayout()));
    }
    processor.prepareToPlay (48000, 512);
    processor.editorOpen = true;
    ResonanceGraph graph (processor);

    juce::AudioBuffer<double> signal (mono ? 1 : 2, 2 * fftSize);
    fillSine (signal, pointHz, 1.0, 48000);
    processInBlocks (processor, signal, 512);
    graph.updateSpectrum();
    graph.updateSpectrum();

    // On a mono layout both rings of each pair hold the one channel: no 3 dB loss.
    EXPECT_NEAR (graph.getSpectrumLevel (0, point), 0.0f, 1.5f);
    // With its default parameters the processor passes the tone unchanged in level, so the output
    // trace reads the same as the input.
    EXPECT_NEAR (graph.getSpectrumLevel (1, point), 0.0f, 1.5f);
}

// The suffix names the layout in the test's name in place of an index.
INSTANTIATE_TEST_SUITE_P (Graph, SpectrumThroughTheProcessor, testing::Values (false, true), [] (const auto& testInfo)
                          { return testInfo.param ? "Mono" : "Stereo"; });

TEST (SpectrumBins, EachPointTakesTheBinsAroundItsCentre)
{
    const auto ranges = graph::spectrumBinRanges (48000);
    for (int k = 0; k < graph::spectrumPoints; ++k)
    {
        const auto& range = ranges[(size_t) k];
        ASSERT_TRUE (range.used) << k;
        const auto centreBin = graph::spectrumPointFrequency (k) * fftSize / 48000.0;
        // Bin 0 (DC) and bin fftSize / 2 (Nyquist) belong to no point.
        EXPECT_GE (range.first, 1);
        EXPECT_LE (range.last, fftSize / 2 - 1);
        EXPECT_LE (range.first, range.last);
        // A centre usually falls between two bins, so the range must reach at least one of its
        // neighbours. At low frequencies the points lie closer together than the bins, and several
        // points share one.
        EXPECT_LE (range.first, std::max (1.0, std::ceil (centreBin)));
        EXPECT_GE (range.last, std::min (std::floor (centreBin), fftSize / 2 - 1.0));
    }
    // A point's range starts half a point step below its centre: 20 * 1000^(-0.5 / 255) = 19.73
    // Hz, and 1.68 rounds to 2.
    EXPECT_EQ (ranges[0].first, 2); // 19.73 Hz is bin 1.68
    // The last range ends half a step above 20 kHz, at about 20273 Hz, rounded to the nearest bin.
    EXPECT_EQ (ranges[255].last, (int) std::round (20000.0 * std::pow (1000.0, 0.5 / 255.0) * fftSize / 48000.0));
}
} // namespace tarnwell
