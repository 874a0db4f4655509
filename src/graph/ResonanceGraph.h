#pragma once

#include "graph/GraphGeometry.h"
#include "processor/TarnwellProcessor.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace tarnwell
{
/** The editor's response graph: live input and output spectra, the band and combined curves,
    proposed cuts and one draggable node per band. While PREVIEW plays the proposals, the curves
    are the proposals' (what is heard) and the nodes stay on the user's bands. A proposal's
    marker held down is heard on its own. Message thread only. */
class ResonanceGraph final : public juce::Component
{
public:
    explicit ResonanceGraph (TarnwellProcessor&);
    ~ResonanceGraph() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    juce::Rectangle<float> getPlotArea() const;
    float frequencyToX (double hz) const;
    float xToFrequency (float x) const;
    float gainToY (double gainDb) const;
    float yToGain (float y) const;

    /** Drains the display FIFO, refreshes the spectrum on every second call, and repaints when
        the spectrum, the bands, the proposals or the sample rate changed since the last call.
        A call that finds nothing new paints nothing. */
    void updateSpectrum();

    /** Background, title, legend and both grids: what only a resize changes. An editor that
        keeps them in a picture of its own paints them here, and says so for its next paint of
        this graph with setFramePaintedByParent, so that the graph leaves them out. */
    void paintFrameLayer (juce::Graphics&) const;
    void setFramePaintedByParent (bool painted) noexcept { framePaintedByParent = painted; }

    /** Whether the curves' strokes are filled from outlines kept between paints (the default)
        or stroked afresh on every paint, as the reference for what the window must show. */
    void setStrokesKept (bool kept) noexcept { strokesKept = kept; }

    /** The band whose node is nearest to the position and strictly closer than radius, or -1. */
    int findNodeAt (juce::Point<float> position, float radius) const;
    /** The proposal whose marker is nearest to the position, strictly within markerHitRadius
        and no farther than every band node, while proposals are shown; else -1. */
    int findProposalAt (juce::Point<float> position) const;
    static constexpr float markerHitRadius = 10.0f;
    /** What the curves are drawn from: the settings APPLY CUTS would leave while PREVIEW plays
        them, the bands' otherwise. */
    EqSettings drawnSettings() const;
    /** Where a band's node is drawn: at its gain when enabled, on the 0 dB line when not. */
    juce::Point<float> nodeCentre (const BandSettings& band) const;
    /** Writes one parameter, snapped to its range, without a gesture of its own. */
    void setParameterValue (const juce::String& parameterId, float value);
    /** Ends a drag's gestures and the listen request, a proposal's audition included. */
    void endDrag();

    int getSelectedBand() const noexcept { return selectedBand; }
    /** The depth each band is drawn at: the processor's live depth for an enabled dynamic band,
        as last taken by a tick (taken when it moves the band's drawn cut by half a pixel or
        more, or comes to rest at none or all of the cut), and 1 for every other band. */
    float getShownDepth (int band) const noexcept { return shownDepths[(size_t) band]; }
    /** A dynamic band's cut at its centre, at the depth it is drawn at, in dB. */
    double shownCutDb (const BandSettings& band, int bandIndex) const;
    float getSpectrumLevel (int trace, int point) const noexcept { return spectrumDb[(size_t) trace][(size_t) point]; }

private:
    void dragTo (const juce::MouseEvent&);
    bool plotIsEmpty() const;
    double sampleRate() const;

    void paintFrame (juce::Graphics&, juce::Rectangle<float> plot) const;
    void paintSpectra (juce::Graphics&, juce::Rectangle<float> plot) const;
    void paintCurves (juce::Graphics&, juce::Rectangle<float> plot) const;
    void paintProposedCuts (juce::Graphics&) const;
    void paintNodes (juce::Graphics&) const;
    void paintReadout (juce::Graphics&, juce::Rectangle<float> plot) const;

    /** Returns whether any shown level changed. */
    bool computeSpectrum();

    /** Whether the bands, the proposals or the sample rate differ from what was last seen. */
    bool curvesOrProposalsChanged();
    /** Takes the live depths the drawing should follow; returns whether one was taken. */
    bool takeLiveDepths (const EqSettings&);

    /** The band and combined curves as paths, with their strokes outlined for the pixel scale
        they were last painted at: what a paint fills is always these, rebuilt only when a band,
        the sample rate, the size or the scale changes. Filling a stroke outlined beforehand
        is what stroking the line does, so the pixels are the same. */
    struct CurvePaths
    {
        std::array<juce::Path, numBands> bandLines, bandFills, bandStrokes;
        // A dynamic band's full depth, drawn faintly behind its live curve.
        std::array<juce::Path, numBands> ghostLines, ghostStrokes;
        juce::Path combinedLine, combinedStroke;
        std::array<BandSettings, numBands> bands {};
        graph::BandDepths depths = graph::fullDepths;
        double sampleRate = 0.0;
        juce::Rectangle<float> plot;
        float pixelScale = 0.0f;
        bool valid = false;
    };
    const CurvePaths& curvePaths (juce::Rectangle<float> plot, float pixelScale) const;

    TarnwellProcessor& processor;
    juce::dsp::FFT fft { graph::spectrumFftOrder };
    std::array<float, graph::spectrumFftSize> window {};
    std::array<std::array<float, graph::spectrumFftSize>, 4> sampleRings {};
    std::array<float, 2 * graph::spectrumFftSize> fftBuffer {};
    std::array<std::array<float, graph::spectrumPoints>, 2> spectrumDb {};
    int ringWritePos = 0;
    int ringFill = 0;
    int tickCounter = 0;
    int selectedBand = 0;
    int dragBand = -1;
    float dragStartQ = 2.0f;
    float dragStartY = 0.0f;
    bool hoverActive = false;
    bool newAudioPending = false;
    juce::Point<float> lastMousePos;
    bool framePaintedByParent = false;
    bool strokesKept = true;

    // What the last tick saw, so the next one repaints only what moved.
    std::array<BandSettings, numBands> seenBands {};
    double seenSampleRate = 0.0;
    graph::BandDepths shownDepths = graph::fullDepths;
    int seenAnalysisState = -1;
    bool seenPreviewing = false;
    int seenHeardProposal = -1;
    // The proposal a press on its marker is holding, heard until the release.
    int heldProposal = -1;
    AnalysisResult seenResult {};
    mutable CurvePaths curves;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResonanceGraph)
};
} // namespace tarnwell
