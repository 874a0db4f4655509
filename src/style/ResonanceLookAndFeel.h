#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwell
{
/** The look of the editor's knobs, buttons, labels and text boxes. Everything it does not
    override keeps JUCE's dark V4 look with the palette's colours. */
class ResonanceLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    ResonanceLookAndFeel();

    /** Marks a switch that is drawn filled with its on colour, with dark text, while on: one
        that must never be left on unnoticed. Other buttons show on as a tinted outline. */
    static void setFilledWhenOn (juce::Button&, bool filled = true);
    static bool isFilledWhenOn (const juce::Button&);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;

    /** A bar slider (a dynamic band's threshold) is a dark rounded box filled up to its value;
        other linear sliders keep the V4 look. */
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResonanceLookAndFeel)
};
} // namespace tarnwell
