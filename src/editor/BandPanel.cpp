// One band's panel: its controls, their bindings, its layout and its face.
#include "editor/BandPanel.h"

#include "style/Palette.h"
#include "style/TextHelpers.h"

namespace tarnwell
{
namespace
{
    // These words do double duty: they go into the knobs' names and, behind the band's prefix,
    // form the parameter IDs the attachments look up. The processor writes its cuts under the same
    // suffixes, so renaming one here would detach its knob from the parameter.
    const char* const knobWords[] = { "Freq", "Gain", "Q" };
    const juce::String knobTooltip { "Drag to adjust. Double-click the knob to restore its default. Click the value to type." };
    const juce::String listenTooltip { "Hold to hear only this frequency region: what the band's detector hears. Alt-drag a graph node to sweep while listening." };
    const juce::String dynamicTooltip { "Dynamic: the cut acts only while the band's detector hears its resonance above the threshold. Analyze sets it for every cut it proposes." };
    const juce::String thresholdTooltip { "Threshold of the dynamic cut: the band's level above the whole signal's level, in dB, at which the cut starts. Drag to adjust, click to type." };

    // Position and size are rounded separately. At a scale of 0.9 the dynamic button's { 12, 134,
    // 42, 19 } becomes 10.8, 120.6, 37.8 and 17.1, hence { 11, 121, 38, 17 }.
    juce::Rectangle<int> scaled (juce::Rectangle<float> design, float scale)
    {
        return { juce::roundToInt (design.getX() * scale), juce::roundToInt (design.getY() * scale), juce::roundToInt (design.getWidth() * scale), juce::roundToInt (design.getHeight() * scale) };
    }
} // namespace

//==============================================================================
void AuditionButton::mouseDown (const juce::MouseEvent& e)
{
    juce::TextButton::mouseDown (e);
    // Cleared on every press, so mouseUp can tell a press that began a hold from one that only
    // ends a latch.
    pressReportedHold = false;
    // A latched button is still on: this press only ends the latch, on its release.
    if (latched)
        return;
    if (isEnabled() && onHoldChange)
    {
        pressReportedHold = true;
        onHoldChange (true);
    }
}

// Every press is paired with one release: the framework delivers the release to the component
// that took the press, wherever the pointer is by then, and enablement is not asked again.
void AuditionButton::mouseUp (const juce::MouseEvent& e)
{
    juce::TextButton::mouseUp (e);
    // Both conditions count: a release after latchMilliseconds ends an ordinary hold, and a quick
    // one outside the button does not latch either.
    const auto quickClickOver = e.getLengthOfMousePress() < latchMilliseconds && getLocalBounds().toFloat().contains (e.position);
    // Without pressReportedHold, the quick click meant to end a latch would start it again, since
    // that press returned early from mouseDown with the flag still false.
    if (latching && pressReportedHold && quickClickOver)
    {
        // The release is not reported here, so the listener goes on treating the button as held
        // until the next click's release.
        pressReportedHold = false;
        latched = true;
        return;
    }
    pressReportedHold = false;
    latched = false;
    // This is sent even when the press reported nothing, as when it ended a latch, so a handler
    // must accept false without a true just before it.
    if (onHoldChange)
        onHoldChange (false);
}

//==============================================================================
const std::array<BandPanel::Placement, 7>& BandPanel::layout()
{
    // The knobs leave room under them for the dynamic row; at 90 % its 19 units are 17 pixels,
    // enough for the buttons' and labels' smallest type.
    static const std::array<Placement, 7> table { {
        { Part::listen, { 94, 8, 64, 22 } },
        { Part::on, { 165, 8, 40, 22 } },
        { Part::frequency, { 7, 52, 65, 78 } },
        { Part::gain, { 75, 52, 65, 78 } },
        { Part::width, { 143, 52, 65, 78 } },
        { Part::dynamic, { 12, 134, 42, 19 } },
        { Part::threshold, { 60, 134, 82, 19 } },
    } };
    // The table is built once and returned by reference. Each entry names its part, so the order
    // of the rows has no effect on placement.
    return table;
}

// Each control is set up first and then attached to its parameter. Whatever the attachment
// installs itself, such as text conversion and the double-click value, is overridden only after
// that.
BandPanel::BandPanel (TarnwellProcessor& processorToEdit, int bandIndex, juce::LookAndFeel& look) :
    processor (processorToEdit),
    band (bandIndex)
{
    // Clicks between the controls fall through to whatever lies behind the panel, while the child
    // controls still take theirs.
    setInterceptsMouseClicks (false, true);
    const auto n = juce::String (band + 1);
    const auto colour = Palette::band[(size_t) band];
    const auto prefix = bandParamPrefix (band);
    constexpr auto pi = juce::MathConstants<float>::pi;

    for (int k = 0; k < 3; ++k)
    {
        auto& knob = knobs[(size_t) k];
        knob.setLookAndFeel (&look);
        knob.setName ("Band " + n + " " + knobWords[k]);
        knob.setColour (juce::Slider::rotarySliderFillColourId, colour);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        // Angles run clockwise from the top: 225 to 495 degrees, a sweep of 270 degrees with the
        // gap at the bottom. The last argument stops the drag at either end instead of wrapping
        // round.
        knob.setRotaryParameters (1.25f * pi, 2.75f * pi, true);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 65, 22);
        if (k == 1)
        {
            knob.setTextValueSuffix (" dB");
            knob.setNumDecimalPlacesToDisplay (1);
        }
        else if (k == 2)
        {
            knob.setNumDecimalPlacesToDisplay (2);
        }
        knob.setTooltip (knobTooltip);
        addAndMakeVisible (knob);
        knobAttachments[(size_t) k] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters, prefix + knobWords[k], knob);
    }
    // The attachment installs the parameter's own text conversion; frequencies read as 150.0 Hz
    // or 2.50 kHz and accept 2.5k.
    knobs[0].textFromValueFunction = formatFrequency;
    knobs[0].valueFromTextFunction = parseFrequencyText;
    // The attachment has already filled the text box through its own conversion, so the text must
    // be rebuilt for the new format to show.
    knobs[0].updateText();
    knobs[0].setDoubleClickReturnValue (true, defaultBandFrequencies[(size_t) band]);
    knobs[1].setDoubleClickReturnValue (true, defaultBandGainDb);
    knobs[2].setDoubleClickReturnValue (true, defaultBandQ);

    onButton.setName ("Band " + n + " on/off");
    onButton.setClickingTogglesState (true);
    onButton.setColour (juce::TextButton::buttonOnColourId, colour);
    addAndMakeVisible (onButton);
    onAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.parameters, prefix + "On", onButton);

    listenButton.setButtonText ("LISTEN");
    listenButton.setName ("Listen band " + n);
    listenButton.setColour (juce::TextButton::buttonOnColourId, colour);
    listenButton.setTooltip (listenTooltip);
    addAndMakeVisible (listenButton);
    // onListenHold is looked up at each call, so the panel's owner may set it after construction.
    listenButton.onHoldChange = [this] (bool held)
    {
        if (onListenHold)
            onListenHold (band, held);
    };

    dynamicButton.setName ("Band " + n + " dynamic");
    dynamicButton.setClickingTogglesState (true);
    dynamicButton.setColour (juce::TextButton::buttonOnColourId, colour);
    dynamicButton.setTooltip (dynamicTooltip);
    addAndMakeVisible (dynamicButton);
    dynamicAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.parameters, prefix + dynamicParameterSuffixes[0], dynamicButton);

    thresholdSlider.setLookAndFeel (&look);
    thresholdSlider.setName ("Band " + n + " threshold");
    thresholdSlider.setSliderStyle (juce::Slider::LinearBar);
    thresholdSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 82, 19);
    thresholdSlider.setTextValueSuffix (" dB");
    thresholdSlider.setNumDecimalPlacesToDisplay (1);
    thresholdSlider.setTooltip (thresholdTooltip);
    addAndMakeVisible (thresholdSlider);
    thresholdAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters, prefix + dynamicParameterSuffixes[1], thresholdSlider);
    thresholdSlider.setDoubleClickReturnValue (true, defaultBandThresholdDb);

    // The pointer is null if no parameter has this ID, which bandIsDynamic reads as static.
    dynamicValue = processor.parameters.getRawParameterValue (prefix + dynamicParameterSuffixes[0]);
    showBehaviour (bandIsDynamic());
}

// The attachments refer to the controls and go first. The look-and-feel is borrowed, so the
// controls let go of it before they are destroyed.
BandPanel::~BandPanel()
{
    for (auto& attachment : knobAttachments)
        attachment.reset();
    onAttachment.reset();
    dynamicAttachment.reset();
    thresholdAttachment.reset();
    for (auto& knob : knobs)
        knob.setLookAndFeel (nullptr);
    thresholdSlider.setLookAndFeel (nullptr);
}

juce::Component& BandPanel::getPart (Part part)
{
    switch (part)
    {
        case Part::listen:
            return listenButton;
        case Part::on:
            return onButton;
        case Part::frequency:
            return knobs[0];
        case Part::gain:
            return knobs[1];
        case Part::width:
            return knobs[2];
        case Part::dynamic:
            return dynamicButton;
        case Part::threshold:
            return thresholdSlider;
    }
    return onButton;
}

// Only stores the value. The controls move at the next resized(), so set the scale before the
// bounds; a change of scale at an unchanged size needs its own layout and repaint.
void BandPanel::setScale (float pixelsPerUnit)
{
    scale = pixelsPerUnit;
}

void BandPanel::resized()
{
    for (const auto& placement : layout())
        getPart (placement.part).setBounds (scaled (placement.design, scale));
}

//==============================================================================
bool BandPanel::bandIsDynamic() const
{
    // The switch is stored as a float, 0 or 1, so the halfway point separates the two.
    return dynamicValue != nullptr && dynamicValue->load() >= 0.5f;
}

// Recolours the bar but leaves the painted word alone; a caller that changes the state later must
// repaint that area, as refresh does.
void BandPanel::showBehaviour (bool dynamic)
{
    shownDynamic = dynamic;
    // The threshold's bar takes the band's colour only while it acts.
    thresholdSlider.setColour (juce::Slider::trackColourId, dynamic ? Palette::band[(size_t) band].withAlpha (0.3f) : Palette::outline.withAlpha (0.6f));
}

// Brings the panel in line with state changed elsewhere, and has to be called repeatedly to keep
// up. Any heardBand other than this band's index turns the LISTEN button off.
void BandPanel::refresh (int heardBand)
{
    // The toggle only displays what is heard; sending no notification keeps it from acting like a
    // click.
    listenButton.setToggleState (heardBand == band, juce::dontSendNotification);
    const auto dynamic = bandIsDynamic();
    if (dynamic != shownDynamic)
    {
        showBehaviour (dynamic);
        // The area is in design units, so it is scaled to pixels and rounded outwards, otherwise a
        // partly covered edge pixel could keep the old word.
        repaint (behaviourArea().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer());
    }
}

// Draws from shownDynamic rather than the parameter, so the word and the threshold bar's colour
// change together.
void BandPanel::paint (juce::Graphics& g)
{
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setColour (shownDynamic ? Palette::band[(size_t) band] : Palette::textDim);
    g.setFont (uiFont (9.0f, juce::Font::bold));
    g.drawText (shownDynamic ? "DYNAMIC" : "STATIC", behaviourArea(), juce::Justification::centredRight, true);
}

// Works in design units from the origin and applies no scale, so the caller must set the
// transform. paint does not call it.
void BandPanel::paintBackdrop (juce::Graphics& g, int bandIndex)
{
    using Rect = juce::Rectangle<float>;
    const char* const knobCaptions[] = { "FREQ", "GAIN", "Q / WIDTH" };
    const auto colour = Palette::band[(size_t) bandIndex];

    g.setColour (Palette::surface);
    g.fillRoundedRectangle (Rect (0, 0, designWidth, designHeight), 7.0f);
    g.setColour (Palette::outline);
    g.drawRoundedRectangle (Rect (0, 0, designWidth, designHeight), 7.0f, 0.8f);
    g.setColour (colour);
    g.fillEllipse (12.0f, 15.0f, 7.0f, 7.0f);
    g.setFont (uiFont (11.5f, juce::Font::bold));
    g.drawText ("BAND " + juce::String (bandIndex + 1), Rect (26, 8, 69, 21), juce::Justification::centredLeft, true);
    // The cast picks the 0 to 255 overload: 0xCC is 204, an opacity of 0.8.
    g.setColour (Palette::outline.withAlpha ((juce::uint8) 0xCC));
    g.drawLine (12.0f, 37.0f, 205.0f, 37.0f, 0.7f);
    g.setColour (Palette::textDim);
    g.setFont (uiFont (9.0f, juce::Font::bold));
    // The step of 68 puts the captions at x = 7, 75 and 143, the knobs' columns in layout(), and
    // they end at y = 52, where the knobs begin. Move both together.
    for (int k = 0; k < 3; ++k)
        g.drawText (knobCaptions[k], Rect (7.0f + 68.0f * (float) k, 40, 65, 12), juce::Justification::centred, true);
}
} // namespace tarnwell
