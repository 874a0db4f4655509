// The graph painted into images: colours at known pixels (never text pixels), and pictures
// in the build folder for a person to look at.
#include "style/Palette.h"
#include "support/GraphFixture.h"
#include "support/SignalTools.h"

namespace tarnwell
{
using namespace test;

namespace
{
    bool near (juce::Colour actual, juce::Colour expected, int tolerance)
    {
        return std::abs (actual.getRed() - expected.getRed()) <= tolerance
               && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
               && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
    }

    juce::Colour pixel (const juce::Image& image, float x, float y) { return image.getPixelAt ((int) x, (int) y); }

    ::testing::AssertionResult hasColour (const juce::Image& image, float x, float y, juce::Colour expected, int tolerance = 2)
    {
        const auto actual = pixel (image, x, y);
        if (near (actual, expected, tolerance))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "at (" << (int) x << ", " << (int) y << ") " << actual.toDisplayString (true)
                                             << ", expected " << expected.toDisplayString (true);
    }

    /** Largest rise of one channel over the background in a square around a point. */
    int channelRiseAround (const juce::Image& image, juce::Point<float> centre, int radius, int channel)
    {
        const auto background = Palette::graphBackground;
        const auto component = [channel] (juce::Colour c)
        { return channel == 0 ? c.getRed() : channel == 1 ? c.getGreen()
                                                          : c.getBlue(); };
        int rise = 0;
        for (int y = (int) centre.y - radius; y <= (int) centre.y + radius; ++y)
            for (int x = (int) centre.x - radius; x <= (int) centre.x + radius; ++x)
                rise = std::max (rise, component (image.getPixelAt (x, y)) - component (background));
        return rise;
    }

    struct GraphRendering : testing::TestWithParam<float>
    {
        GraphRendering() { graph.setSize ((int) (graphDesignWidth * GetParam()), (int) (graphDesignHeight * GetParam())); }

        juce::Point<float> nodeOf (int band) const
        {
            const auto b = processor.getEqSettings().bands[(size_t) band];
            return { graph.frequencyToX (b.frequencyHz), graph.gainToY (b.enabled ? b.gainDb : 0.0) };
        }

        juce::String sizeName() const { return juce::String (graph.getWidth()) + "x" + juce::String (graph.getHeight()); }

        TarnwellProcessor processor;
        ResonanceGraph graph { processor };
    };
} // namespace

TEST_P (GraphRendering, BackgroundAndNodeDiscs)
{
    setBand (processor, 1, 600, -6, 2, true);
    const auto image = renderGraph (graph);
    writePng (image, "graph-nodes-" + sizeName() + ".png");

    // Inside the plot, away from grid lines, curves and nodes: the graph's background.
    EXPECT_TRUE (hasColour (image, graph.frequencyToX (30), graph.gainToY (-21), Palette::graphBackground, 0));
    EXPECT_TRUE (hasColour (image, graph.frequencyToX (14000), graph.gainToY (9), Palette::graphBackground, 0));
    // Outside the rounded frame: nothing.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);

    // Discs, just above the digit: band colour when on, surface when off.
    for (int band = 0; band < numBands; ++band)
    {
        const auto centre = nodeOf (band);
        const auto enabled = band == 1;
        EXPECT_TRUE (hasColour (image, centre.x, centre.y - 6.5f, enabled ? Palette::band[(size_t) band] : Palette::surface, 2)) << band;
    }
}

TEST_P (GraphRendering, CombinedPeakTouchesTheTopEdge)
{
    // One band at +12 dB and 1 kHz; wide, so the peak is flat beside the node as well.
    setBand (processor, 1, 1000, 12, 0.3, true);
    const auto image = renderGraph (graph);
    writePng (image, "graph-peak-" + sizeName() + ".png");

    const auto x = graph.frequencyToX (1000) + 14.0f;
    int topmostBright = -1;
    for (int y = 0; y < image.getHeight() && topmostBright < 0; ++y)
        if (near (image.getPixelAt ((int) x, y), Palette::text, 40))
            topmostBright = y;
    EXPECT_EQ (topmostBright, 29);
}

TEST_P (GraphRendering, ProposedCutMarkersOnlyWhileCandidatesAreReady)
{
    publishTwoProposals (processor);
    const juce::Point<float> first { graph.frequencyToX (3000), graph.gainToY (-9) };
    const juce::Point<float> second { graph.frequencyToX (250), graph.gainToY (-15) };

    const auto ready = renderGraph (graph);
    writePng (ready, "graph-proposals-" + sizeName() + ".png");
    // Colours by proposal order: band 1's green, then band 2's orange, and hollow.
    EXPECT_GT (channelRiseAround (ready, first, 8, 1), 80);
    EXPECT_LT (channelRiseAround (ready, first, 8, 0), 80);
    EXPECT_GT (channelRiseAround (ready, second, 8, 0), 80);
    EXPECT_TRUE (hasColour (ready, first.x - 4.0f, first.y, Palette::graphBackground, 0)); // hollow

    for (const auto state : { AnalysisState::Ready, AnalysisState::CutsApplied, AnalysisState::Analysing })
    {
        TarnwellProcessorTestAccess::setAnalysisState (processor, state);
        const auto image = renderGraph (graph);
        EXPECT_LT (channelRiseAround (image, first, 8, 1), 10) << (int) state;
        EXPECT_LT (channelRiseAround (image, second, 8, 0), 10) << (int) state;
    }
}

// The marker of the proposal being heard is filled; the others stay hollow.
TEST_P (GraphRendering, TheHeardProposalsMarkerIsFilled)
{
    publishTwoProposals (processor);
    const juce::Point<float> first { graph.frequencyToX (3000), graph.gainToY (-9) };
    const juce::Point<float> second { graph.frequencyToX (250), graph.gainToY (-15) };

    ASSERT_TRUE (processor.auditionProposal (0));
    const auto heard = renderGraph (graph);
    writePng (heard, "graph-proposal-heard-" + sizeName() + ".png");
    EXPECT_TRUE (hasColour (heard, first.x - 4.0f, first.y, Palette::graphBackground.overlaidWith (Palette::band[0].withAlpha (0.3f))));
    EXPECT_TRUE (hasColour (heard, second.x - 4.0f, second.y, Palette::graphBackground, 0));

    processor.auditionProposal (-1);
    EXPECT_TRUE (hasColour (renderGraph (graph), first.x - 4.0f, first.y, Palette::graphBackground, 0));
}

// While PREVIEW plays the proposals the combined curve is theirs, what is heard, and the nodes
// stay on the user's bands. The expected curve is built here from the cuts themselves.
TEST_P (GraphRendering, PreviewDrawsTheProposalsResponseAndKeepsTheNodes)
{
    setBand (processor, 0, 300, 6, 1, true);
    setBand (processor, 1, 3000, 4, 1, true);
    AnalysisResult result;
    result.numCuts = 2;
    const float cuts[2][3] = { { 1200.0f, -9.0f, 3.0f }, { 6000.0f, -6.0f, 2.0f } };
    for (size_t i = 0; i < 2; ++i)
    {
        result.cuts[i].frequencyHz = cuts[i][0];
        result.cuts[i].gainDb = cuts[i][1];
        result.cuts[i].q = cuts[i][2];
    }
    TarnwellProcessorTestAccess::publish (processor, result);

    const auto bands = processor.getEqSettings();
    auto proposed = bands;
    for (size_t b = 0; b < proposed.bands.size(); ++b)
    {
        auto& band = proposed.bands[b];
        band.enabled = b < 2;
        band.dynamic = false;
        if (b < 2)
        {
            band.frequencyHz = result.cuts[b].frequencyHz;
            band.gainDb = result.cuts[b].gainDb;
            band.q = result.cuts[b].q;
        }
    }

    const auto plot = graph.getPlotArea();
    // The row nearest in colour to the combined curve's, within the plot.
    const auto curveRow = [&plot] (const juce::Image& image, float x)
    {
        auto best = -1;
        auto bestDistance = std::numeric_limits<int>::max();
        for (auto y = (int) plot.getY(); y < (int) plot.getBottom(); ++y)
        {
            const auto c = image.getPixelAt ((int) x, y);
            const auto distance = std::abs (c.getRed() - Palette::text.getRed()) + std::abs (c.getGreen() - Palette::text.getGreen())
                                  + std::abs (c.getBlue() - Palette::text.getBlue());
            if (distance < bestDistance)
            {
                bestDistance = distance;
                best = y;
            }
        }
        return (float) best + 0.5f;
    };

    for (const auto previewing : { false, true })
    {
        processor.setPreviewing (previewing);
        ASSERT_EQ (processor.isPreviewing(), previewing);
        const auto image = renderGraph (graph);
        if (previewing)
            writePng (image, "graph-previewing-" + sizeName() + ".png");
        const auto& heard = previewing ? proposed : bands;
        // Away from every node and marker, where the two responses lie 2.5 dB or more apart.
        for (const auto hz : { 500.0, 2000.0, 7500.0 })
        {
            const auto expected = graph.gainToY (graph::combinedResponseDb (heard, graph::displaySampleRate (processor.getSampleRate()), hz));
            EXPECT_NEAR (curveRow (image, graph.frequencyToX (hz)), expected, 1.5f) << hz << " Hz, previewing " << previewing;
        }
        for (int band = 0; band < 2; ++band)
            EXPECT_TRUE (hasColour (image, nodeOf (band).x, nodeOf (band).y - 6.5f, Palette::band[(size_t) band], 2)) << band;
    }
}

TEST_P (GraphRendering, TheSelectedBandIsFilledMoreStrongly)
{
    setBand (processor, 0, 300, 6, 1, true);
    setBand (processor, 1, 3000, 6, 1, true);
    const auto image = renderGraph (graph);
    writePng (image, "graph-selected-" + sizeName() + ".png");

    // Between the 0 dB line and each curve, beside the node.
    const auto y = graph.gainToY (1.5);
    EXPECT_TRUE (hasColour (image, graph.frequencyToX (300) + 25.0f, y, Palette::graphBackground.overlaidWith (Palette::band[0].withAlpha (0.13f))));
    EXPECT_TRUE (hasColour (image, graph.frequencyToX (3000) + 25.0f, y, Palette::graphBackground.overlaidWith (Palette::band[1].withAlpha (0.07f))));
}

TEST_P (GraphRendering, AllBandsOffLeavesTheCombinedCurveOnTheZeroLine)
{
    const auto image = renderGraph (graph);
    const auto x = graph.frequencyToX (1400);
    const auto zero = graph.gainToY (0);
    EXPECT_TRUE (near (pixel (image, x, zero), Palette::text, 60));
    EXPECT_TRUE (hasColour (image, x, zero + 5.0f, Palette::graphBackground, 0));
    EXPECT_TRUE (hasColour (image, x, zero - 5.0f, Palette::graphBackground, 0));
}

// A full scene, for looking at: four bands, a live spectrum, proposals and the readout.
TEST_P (GraphRendering, FullScenePicture)
{
    processor.prepareToPlay (48000, 512);
    processor.editorOpen = true;
    setBand (processor, 0, 180, 4, 1.2, true);
    setBand (processor, 1, 650, -8, 4, true);
    setBand (processor, 2, 2800, 3, 0.8, true);
    setBand (processor, 3, 9000, -12, 6, true);

    juce::AudioBuffer<float> noise (2, 16384);
    juce::Random random (3);
    float pink[2] {};
    for (int i = 0; i < noise.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
        {
            pink[c] = 0.98f * pink[c] + 0.05f * (random.nextFloat() - 0.5f);
            noise.setSample (c, i, pink[c] + 0.05f * (float) std::sin (twoPi * 1200.0 * i / 48000.0));
        }
    processInBlocks (processor, noise, 512);
    graph.updateSpectrum();
    graph.updateSpectrum();

    AnalysisResult result;
    result.numCuts = 1;
    result.cuts[0].frequencyHz = 1200.0f;
    result.cuts[0].gainDb = -7.0f;
    TarnwellProcessorTestAccess::publish (processor, result);

    graph.mouseMove (mouseEventAt (graph, { graph.frequencyToX (1000), graph.gainToY (-3.5) }, {}));
    const auto image = renderGraph (graph);
    writePng (image, "graph-scene-" + sizeName() + ".png");

    // The readout box sits 12 px right of the cursor, in the surface colour.
    EXPECT_TRUE (hasColour (image, graph.frequencyToX (1000) + 14.0f, 38.0f, Palette::surface, 0));
    // The input spectrum is drawn: somewhere in the bottom half of the plot, dim strokes appear.
    EXPECT_GT (channelRiseAround (image, { graph.frequencyToX (60), graph.gainToY (-16) }, 30, 2), 20);
}

INSTANTIATE_TEST_SUITE_P (Graph, GraphRendering, testing::Values (1.0f, 1.5f), [] (const auto& testInfo)
                          { return testInfo.param < 1.25f ? "DesignSize" : "OneAndAHalf"; });
} // namespace tarnwell
