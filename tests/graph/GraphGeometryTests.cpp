/*
 * Checks the graph's mapping between pixels and values, its response formulas, and the agreement
 * of the drawn curve with the sound. The axis tests share one plot area, taken from the design
 * size, and compare against positions worked out by hand. The response tests hold the single band
 * to a separate cookbook function, then build the combined curve from single bands. The two
 * parameterised suites send a sine through a real processor, measure its settled amplitude and
 * compare that with the level computed from the processor's own settings.
 */
#include "support/GraphFixture.h"
#include "support/SignalTools.h"

namespace tarnwell
{
using namespace test;

namespace
{
    // At the design size this spans x 48 to 905 and y 29 to 241; the expected positions below are
    // worked out from those edges.
    const auto designPlot = graph::plotAreaFor ((float) graphDesignWidth, (float) graphDesignHeight);
} // namespace

TEST (GraphMapping, PlotAreaMargins)
{
    struct Case
    {
        float w, h, left, width, height;
    };
    // The margins take 48 + 23 = 71 px of the width and 58 px of the height, so 928 by 270 leaves
    // 857 by 212. A smaller graph gets an empty area, not a negative one, and the left edge gives
    // way to the right margin: at width 60 it is 60 - 23 = 37.
    const Case cases[] = {
        { 928, 270, 48, 857, 212 },
        { 1392, 405, 48, 1321, 347 },
        { 71, 58, 48, 0, 0 },
        { 60, 40, 37, 0, 0 },
        { 0, 0, -23, 0, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (graph::plotAreaFor (c.w, c.h), juce::Rectangle<float> (c.left, 29.0f, c.width, c.height)) << c.w << "x" << c.h;
}

TEST (GraphMapping, AxesTheirClampsAndInverses)
{
    const auto left = designPlot.getX(), right = designPlot.getRight(), bottom = designPlot.getBottom();
    // The axis is logarithmic, so its middle is the geometric mean, sqrt (20 * 20000) = 632.456
    // Hz. Frequencies beyond either end are held at the edge.
    const std::pair<double, float> frequencies[] = {
        { 20.0, left },
        { 20000.0, right },
        { 632.456, left + 857.0f / 2.0f },
        { 10.0, left },
        { 1.0e6, right },
    };
    for (const auto& [hz, x] : frequencies)
        EXPECT_NEAR (graph::frequencyToX (designPlot, hz), x, 1.0e-3) << hz;

    const std::pair<float, float> positions[] = { { left, 20.0f }, { right, 20000.0f }, { 0.0f, 20.0f }, { 2000.0f, 20000.0f } };
    for (const auto& [x, hz] : positions)
        EXPECT_NEAR (graph::xToFrequency (designPlot, x), hz, hz * 1.0e-5) << x;

    // 36 dB share 212 px, so 12 dB take a third of the height. Unlike the frequency axis, this
    // direction does not clamp: 24 dB lands 70.7 px above the plot.
    const std::pair<double, float> levels[] = {
        { 12.0, 29.0f },
        { 0.0, 29.0f + 212.0f / 3.0f },
        { -24.0, bottom },
        { 24.0, 29.0f - 212.0f / 3.0f },
        { -36.0, bottom + 212.0f / 3.0f },
    };
    for (const auto& [db, y] : levels)
        EXPECT_NEAR (graph::gainToY (designPlot, db), y, 1.0e-3) << db;

    // The way back does clamp, so a pointer outside the plot still gives a gain from -24 to 12 dB.
    const std::pair<float, float> heights[] = { { 29.0f, 12.0f }, { bottom, -24.0f }, { 0.0f, 12.0f }, { 500.0f, -24.0f } };
    for (const auto& [y, db] : heights)
        EXPECT_FLOAT_EQ (graph::yToGain (designPlot, y), db) << y;

    // The tolerance is relative, because on a logarithmic axis an error in pixels is a ratio in
    // hertz.
    for (const auto hz : { 20.0, 57.3, 1000.0, 7321.0, 20000.0 })
        EXPECT_NEAR (graph::xToFrequency (designPlot, graph::frequencyToX (designPlot, hz)), hz, hz * 1.0e-5);
    for (const auto db : { -24.0, -3.5, 0.0, 11.9 })
        EXPECT_NEAR (graph::yToGain (designPlot, graph::gainToY (designPlot, db)), db, 1.0e-4);
}

TEST (GraphMapping, AnEmptyPlotDividesByNothing)
{
    // Both sides are smaller than the margins, so width and height are 0. Dividing by them would
    // give infinity or NaN, which the inverses must not return.
    const auto empty = graph::plotAreaFor (50.0f, 40.0f);
    EXPECT_TRUE (std::isfinite (graph::xToFrequency (empty, 10.0f)));
    EXPECT_TRUE (std::isfinite (graph::yToGain (empty, 10.0f)));
}

//==============================================================================
TEST (GraphResponse, BandMatchesTheCookbookWithItsClamps)
{
    struct Case
    {
        double fc, gainDb, q, fs, f, designedFc, probedF;
    };
    // The last two columns hold the centre and the probe after clamping: at 32 kHz a 20 kHz centre
    // becomes 0.475 * 32000 = 15200 Hz, and at 44.1 kHz a 22000 Hz probe is read at 21609 Hz.
    const Case cases[] = {
        { 1000, 12, 2, 48000, 1000, 1000, 1000 },
        { 1000, -9, 0.7, 48000, 3000, 1000, 3000 },
        { 20000, 6, 2, 32000, 12000, 15200, 12000 },       // centre clamped to 0.475 fs
        { 3, 6, 1, 48000, 10, 5, 10 },                     // and to 5 Hz
        { 8000, -6, 4, 44100, 22000, 8000, 0.49 * 44100 }, // evaluated no higher than 0.49 fs
    };
    for (const auto& c : cases)
    {
        const BandSettings band { c.fc, c.gainDb, c.q, true };
        const auto expected = toDb (cookbookPeakingMagnitude (c.designedFc, c.gainDb, c.q, c.fs, c.probedF));
        EXPECT_NEAR (graph::bandResponseDb (band, c.fs, c.f), expected, 1.0e-9) << c.fc << " Hz at " << c.f;
    }

    // The peak of a bell is its gain, to the precision of the arithmetic.
    EXPECT_NEAR (graph::bandResponseDb ({ 1000, 12, 2, true }, 48000, 1000), 12.0, 1.0e-9);
    // The logarithm of zero is minus infinity, so the conversion has a floor instead.
    EXPECT_DOUBLE_EQ (graph::magnitudeToDb (0.0), -240.0);
}

TEST (GraphResponse, CombinedIsTheProductOfTheEnabledBands)
{
    // Adding decibels multiplies magnitudes. The third band is off, and the 5000 Hz probe sits on
    // its centre, where a leak would show as 12 dB.
    EqSettings settings;
    settings.bands[0] = { 200, 6, 1, true };
    settings.bands[1] = { 2000, -9, 3, true };
    settings.bands[2] = { 5000, 12, 1, false };
    for (const auto f : { 50.0, 200.0, 900.0, 2000.0, 5000.0 })
        EXPECT_NEAR (graph::combinedResponseDb (settings, 48000, f),
                     graph::bandResponseDb (settings.bands[0], 48000, f) + graph::bandResponseDb (settings.bands[1], 48000, f),
                     1.0e-9);

    EqSettings allOff;
    EXPECT_EQ (graph::combinedResponseDb (allOff, 48000, 1000), 0.0);
}

TEST (GraphResponse, CurvePointsHoldTheGridAndEveryBandCentreInOrder)
{
    EqSettings settings;
    const double centres[] = { 1000.0, 333.3, 20000.0, 20.0 };
    for (int b = 0; b < numBands; ++b)
        settings.bands[(size_t) b].frequencyHz = centres[b];
    const auto points = graph::curveFrequencies (settings);

    // Equal neighbours pass this check, which matters because a centre that coincides with a grid
    // point is kept as a second entry. The search below compares exactly, so centres must go in
    // unrounded.
    EXPECT_TRUE (std::is_sorted (points.begin(), points.end()));
    EXPECT_DOUBLE_EQ (points.front(), 20.0);
    EXPECT_DOUBLE_EQ (points.back(), 20000.0);
    for (const auto centre : centres)
        EXPECT_NE (std::find (points.begin(), points.end(), centre), points.end()) << centre;
    EXPECT_EQ (std::count (points.begin(), points.end(), 20.0), 2); // the grid's first point and band 4
}

//==============================================================================
// What the graph draws is what the audio path does: the settled level of a sine through the
// processor equals the drawn level at that frequency.
class DrawnIsHeard : public testing::TestWithParam<std::tuple<double, double, double, double, double>>
{
};

TEST_P (DrawnIsHeard, SettledLevelMatchesTheCurve)
{
    // The tested bell is not alone: a second band at 120 Hz makes the comparison cover the
    // combined response.
    const auto [fc, gainDb, q, fs, probe] = GetParam();
    TarnwellProcessor processor;
    setBand (processor, 2, fc, gainDb, q, true);
    setBand (processor, 0, 120, -6, 1.5, true);
    // The base class takes its sample rate from this call, not from prepareToPlay, and
    // getSampleRate() feeds the drawn level below.
    processor.setRateAndBufferSizeDetails (fs, 512);
    processor.prepareToPlay (fs, 512);

    // One second of signal, of which the second half is measured, so that the filters' start-up
    // transient is left out.
    const auto length = (int) fs;
    juce::AudioBuffer<double> signal (2, length);
    fillSine (signal, probe, 0.25, fs);
    processInBlocks (processor, signal, 512);
    const auto heard = toDb (amplitudeAt (signal.getReadPointer (1), length / 2, length, probe, fs) / 0.25);

    const auto drawn = graph::combinedResponseDb (processor.getEqSettings(), processor.getSampleRate(), probe);
    EXPECT_NEAR (drawn, heard, 0.05);
}

INSTANTIATE_TEST_SUITE_P (Graph,
                          DrawnIsHeard,
                          testing::Values (std::make_tuple (1000.0, 12.0, 2.0, 48000.0, 1000.0),
                                           std::make_tuple (1000.0, -9.0, 4.0, 48000.0, 1150.0),
                                           std::make_tuple (300.0, 6.0, 0.5, 44100.0, 120.0),
                                           std::make_tuple (15000.0, 9.0, 3.0, 32000.0, 14800.0),   // 0.469 fs
                                           std::make_tuple (20000.0, -12.0, 2.0, 32000.0, 15200.0), // designed at 0.475 fs
                                           std::make_tuple (20000.0, 6.0, 1.0, 44100.0, 19000.0)));

// A dynamic band part of the way in is drawn as the audio path mixes it, phase included: a sine
// that holds the band's detector a little over its threshold settles at the level drawn for the
// depth the processor reports.
class DrawnIsHeardAtDepth : public testing::TestWithParam<std::tuple<double, double, double, double, float>>
{
};

TEST_P (DrawnIsHeardAtDepth, SettledLevelMatchesTheCurveAtTheLiveDepth)
{
    const auto [fc, gainDb, q, probe, thresholdDb] = GetParam();
    constexpr double fs = 48000.0;
    TarnwellProcessor processor;
    setBand (processor, 2, fc, gainDb, q, true);
    setPlain (processor, "band3Dyn", 1.0f);
    setPlain (processor, "band3Thresh", thresholdDb);
    processor.setRateAndBufferSizeDetails (fs, 512);
    processor.prepareToPlay (fs, 512);

    // Two seconds, with the measurement in the last half second, give the detector time to settle
    // as well as the filter.
    const auto length = (int) (2.0 * fs);
    juce::AudioBuffer<double> signal (2, length);
    fillSine (signal, probe, 0.25, fs);
    processInBlocks (processor, signal, 512);
    const auto heard = toDb (amplitudeAt (signal.getReadPointer (1), length - length / 4, length, probe, fs) / 0.25);

    // The depth is read after the last block, when it belongs to the level just measured. The
    // bounds keep the case honest: near 0 or 1 the curve would be flat or the full bell, and
    // partial mixing would go untested.
    graph::BandDepths depths = graph::fullDepths;
    depths[2] = processor.liveBandDepth[2].load();
    ASSERT_GT (depths[2], 0.1f);
    ASSERT_LT (depths[2], 0.9f);
    const auto drawn = graph::combinedResponseDb (processor.getEqSettings(), fs, probe, depths);
    EXPECT_NEAR (drawn, heard, 0.1) << "at depth " << depths[2];
    // Not the bell's decibels scaled by the depth.
    EXPECT_GT (std::abs (drawn - depths[2] * graph::bandResponseDb (processor.getEqSettings().bands[2], fs, probe)), 0.1);
}

INSTANTIATE_TEST_SUITE_P (Graph,
                          DrawnIsHeardAtDepth,
                          testing::Values (std::make_tuple (1000.0, -12.0, 4.0, 1000.0, -1.5f),
                                           std::make_tuple (2000.0, -9.0, 8.0, 2060.0, -2.4f),
                                           std::make_tuple (500.0, 9.0, 2.0, 470.0, -1.8f)));
} // namespace tarnwell
