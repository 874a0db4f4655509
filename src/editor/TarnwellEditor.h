#pragma once

#include "editor/BandPanel.h"
#include "graph/ResonanceGraph.h"
#include "processor/TarnwellProcessor.h"
#include "style/PixelLayer.h"
#include "style/ResonanceLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace tarnwell
{
/** A header button that takes back (or repeats) the user's last edit. Its curved arrow is a
    path, dimmed as a disabled button's caption is. */
class HistoryButton final : public juce::Button
{
public:
    explicit HistoryButton (bool repeatsEdits);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    bool redoes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryButton)
};

/** The undo arrow fitted in an area: a head pointing left, on a line that runs right and turns
    down and back in a half circle. Redo's is its mirror image. */
juce::Path historyArrowPath (juce::Rectangle<float> area, bool redo);

/** The addresses and credit the build was configured with; an empty address is an inert link. */
struct EditorLinks
{
    static juce::String website();
    static juce::String donation();
    static juce::String credit();
    /** The link's tooltip: its address, or a note that none is set (the link then stays inert). */
    static juce::String tooltipFor (const juce::String& address);
};

/** One header and panel text pair of the status panel. */
struct StatusTexts
{
    juce::String title, body;
};

/** How many enabled bands are dynamic and how many static. */
struct BandBehaviours
{
    int dynamic = 0, fixed = 0;
};

/** What the status panel says for an analysis state (as stored), capture progress, number of
    proposals, the listen request (a band 0 to 3, a proposal from 4 on, -1 for none) and, once
    cuts are applied, how the enabled bands behave. onlyNotesHeard: when the analysis found no
    resonance and what stood out were the notes played, their names, most heard first; empty
    otherwise. previewing: whether PREVIEW plays the proposals in place of the bands. What is
    auditioned is said over PREVIEW, and PREVIEW over the analysis state. */
StatusTexts statusTextsFor (int analysisState, float captureProgress, int numCuts, int listenBand, BandBehaviours behaviours = {},
                            const juce::String& onlyNotesHeard = {}, bool previewing = false);

/** The plug-in's window: the response graph, the band controls, the header and status panel,
    on a 980 x 650 design canvas scaled uniformly to the window and centred in it. */
class TarnwellEditor final : public juce::AudioProcessorEditor,
                             private juce::Timer
{
public:
    static constexpr float designWidth = 980.0f;
    static constexpr float designHeight = 650.0f;
    /** The window's limits, as scales of the design size; the shape stays the design's. */
    static constexpr float minimumScale = 0.9f;
    static constexpr float maximumScale = 1.5f;
    static constexpr int clipHoldDuration = 45;

    explicit TarnwellEditor (TarnwellProcessor&);
    ~TarnwellEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void parentSizeChanged() override;
    /** Ctrl+Z takes the last edit back, Ctrl+Shift+Z and Ctrl+Y repeat it. */
    bool keyPressed (const juce::KeyPress&) override;

    /** Whether what only a resize changes (the backdrop of panels, titles, labels and hints, and
        the graph's frame) is kept in a picture at the window's pixels and the graph's curve
        strokes as outlines, as they are by default. Off, every paint draws everything afresh,
        step by step: the picture the window must show. Switching needs no repaint: both ways
        paint the same pixels. */
    void setStaticLayersKept (bool kept);

    /** Where a band's panel sits on the design canvas. */
    static juce::Rectangle<float> bandPanelArea (int band);

    /** Where the status panel writes its title and body and draws the capture's progress, in
        design units: left of PREVIEW and APPLY CUTS. */
    static juce::Rectangle<float> statusTextArea() { return { 163, 85, 536, 47 }; }

    /** The header's CLIP L / R caption with its two lights under its right end, in design units. */
    static juce::Rectangle<float> clipIndicatorArea() { return { 574, 25, 94, 25 }; }

    /** A design rectangle in pixels under the current scale and offsets. */
    juce::Rectangle<int> toPixels (juce::Rectangle<float> design) const;

    // For tests and tools that drive the window as a user would.
    ResonanceGraph& getGraph() noexcept { return *graph; }
    BandPanel& getBandPanel (int band) noexcept { return *bandPanels[(size_t) band]; }
    juce::Slider& getBandKnob (int band, int knob) noexcept { return getBandPanel (band).getKnob (knob); }
    juce::TextButton& getBandOnButton (int band) noexcept { return getBandPanel (band).getOnButton(); }
    AuditionButton& getListenButton (int band) noexcept { return getBandPanel (band).getListenButton(); }
    juce::TextButton& getDynamicButton (int band) noexcept { return getBandPanel (band).getDynamicButton(); }
    juce::Slider& getThresholdSlider (int band) noexcept { return getBandPanel (band).getThresholdSlider(); }
    juce::Slider& getOutputSlider() noexcept { return outputSlider; }
    juce::TextButton& getAnalyzeButton() noexcept { return analyzeButton; }
    juce::TextButton& getApplyButton() noexcept { return applyButton; }
    AuditionButton& getPreviewButton() noexcept { return previewButton; }
    juce::TextButton& getDeltaButton() noexcept { return deltaButton; }
    juce::TextButton& getBypassButton() noexcept { return bypassButton; }
    juce::TextButton& getResetButton() noexcept { return resetButton; }
    juce::TextButton& getAboutButton() noexcept { return aboutButton; }
    juce::HyperlinkButton& getDonateLink() noexcept { return donateLink; }
    HistoryButton& getUndoButton() noexcept { return undoButton; }
    HistoryButton& getRedoButton() noexcept { return redoButton; }
    juce::Component* getAboutCard() noexcept { return aboutCard.get(); }
    bool isClipLit (int channel) const noexcept { return clipHoldTicks[channel] > 0; }
    StatusTexts getStatusTexts() const;
    /** How the enabled bands behave now, as the status panel counts them. */
    BandBehaviours bandBehaviours() const;
    /** One timer tick, as the timer runs it. */
    void tick() { timerCallback(); }
    void showAboutCard();

private:
    void timerCallback() override;
    void toggleAnalysis();
    void setListening (int band, bool held);
    void stepThroughHistory (bool redo);
    void refreshHistoryButtons();

    juce::AffineTransform layoutTransform() const;
    /** The pixels a design rectangle touches, partly covered ones included. */
    juce::Rectangle<int> enclosingPixels (juce::Rectangle<float> design) const;

    void paintBackdrop (juce::Graphics&) const;
    void paintHeader (juce::Graphics&) const;
    void paintClipLights (juce::Graphics&) const;
    void paintStatusPanel (juce::Graphics&) const;
    void paintStatusTexts (juce::Graphics&) const;
    void paintBandPanelsAndFooter (juce::Graphics&) const;

    TarnwellProcessor& processor;
    ResonanceLookAndFeel lookAndFeel;
    std::unique_ptr<ResonanceGraph> graph;
    std::array<std::unique_ptr<BandPanel>, numBands> bandPanels;
    juce::Slider outputSlider;
    juce::TextButton analyzeButton { "ANALYZE" }, applyButton { "APPLY CUTS" }, bypassButton { "BYPASS" },
        resetButton { "RESET" }, aboutButton { "ABOUT" }, deltaButton { "DELTA" };
    AuditionButton previewButton { true };
    juce::HyperlinkButton donateLink { "DONATE", juce::URL (EditorLinks::donation()) };
    HistoryButton undoButton { false }, redoButton { true };
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> outputAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    std::unique_ptr<juce::Component> aboutCard;
    juce::TooltipWindow tooltipWindow { this, 600 };
    // Ardour makes the size an editor reports when its window opens the window's least size, so
    // there the editor opens at its least size and grows to the design size once it is shown.
    bool growOnceShown = false;
    float layoutScale = 1.0f;
    float layoutOffsetX = 0.0f;
    float layoutOffsetY = 0.0f;
    int clipHoldTicks[2] {};

    PixelLayer backdrop;
    bool staticLayersKept = true;
    // What the window shows since the last tick, so that a tick repaints only what moved.
    StatusTexts shownStatus;
    bool shownProgressBar = false;
    float shownProgress = 0.0f;
    bool shownClipLit[2] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwellEditor)
};
} // namespace tarnwell
