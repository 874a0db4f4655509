#pragma once

#include "processor/TarnwellProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace tarnwell
{
/** A button held to hear something (LISTEN, PREVIEW): reports a hold on every mouse press and a
    release on every mouse release, wherever the pointer is let go. Clicking does not toggle it.

    A latching one (PREVIEW) also keeps what a quick click started: a press let go over the
    button within latchMilliseconds reports no release and latches; the next press then only
    ends the latch, with the release of that press. A longer hold, or a release away from the
    button, ends at once as LISTEN does. */
class AuditionButton final : public juce::TextButton
{
public:
    /** Long enough for a click, short enough that a deliberate hold is never taken for one. */
    static constexpr int latchMilliseconds = 350;

    explicit AuditionButton (bool latchesOnClick = false) :
        latching (latchesOnClick) {}

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    bool isLatched() const noexcept { return latched; }
    /** Forgets a latch without reporting a release: what it held has ended by itself. */
    void clearLatch() noexcept { latched = false; }

    std::function<void (bool held)> onHoldChange;

private:
    const bool latching;
    bool latched = false;
    // Whether the press under way reported a hold (it may latch) or ends a latch.
    bool pressReportedHold = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AuditionButton)
};

/** One band's controls: LISTEN and ON beside its title, the frequency, gain and width knobs,
    and the dynamic row: the DYN switch, the threshold (drag or type) and the band's behaviour
    in a word. Everything is placed from one table of design rectangles on a 217 x 157 panel,
    scaled as the editor scales its canvas. */
class BandPanel final : public juce::Component
{
public:
    static constexpr float designWidth = 217.0f;
    static constexpr float designHeight = 157.0f;

    enum class Part
    {
        listen,
        on,
        frequency,
        gain,
        width,
        dynamic,
        threshold
    };
    struct Placement
    {
        Part part;
        juce::Rectangle<float> design;
    };
    /** Where every control sits, in the panel's design units. */
    static const std::array<Placement, 7>& layout();
    /** Where the band's behaviour ("DYNAMIC" or "STATIC") is written, in design units. */
    static juce::Rectangle<float> behaviourArea() { return { 146, 134, 59, 19 }; }

    BandPanel (TarnwellProcessor&, int band, juce::LookAndFeel&);
    ~BandPanel() override;

    /** Pixels per design unit; the editor sets it before it places the panel. */
    void setScale (float pixelsPerUnit);
    void resized() override;
    /** Only the behaviour word: the rest of the panel's face is painted by paintBackdrop. */
    void paint (juce::Graphics&) override;

    /** The panel's face that only a resize changes, in design units with the panel's top left
        at the origin: its surface and outline, the band's dot and title, the rule, the knob
        captions. */
    static void paintBackdrop (juce::Graphics&, int band);

    /** Follows the processor and the parameters on the editor's timer: the listen light, the
        behaviour word and the threshold's look. Repaints only what changed. */
    void refresh (int heardBand);

    juce::Component& getPart (Part);
    juce::Slider& getKnob (int knob) noexcept { return knobs[(size_t) knob]; }
    juce::TextButton& getOnButton() noexcept { return onButton; }
    AuditionButton& getListenButton() noexcept { return listenButton; }
    juce::TextButton& getDynamicButton() noexcept { return dynamicButton; }
    juce::Slider& getThresholdSlider() noexcept { return thresholdSlider; }
    /** Whether the panel says DYNAMIC (rather than STATIC). */
    bool saysDynamic() const noexcept { return shownDynamic; }

    /** Called with the band's index when LISTEN is pressed and when it is let go. */
    std::function<void (int band, bool held)> onListenHold;

private:
    bool bandIsDynamic() const;
    void showBehaviour (bool dynamic);

    TarnwellProcessor& processor;
    const int band;
    float scale = 1.0f;

    std::array<juce::Slider, 3> knobs;
    juce::TextButton onButton { "ON" }, dynamicButton { "DYN" };
    AuditionButton listenButton;
    juce::Slider thresholdSlider;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, 3> knobAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> onAttachment, dynamicAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> thresholdAttachment;
    std::atomic<float>* dynamicValue = nullptr;
    bool shownDynamic = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandPanel)
};
} // namespace tarnwell
