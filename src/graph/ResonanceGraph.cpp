// The graph's data, its mapping and its painting.
#include "graph/ResonanceGraph.h"

#include "style/Palette.h"
#include "style/TextHelpers.h"

namespace tarnwell
{
namespace
{
    struct LegendEntry
    {
        // Not owned: the legend built in paintFrame points these at string literals, which outlive
        // any paint.
        const char* label;
        juce::Colour colour;
    };

    // Joins the samples in array order, so the line runs left to right when the frequencies
    // ascend. The two arrays are read by the same index: levelsDb[i] must be the level at
    // frequencies[i].
    juce::Path curvePath (juce::Rectangle<float> plot,
                          const std::array<double, graph::curvePointCount>& frequencies,
                          const std::array<double, graph::curvePointCount>& levelsDb)
    {
        juce::Path path;
        // A juce::Path stores each line point as three floats, a marker and two coordinates. The
        // reservation only avoids regrowth and doesn't limit the path.
        path.preallocateSpace (3 * graph::curvePointCount + 12);
        for (size_t i = 0; i < frequencies.size(); ++i)
        {
            const auto x = graph::frequencyToX (plot, frequencies[i]);
            const auto y = graph::gainToY (plot, levelsDb[i]);
            if (i == 0)
                path.startNewSubPath (x, y);
            else
                path.lineTo (x, y);
        }
        return path;
    }

    /** The path closed along a horizontal line, for a fill under (or over) it. */
    juce::Path closedAlong (juce::Path path, juce::Rectangle<float> plot, float y)
    {
        // The path came in by value, so the caller's line stays open and can still be stroked
        // without the edges added here. The order matters: the line ends at the right, so the
        // outline runs to the right edge, back to the left edge and then up or down to its first
        // point.
        path.lineTo (plot.getRight(), y);
        path.lineTo (plot.getX(), y);
        path.closeSubPath();
        return path;
    }

    juce::String gridLevelLabel (int gainDb)
    {
        // Only a positive number needs its sign added: 6 gives "+6", 0 gives "0" and -6 brings its
        // own minus.
        return gainDb > 0 ? "+" + juce::String (gainDb) : juce::String (gainDb);
    }

    juce::String gridFrequencyLabel (int hz)
    {
        // The division is in whole numbers, so it is exact for the whole thousands the grid
        // passes: 500 stays "500" and 20000 becomes "20k".
        return hz < 1000 ? juce::String (hz) : juce::String (hz / 1000) + "k";
    }
} // namespace

ResonanceGraph::ResonanceGraph (TarnwellProcessor& processorToShow)
    : processor (processorToShow)
{
    // Hann without normalisation, as juce::dsp::WindowingFunction fills it.
    for (size_t i = 0; i < window.size(); ++i)
    {
        // Dividing by the size less one makes the phase run from 0 to a full 2 pi, so the first
        // and last weights are both 0 and the middle ones are close to 1. computeSpectrum scales
        // its levels for exactly this unnormalised window, so a different window needs a different
        // full-scale value there.
        const auto phase = 2.0f * juce::MathConstants<float>::pi * (float) i / (float) (graph::spectrumFftSize - 1);
        window[i] = (float) (0.5 - 0.5 * std::cos (phase));
    }
    // Starting at the floor makes the graph open with silent traces. The decay in updateSpectrum
    // then finds nothing to lower and asks for no repaint until audio has arrived.
    for (auto& trace : spectrumDb)
        trace.fill (graph::spectrumFloorDb);

    setName ("Interactive EQ graph");
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
}

ResonanceGraph::~ResonanceGraph()
{
    // A drag's open gestures, its edit step and the listen request are held by the processor, not
    // by this component. Closing the graph in the middle of a drag would otherwise leave them
    // open.
    endDrag();
}

//==============================================================================
juce::Rectangle<float> ResonanceGraph::getPlotArea() const
{
    // Worked out from the current size on each call and stored nowhere, so a resize needs no
    // update here.
    return graph::plotAreaFor ((float) getWidth(), (float) getHeight());
}

// These four wrappers bind the shared geometry to the current plot. Painting and hit testing both
// go through them, which keeps a node or marker where the mouse looks for it.
float ResonanceGraph::frequencyToX (double hz) const { return graph::frequencyToX (getPlotArea(), hz); }
float ResonanceGraph::xToFrequency (float x) const { return graph::xToFrequency (getPlotArea(), x); }
float ResonanceGraph::gainToY (double gainDb) const { return graph::gainToY (getPlotArea(), gainDb); }
float ResonanceGraph::yToGain (float y) const { return graph::yToGain (getPlotArea(), y); }

bool ResonanceGraph::plotIsEmpty() const
{
    // The press, drag, double-click and wheel handlers return early on this, before a position is
    // turned into a frequency or gain on an axis without extent.
    return getPlotArea().isEmpty();
}

double ResonanceGraph::sampleRate() const
{
    // computeSpectrum passes the processor's rate through the same function, so curves and spectra
    // are drawn for the same rate.
    return graph::displaySampleRate (processor.getSampleRate());
}

//==============================================================================
void ResonanceGraph::paint (juce::Graphics& g)
{
    const auto plot = getPlotArea();
    if (! framePaintedByParent)
        paintFrame (g, plot);

    if (! plot.isEmpty())
    {
        // Restores the clip at the end of this block. Markers, nodes and their labels are painted
        // after it because they may reach past the plot's edge, where the clip would cut them.
        const juce::Graphics::ScopedSaveState clipToPlot (g);
        g.reduceClipRegion (juce::roundToInt (plot.getX()), (int) graph::plotTop, juce::roundToInt (plot.getWidth()), juce::roundToInt (plot.getHeight()));
        paintSpectra (g, plot);
        paintCurves (g, plot);
    }

    // Later layers cover earlier ones: nodes lie over proposal markers, and the cursor readout
    // lies over both.
    paintProposedCuts (g);
    paintNodes (g);
    paintReadout (g, plot);
}

void ResonanceGraph::paintFrameLayer (juce::Graphics& g) const
{
    // Paints whatever framePaintedByParent says, since the flag only tells paint to leave the
    // frame out.
    paintFrame (g, getPlotArea());
}

// Background, title, legend and both grids.
void ResonanceGraph::paintFrame (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    const auto width = (float) getWidth();
    // Half a pixel in from each side, the one-pixel outline falls wholly inside the component
    // instead of being cut in half at its edge.
    const auto bounds = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (Palette::graphBackground);
    g.fillRoundedRectangle (bounds, 8.0f);
    g.setColour (Palette::outline);
    g.drawRoundedRectangle (bounds, 8.0f, 1.0f);

    // The text scales with the width, 9.5 at 928 wide and 4.75 at 464, while the label boxes below
    // keep fixed sizes. This font serves the title, the legend and both sets of grid labels.
    g.setFont (uiFont (9.5f * width / 928.0f, juce::Font::plain));

    g.setColour (Palette::textDim);
    g.drawText ("EQ RESPONSE / dB", juce::Rectangle<float> (16.0f, 6.0f, 180.0f, 18.0f), juce::Justification::centredLeft, true);

    const LegendEntry legend[] = { { "INPUT", Palette::textDim },
                                   { "OUTPUT", Palette::band[0].withAlpha (0.7f) },
                                   { "EQ", Palette::text } };
    for (int i = 0; i < 3; ++i)
    {
        // Entries are placed from the right edge, 78 apart. At a width of 928 they start at 691,
        // 769 and 847, and the last label box ends at 847 + 20 + 58 = 925.
        const auto x0 = width - 237.0f + 78.0f * (float) i;
        g.setColour (legend[i].colour);
        g.drawLine (x0, 15.0f, x0 + 15.0f, 15.0f, 1.5f);
        g.drawText (legend[i].label, juce::Rectangle<int> ((int) x0 + 20, 6, 58, 18), juce::Justification::centredLeft, true);
    }

    for (const auto hz : { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 })
    {
        const auto x = graph::frequencyToX (plot, hz);
        g.setColour (Palette::outline.withAlpha (0.45f));
        g.drawVerticalLine ((int) x, graph::plotTop, plot.getBottom());
        g.setColour (Palette::textDim);
        g.drawText (gridFrequencyLabel (hz), juce::Rectangle<int> ((int) x - 19, (int) plot.getBottom() + 6, 38, 14), juce::Justification::centred, true);
    }

    for (const auto gainDb : { 12, 6, 0, -6, -12, -18, -24 })
    {
        const auto y = graph::gainToY (plot, gainDb);
        g.setColour (gainDb == 0 ? Palette::textDim.withAlpha (0.4f) : Palette::outline.withAlpha (0.4f));
        // Without any width there is no line to draw, but the level labels beside the plot still
        // are.
        if (plot.getRight() > plot.getX())
            g.drawHorizontalLine ((int) y, plot.getX(), plot.getRight());
        g.setColour (Palette::textDim);
        g.drawText (gridLevelLabel (gainDb), juce::Rectangle<int> (3, (int) y - 8, 36, 16), juce::Justification::centredRight, true);
    }
}

void ResonanceGraph::paintSpectra (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    const juce::PathStrokeType stroke (1.0f);
    for (size_t trace = 0; trace < 2; ++trace)
    {
        juce::Path path;
        path.preallocateSpace (3 * graph::spectrumPoints + 12);
        for (int j = 0; j < graph::spectrumPoints; ++j)
        {
            // Points are spread evenly over the width, not placed by frequency: j = 0 is the left
            // edge, j = 51 a fifth of the way and j = 255 the right edge. The frequency a point
            // stands for is settled by the bin ranges in computeSpectrum.
            const auto x = plot.getX() + (float) j * plot.getWidth() / 255.0f;
            const auto y = graph::spectrumLevelToY (plot, spectrumDb[trace][(size_t) j]);
            if (j == 0)
                path.startNewSubPath (x, y);
            else
                path.lineTo (x, y);
        }

        if (trace == 0)
        {
            // Trace 0 is the input, a faint line without a fill. It is drawn first, so the output
            // lies over it.
            g.setColour (Palette::textDim.withAlpha (0.28f));
            g.strokePath (path, stroke);
            continue;
        }
        g.setColour (Palette::band[0].withAlpha (0.035f));
        // The fill uses a closed copy. The stroke below takes the open path, so no line is drawn
        // along the bottom and sides of the plot.
        g.fillPath (closedAlong (path, plot, plot.getBottom()));
        g.setColour (Palette::band[0].withAlpha (0.35f));
        g.strokePath (path, stroke);
    }
}

EqSettings ResonanceGraph::drawnSettings() const
{
    // Even while previewing there may be no proposals to apply; the empty result then falls
    // through to the bands' own settings. curvesOrProposalsChanged takes its depths from here too
    // while previewing, so depths and curves describe the same bands.
    if (processor.isPreviewing())
        if (auto proposed = processor.settingsWithProposalsApplied())
            return *proposed;
    return processor.getEqSettings();
}

// Returns a reference to the one mutable cache, so its contents hold only until the next call that
// rebuilds them.
const ResonanceGraph::CurvePaths& ResonanceGraph::curvePaths (juce::Rectangle<float> plot, float pixelScale) const
{
    const auto settings = drawnSettings();
    const auto rate = sampleRate();
    // Everything the paths depend on has to be compared here and stored again at the end of the
    // rebuild. An input left out of either place would leave an outdated picture on screen or
    // defeat the cache.
    auto same = curves.valid && juce::exactlyEqual (curves.sampleRate, rate) && curves.plot == plot && juce::exactlyEqual (curves.pixelScale, pixelScale)
                && curves.depths == shownDepths;
    for (size_t b = 0; b < curves.bands.size() && same; ++b)
        same = graph::drawnAlike (settings.bands[b], curves.bands[b]);
    if (same)
        return curves;

    // The frequencies depend on the settings, so they are taken afresh on each rebuild. All bands
    // share one set, which lets their magnitudes be multiplied point by point.
    const auto frequencies = graph::curveFrequencies (settings);
    // On a linear axis from +12 dB at the top to -24 dB at the bottom, 0 dB lies 12/36, a third of
    // the height, below the top. The band fills close along this line, so it must agree with
    // gainToY.
    const auto zeroDbY = graph::plotTop + plot.getHeight() / 3.0f;
    const auto outline = [pixelScale] (const juce::Path& line, float thickness)
    {
        juce::Path stroke;
        // The pixel scale sets how finely the outline is worked out, which is why a new scale
        // calls for a rebuild.
        juce::PathStrokeType (thickness).createStrokedPath (stroke, line, {}, pixelScale);
        return stroke;
    };

    std::array<double, graph::curvePointCount> combined {};
    // Bands in series multiply, so the product starts at 1, which is 0 dB. Two bands of magnitude
    // 0.5 give 0.25, about -6 and -6 adding to -12 dB. With every band off, the combined line
    // stays flat at 0 dB.
    combined.fill (1.0);
    std::array<double, graph::curvePointCount> levels {};

    for (size_t band = 0; band < (size_t) numBands; ++band)
    {
        // Cleared before the enabled test, so a band that was switched off keeps no path from an
        // earlier build.
        curves.bandLines[band].clear();
        curves.bandFills[band].clear();
        curves.bandStrokes[band].clear();
        curves.ghostLines[band].clear();
        curves.ghostStrokes[band].clear();
        if (! settings.bands[band].enabled)
            continue;
        const graph::PeakingResponse response (settings.bands[band], rate);
        const auto depth = shownDepths[band];
        for (size_t i = 0; i < frequencies.size(); ++i)
        {
            const auto magnitude = response.magnitudeAtDepth (frequencies[i], depth);
            // The combined curve takes each band at its shown depth. The full-depth ghost below
            // reuses levels but never enters this product.
            combined[i] *= magnitude;
            levels[i] = graph::magnitudeToDb (magnitude);
        }
        curves.bandLines[band] = curvePath (plot, frequencies, levels);
        curves.bandFills[band] = closedAlong (curves.bandLines[band], plot, zeroDbY);
        curves.bandStrokes[band] = outline (curves.bandLines[band], 1.0f);

        if (settings.bands[band].dynamic)
        {
            for (size_t i = 0; i < frequencies.size(); ++i)
                levels[i] = graph::magnitudeToDb (response.magnitudeAt (frequencies[i]));
            curves.ghostLines[band] = curvePath (plot, frequencies, levels);
            curves.ghostStrokes[band] = outline (curves.ghostLines[band], 1.0f);
        }
    }

    for (size_t i = 0; i < frequencies.size(); ++i)
        levels[i] = graph::magnitudeToDb (combined[i]);
    curves.combinedLine = curvePath (plot, frequencies, levels);
    curves.combinedStroke = outline (curves.combinedLine, 1.8f);

    // The inputs are recorded only once the paths are complete, as the key for the comparison at
    // the top.
    curves.bands = settings.bands;
    curves.depths = shownDepths;
    curves.sampleRate = rate;
    curves.plot = plot;
    curves.pixelScale = pixelScale;
    curves.valid = true;
    return curves;
}

void ResonanceGraph::paintCurves (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    const auto& paths = curvePaths (plot, g.getInternalContext().getPhysicalPixelScaleFactor());
    for (size_t band = 0; band < (size_t) numBands; ++band)
    {
        // Reads the bands stored with the paths, not the processor's, so the flags match what was
        // built, proposals included while previewing. Within a band the order is ghost, fill, live
        // line; the combined curve goes over them all.
        if (! paths.bands[band].enabled)
            continue;
        if (paths.bands[band].dynamic)
        {
            g.setColour (Palette::band[band].withAlpha (0.28f));
            if (strokesKept)
                g.fillPath (paths.ghostStrokes[band]);
            else
                g.strokePath (paths.ghostLines[band], juce::PathStrokeType (1.0f));
        }
        g.setColour (Palette::band[band].withAlpha ((int) band == selectedBand ? 0.13f : 0.07f));
        g.fillPath (paths.bandFills[band]);
        g.setColour (Palette::band[band].withAlpha (0.6f));
        if (strokesKept)
            g.fillPath (paths.bandStrokes[band]);
        else
            g.strokePath (paths.bandLines[band], juce::PathStrokeType (1.0f));
    }

    g.setColour (Palette::text);
    if (strokesKept)
        g.fillPath (paths.combinedStroke);
    else
        g.strokePath (paths.combinedLine, juce::PathStrokeType (1.8f));
}

void ResonanceGraph::paintProposedCuts (juce::Graphics& g) const
{
    // findProposalAt applies the same test, so a marker can be pressed only in the state in which
    // it is drawn.
    if (processor.getAnalysisState() != AnalysisState::CandidatesReady)
        return;

    const auto result = processor.getAnalysisResult();
    const auto heard = TarnwellProcessor::proposalHeardBy (processor.listenBand.load());
    // The index picks both the cut and the band colour, so the count is capped at numBands.
    // Proposal i thus wears the colour of band i.
    for (int i = 0; i < std::min (result.numCuts, numBands); ++i)
    {
        const auto& cut = result.cuts[(size_t) i];
        const auto cx = frequencyToX (cut.frequencyHz);
        const auto cy = gainToY (cut.gainDb);
        if (i == heard)
        {
            g.setColour (Palette::band[(size_t) i].withAlpha (0.3f));
            g.fillEllipse (cx - 7.0f, cy - 7.0f, 14.0f, 14.0f);
        }
        g.setColour (Palette::band[(size_t) i].withAlpha (0.6f));
        g.drawEllipse (cx - 7.0f, cy - 7.0f, 14.0f, 14.0f, 1.5f);
        g.setFont (uiFont (8.5f, juce::Font::plain));
        g.drawText ("?", juce::Rectangle<int> ((int) cx - 6, (int) cy - 7, 12, 14), juce::Justification::centred, true);
    }
}

void ResonanceGraph::paintNodes (juce::Graphics& g) const
{
    // findNodeAt reads these same settings and the same nodeCentre, so the handles are where they
    // are seen.
    const auto settings = processor.getEqSettings();
    // The live depths are then the proposals', and the bands' own curves are not drawn.
    const auto previewing = processor.isPreviewing();
    for (size_t band = 0; band < (size_t) numBands; ++band)
    {
        const auto& b = settings.bands[band];
        const auto colour = Palette::band[band];
        const auto [cx, cy] = nodeCentre (b);

        // A band that is off is hollow: surface colour inside, with a dimmed outline and its
        // number in the band's colour.
        g.setColour (b.enabled ? colour : Palette::surface);
        g.fillEllipse (cx - 9.0f, cy - 9.0f, 18.0f, 18.0f);
        g.setColour (colour.withAlpha (b.enabled ? 1.0f : 0.55f));
        g.drawEllipse (cx - 9.0f, cy - 9.0f, 18.0f, 18.0f, 1.2f);

        g.setColour (b.enabled ? Palette::background : colour);
        g.setFont (uiFont (10.0f, juce::Font::bold));
        g.drawText (juce::String ((int) band + 1), juce::Rectangle<int> ((int) cx - 8, (int) cy - 9, 16, 18), juce::Justification::centred, true);

        if ((int) band == selectedBand)
        {
            g.setColour (colour.withAlpha (0.16f));
            g.drawEllipse (cx - 13.0f, cy - 13.0f, 26.0f, 26.0f, 1.0f);
        }

        // A dynamic band's node stands at its full cut; the cut it applies right now is marked
        // on its live curve and written beside the node.
        if (b.enabled && b.dynamic && ! previewing)
        {
            // Uses the shown depth, not the processor's latest one, so the dot stays on the curve
            // as drawn even between two accepted depths.
            const auto cutDb = shownCutDb (b, (int) band);
            const auto liveY = gainToY (cutDb);
            g.setColour (colour);
            g.fillEllipse (cx - 3.0f, liveY - 3.0f, 6.0f, 6.0f);
            // Away from the live curve: under a cut's node, over a boost's.
            const juce::Rectangle<float> label (cx - 30.0f, b.gainDb > 0.0 ? cy - 25.0f : cy + 11.0f, 60.0f, 14.0f);
            g.setFont (uiFont (9.5f, juce::Font::bold));
            // Anything under 0.05 dB is written as zero, so a tiny cut doesn't read "-0.0": -0.04
            // gives "0.0" and -0.06 gives "-0.1".
            g.drawText (juce::String (std::abs (cutDb) < 0.05 ? 0.0 : cutDb, 1) + " dB", label, juce::Justification::centred, true);
        }
    }
}

double ResonanceGraph::shownCutDb (const BandSettings& band, int bandIndex) const
{
    const graph::PeakingResponse response (band, sampleRate());
    // Evaluates the response at the band's centre with the same call that curvePaths uses for the
    // live line, instead of scaling gainDb by the depth, so number, dot and curve agree.
    return graph::magnitudeToDb (response.magnitudeAtDepth (band.frequencyHz, shownDepths[(size_t) bandIndex]));
}

// The cursor's position on the axes, not the value of any curve.
void ResonanceGraph::paintReadout (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    const auto mx = lastMousePos.x;
    const auto my = lastMousePos.y;
    // Left and top edges count as inside, right and bottom as outside. Drags update lastMousePos
    // as well as moves, so the readout follows a node being dragged.
    if (! hoverActive || mx < plot.getX() || my < graph::plotTop || mx >= plot.getRight() || my >= plot.getBottom())
        return;

    g.setColour (Palette::textDim.withAlpha (0.18f));
    g.drawVerticalLine ((int) mx, graph::plotTop, plot.getBottom());

    const auto text = formatFrequency (xToFrequency (mx)) + "  /  " + juce::String (yToGain (my), 1) + " dB";
    // The box normally starts 12 right of the cursor but no further than 170 short of the right
    // edge, which leaves 4 beside its width of 166. With the edge at 900, a cursor at 700 puts it
    // at 712 and one at 800 holds it at 730.
    const auto boxX = mx + 12.0f < plot.getX() ? plot.getX() : std::min (plot.getRight() - 170.0f, mx + 12.0f);
    const juce::Rectangle<float> box (boxX, 36.0f, 166.0f, 21.0f);
    g.setColour (Palette::surface);
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (Palette::text);
    g.setFont (uiFont (10.0f, juce::Font::plain));
    g.drawText (text, box, juce::Justification::centred, true);
}
} // namespace tarnwell
