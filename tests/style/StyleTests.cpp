/*
 * Checks the text helpers on tables of inputs with expected results, and the look and feel by
 * calling its drawing methods straight into off-screen pictures and reading pixels back. The
 * drawing tests fill a widget's state by hand, paint over a known background and compare sampled
 * points with palette colours, so no window or mouse is needed. Points are picked where a single
 * element, such as a fill, an outline or an arc, decides the colour. Comparisons that antialiasing
 * or blending can shift go through a shared tolerance helper, and the others are exact.
 */
#include "style/Palette.h"
#include "style/ResonanceLookAndFeel.h"
#include "style/TextHelpers.h"
#include "support/GraphFixture.h"

namespace tarnwell
{
using namespace test;

TEST (TextHelpers, FormatFrequency)
{
    // The unit follows the value before rounding: 999.96 is still below 1000, so it stays in Hz
    // and rounds up to "1000.0 Hz", while 1000.0 itself becomes "1.00 kHz". Negative values keep
    // the Hz form.
    const std::pair<double, const char*> cases[] = {
        { 20.0, "20.0 Hz" },
        { 440.0, "440.0 Hz" },
        { 999.94, "999.9 Hz" },
        { 999.96, "1000.0 Hz" },
        { 1000.0, "1.00 kHz" },
        { 1234.0, "1.23 kHz" },
        { 1236.0, "1.24 kHz" },
        { 20000.0, "20.00 kHz" },
        { -5.0, "-5.0 Hz" },
    };
    for (const auto& [hz, text] : cases)
        EXPECT_EQ (formatFrequency (hz), juce::String (text)) << hz;
}

TEST (TextHelpers, ParseFrequencyText)
{
    // A comma counts as the decimal point, a k in either case multiplies by 1000, and text without
    // digits gives 0. There is no exponent notation: in "12.5e3" the e is dropped and the digits
    // close up to 12.53.
    const std::pair<const char*, double> cases[] = {
        { "1,5k", 1500.0 },
        { "2 KHZ", 2000.0 },
        { "440 Hz", 440.0 },
        { "440", 440.0 },
        { "Hz", 0.0 },
        { "", 0.0 },
        { "1.25 kHz", 1250.0 },
        { "-3", -3.0 },
        { "k", 0.0 },
        { "12.5e3", 12.53 },
    };
    for (const auto& [text, hz] : cases)
        EXPECT_DOUBLE_EQ (parseFrequencyText (text), hz) << text;
}

TEST (TextHelpers, ParseReadsWhatFormatWrites)
{
    // The values above 1 kHz are ones that two decimals of a kHz hold exactly. 1234.0 would be
    // written "1.23 kHz", come back as 1230 and miss the tolerance, which is about 0.056 there.
    // Below 1 kHz the 0.05 is half of the last digit written.
    for (const auto hz : { 20.0, 150.0, 999.9, 1000.0, 2500.0, 19990.0 })
        EXPECT_NEAR (parseFrequencyText (formatFrequency (hz)), hz, 0.05 + hz * 5.0e-6) << hz;
}

TEST (TextHelpers, BandParamPrefixStartsEveryBandParameterId)
{
    // Band indices count from 0 but the parameter ids count from 1.
    EXPECT_EQ (bandParamPrefix (0), "band1");
    EXPECT_EQ (bandParamPrefix (3), "band4");

    // getParameter returns null for an unknown id, so a renamed prefix or suffix shows up here for
    // the exact band and suffix.
    TarnwellProcessor processor;
    for (int band = 0; band < numBands; ++band)
        for (auto* suffix : bandParameterSuffixes)
            EXPECT_NE (processor.parameters.getParameter (bandParamPrefix (band) + suffix), nullptr) << band << suffix;
}

TEST (TextHelpers, UiFontDrawsWithTheBuiltInFaceWhereTheDesignFaceIsMissing)
{
    if (juce::Font::findAllTypefaceNames().contains ("Segoe UI"))
        GTEST_SKIP() << "this machine has the design face";

    EXPECT_EQ (uiTypefaceName(), "Inter");
    for (const auto style : { (int) juce::Font::plain, (int) juce::Font::bold })
    {
        const auto font = uiFont (14.0f, style);
        // Asserted rather than expected, because the next lines dereference the typeface.
        ASSERT_NE (font.getTypefacePtr(), nullptr);
        EXPECT_EQ (font.getTypefacePtr()->getName(), "Inter");
        EXPECT_EQ (font.getTypefacePtr()->getStyle(), style == juce::Font::bold ? "Bold" : "Regular");
        EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);

        // Glyphs come out: the text is drawn, not left blank.
        juce::Image image (juce::Image::ARGB, 80, 24, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawText ("Tarnwell", image.getBounds(), juce::Justification::centred);
        // The picture starts fully transparent, so alpha above 128 can come only from the glyphs,
        // whatever their colour.
        int lit = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                lit += image.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
        EXPECT_GT (lit, 40);
    }
}

//==============================================================================
namespace
{
    // Compares red, green and blue separately and ignores alpha. The channels are unsigned bytes,
    // but they widen to int before the subtraction, so a negative difference reaches std::abs
    // intact.
    bool near (juce::Colour actual, juce::Colour expected, int tolerance = 2)
    {
        return std::abs (actual.getRed() - expected.getRed()) <= tolerance
               && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
               && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
    }

    juce::String describe (juce::Colour c) { return c.toDisplayString (true); }
} // namespace

TEST (LookAndFeel, ButtonFillAndTextFollowToggleHoverAndEnablement)
{
    ResonanceLookAndFeel lookAndFeel;
    struct Case
    {
        bool toggled, highlighted, enabled;
        juce::Colour fill;
        // A monitoring switch (DELTA): filled with its on colour, with dark text, while on.
        bool filledWhenOn = false;
    };
    const auto accent = Palette::band[2];
    // Hover changes the fill only while the button is off, and disabling leaves the fill as it
    // was; the enabled flag shows in the text colour instead.
    const Case cases[] = {
        { false, false, true, Palette::surface },
        { false, true, true, Palette::outline },
        { true, true, true, Palette::background.overlaidWith (accent.withAlpha (0.16f)) },
        { true, false, false, Palette::background.overlaidWith (accent.withAlpha (0.16f)) },
        { false, false, false, Palette::surface },
        { true, false, true, Palette::monitorWarning, true },
        { true, true, true, Palette::monitorWarning, true },
        { false, false, true, Palette::surface, true },
    };
    for (const auto& c : cases)
    {
        juce::TextButton button ("ON");
        button.setSize (60, 24);
        // The on colour carries the accent: a plain button tints the background with 16% of it,
        // and a button marked as filled when on takes it whole.
        button.setColour (juce::TextButton::buttonOnColourId, c.filledWhenOn ? Palette::monitorWarning : accent);
        ResonanceLookAndFeel::setFilledWhenOn (button, c.filledWhenOn);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        button.setEnabled (c.enabled);

        juce::Image image (juce::Image::ARGB, 60, 24, true);
        {
            juce::Graphics g (image);
            g.fillAll (Palette::background);
            // Red is passed as the base colour to prove that it is ignored, as no expected fill
            // contains it. Hover is given as an argument, not taken from the button's own state.
            lookAndFeel.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, false);
        }
        EXPECT_TRUE (near (image.getPixelAt (30, 12), c.fill)) << describe (image.getPixelAt (30, 12)) << " " << c.toggled << c.highlighted;

        // The text colour: the brightest pixel of the text, drawn alone on the background.
        juce::Image textImage (juce::Image::ARGB, 60, 24, true);
        {
            juce::Graphics g (textImage);
            g.fillAll (juce::Colours::black);
            lookAndFeel.drawButtonText (g, button, false, false);
        }
        // Disabled is tested first, so it wins over toggled; the dimmed text is blended over black
        // to match the picture it is drawn on.
        const auto expectedText = ! c.enabled ? juce::Colours::black.overlaidWith (Palette::textDim.withAlpha (0.45f))
                                  : c.toggled ? (c.filledWhenOn ? Palette::background : accent)
                                              : Palette::text;
        // Starts as transparent black with brightness 0, so a button that draws no text leaves it
        // black and the comparison fails. Antialiased edges are darker than the strokes' full
        // colour, which is why the maximum is taken.
        juce::Colour brightest;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 60; ++x)
                if (textImage.getPixelAt (x, y).getBrightness() > brightest.getBrightness())
                    brightest = textImage.getPixelAt (x, y);
        EXPECT_TRUE (near (brightest, expectedText, 4)) << describe (brightest) << " " << c.toggled << c.enabled << c.filledWhenOn;
    }
}

TEST (LookAndFeel, PressedShowsInTheOutlineOnly)
{
    ResonanceLookAndFeel lookAndFeel;
    juce::TextButton button;
    button.setSize (60, 24);
    juce::Image up (juce::Image::ARGB, 60, 24, true), down (juce::Image::ARGB, 60, 24, true);
    {
        juce::Graphics g (up);
        lookAndFeel.drawButtonBackground (g, button, {}, false, false);
    }
    {
        juce::Graphics g (down);
        lookAndFeel.drawButtonBackground (g, button, {}, false, true);
    }
    // The centre must match exactly, while the top row, where the outline runs, must differ.
    EXPECT_EQ (up.getPixelAt (30, 12), down.getPixelAt (30, 12));
    EXPECT_NE (up.getPixelAt (30, 0), down.getPixelAt (30, 0));
    EXPECT_TRUE (near (up.getPixelAt (30, 0), Palette::outline, 40));
}

TEST (LookAndFeel, LabelIsADarkRoundedBoxAndShowsOnlyTheBoxWhileEdited)
{
    ResonanceLookAndFeel lookAndFeel;
    juce::Label label ({}, "1.00 kHz");
    label.setSize (80, 20);
    // A background colour set on the label must not reach the picture.
    label.setColour (juce::Label::backgroundColourId, juce::Colours::red);

    juce::Image image (juce::Image::ARGB, 80, 20, true);
    {
        juce::Graphics g (image);
        g.fillAll (Palette::surface);
        lookAndFeel.drawLabel (g, label);
    }
    EXPECT_EQ (image.getPixelAt (4, 10), Palette::background);
    // The corner pixel keeps the surface colour because the box is rounded.
    EXPECT_EQ (image.getPixelAt (0, 0), Palette::surface);

    juce::Component parent;
    parent.setSize (100, 40);
    parent.addAndMakeVisible (label);
    label.setEditable (true);
    label.showEditor();
    // Without an open editor the second picture would show the ordinary label, and the loop below
    // would fail for the wrong reason.
    ASSERT_TRUE (label.isBeingEdited());
    juce::Image edited (juce::Image::ARGB, 80, 20, true);
    {
        juce::Graphics g (edited);
        g.fillAll (Palette::surface);
        lookAndFeel.drawLabel (g, label);
    }
    // This row crosses the middle of the label, where its text would leave other colours. While
    // the editor is open it shows the text itself, so drawing it here too would double it.
    for (int x = 4; x < 76; ++x)
        ASSERT_EQ (edited.getPixelAt (x, 10), Palette::background) << x;
    label.hideEditor (true);
}

TEST (LookAndFeel, SliderColoursAndTextBox)
{
    ResonanceLookAndFeel lookAndFeel;
    EXPECT_EQ (lookAndFeel.findColour (juce::Slider::textBoxTextColourId), Palette::text);
    EXPECT_EQ (lookAndFeel.findColour (juce::Slider::textBoxOutlineColourId), juce::Colour (0x00000000));
    EXPECT_EQ (lookAndFeel.findColour (juce::Slider::trackColourId), Palette::band[0]);
    EXPECT_EQ (lookAndFeel.findColour (juce::TextEditor::highlightColourId).getAlpha(), 76);

    juce::Slider slider;
    // createSliderTextBox hands over a label that the caller must delete.
    std::unique_ptr<juce::Label> box (lookAndFeel.createSliderTextBox (slider));
    EXPECT_EQ (box->getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (box->findColour (juce::Label::textColourId), Palette::text);
    EXPECT_FLOAT_EQ (box->getFont().getHeight(), 11.0f);
}

TEST (LookAndFeel, RotaryKnobDrawsTrackValueArcAndBody)
{
    ResonanceLookAndFeel lookAndFeel;
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setColour (juce::Slider::rotarySliderFillColourId, Palette::band[1]);
    knob.setRange (0.0, 1.0);
    knob.setValue (0.5);
    // Angles run clockwise from the top: 225 degrees at the lower left to 495 at the lower right.
    // Half travel is 360, straight up.
    const auto start = juce::MathConstants<float>::pi * 1.25f, end = juce::MathConstants<float>::pi * 2.75f;
    knob.setRotaryParameters (start, end, true);
    knob.setSize (100, 100);

    juce::Image image (juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g (image);
        g.fillAll (Palette::background);
        lookAndFeel.drawRotarySlider (g, 0, 0, 100, 100, 0.5f, start, end, knob);
    }
    // r = 88 * 0.43 = 37.84 around (50, 50): the arc passes through the left edge of the knob
    // (value side, from the start at lower left up to the top) and the right edge (track only).
    const auto r = 88.0f * 0.43f;
    // The samples land on x = 12 (50 - 37.84 = 12.16) and x = 88. The left edge is at 270 degrees,
    // before the value's 360, so it has the fill colour; the right edge is at 450, past it, so
    // only the track shows.
    EXPECT_TRUE (near (image.getPixelAt ((int) std::round (50.0f - r), 50), Palette::band[1], 12)) << describe (image.getPixelAt ((int) std::round (50.0f - r), 50));
    EXPECT_TRUE (near (image.getPixelAt ((int) std::round (50.0f + r), 50), Palette::outline, 12)) << describe (image.getPixelAt ((int) std::round (50.0f + r), 50));
    // The pointer at half travel points straight up, in the text colour.
    EXPECT_TRUE (near (image.getPixelAt (50, (int) (50.0f - 0.5f * r)), Palette::text, 30));
    // The body: the gradient runs from knobTop at the top to knobBottom at the bottom.
    const auto upper = image.getPixelAt (30, 40), lower = image.getPixelAt (30, 70);
    // Both samples lie in column 30, clear of the pointer at x = 50 and about 22 and 28 pixels
    // from the centre, inside the arc's radius. Only their order is checked, not the exact
    // gradient colours.
    EXPECT_GT (upper.getBrightness(), lower.getBrightness());
}
} // namespace tarnwell
