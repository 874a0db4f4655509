/*
 * Draws the editor's widgets in the palette's colours and with uiFont, as drawing callbacks that
 * JUCE calls while a component paints. The constructor loads the palette into the colour table
 * once; the callbacks then mix direct palette colours with colours looked up on the component, so
 * one slider or button can carry its own accent. The one piece of extra state, whether a button is
 * filled while on, sits in the button's property set: setFilledWhenOn writes it, and both button
 * callbacks read it so that fill and text colour agree.
 */
#include "style/ResonanceLookAndFeel.h"

#include "style/Palette.h"
#include "style/TextHelpers.h"

namespace tarnwell
{
ResonanceLookAndFeel::ResonanceLookAndFeel()
    : juce::LookAndFeel_V4 (getDarkColourScheme())
{
    setColour (juce::Slider::textBoxTextColourId, Palette::text);
    setColour (juce::Slider::textBoxBackgroundColourId, Palette::background);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::Slider::trackColourId, Palette::band[0]);
    setColour (juce::Slider::thumbColourId, Palette::text);
    setColour (juce::Slider::backgroundColourId, Palette::outline);
    setColour (juce::TextEditor::textColourId, Palette::text);
    setColour (juce::TextEditor::backgroundColourId, Palette::background);
    setColour (juce::TextEditor::highlightColourId, Palette::band[0].withAlpha (0.3f));
}

namespace
{
    // Both accessors must use this one key; the flag lives and dies with its button, so no list of
    // buttons has to be kept here.
    const juce::Identifier filledWhenOnProperty { "tarnwellFilledWhenOn" };
} // namespace

void ResonanceLookAndFeel::setFilledWhenOn (juce::Button& button, bool filled)
{
    // Storing the property does not repaint, so a button already on screen shows the change at its
    // next paint.
    button.getProperties().set (filledWhenOnProperty, filled);
}

bool ResonanceLookAndFeel::isFilledWhenOn (const juce::Button& button)
{
    return (bool) button.getProperties().getWithDefault (filledWhenOnProperty, false);
}

//==============================================================================
// Pressed shows only in the outline, hovered only in the fill; a toggled-on button ignores both.
void ResonanceLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The inset keeps the one-pixel outline, centred on this edge, inside the component: an 80 by
    // 24 button gives a box of 78.5 by 22.5, and the stroke ends 0.25 from the border. The max
    // stops a tiny button from producing a negative size.
    const juce::Rectangle<float> bounds (0.75f, 0.75f, std::max ((float) button.getWidth() - 1.5f, 0.0f), std::max ((float) button.getHeight() - 1.5f, 0.0f));

    auto accent = button.findColour (juce::TextButton::buttonOnColourId);
    // A fully transparent on colour counts as none given, since its text and tint would otherwise
    // have no hue to take.
    if (accent == juce::Colour (0x00000000))
        accent = Palette::band[0];

    const auto on = button.getToggleState();
    g.setColour (on ? accent.withAlpha (isFilledWhenOn (button) ? 1.0f : 0.16f) : (shouldDrawButtonAsHighlighted ? Palette::outline : Palette::surface));
    g.fillRoundedRectangle (bounds, 5.0f);

    g.setColour (on ? accent.withAlpha (0.75f) : (shouldDrawButtonAsDown ? Palette::text.withAlpha (0.6f) : Palette::outline));
    g.drawRoundedRectangle (bounds, 5.0f, 1.0f);
}

void ResonanceLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // Disabled is tested first, so a button that is both disabled and on gets the dim text.
    if (! button.isEnabled())
        g.setColour (Palette::textDim.withAlpha (0.45f));
    else if (button.getToggleState())
        g.setColour (isFilledWhenOn (button) ? Palette::background : button.findColour (juce::TextButton::buttonOnColourId));
    else
        g.setColour (Palette::text);

    // The text follows the button's height within limits: 24 pixels give about 11, anything under
    // about 19.6 stays at 9, and anything over about 26 stays at 12.
    g.setFont (uiFont (juce::jlimit (9.0f, 12.0f, (float) button.getHeight() * 0.46f), juce::Font::bold));
    g.drawFittedText (button.getButtonText(),
                      juce::Rectangle<int> (5, 1, std::max (button.getWidth() - 10, 0), std::max (button.getHeight() - 2, 0)),
                      juce::Justification::centred,
                      1);
}

//==============================================================================
// Every label, slider text boxes included, is a dark rounded box with centred text.
void ResonanceLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const auto width = label.getWidth();
    const auto height = label.getHeight();
    // A bar slider's value is written over the bar, which the slider has drawn already.
    auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent());
    const auto overBar = slider != nullptr && slider->getSliderStyle() == juce::Slider::LinearBar;
    if (! overBar)
    {
        g.setColour (Palette::background);
        g.fillRoundedRectangle (juce::Rectangle<int> (1, 1, std::max (width - 2, 0), std::max (height - 2, 0)).toFloat(), 4.0f);
    }

    // While the user types, the child text editor shows the text; drawing the label's own as well
    // would put two texts on top of each other.
    if (label.isBeingEdited())
        return;

    g.setColour (label.isEnabled() ? Palette::text : Palette::textDim);
    g.setFont (uiFont (juce::jlimit (10.0f, 13.0f, (float) height * 0.58f), juce::Font::plain));
    g.drawFittedText (label.getText(),
                      juce::Rectangle<int> (2, 0, std::max (width - 4, 0), std::max (height, 0)),
                      juce::Justification::centred,
                      1);
}

//==============================================================================
void ResonanceLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only the horizontal bar is drawn here; LinearBarVertical also takes the V4 path.
    if (style != juce::Slider::LinearBar)
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const auto box = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (0.5f);
    g.setColour (Palette::background);
    g.fillRoundedRectangle (box, 4.0f);
    {
        // The filled part is the whole rounded box drawn again through a clip that ends at the
        // value, so the left corners stay round and the bar's end is straight. With the box
        // starting at 0.5 and sliderPos at 40, the clip ends at 40. The saved state must be
        // restored before the outline, or the outline would be cut off there too.
        const juce::Graphics::ScopedSaveState filled (g);
        g.reduceClipRegion (juce::Rectangle<float> (box.getX(), box.getY(), juce::jlimit (0.0f, box.getWidth(), sliderPos - box.getX()), box.getHeight()).getSmallestIntegerContainer());
        g.setColour (slider.findColour (juce::Slider::trackColourId));
        g.fillRoundedRectangle (box, 4.0f);
    }
    g.setColour (Palette::outline);
    g.drawRoundedRectangle (box, 4.0f, 0.8f);
}

void ResonanceLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // Six pixels are kept free on every side. A 60 by 60 area leaves 48, so the centre is at 30
    // and the radius is 20.64; the arc's 3-pixel stroke then reaches 22.14, inside the area.
    const auto boxWidth = (float) std::max (width - 12, 0);
    const auto boxHeight = (float) std::max (height - 12, 0);
    const auto cx = (float) x + 6.0f + boxWidth / 2.0f;
    const auto cy = (float) y + 6.0f + boxHeight / 2.0f;
    const auto r = std::min (boxWidth, boxHeight) * 0.43f;
    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    const juce::PathStrokeType arcStroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (cx, cy, r, r, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (Palette::outline);
    g.strokePath (track, arcStroke);

    // For a rotary slider sliderPos is the proportion from 0 to 1, so 0.5 puts the pointer halfway
    // between the two end angles.
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    juce::Path valueArc;
    valueArc.addCentredArc (cx, cy, r, r, 0.0f, rotaryStartAngle, angle, true);
    g.setColour (fill);
    g.strokePath (valueArc, arcStroke);

    g.setGradientFill (juce::ColourGradient (Palette::knobTop, cx, cy - r, Palette::knobBottom, cx, cy + r, false));
    g.fillEllipse (cx - r + 5.0f, cy - r + 5.0f, 2.0f * (r - 5.0f), 2.0f * (r - 5.0f));

    g.setColour (Palette::text);
    // Angles run clockwise from twelve o'clock, so x takes the sine and y the negated cosine. At
    // radius 20.64 the pointer runs from about 5.8 to 14.0, within the knob body's 15.64.
    const auto sine = std::sin (angle);
    const auto cosine = std::cos (angle);
    g.drawLine (cx + 0.28f * r * sine, cy - 0.28f * r * cosine, cx + 0.68f * r * sine, cy - 0.68f * r * cosine, 2.0f);
}

juce::Label* ResonanceLookAndFeel::createSliderTextBox (juce::Slider&)
{
    // The slider takes ownership of the returned label. drawLabel picks its own font from the
    // label's height, so the font set below matters for the editor opened for typing, not for the
    // painted value.
    auto* label = new juce::Label();
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::textColourId, Palette::text);
    label->setFont (uiFont (11.0f, juce::Font::plain));
    return label;
}
} // namespace tarnwell
