// Band nodes as handles: drag for frequency and gain, Shift-drag or the wheel for Q, Alt to
// listen, double-click to reset. Every write goes through the parameters, as host gestures.
// A proposal's marker held down is heard on its own and writes nothing.
#include "graph/ResonanceGraph.h"

#include "style/TextHelpers.h"

namespace tarnwell
{
namespace
{
    constexpr float nodeHitRadius = 20.0f;
    constexpr float wheelHitRadius = 35.0f;
    constexpr float pressMargin = 10.0f;
    // Dragging 55 px up doubles Q, 55 px down halves it.
    constexpr float pixelsPerQOctave = 55.0f;

    float clampQ (float q) { return juce::jlimit (0.3f, 30.0f, q); }

    const char* const draggedSuffixes[] = { "Freq", "Gain", "Q" };
} // namespace

juce::Point<float> ResonanceGraph::nodeCentre (const BandSettings& band) const
{
    return { frequencyToX (band.frequencyHz), gainToY (band.enabled ? band.gainDb : 0.0) };
}

int ResonanceGraph::findNodeAt (juce::Point<float> position, float radius) const
{
    const auto settings = processor.getEqSettings();
    auto best = radius;
    auto result = -1;
    for (int band = 0; band < numBands; ++band)
    {
        const auto& b = settings.bands[(size_t) band];
        const auto centre = nodeCentre (b);
        const auto distance = std::hypot (position.x - centre.x, position.y - centre.y);
        if (distance < best)
        {
            best = distance;
            result = band;
        }
    }
    return result;
}

int ResonanceGraph::findProposalAt (juce::Point<float> position) const
{
    if (processor.getAnalysisState() != AnalysisState::CandidatesReady)
        return -1;
    const auto result = processor.getAnalysisResult();
    auto best = markerHitRadius;
    auto found = -1;
    for (int i = 0; i < std::min (result.numCuts, numBands); ++i)
    {
        const auto& cut = result.cuts[(size_t) i];
        const auto distance = position.getDistanceFrom ({ frequencyToX (cut.frequencyHz), gainToY (cut.gainDb) });
        if (distance < best)
        {
            best = distance;
            found = i;
        }
    }
    // A node drawn nearer to the press than the marker is what the user reached for.
    return found >= 0 && findNodeAt (position, best) < 0 ? found : -1;
}

void ResonanceGraph::setParameterValue (const juce::String& parameterId, float value)
{
    if (auto* parameter = processor.parameters.getParameter (parameterId))
    {
        const auto& range = parameter->getNormalisableRange();
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
    }
}

void ResonanceGraph::dragTo (const juce::MouseEvent& e)
{
    if (dragBand < 0)
        return;

    const auto prefix = bandParamPrefix (dragBand);
    if (e.mods.isShiftDown())
    {
        setParameterValue (prefix + "Q", clampQ (dragStartQ * std::pow (2.0f, (dragStartY - e.position.y) / pixelsPerQOctave)));
    }
    else
    {
        setParameterValue (prefix + "Freq", xToFrequency (e.position.x));
        setParameterValue (prefix + "Gain", yToGain (e.position.y));
    }

    processor.listenBand.exchange (e.mods.isAltDown() ? dragBand : -1);
    lastMousePos = e.position;
    repaint();
}

void ResonanceGraph::endDrag()
{
    if (dragBand >= 0)
    {
        const auto prefix = bandParamPrefix (dragBand);
        for (auto* suffix : draggedSuffixes)
            if (auto* parameter = processor.parameters.getParameter (prefix + suffix))
                parameter->endChangeGesture();
        processor.getEditHistory().endStep();
    }
    dragBand = -1;
    if (heldProposal >= 0)
    {
        heldProposal = -1;
        processor.auditionProposal (-1);
        repaint();
    }
    processor.listenBand.exchange (-1);
}

//==============================================================================
void ResonanceGraph::mouseDown (const juce::MouseEvent& e)
{
    if (plotIsEmpty())
        return;

    // The plot grown by a margin, so a node on its edge can still be caught.
    const auto plot = getPlotArea();
    const auto left = plot.getX() - pressMargin;
    const auto top = graph::plotTop - pressMargin;
    if (e.position.x < left || e.position.y < top || e.position.x >= left + std::max (plot.getWidth() + 2.0f * pressMargin, 0.0f)
        || e.position.y >= top + std::max (plot.getHeight() + 2.0f * pressMargin, 0.0f))
        return;

    // A press on a marker, with or without Alt, is heard until the release; it moves nothing.
    if (const auto proposal = findProposalAt (e.position); proposal >= 0)
    {
        if (dragBand >= 0 || heldProposal >= 0)
            endDrag();
        if (processor.auditionProposal (proposal))
            heldProposal = proposal;
        repaint();
        return;
    }

    auto band = findNodeAt (e.position, nodeHitRadius);
    if (band < 0)
    {
        // Empty space switches on the first band that is off and puts it under the pointer.
        const auto settings = processor.getEqSettings();
        for (int b = 0; b < numBands && band < 0; ++b)
            if (! settings.bands[(size_t) b].enabled)
                band = b;
        if (band < 0)
            return;
    }

    // A press while a drag is still open (a second button) first closes the open gestures.
    if (dragBand >= 0)
        endDrag();

    dragBand = selectedBand = band;
    dragStartY = e.position.y;
    dragStartQ = (float) processor.getEqSettings().bands[(size_t) band].q;

    const auto prefix = bandParamPrefix (band);
    // The whole drag is one step. A Shift-drag sets Q alone, as the wheel does, and joins a burst of them.
    processor.getEditHistory().beginStep ("Band " + juce::String (band + 1) + " node",
                                          e.mods.isShiftDown() ? prefix + "Q" : juce::String());
    processor.setParameterWithGesture (prefix + "On", 1.0f);
    for (auto* suffix : draggedSuffixes)
        if (auto* parameter = processor.parameters.getParameter (prefix + suffix))
            parameter->beginChangeGesture();

    dragTo (e);
}

void ResonanceGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (plotIsEmpty())
        return;
    dragTo (e);
}

void ResonanceGraph::mouseUp (const juce::MouseEvent&)
{
    endDrag();
}

void ResonanceGraph::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (plotIsEmpty())
        return;

    // The second press of a double-click on a marker is still a listen, not a reset.
    const auto band = findNodeAt (e.position, nodeHitRadius);
    if (band < 0 || findProposalAt (e.position) >= 0)
        return;
    const auto prefix = bandParamPrefix (band);
    const EditHistory::ScopedStep step (processor.getEditHistory(), "Band " + juce::String (band + 1) + " gain and Q");
    processor.setParameterWithGesture (prefix + "Gain", defaultBandGainDb);
    processor.setParameterWithGesture (prefix + "Q", defaultBandQ);
}

void ResonanceGraph::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (plotIsEmpty())
        return;

    auto band = findNodeAt (e.position, wheelHitRadius);
    if (band < 0)
        band = selectedBand;
    const auto q = (float) processor.getEqSettings().bands[(size_t) band].q;
    // Turns closer than half a second apart are one step, named after the parameter.
    const EditHistory::ScopedStep step (processor.getEditHistory(), {}, bandParamPrefix (band) + "Q");
    processor.setParameterWithGesture (bandParamPrefix (band) + "Q", clampQ (q * std::pow (2.0f, 3.0f * wheel.deltaY)));
    repaint();
}

void ResonanceGraph::mouseMove (const juce::MouseEvent& e)
{
    lastMousePos = e.position;
    hoverActive = true;
    repaint();
}

void ResonanceGraph::mouseExit (const juce::MouseEvent&)
{
    hoverActive = false;
    repaint();
}
} // namespace tarnwell
