// The editor's living surface: the timer that polls the processor, and the painting of the
// header, the status panel that guides the user through the analysis, the band panels and
// the footer.
#include "editor/TarnwellEditor.h"

#include "style/Palette.h"
#include "style/TextHelpers.h"

namespace tarnwell
{
// The texts are settled by overwriting: the analysis state picks a pair first, then PREVIEW and
// the audition checks below may each replace it, so the order of these steps is the order of
// priority.
StatusTexts statusTextsFor (int analysisState, float captureProgress, int numCuts, int listenBand, BandBehaviours behaviours, const juce::String& onlyNotesHeard, bool previewing)
{
    // This pair stands for Ready and for a stored number that matches no case, since both reach
    // the default branch, which changes nothing.
    StatusTexts texts { "READY WHEN YOU ARE", "Play a representative section, then Analyze. Suggestions need your confirmation." };
    switch ((AnalysisState) analysisState)
    {
        case AnalysisState::Listening:
            // The percentage is cut down to a whole number while the seconds are rounded to one
            // decimal: a progress of 0.5 reads 50% and 4.0 seconds, and 0.999 reads 99% beside 8.0
            // seconds.
            texts = { "LISTENING  /  " + juce::String ((int) (captureProgress * 100.0f)) + "%",
                      juce::String (captureProgress * 8.0f, 1) + " of 8 seconds captured. Your current EQ stays active." };
            break;
        case AnalysisState::Analysing:
            texts = { "FINDING CANDIDATE RESONANCES", "Comparing persistent peaks with their surrounding frequencies..." };
            break;
        case AnalysisState::CandidatesReady:
            texts = { juce::String (numCuts) + " CANDIDATE RESONANCES", "Hollow markers show proposed cuts. Apply, then listen and refine." };
            break;
        case AnalysisState::CutsApplied:
            // The escaped bytes go through CharPointer_UTF8 because a juce::String made from a
            // plain char literal expects ASCII.
            texts = { "CUTS APPLIED  /  " + juce::String (behaviours.dynamic) + " DYNAMIC " + juce::String (juce::CharPointer_UTF8 ("\xc2\xb7")) + " "
                          + juce::String (behaviours.fixed) + " STATIC  /  YOU ARE IN CONTROL",
                      "Use Listen or positive gain to inspect each frequency. Adjust the cuts to taste." };
            break;
        case AnalysisState::NotEnoughAudio:
            texts = { "NOT ENOUGH AUDIO", "Keep audible playback running for eight seconds, then try again." };
            break;
        case AnalysisState::NoClearResonances:
            texts = onlyNotesHeard.isNotEmpty() ? StatusTexts { "NO CLEAR RESONANCES " + juce::String (juce::CharPointer_UTF8 ("\xc2\xb7")) + " ONLY NOTES HEARD",
                                                                "Only the partials of the notes heard stood out: " + onlyNotesHeard + "." }
                                   : StatusTexts { "NO CLEAR RESONANCES FOUND", "No prominent, persistent peaks stood out. You can still adjust all bands manually." };
            break;
        case AnalysisState::Cancelled:
            texts = { "ANALYSIS CANCELLED", "Your EQ settings have been kept." };
            break;
        case AnalysisState::Unavailable:
            texts = { "ANALYSIS UNAVAILABLE", "Try again, or use the EQ manually." };
            break;
        case AnalysisState::Ready:
        default:
            break;
    }
    if (previewing)
        texts = { "PREVIEWING PROPOSED CUTS", "You hear the proposed cuts in place of your bands. Apply keeps them; releasing Preview returns your EQ." };
    // Proposals are tried before bands, and both are counted from 0 but shown from 1. A request
    // that names neither leaves the text chosen so far.
    if (const auto proposal = TarnwellProcessor::proposalHeardBy (listenBand); proposal >= 0)
        texts = { "AUDITIONING PROPOSED CUT " + juce::String (proposal + 1), "Release the marker to return to the full signal." };
    else if (listenBand >= 0 && listenBand < numBands)
        texts = { "AUDITIONING BAND " + juce::String (listenBand + 1), "Release Listen or the graph to return to the full signal." };
    return texts;
}

namespace
{
    /** One channel's light, under the right end of the CLIP L / R caption. */
    juce::Rectangle<float> clipLightArea (int channel)
    {
        const auto area = TarnwellEditor::clipIndicatorArea();
        // With the caption area at x 574 and y 25, the lights start at x 638 and 654, both at y
        // 43. Both stay inside that area, which ends at x 668 and y 50.
        return { area.getX() + 64.0f + 16.0f * (float) channel, area.getY() + 18.0f, 7.0f, 7.0f };
    }

    juce::String onlyNotesHeardText (AnalysisState state, const AnalysisResult& result)
    {
        // The names pass only in the state that shows them; in other states the text is empty,
        // whatever the result holds.
        return state == AnalysisState::NoClearResonances && result.onlyNotesHeard() ? namesOfNotesHeard (result) : juce::String();
    }
} // namespace

// The tick compares these texts with the last ones shown to decide on a repaint, while
// paintStatusTexts builds its own by the same steps. A change to one must be made in the other, or
// a changed text could go without a repaint.
StatusTexts TarnwellEditor::getStatusTexts() const
{
    const auto state = processor.getAnalysisState();
    // The number of cuts is taken from the result only while candidates are on offer; in other
    // states 0 is passed, and no other case reads it.
    const auto numCuts = state == AnalysisState::CandidatesReady ? processor.getAnalysisResult().numCuts : 0;
    const auto onlyNotes = onlyNotesHeardText (state, processor.getAnalysisResult());
    return statusTextsFor ((int) state, processor.getCaptureProgress(), numCuts, processor.listenBand.load(), bandBehaviours(), onlyNotes, processor.isPreviewing());
}

BandBehaviours TarnwellEditor::bandBehaviours() const
{
    BandBehaviours behaviours;
    // Disabled bands count on neither side: one dynamic and two static bands enabled with the
    // fourth off give 1 and 2.
    for (const auto& band : processor.getEqSettings().bands)
        if (band.enabled)
            ++(band.dynamic ? behaviours.dynamic : behaviours.fixed);
    return behaviours;
}

// Each tick first brings the controls into line with the processor, then counts down the clip
// holds, and last compares texts, bar and lights with what was shown. The holds must be updated
// before the lights are compared, or a light would change one tick late.
void TarnwellEditor::timerCallback()
{
    const auto state = processor.getAnalysisState();
    // Capturing and analysing both count as busy, so the button offers CANCEL through the whole
    // run.
    const auto busy = state == AnalysisState::Listening || state == AnalysisState::Analysing;
    analyzeButton.setButtonText (busy ? "CANCEL" : "ANALYZE");
    applyButton.setEnabled (state == AnalysisState::CandidatesReady);
    previewButton.setEnabled (state == AnalysisState::CandidatesReady);
    // PREVIEW ends by itself when the proposals go (applied, a new analysis, RESET, a state
    // load); a latch left behind would take the next press for the one that releases it.
    const auto previewing = processor.isPreviewing();
    if (! previewing)
        previewButton.clearLatch();
    // The toggle states follow the processor, so they are set without notification: a tick must
    // not act like a click by the user.
    previewButton.setToggleState (previewing, juce::dontSendNotification);
    deltaButton.setToggleState (processor.deltaMonitoring.load(), juce::dontSendNotification);
    refreshHistoryButtons();

    // The exchange reads and clears the flag in one step, so a clip flagged between a separate
    // read and clear can't be lost. A new clip restarts the hold at 45; without one it falls by 1
    // a tick and stops at 0, so the light is on for 45 ticks including the one that saw the clip.
    for (int channel = 0; channel < 2; ++channel)
        clipHoldTicks[channel] = processor.outputClip[channel].exchange (false) ? clipHoldDuration
                                                                                : std::max (clipHoldTicks[channel] - 1, 0);

    // One read of the request goes to all panels, so they agree on which band is heard within a
    // tick.
    const auto heard = processor.listenBand.load();
    for (auto& panel : bandPanels)
        panel->refresh (heard);

    graph->updateSpectrum();

    // Only what moved is repainted; the buttons and knobs repaint themselves when they change,
    // the graph when its data does.
    const auto status = getStatusTexts();
    const auto progressBar = state == AnalysisState::Listening;
    const auto progress = processor.getCaptureProgress();
    // Progress counts only while the bar is shown. It is compared exactly because the bar can move
    // by less than the whole percent or tenth of a second that would change the texts.
    if (status.title != shownStatus.title || status.body != shownStatus.body || progressBar != shownProgressBar
        || (progressBar && ! juce::exactlyEqual (progress, shownProgress)))
    {
        // The texts, their ellipses and the progress bar, within the status panel.
        repaint (enclosingPixels (statusTextArea().expanded (4.0f)));
        // What was just sent for repainting becomes the reference for the next tick; if it were
        // not stored, the same difference would cause a repaint on every tick.
        shownStatus = status;
        shownProgressBar = progressBar;
        shownProgress = progress;
    }

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto lit = clipHoldTicks[channel] > 0;
        // Only a change between lit and unlit repaints: a hold falling from 45 to 44 leaves the
        // light as it is.
        if (lit != shownClipLit[channel])
        {
            repaint (enclosingPixels (clipLightArea (channel).expanded (1.0f)));
            shownClipLit[channel] = lit;
        }
    }
}

//==============================================================================
juce::AffineTransform TarnwellEditor::layoutTransform() const
{
    // A design point is scaled first and then shifted: at scale 1.2 with an x offset of 10, design
    // x 100 lands on pixel 130. One scale serves both axes, so shapes keep their proportions.
    return juce::AffineTransform (layoutScale, 0.0f, layoutOffsetX, 0.0f, layoutScale, layoutOffsetY);
}

juce::Rectangle<int> TarnwellEditor::enclosingPixels (juce::Rectangle<float> design) const
{
    // Edges are rounded outwards, so a span from 10.2 to 20.6 becomes 10 to 21 and a repaint
    // leaves no partly covered pixel stale.
    return design.transformedBy (layoutTransform()).getSmallestIntegerContainer();
}

void TarnwellEditor::setStaticLayersKept (bool kept)
{
    // The window and the graph switch together. The kept picture is not dropped here; paint passes
    // it by while the flag is off.
    staticLayersKept = kept;
    graph->setStrokesKept (kept);
}

void TarnwellEditor::paint (juce::Graphics& g)
{
    if (! staticLayersKept)
    {
        // The fill comes before the layout transform so that it also covers the window outside the
        // scaled design canvas.
        g.fillAll (Palette::background);
        g.addTransform (layoutTransform());
        paintHeader (g);
        paintClipLights (g);
        paintStatusPanel (g);
        paintStatusTexts (g);
        paintBandPanelsAndFooter (g);
        return;
    }

    // What only a resize changes comes from the picture; the graph's frame is in it too, so
    // the graph leaves its frame out of the paint that follows this one.
    backdrop.draw (g, getLocalBounds(), [this] (juce::Graphics& layer)
                   { paintBackdrop (layer); });
    // The flag holds from here until paintOverChildren, which JUCE calls once the children have
    // been painted.
    graph->setFramePaintedByParent (true);

    // None of these overlaps anything of the picture drawn after it in the step order, so
    // drawing them over the picture leaves the same pixels.
    g.addTransform (layoutTransform());
    paintClipLights (g);
    paintStatusTexts (g);
}

void TarnwellEditor::paintOverChildren (juce::Graphics&)
{
    // Cleared after the children so that the graph draws its own frame again whenever it is
    // painted outside this sequence, or when paint takes the step by step way.
    graph->setFramePaintedByParent (false);
}

// The panels as the steps draw them with the live parts left out, then the graph's frame
// exactly where and as the graph draws it as a child of this window.
void TarnwellEditor::paintBackdrop (juce::Graphics& g) const
{
    {
        // The saved state ends with this block and takes the layout transform with it; the frame
        // below is placed by the graph's bounds, which are already in window pixels.
        const juce::Graphics::ScopedSaveState panels (g);
        g.fillAll (Palette::background);
        g.addTransform (layoutTransform());
        paintHeader (g);
        paintStatusPanel (g);
        paintBandPanelsAndFooter (g);
    }
    // A hidden child is not painted, so its frame must stay out of the picture too.
    if (graph->isVisible())
    {
        const juce::Graphics::ScopedSaveState frame (g);
        // The clip is set before the origin moves because the bounds are in the window's
        // coordinates; after the move, the frame is drawn in the graph's own. Nothing is drawn if
        // the clip leaves no area.
        if (g.reduceClipRegion (graph->getBounds()))
        {
            g.setOrigin (graph->getPosition());
            graph->paintFrameLayer (g);
        }
    }
}

//==============================================================================
// All of these draw in design units under the layout transform.
void TarnwellEditor::paintHeader (juce::Graphics& g) const
{
    using Rect = juce::Rectangle<float>;
    const auto left = juce::Justification::centredLeft;
    const auto right = juce::Justification::centredRight;

    g.setColour (Palette::topStrip);
    g.fillRect (Rect (0, 0, 980, 3));

    g.setColour (Palette::text);
    g.setFont (uiFont (25.0f, juce::Font::bold));
    g.drawText ("TARNWELL", Rect (26, 19, 450, 34), left, true);
    g.setColour (Palette::textDim);
    g.setFont (uiFont (10.5f, juce::Font::plain));
    g.drawText ("FIND THE RESONANCE. SHAPE THE SOUND.", Rect (27, 53, 530, 17), left, true);
    g.setFont (uiFont (8.5f, juce::Font::bold));
    // The caption is right-aligned in a box 83 wide, so it ends at x 657, above the second light.
    // It is 12 high, which leaves 6 units before the lights.
    g.drawText ("CLIP L / R", clipIndicatorArea().withSize (83, 12), right, true);
}

void TarnwellEditor::paintClipLights (juce::Graphics& g) const
{
    for (int channel = 0; channel < 2; ++channel)
    {
        // An unlit light is still drawn, in the outline colour, so a light that goes out is
        // painted over with its resting look.
        g.setColour (clipHoldTicks[channel] > 0 ? Palette::clipLit : Palette::outline);
        g.fillEllipse (clipLightArea (channel));
    }
}

void TarnwellEditor::paintStatusPanel (juce::Graphics& g) const
{
    // Only the empty surface is drawn here, as it belongs to the kept picture; the texts and bar
    // on it change with the state and are drawn separately.
    g.setColour (Palette::surface);
    g.fillRoundedRectangle (juce::Rectangle<float> (26, 78, 928, 58), 7.0f);
}

void TarnwellEditor::paintStatusTexts (juce::Graphics& g) const
{
    const auto left = juce::Justification::centredLeft;

    // One read of the state serves the texts and the progress bar.
    const auto state = processor.getAnalysisState();
    const auto progress = processor.getCaptureProgress();
    const auto numCuts = state == AnalysisState::CandidatesReady ? processor.getAnalysisResult().numCuts : 0;
    const auto onlyNotes = onlyNotesHeardText (state, processor.getAnalysisResult());
    const auto status = statusTextsFor ((int) state, progress, numCuts, processor.listenBand.load(), bandBehaviours(), onlyNotes, processor.isPreviewing());

    // The area runs from y 85 to 132: the title takes 85 to 105, the body 107 to 124 and the bar
    // 130 to 132. Anything drawn beyond it by more than the tick's margin of 4 units would not be
    // repainted.
    const auto area = statusTextArea();
    g.setColour (Palette::band[0]);
    g.setFont (uiFont (11.5f, juce::Font::bold));
    g.drawText (status.title, area.withHeight (20), left, true);
    g.setColour (Palette::textDim);
    g.setFont (uiFont (10.5f, juce::Font::plain));
    g.drawFittedText (status.body, area.withTrimmedTop (22).withHeight (17).toNearestInt(), left, 1);
    if (state == AnalysisState::Listening)
    {
        const auto bar = area.withTrimmedTop (45).withHeight (2);
        g.setColour (Palette::band[0].withAlpha ((juce::uint8) 0x40));
        g.fillRect (bar);
        g.setColour (Palette::band[0]);
        // The filled part lies over the pale track and grows with the progress: 0.25 of the 536
        // units is 134.
        g.fillRect (bar.withWidth (progress * bar.getWidth()));
    }
}

void TarnwellEditor::paintBandPanelsAndFooter (juce::Graphics& g) const
{
    using Rect = juce::Rectangle<float>;
    const auto left = juce::Justification::centredLeft;
    const auto right = juce::Justification::centredRight;

    for (int b = 0; b < numBands; ++b)
    {
        // Each panel's shift is undone before the next; without this the translations would add up
        // and push later panels out of place.
        const juce::Graphics::ScopedSaveState panel (g);
        g.addTransform (juce::AffineTransform::translation (bandPanelArea (b).getPosition()));
        BandPanel::paintBackdrop (g, b);
    }

    g.setColour (Palette::textDim);
    g.setFont (uiFont (9.5f, juce::Font::plain));
    g.drawText ("Drag nodes: Freq / Gain   |   Wheel or Shift-drag: Q   |   Alt-drag: Listen   |   Hold a marker: hear it", Rect (26, 610, 680, 20), left, true);
    g.setFont (uiFont (9.0f, juce::Font::bold));
    g.drawText ("OUTPUT", Rect (715, 612, 50, 18), left, true);

    g.setColour (Palette::textDim.withAlpha ((juce::uint8) 0x8C));
    g.setFont (uiFont (8.5f, juce::Font::plain));
    g.drawText ("DOUBLE-CLICK A KNOB TO RESTORE ITS DEFAULT", Rect (26, 635, 660, 13), left, true);
    // The version is joined to the caption as adjacent string literals, so the macro must expand
    // to a literal. The box ends at x 954, in line with the status panel's right edge.
    g.drawText ("VERSION " JucePlugin_VersionString, Rect (791, 635, 163, 13), right, true);
}
} // namespace tarnwell
