// The editor bound to a real processor: layout, controls, LISTEN, the status panel, the About
// card and the editor's lifetime. Mouse input is synthesised; the host-level test drives a real
// window.
#include "analysis/HarmonicSeries.h"
#include "editor/TarnwellEditor.h"
#include "style/Palette.h"
#include "support/GraphFixture.h"
#include "support/ProcessorFixture.h"

#include <thread>

namespace tarnwell
{
using namespace test;

namespace
{
    // Calls the mouse, key and click handlers of the editor's components directly and reads the
    // outcome on both sides: parameters and request flags in the processor, toggle states, texts
    // and pixels in the editor. A control writes to the processor at once and switches bound to
    // parameters follow at once, but analysis states, listening requests, delta monitoring and
    // clip flags reach the window through tick(), which the tests call by hand. The fixture owns
    // the processor and declares it before the editor, so the editor is destroyed first. The
    // audition button and the status texts are also tested without an editor.
    struct Editor : testing::Test
    {
        juce::Point<float> centreOf (juce::Component& c) const { return c.getLocalBounds().getCentre().toFloat(); }

        // Looks through the card's direct children for a button with this caption, and returns
        // null if there is none. The card must already have been created with showAboutCard(),
        // since its pointer is used unchecked.
        juce::Component* aboutChild (const juce::String& text) const
        {
            for (auto* child : editor->getAboutCard()->getChildren())
                if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
                    return child;
            return nullptr;
        }

        TarnwellProcessor processor;
        std::unique_ptr<TarnwellEditor> editor = std::make_unique<TarnwellEditor> (processor);
    };

    /** An audition button on its own, with every hold and release it reports. */
    struct Reporting
    {
        // The callback captures this object, so a Reporting has to stay where it was built; a copy
        // would still report into the first one's list.
        explicit Reporting (bool latching) :
            button (latching)
        {
            button.setSize (64, 22);
            button.onHoldChange = [this] (bool held)
            { reports.push_back (held); };
        }
        void press() { button.mouseDown (mouseEventAt (button, over)); }
        // The hold time is written into the event, so a long hold is tested without waiting. By
        // default the release is immediate and over the button.
        void release (juce::Point<float> at = over, int heldMs = 0) { button.mouseUp (mouseEventAt (button, at, {}, 1, juce::RelativeTime::milliseconds (heldMs))); }

        // Inside the 64 by 22 button. It is static so that it can serve as a default argument.
        static constexpr juce::Point<float> over { 30.0f, 10.0f };
        AuditionButton button;
        std::vector<bool> reports;
    };

    /** Three proposals, as an analysis leaves them for the current generation. */
    AnalysisResult threeProposals()
    {
        AnalysisResult result;
        result.numCuts = 3;
        // The columns are frequency, gain and Q. Fields that are not set here keep the defaults of
        // AnalysisResult.
        const float where[3][3] = { { 310.0f, -6.0f, 4.0f }, { 1250.0f, -9.5f, 5.0f }, { 5200.0f, -4.0f, 3.0f } };
        for (int i = 0; i < 3; ++i)
        {
            auto& cut = result.cuts[(size_t) i];
            cut.frequencyHz = where[i][0];
            cut.gainDb = where[i][1];
            cut.q = where[i][2];
        }
        return result;
    }

    /** Where a proposal's marker is drawn in the editor's graph. */
    juce::Point<float> markerOf (TarnwellEditor& editor, int proposal)
    {
        // The cast to a reference throws if the editor belongs to another processor. The position
        // depends on the graph's current size, so it has to be asked for again after a resize.
        const auto cut = dynamic_cast<TarnwellProcessor&> (*editor.getAudioProcessor()).getAnalysisResult().cuts[(size_t) proposal];
        return { editor.getGraph().frequencyToX (cut.frequencyHz), editor.getGraph().gainToY (cut.gainDb) };
    }

    /** A quick click on PREVIEW, which latches it while there are proposals; then a press held on
        a proposal's marker. */
    void clickPreviewAndHoldMarker (TarnwellEditor& editor, int proposal)
    {
        auto& preview = editor.getPreviewButton();
        const auto centre = preview.getLocalBounds().getCentre().toFloat();
        preview.mouseDown (mouseEventAt (preview, centre));
        // The event carries no hold time, so this counts as a quick click and PREVIEW stays on
        // after it.
        preview.mouseUp (mouseEventAt (preview, centre));
        // The marker stays pressed on return. The caller either releases it or closes the editor
        // with it held.
        editor.getGraph().mouseDown (mouseEventAt (editor.getGraph(), markerOf (editor, proposal), leftButton));
    }

    bool near (juce::Colour actual, juce::Colour expected, int tolerance = 2)
    {
        // The channels are compared one by one and alpha is left out. The tolerance absorbs the
        // rounding of blended colours.
        return std::abs (actual.getRed() - expected.getRed()) <= tolerance && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
               && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
    }

    struct Placement
    {
        const char* name;
        // A function rather than a reference, so the table can be built without an editor and used
        // with whichever one the test holds.
        std::function<juce::Component&(TarnwellEditor&)> child;
        juce::Rectangle<float> design;
    };

    // Expected bounds in design units, on a canvas of 980 by 650. Both the scaling check and the
    // overlap check read this table.
    std::vector<Placement> designLayout()
    {
        std::vector<Placement> layout {
            { "graph", [] (TarnwellEditor& e) -> juce::Component&
              { return e.getGraph(); },
              { 26, 150, 928, 270 } },
            { "analyze", [] (TarnwellEditor& e) -> juce::Component&
              { return e.getAnalyzeButton(); },
              { 38, 91, 110, 30 } },
            { "preview", [] (TarnwellEditor& e) -> juce::Component&
              { return e.getPreviewButton(); },
              { 709, 91, 96, 30 } },
            { "apply", [] (TarnwellEditor& e) -> juce::Component&
              { return e.getApplyButton(); },
              { 815, 91, 126, 30 } },
            { "bypass", [] (TarnwellEditor& e) -> juce::Component&
              { return e.getBypassButton(); },
              { 868, 23, 86, 28 } },
            { "delta", [] (TarnwellEditor& e) -> juce::Component&
              { return e.getDeltaButton(); },
              { 783, 23, 76, 28 } },
            { "reset", [] (TarnwellEditor& e) -> juce::Component&
              { return e.getResetButton(); },
              { 692, 23, 82, 28 } },
            { "undo", [] (TarnwellEditor& e) -> juce::Component&
              { return e.getUndoButton(); },
              { 486, 23, 36, 26 } },
            { "redo", [] (TarnwellEditor& e) -> juce::Component&
              { return e.getRedoButton(); },
              { 526, 23, 36, 26 } },
            { "about", [] (TarnwellEditor& e) -> juce::Component&
              { return e.getAboutButton(); },
              { 788, 54, 70, 20 } },
            { "donate", [] (TarnwellEditor& e) -> juce::Component&
              { return e.getDonateLink(); },
              { 874, 54, 77, 20 } },
            { "output", [] (TarnwellEditor& e) -> juce::Component&
              { return e.getOutputSlider(); },
              { 767, 607, 187, 25 } },
        };
        // The panels are 217 wide and 20 apart, starting at 26, 263, 500 and 737. The fourth ends
        // at 954, level with the graph's right edge. The index is captured by value because the
        // lambda outlives the loop.
        for (int b = 0; b < numBands; ++b)
            layout.push_back ({ "band panel", [b] (TarnwellEditor& e) -> juce::Component&
                                { return e.getBandPanel (b); },
                                { 26.0f + 237.0f * (float) b, 440, 217, 157 } });
        return layout;
    }
} // namespace

TEST_F (Editor, LayoutScalesTheDesignCanvasAndCentresIt)
{
    struct Size
    {
        int width, height;
        // The scale is the smaller of width / 980 and height / 650, and the surplus is split in
        // two: 1200 wide leaves (1200 - 980) / 2 = 110 on the left, and 900 high leaves (900 -
        // 650) / 2 = 125 above.
        float scale, offsetX, offsetY;
    };
    for (const auto& size : { Size { 980, 650, 1.0f, 0, 0 }, Size { 1470, 975, 1.5f, 0, 0 }, Size { 1200, 650, 1.0f, 110, 0 }, Size { 980, 900, 1.0f, 0, 125 } })
    {
        editor->setSize (size.width, size.height);
        for (const auto& placement : designLayout())
        {
            const auto& d = placement.design;
            // The offset is added before rounding, and position and size are rounded separately.
            // At 1200 by 650 the undo button's left edge is 110 + 486 = 596.
            const juce::Rectangle<int> expected (juce::roundToInt (size.offsetX + d.getX() * size.scale), juce::roundToInt (size.offsetY + d.getY() * size.scale), juce::roundToInt (d.getWidth() * size.scale), juce::roundToInt (d.getHeight() * size.scale));
            EXPECT_EQ (placement.child (*editor).getBounds(), expected) << placement.name << " at " << size.width << "x" << size.height;
        }
    }

    // No control covers another, nor the texts and lights painted beside them.
    editor->setSize (980, 650);
    // At the design size, pixels and design units agree, so the painted areas can be compared with
    // component bounds directly.
    const auto layout = designLayout();
    for (size_t i = 0; i < layout.size(); ++i)
    {
        const auto bounds = layout[i].child (*editor).getBounds();
        // Starting at i + 1 compares each pair once and no control with itself.
        for (size_t j = i + 1; j < layout.size(); ++j)
            EXPECT_FALSE (bounds.intersects (layout[j].child (*editor).getBounds())) << layout[i].name << " and " << layout[j].name;
        for (const auto& painted : { TarnwellEditor::statusTextArea(), TarnwellEditor::clipIndicatorArea() })
            EXPECT_FALSE (bounds.toFloat().intersects (painted)) << layout[i].name << " over " << painted.toString();
    }

    editor->setSize (1470, 975);
    // Plain numbers that do not come from the formula above: 26, 150, 928 and 270, each times 1.5.
    EXPECT_EQ (editor->getGraph().getBounds(), juce::Rectangle<int> (39, 225, 1392, 405));
    // Relative to the band panel that holds the knob, not to the editor.
    EXPECT_EQ (editor->getBandKnob (2, 1).getBoundsInParent(), juce::Rectangle<int> (112, 78, 98, 117));
    editor->setSize (1200, 650);
    const auto graph = editor->getGraph().getBounds();
    EXPECT_EQ (graph.getX() - 26, 110); // the canvas's left margin
    EXPECT_EQ (1200 - (graph.getRight() + 26), 110);
}

// Each band panel places its controls from its own table, at the editor's scale, and keeps them
// apart and legible down to the least size.
TEST_F (Editor, BandPanelsPlaceTheirControlsFromTheirTable)
{
    // 0.9 and 1.5 are the limits of the window's size, so the smallest and the largest layout are
    // both covered.
    for (const auto scale : { 0.9f, 1.0f, 1.5f })
    {
        editor->setSize (juce::roundToInt (980.0f * scale), juce::roundToInt (650.0f * scale));
        for (int b = 0; b < numBands; ++b)
        {
            auto& panel = editor->getBandPanel (b);
            std::vector<juce::Rectangle<int>> taken;
            for (const auto& placement : BandPanel::layout())
            {
                const auto& d = placement.design;
                const auto bounds = panel.getPart (placement.part).getBoundsInParent();
                // A panel's table is in design units from the panel's own corner, so no canvas
                // offset enters here.
                EXPECT_EQ (bounds, juce::Rectangle<int> (juce::roundToInt (d.getX() * scale), juce::roundToInt (d.getY() * scale), juce::roundToInt (d.getWidth() * scale), juce::roundToInt (d.getHeight() * scale)))
                    << "part " << (int) placement.part << " at " << scale;
                EXPECT_TRUE (panel.getLocalBounds().contains (bounds)) << (int) placement.part;
                // The smallest scale decides: a part 18 units high would come to 16.2 at 0.9,
                // round to 16 and fail.
                EXPECT_GE (bounds.getHeight(), 17) << (int) placement.part << " at " << scale;
                for (const auto& other : taken)
                    EXPECT_FALSE (bounds.intersects (other)) << (int) placement.part << " at " << scale;
                // Added after its own check, so a part is compared with those placed before it and
                // not with itself.
                taken.push_back (bounds);
            }
            // The word is painted and has no component, so its area is scaled by hand. Rounding
            // outwards includes pixels it covers in part.
            const auto word = BandPanel::behaviourArea().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer();
            for (const auto& other : taken)
                EXPECT_FALSE (word.intersects (other)) << scale;
        }
    }
}

TEST_F (Editor, OpensAtTheDesignSizeWithinItsLimitsAndRatio)
{
    EXPECT_EQ (editor->getWidth(), 980);
    EXPECT_EQ (editor->getHeight(), 650);
    EXPECT_TRUE (editor->isResizable());
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The limits are 0.9 and 1.5 times the design size: 980 gives 882 and 1470, 650 gives 585 and
    // 975.
    EXPECT_EQ (constrainer->getMinimumWidth(), 882);
    EXPECT_EQ (constrainer->getMinimumHeight(), 585);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1470);
    EXPECT_EQ (constrainer->getMaximumHeight(), 975);
    // The expected ratio is divided in float and then widened. Dividing in double would give a
    // slightly different number and miss the tight tolerance of this comparison.
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), (double) (980.0f / 650.0f));
    EXPECT_TRUE (processor.editorOpen.load());

    editor.reset();
    // The flag is set for as long as an editor exists, so closing the window has to clear it.
    EXPECT_FALSE (processor.editorOpen.load());
}

TEST_F (Editor, AboutCardGeometryAtOneAndAHalf)
{
    editor->setSize (1470, 975);
    editor->showAboutCard();
    auto* card = editor->getAboutCard();
    ASSERT_NE (card, nullptr);
    // The component covers the whole editor and the visible card is a rectangle inside it, which
    // is how a press beside the card reaches it.
    EXPECT_EQ (card->getBounds(), editor->getLocalBounds());
    auto* close = aboutChild ("CLOSE");
    ASSERT_NE (close, nullptr);
    EXPECT_EQ (close->getBounds(), juce::Rectangle<int> (758, 632, 195, 48));

    // The card is (375, 255, 720, 465): its right edge closes it, one pixel inside does not.
    card->mouseDown (mouseEventAt (*card, { 1094.0f, 400.0f }));
    EXPECT_TRUE (card->isVisible());
    // The top left corner still belongs to the card, while its right edge does not: 375 + 720 =
    // 1095 is the first pixel outside.
    card->mouseDown (mouseEventAt (*card, { 375.0f, 255.0f }));
    EXPECT_TRUE (card->isVisible());
    card->mouseDown (mouseEventAt (*card, { 1095.0f, 400.0f }));
    EXPECT_FALSE (card->isVisible());
}

TEST_F (Editor, AboutCardIsCreatedOnceAndClosedByEscapeAlone)
{
    editor->showAboutCard();
    auto* card = editor->getAboutCard();
    ASSERT_NE (card, nullptr);
    // Above every control; only the host's resize corner, which is always on top, may lie above it.
    for (auto* child : editor->getChildren())
        if (child != card && ! child->isAlwaysOnTop())
        {
            // A higher child index means nearer the front, so the card must have the highest index
            // among the children that are not always on top.
            EXPECT_LT (editor->getIndexOfChildComponent (child), editor->getIndexOfChildComponent (card)) << child->getName();
        }

    for (const auto mods : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
    {
        // With a modifier the key is refused as well as ignored; returning false leaves it for
        // others to handle.
        EXPECT_FALSE (card->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, mods, 0)));
        EXPECT_TRUE (card->isVisible());
    }
    EXPECT_FALSE (card->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (card->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (card->isVisible());

    editor->getAboutButton().onClick();
    // The same pointer as before: closing hides the card, and opening it again shows the one
    // already there.
    EXPECT_EQ (editor->getAboutCard(), card);
    EXPECT_TRUE (card->isVisible());
    dynamic_cast<juce::Button*> (aboutChild ("CLOSE"))->onClick();
    EXPECT_FALSE (card->isVisible());

    // Resizing the window while it is open resizes the card with it.
    editor->showAboutCard();
    editor->setSize (1200, 800);
    EXPECT_EQ (card->getBounds(), editor->getLocalBounds());
}

TEST_F (Editor, UnsetAddressesLeaveLinksVisibleAndInert)
{
    // The expectations below describe a build without a donation address. With one set, the test
    // is skipped rather than failed.
    if (EditorLinks::donation().isNotEmpty())
        GTEST_SKIP() << "built with a donation address";
    auto& donate = editor->getDonateLink();
    EXPECT_TRUE (donate.isVisible());
    EXPECT_EQ (donate.getButtonText(), "DONATE");
    EXPECT_FALSE (donate.getURL().isWellFormed());
    EXPECT_EQ (donate.getTooltip(), "No address is set for this link.");
}

//==============================================================================
TEST_F (Editor, KnobsAndSliderReturnToTheirDefaultsOnDoubleClick)
{
    // Each value is moved off its default first, or a double-click that did nothing would pass.
    for (int b = 0; b < numBands; ++b)
        setBand (processor, b, 5000, -7, 9, true);
    setPlain (processor, "output", -12.0f);

    for (int b = 0; b < numBands; ++b)
        for (int k = 0; k < 3; ++k)
        {
            auto& knob = editor->getBandKnob (b, k);
            knob.mouseDoubleClick (mouseEventAt (knob, centreOf (knob), leftButton, 2));
        }
    auto& output = editor->getOutputSlider();
    output.mouseDoubleClick (mouseEventAt (output, centreOf (output), leftButton, 2));

    for (int b = 0; b < numBands; ++b)
    {
        // Each band has its own default frequency, while gain and Q share theirs. The tolerance is
        // wider here because the values are in hertz.
        EXPECT_NEAR (plainValue (processor, bandParamPrefix (b) + "Freq"), defaultBandFrequencies[(size_t) b], 0.05f) << b;
        EXPECT_NEAR (plainValue (processor, bandParamPrefix (b) + "Gain"), 0.0f, 1.0e-4f) << b;
        EXPECT_NEAR (plainValue (processor, bandParamPrefix (b) + "Q"), 2.0f, 1.0e-4f) << b;
    }
    EXPECT_NEAR (plainValue (processor, "output"), 0.0f, 1.0e-4f);
}

TEST_F (Editor, TextBoxesReadAndAcceptWhatUsersType)
{
    auto& frequency = editor->getBandKnob (1, 0);
    auto* box = dynamic_cast<juce::Label*> (frequency.getChildComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getText(), "600.0 Hz");
    // The comma is read as a decimal point and k as a thousand: 1.5 times 1000 is 1500 Hz. The box
    // then rewrites the entry in its own format, "1.50 kHz".
    box->setText ("1,5k", juce::sendNotificationSync);
    EXPECT_NEAR (plainValue (processor, "band2Freq"), 1500.0f, 0.05f);
    EXPECT_EQ (box->getText(), "1.50 kHz");

    setPlain (processor, "band3Gain", -3.0f);
    setPlain (processor, "band3Q", 2.0f);
    setPlain (processor, "output", 1.5f);
    struct Shown
    {
        // Holds a reference, so the text is asked of the editor's own slider after the parameters
        // above have been set.
        juce::Slider& slider;
        const char* text;
    };
    // Covers the formats side by side: hertz with one decimal, kilohertz with two, decibels with
    // one and their unit, and Q with two and no unit.
    for (const auto& shown : { Shown { editor->getBandKnob (2, 1), "-3.0 dB" }, Shown { editor->getBandKnob (2, 2), "2.00" }, Shown { editor->getBandKnob (3, 0), "8.00 kHz" }, Shown { editor->getBandKnob (0, 0), "150.0 Hz" }, Shown { editor->getOutputSlider(), "1.5 dB" } })
        EXPECT_EQ (shown.slider.getTextFromValue (shown.slider.getValue()), juce::String (shown.text));
}

TEST_F (Editor, OnAndBypassWriteTheirParameters)
{
    editor->getBandOnButton (2).setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (plainValue (processor, "band3On"), 1.0f);
    editor->getBypassButton().setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (plainValue (processor, "bypass"), 1.0f);
    // Switched off again as well, since a control that could just set the parameter would pass the
    // first half.
    editor->getBypassButton().setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (plainValue (processor, "bypass"), 0.0f);

    // And they follow the parameters.
    setPlain (processor, "band1On", 1.0f);
    // No tick comes between: the switch is bound to its parameter and has followed it by the time
    // setPlain returns.
    EXPECT_TRUE (editor->getBandOnButton (0).getToggleState());
}

// DYN and the threshold write their band's parameters; the panel's word and the status panel's
// count follow the parameters on the next tick.
TEST_F (Editor, DynamicControlsWriteTheirBandAndThePanelsFollow)
{
    auto& dyn = editor->getDynamicButton (1);
    EXPECT_FALSE (editor->getBandPanel (1).saysDynamic());
    dyn.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (plainValue (processor, "band2Dyn"), 1.0f);

    auto& threshold = editor->getThresholdSlider (1);
    // The threshold starts at -20 dB, so typing -12.5 below is a real change.
    EXPECT_EQ (threshold.getTextFromValue (threshold.getValue()), "-20.0 dB");
    auto* box = dynamic_cast<juce::Label*> (threshold.getChildComponent (0));
    ASSERT_NE (box, nullptr);
    box->setText ("-12.5", juce::sendNotificationSync);
    EXPECT_NEAR (plainValue (processor, "band2Thresh"), -12.5f, 1.0e-4f);
    threshold.setValue (0.0, juce::sendNotificationSync);
    EXPECT_NEAR (plainValue (processor, "band2Thresh"), 0.0f, 1.0e-4f);

    setPlain (processor, "band2On", 1.0f);
    setPlain (processor, "band3On", 1.0f);
    setPlain (processor, "band4On", 1.0f);
    setPlain (processor, "band4Dyn", 1.0f);
    // Bands 2, 3 and 4 are now on, with 2 and 4 dynamic, which makes the counts 2 dynamic and 1
    // fixed. Band 1 is dynamic but off.
    setPlain (processor, "band1Dyn", 1.0f); // off bands are not counted
    editor->tick();
    // Band 1 shows the word although it is switched off: the panel follows DYN alone, unlike the
    // counts.
    const bool says[] = { true, true, false, true };
    for (int b = 0; b < numBands; ++b)
        EXPECT_EQ (editor->getBandPanel (b).saysDynamic(), says[b]) << b;
    EXPECT_EQ (editor->bandBehaviours().dynamic, 2);
    EXPECT_EQ (editor->bandBehaviours().fixed, 1);

    // And the switch follows its parameter.
    setPlain (processor, "band2Dyn", 0.0f);
    // The switch follows its parameter at once, whereas the panel's word waits for the tick below.
    EXPECT_FALSE (dyn.getToggleState());
    editor->tick();
    EXPECT_FALSE (editor->getBandPanel (1).saysDynamic());
}

//==============================================================================
TEST (AuditionButton, ReportsEveryPressAndEveryReleaseOnce)
{
    // Built without the latching argument, this button behaves as LISTEN does: a quick release
    // ends what the press began.
    AuditionButton button;
    button.setSize (64, 22);
    std::vector<bool> reports;
    button.onHoldChange = [&reports] (bool held)
    { reports.push_back (held); };

    button.mouseDown (mouseEventAt (button, { 30.0f, 10.0f }));
    button.mouseUp (mouseEventAt (button, { 300.0f, 200.0f })); // released far outside
    EXPECT_EQ (reports, (std::vector<bool> { true, false }));
    // The button leaves its own toggle state alone. Its light is set from outside, which the
    // editor does from the processor's state.
    EXPECT_FALSE (button.getToggleState());

    reports.clear();
    button.setEnabled (false);
    button.mouseDown (mouseEventAt (button, { 30.0f, 10.0f }));
    button.mouseUp (mouseEventAt (button, { 30.0f, 10.0f }));
    // A disabled button ignores the press but still reports the release. If it is disabled while
    // held, the listening it started can therefore still end.
    EXPECT_EQ (reports, (std::vector<bool> { false }));

    // The keyboard clicks the button but neither starts nor ends listening.
    reports.clear();
    button.setEnabled (true);
    // The call goes through juce::Component, where keyPressed is public.
    static_cast<juce::Component&> (button).keyPressed (juce::KeyPress (juce::KeyPress::spaceKey));
    EXPECT_TRUE (reports.empty());
}

TEST_F (Editor, ListenButtonsWriteTheListenRequest)
{
    auto& band2 = editor->getListenButton (1);
    band2.mouseDown (mouseEventAt (band2, centreOf (band2)));
    // The request is the band's index from zero, so band 2 is 1, and -1 means that nothing is
    // auditioned.
    EXPECT_EQ (processor.listenBand.load(), 1);
    // The light follows the request in the processor rather than the press, so it needs a tick.
    editor->tick();
    EXPECT_TRUE (band2.getToggleState());
    band2.mouseUp (mouseEventAt (band2, { -50.0f, 0.0f }));
    EXPECT_EQ (processor.listenBand.load(), -1);

    // A release never cancels a request made since by the graph for another band.
    band2.mouseDown (mouseEventAt (band2, centreOf (band2)));
    // Stands for another control taking over the request while the button is still down. The
    // release has to see that the request is no longer band 2's and leave it.
    processor.listenBand = 2;
    band2.mouseUp (mouseEventAt (band2, centreOf (band2)));
    EXPECT_EQ (processor.listenBand.load(), 2);
    editor->tick();
    EXPECT_TRUE (editor->getListenButton (2).getToggleState());
    EXPECT_FALSE (band2.getToggleState());

    // Closing the window while a button is held ends listening.
    auto& band4 = editor->getListenButton (3);
    band4.mouseDown (mouseEventAt (band4, centreOf (band4)));
    // No mouseUp arrives when the window is closed, so destroying the editor has to withdraw the
    // request of the held button.
    editor.reset();
    EXPECT_EQ (processor.listenBand.load(), -1);
}

// PREVIEW latches: a quick click let go over it keeps what it started until the release of the
// next press; a hold, or a release away from it, ends at once. LISTEN never latches.
TEST (AuditionButton, OnlyALatchingButtonKeepsAQuickClickOverIt)
{
    struct Case
    {
        const char* what;
        bool latching;
        // Passed in the release event as the time since the press.
        int heldMs;
        juce::Point<float> releasedAt;
        bool latches;
    };
    const juce::Point<float> away { 300.0f, 200.0f };
    // The limit itself already counts as a hold: 10 ms less latches, exactly latchMilliseconds
    // does not. Releasing outside the button or using one that does not latch rules it out,
    // however short the click.
    const Case cases[] = {
        { "click", true, 0, Reporting::over, true },
        { "click just short of a hold", true, AuditionButton::latchMilliseconds - 10, Reporting::over, true },
        { "hold", true, AuditionButton::latchMilliseconds, Reporting::over, false },
        { "long hold", true, 2000, Reporting::over, false },
        { "click let go away from it", true, 0, away, false },
        { "LISTEN clicked", false, 0, Reporting::over, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Reporting r (c.latching);
        r.press();
        r.release (c.releasedAt, c.heldMs);
        EXPECT_EQ (r.button.isLatched(), c.latches);
        // A latched click reports the press alone. The missing release report is what keeps the
        // preview going.
        EXPECT_EQ (r.reports, (c.latches ? std::vector<bool> { true } : std::vector<bool> { true, false }));
        if (! c.latches)
            continue;

        // The next press only ends the latch, with its release, however quick.
        r.reports.clear();
        r.press();
        // The press on a latched button reports nothing, since what it would start is already
        // running; the release that follows reports the end.
        EXPECT_TRUE (r.reports.empty());
        r.release();
        EXPECT_EQ (r.reports, (std::vector<bool> { false }));
        EXPECT_FALSE (r.button.isLatched());
    }

    // Disabled, a click starts nothing and so latches nothing; a latch forgotten because what it
    // held ended leaves the next press a hold.
    Reporting r (true);
    // Disabled from the start, so the press reports nothing and the quick release has nothing to
    // keep.
    r.button.setEnabled (false);
    r.press();
    r.release();
    EXPECT_FALSE (r.button.isLatched());
    r.button.setEnabled (true);
    r.press();
    r.release();
    ASSERT_TRUE (r.button.isLatched());
    r.button.clearLatch();
    // Cleared after clearLatch(), so the last check is about the next press alone. With the latch
    // still set, that press would have reported nothing.
    r.reports.clear();
    r.press();
    EXPECT_EQ (r.reports, (std::vector<bool> { true }));
}

TEST_F (Editor, PreviewIsHeldOrLatchedAndLetsGoWhenTheProposalsGo)
{
    auto& preview = editor->getPreviewButton();
    const auto press = [&]
    { preview.mouseDown (mouseEventAt (preview, centreOf (preview))); };
    // Takes the hold time, because these checks need releases on both sides of the latch limit:
    // 600 ms is a hold and 80 ms a click.
    const auto release = [&] (int heldMs)
    { preview.mouseUp (mouseEventAt (preview, centreOf (preview), {}, 1, juce::RelativeTime::milliseconds (heldMs))); };

    // Without proposals there is nothing to preview.
    editor->tick();
    press();
    EXPECT_FALSE (processor.isPreviewing());
    release (0);
    editor->tick();
    EXPECT_FALSE (preview.getToggleState());

    TarnwellProcessorTestAccess::publish (processor, threeProposals());
    // Publishing changes the processor; the button is enabled by the tick that follows.
    editor->tick();
    ASSERT_TRUE (preview.isEnabled());

    // Held: lit and heard while pressed, gone with a release after a hold.
    press();
    EXPECT_TRUE (processor.isPreviewing());
    // The light comes on with the press itself, without waiting for a tick, while the status title
    // below needs one.
    EXPECT_TRUE (preview.getToggleState());
    editor->tick();
    EXPECT_EQ (editor->getStatusTexts().title, "PREVIEWING PROPOSED CUTS");
    release (600);
    // The processor stops previewing as soon as the release arrives. The button goes dark at the
    // next tick.
    EXPECT_FALSE (processor.isPreviewing());
    editor->tick();
    EXPECT_FALSE (preview.getToggleState());
    EXPECT_EQ (editor->getStatusTexts().title, "3 CANDIDATE RESONANCES");

    // Clicked: kept on until the next click lets it go.
    press();
    release (80);
    editor->tick();
    EXPECT_TRUE (processor.isPreviewing());
    EXPECT_TRUE (preview.getToggleState());
    press();
    // Still previewing while the second press is down: a latch ends on the release, not on the
    // press.
    EXPECT_TRUE (processor.isPreviewing());
    release (80);
    EXPECT_FALSE (processor.isPreviewing());

    // APPLY CUTS while previewing applies what was heard, and the preview ends by itself; the
    // button lets go of its latch, so that with the next proposals a press previews again.
    press();
    release (80);
    // Worked out before APPLY is clicked, because afterwards the proposals are no longer on offer.
    // This is the set of bands that the preview was playing.
    const auto heard = processor.settingsWithProposalsApplied();
    ASSERT_TRUE (heard.has_value());
    editor->getApplyButton().onClick();
    EXPECT_FALSE (processor.isPreviewing());
    // The bands are compared by whether they would be drawn alike, not field by field.
    for (int b = 0; b < numBands; ++b)
        EXPECT_TRUE (graph::drawnAlike (processor.getEqSettings().bands[(size_t) b], heard->bands[(size_t) b])) << b;
    editor->tick();
    EXPECT_FALSE (preview.getToggleState());
    // Applying ended the preview in the processor, and the tick passes that on to the latch. A
    // latch left set would swallow the next press.
    EXPECT_FALSE (preview.isLatched());
    EXPECT_FALSE (preview.isEnabled());

    TarnwellProcessorTestAccess::publish (processor, threeProposals());
    editor->tick();
    press();
    // Shows that the old latch is gone: the first press on the new proposals starts the preview
    // instead of ending something already over.
    EXPECT_TRUE (processor.isPreviewing());
    release (600);
    EXPECT_FALSE (processor.isPreviewing());
}

TEST_F (Editor, DeltaSwitchesTheMonitoringAloneAndFollowsIt)
{
    auto& delta = editor->getDeltaButton();
    const auto before = valuesOf (processor);
    EXPECT_FALSE (delta.getToggleState());
    delta.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (processor.deltaMonitoring.load());
    delta.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (processor.deltaMonitoring.load());
    // The snapshot covers the parameters, so equality shows that switching DELTA wrote none of
    // them; the check below shows that it left nothing to undo.
    EXPECT_EQ (valuesOf (processor), before) << "DELTA is no parameter";
    EXPECT_EQ (processor.getEditHistory().getNumUndoSteps(), 0);

    // Switched elsewhere (a state load switches it off), the button follows on the next tick.
    processor.deltaMonitoring = true;
    editor->tick();
    EXPECT_TRUE (delta.getToggleState());
    processor.deltaMonitoring = false;
    editor->tick();
    EXPECT_FALSE (delta.getToggleState());
}

// Nothing that changes what is heard away from the mix outlives the window that shows it on.
TEST_F (Editor, ClosingTheWindowEndsPreviewAProposalsAuditionAndDelta)
{
    TarnwellProcessorTestAccess::publish (processor, threeProposals());
    editor->tick();
    // Leaves PREVIEW latched and the marker held, so that closing finds a latch, a hold and a
    // switch to end at the same time.
    clickPreviewAndHoldMarker (*editor, 1);
    editor->getDeltaButton().setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (processor.isPreviewing());
    // Proposals share the request with the bands and are numbered after them. In the status table
    // below, request 4 is proposed cut 1, so the proposal with index 1 is request 5.
    ASSERT_EQ (processor.listenBand.load(), TarnwellProcessor::listenRequestForProposal (1));
    ASSERT_TRUE (processor.deltaMonitoring.load());

    // Nothing has been released or switched off, so the three requests end through the editor's
    // destruction alone.
    editor.reset();
    EXPECT_FALSE (processor.isPreviewing());
    EXPECT_EQ (processor.listenBand.load(), -1);
    EXPECT_FALSE (processor.deltaMonitoring.load());
}

// The window while PREVIEW plays the proposals, and with DELTA on, for a person to look at;
// the lit states checked at pixels away from the captions.
TEST_F (Editor, PreviewAndDeltaAreLitInTheWindow)
{
    // Two bands are boosted so that the picture shows an equaliser in use beside the three
    // proposed cuts.
    setBand (processor, 0, 180, 4, 1.2, true);
    setBand (processor, 1, 2800, 3, 0.8, true);
    TarnwellProcessorTestAccess::publish (processor, threeProposals());
    editor->tick();
    clickPreviewAndHoldMarker (*editor, 1);
    editor->tick();
    // The audition takes precedence over the latched preview in the title. Captions count from
    // one, so index 1 reads as cut 2.
    EXPECT_EQ (editor->getStatusTexts().title, "AUDITIONING PROPOSED CUT 2");
    // Releasing the marker ends the audition alone; the title falls back to the preview, which is
    // still latched.
    editor->getGraph().mouseUp (mouseEventAt (editor->getGraph(), markerOf (*editor, 1)));
    editor->tick();
    EXPECT_EQ (editor->getStatusTexts().title, "PREVIEWING PROPOSED CUTS");

    const auto previewing = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    writePng (previewing, "editor-previewing.png");
    // PREVIEW lit: tinted with the accent over the status panel, beside its caption.
    const auto lit = editor->getPreviewButton().getBounds();
    // The expected colour is built as the paint would leave it: the accent at 16 percent over the
    // panel's surface. The pixel lies 5 in from the left edge, clear of the caption.
    EXPECT_TRUE (near (previewing.getPixelAt (lit.getX() + 5, lit.getCentreY()), Palette::surface.overlaidWith (Palette::band[0].withAlpha (0.16f))))
        << previewing.getPixelAt (lit.getX() + 5, lit.getCentreY()).toDisplayString (true);

    editor->getDeltaButton().setToggleState (true, juce::sendNotificationSync);
    const auto delta = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    writePng (delta, "editor-delta-on.png");
    // DELTA filled with the warning colour; BYPASS beside it stays as it was.
    const auto deltaBounds = editor->getDeltaButton().getBounds();
    const auto bypassBounds = editor->getBypassButton().getBounds();
    EXPECT_TRUE (near (delta.getPixelAt (deltaBounds.getX() + 4, deltaBounds.getCentreY()), Palette::monitorWarning))
        << delta.getPixelAt (deltaBounds.getX() + 4, deltaBounds.getCentreY()).toDisplayString (true);
    // Compared exactly, with no tolerance, since nothing about BYPASS has changed between the two
    // pictures.
    EXPECT_EQ (delta.getPixelAt (bypassBounds.getX() + 4, bypassBounds.getCentreY()), previewing.getPixelAt (bypassBounds.getX() + 4, bypassBounds.getCentreY()));
    // Taken from the earlier picture: the button had the plain surface colour before, so the fill
    // comes from switching it on.
    EXPECT_TRUE (near (previewing.getPixelAt (deltaBounds.getX() + 4, deltaBounds.getCentreY()), Palette::surface));
}

//==============================================================================
TEST (StatusPanel, TextsForEveryState)
{
    struct Case
    {
        // An int rather than the enum, so that values no state has, 9 and -3, can be tried. They
        // read as ready.
        int state;
        float progress;
        // For listen, -1 is nothing, 0 to 3 are the bands and 4 to 7 the proposals. Requests past
        // the number of cuts are ignored, as with 8 when there are 2 cuts.
        int cuts, listen;
        BandBehaviours behaviours;
        const char* title;
        const char* body;
        const char* onlyNotes = "";
        bool previewing = false;
    };
    const auto* const previewBody = "You hear the proposed cuts in place of your bands. Apply keeps them; releasing Preview returns your EQ.";
    const auto* const markerBody = "Release the marker to return to the full signal.";
    // The percentage is cut off and the seconds are rounded: 0.999 gives 99% but 7.992 of 8
    // seconds, shown as 8.0. An audition goes before the preview, and the preview before the
    // state's own text. The notes count in state 6 alone; with candidates found they are ignored.
    const Case cases[] = {
        { 0, 0, 0, -1, {}, "READY WHEN YOU ARE", "Play a representative section, then Analyze. Suggestions need your confirmation." },
        { 1, 0.42f, 0, -1, {}, "LISTENING  /  42%", "3.4 of 8 seconds captured. Your current EQ stays active." },
        { 1, 0.999f, 0, -1, {}, "LISTENING  /  99%", "8.0 of 8 seconds captured. Your current EQ stays active." },
        { 1, 0.0f, 0, -1, {}, "LISTENING  /  0%", "0.0 of 8 seconds captured. Your current EQ stays active." },
        { 2, 1, 0, -1, {}, "FINDING CANDIDATE RESONANCES", "Comparing persistent peaks with their surrounding frequencies..." },
        { 3, 1, 1, -1, {}, "1 CANDIDATE RESONANCES", "Hollow markers show proposed cuts. Apply, then listen and refine." },
        { 3, 1, 4, -1, {}, "4 CANDIDATE RESONANCES", "Hollow markers show proposed cuts. Apply, then listen and refine." },
        { 4, 1, 0, -1, { 2, 2 }, "CUTS APPLIED  /  2 DYNAMIC \u00b7 2 STATIC  /  YOU ARE IN CONTROL", "Use Listen or positive gain to inspect each frequency. Adjust the cuts to taste." },
        { 4, 1, 0, -1, { 0, 3 }, "CUTS APPLIED  /  0 DYNAMIC \u00b7 3 STATIC  /  YOU ARE IN CONTROL", "Use Listen or positive gain to inspect each frequency. Adjust the cuts to taste." },
        { 5, 0, 0, -1, {}, "NOT ENOUGH AUDIO", "Keep audible playback running for eight seconds, then try again." },
        { 6, 0, 0, -1, {}, "NO CLEAR RESONANCES FOUND", "No prominent, persistent peaks stood out. You can still adjust all bands manually." },
        { 6, 0, 0, -1, {}, "NO CLEAR RESONANCES \u00b7 ONLY NOTES HEARD", "Only the partials of the notes heard stood out: A2, E2.", "A2, E2" },
        { 3, 1, 2, -1, {}, "2 CANDIDATE RESONANCES", "Hollow markers show proposed cuts. Apply, then listen and refine.", "A2" },
        { 7, 0, 0, -1, {}, "ANALYSIS CANCELLED", "Your EQ settings have been kept." },
        { 8, 0, 0, -1, {}, "ANALYSIS UNAVAILABLE", "Try again, or use the EQ manually." },
        { 9, 0, 0, -1, {}, "READY WHEN YOU ARE", "Play a representative section, then Analyze. Suggestions need your confirmation." },
        { -3, 0, 0, -1, {}, "READY WHEN YOU ARE", "Play a representative section, then Analyze. Suggestions need your confirmation." },
        { 1, 0.5f, 0, 2, {}, "AUDITIONING BAND 3", "Release Listen or the graph to return to the full signal." },
        { 3, 1, 2, 0, {}, "AUDITIONING BAND 1", "Release Listen or the graph to return to the full signal." },
        { 3, 1, 2, -1, {}, "PREVIEWING PROPOSED CUTS", previewBody, "", true },
        { 3, 1, 2, 4, {}, "AUDITIONING PROPOSED CUT 1", markerBody },
        // What is auditioned is said over PREVIEW.
        { 3, 1, 4, 7, {}, "AUDITIONING PROPOSED CUT 4", markerBody, "", true },
        { 3, 1, 2, 1, {}, "AUDITIONING BAND 2", "Release Listen or the graph to return to the full signal.", "", true },
        // A request beyond the proposals hears nothing of its own.
        { 3, 1, 2, 8, {}, "2 CANDIDATE RESONANCES", "Hollow markers show proposed cuts. Apply, then listen and refine." },
    };
    for (const auto& c : cases)
    {
        const auto texts = statusTextsFor (c.state, c.progress, c.cuts, c.listen, c.behaviours, c.onlyNotes, c.previewing);
        // The titles are decoded as UTF-8 because some contain a middle dot. The bodies are plain
        // ASCII and need no decoding.
        EXPECT_EQ (texts.title, juce::String::fromUTF8 (c.title)) << c.state << " " << c.progress << " " << c.listen << " " << c.previewing;
        EXPECT_EQ (texts.body, juce::String (c.body)) << c.state << " " << c.progress << " " << c.listen << " " << c.previewing;
    }
}

// An analysis that heard only notes says so, and names every one of them (the picture shows a full
// list of sharps fits); one that heard nothing clear, and no notes, does not.
TEST_F (Editor, TheStatusPanelSaysWhenOnlyNotesStoodOut)
{
    // A full list, a single note and none at all. The first size is taken from the array itself,
    // so it follows the array if its length changes.
    for (const auto notes : { (int) AnalysisResult().notesHeard.size(), 1, 0 })
    {
        AnalysisResult result;
        result.enoughAudio = true;
        result.numNotesHeard = notes;
        // The product is taken before the remainder, so the notes run 38, 51, 64, 77, 41 and so
        // on, and stay between 38 and 86. The first is the D2 looked for below.
        for (int i = 0; i < notes; ++i)
            result.notesHeard[(size_t) i] = { 38 + 13 * i % 49, 40 - i };
        result.loudFrames = 45;
        TarnwellProcessorTestAccess::publish (processor, result);
        // Set after publishing, so that this state is the one the panel reads, whatever publishing
        // left behind.
        TarnwellProcessorTestAccess::setAnalysisState (processor, AnalysisState::NoClearResonances);
        editor->tick();
        EXPECT_EQ (editor->getStatusTexts().title, notes > 0 ? juce::String::fromUTF8 ("NO CLEAR RESONANCES \u00b7 ONLY NOTES HEARD")
                                                             : juce::String ("NO CLEAR RESONANCES FOUND"));
        EXPECT_EQ (editor->getStatusTexts().body.contains ("D2"), notes > 0);
        // Goes through the whole list, so a panel that shortened a long one would be caught.
        for (int i = 0; i < notes; ++i)
            EXPECT_TRUE (editor->getStatusTexts().body.contains (pitchClassName (result.notesHeard[(size_t) i].note))) << i;
        if (notes > 1)
            writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f).getClippedImage ({ 0, 60, 980, 100 }),
                      "status-only-notes-heard.png");
    }
}

TEST_F (Editor, TimerRelabelsAnalyzeAndEnablesApplyOnlyWithProposals)
{
    // Before any analysis, one tick has to leave APPLY disabled.
    editor->tick();
    EXPECT_FALSE (editor->getApplyButton().isEnabled());

    // Steps through states 0 to 8 without publishing a result: the caption and both buttons depend
    // on the state alone.
    for (int state = 0; state <= 8; ++state)
    {
        TarnwellProcessorTestAccess::setAnalysisState (processor, (AnalysisState) state);
        editor->tick();
        // The two states in which there is something to cancel, the capture and the search that
        // follows it.
        const auto busy = state == (int) AnalysisState::Listening || state == (int) AnalysisState::Analysing;
        EXPECT_EQ (editor->getAnalyzeButton().getButtonText(), busy ? "CANCEL" : "ANALYZE") << state;
        EXPECT_EQ (editor->getApplyButton().isEnabled(), state == (int) AnalysisState::CandidatesReady) << state;
        EXPECT_EQ (editor->getPreviewButton().isEnabled(), state == (int) AnalysisState::CandidatesReady) << state;
    }
}

TEST_F (Editor, OneClippedSampleLightsItsLightForFortyFiveTicks)
{
    // Set once and for the second channel alone, so the first light also shows that the channels
    // are kept apart.
    processor.outputClip[1] = true;
    for (int tick = 1; tick <= 46; ++tick)
    {
        editor->tick();
        // The tick that finds the flag counts as the first: lit after ticks 1 to 45 and dark after
        // 46. The tick must also take the flag down, or the light would start afresh each time and
        // never go out.
        EXPECT_EQ (editor->isClipLit (1), tick <= 45) << tick;
        EXPECT_FALSE (editor->isClipLit (0));
    }

    // A clip on every tick keeps it lit.
    for (int tick = 0; tick < 100; ++tick)
    {
        // Set again before each tick, because the tick before has consumed it.
        processor.outputClip[0] = true;
        editor->tick();
        ASSERT_TRUE (editor->isClipLit (0));
    }
}

TEST_F (Editor, AnalyzeStartsAndCancelsTheAnalysis)
{
    processor.setRateAndBufferSizeDetails (48000, 512);
    processor.prepareToPlay (48000, 512);
    editor->getAnalyzeButton().onClick();
    // The click leaves a command behind. The capture begins when the next audio block picks it up.
    EXPECT_EQ (processor.getPendingCaptureCommand(), CaptureCommand::Start);

    juce::AudioBuffer<float> block (2, 512);
    // Silence is enough, as these checks follow the commands and not the sound.
    block.clear();
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    ASSERT_EQ (processor.getAnalysisState(), AnalysisState::Listening);
    editor->tick();
    // The expected percentage is cut off, not rounded, in the same way as in the panel's text.
    EXPECT_EQ (editor->getStatusTexts().title, "LISTENING  /  " + juce::String ((int) (processor.getCaptureProgress() * 100.0f)) + "%");

    editor->getAnalyzeButton().onClick();
    // Cancelling also takes effect in a block, so the state is read after one more.
    processor.processBlock (block, midi);
    EXPECT_EQ (processor.getAnalysisState(), AnalysisState::Cancelled);
}

TEST_F (Editor, AReloadedProjectSaysReadyAndOnlyAnInterruptedCaptureSaysCancelled)
{
    processor.prepareToPlay (48000, 512);
    juce::MemoryBlock project;
    // Saved before anything has been analysed or edited, so loading it later is a plain reload of
    // the same settings.
    processor.getStateInformation (project);
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::MidiBuffer midi;

    // The order matters: the action may leave a command, the block carries it out, and the tick
    // then brings the resulting state into the panel.
    const auto statusAfter = [&] (const std::function<void()>& action)
    {
        action();
        processor.processBlock (block, midi);
        editor->tick();
        return editor->getStatusTexts();
    };
    const auto reload = [&] { processor.setStateInformation (project.getData(), (int) project.getSize()); };

    EXPECT_EQ (statusAfter (reload).title, "READY WHEN YOU ARE");
    // RESET with no capture running has nothing to cancel either, so the panel keeps saying ready.
    EXPECT_EQ (statusAfter ([&] { editor->getResetButton().onClick(); }).title, "READY WHEN YOU ARE");

    editor->getAnalyzeButton().onClick();
    // This block makes the capture actually start, so the reload below interrupts one that is
    // running.
    processor.processBlock (block, midi);
    const auto interrupted = statusAfter (reload);
    EXPECT_EQ (interrupted.title, "ANALYSIS CANCELLED");
    EXPECT_EQ (interrupted.body, "Your EQ settings have been kept.");
    EXPECT_EQ (statusAfter (reload).title, "READY WHEN YOU ARE") << "a second load had nothing to cancel";
}

//==============================================================================
// Open and close the editor again and again while an audio thread plays and analyses run,
// for the sanitizers to watch.
TEST (EditorLifetime, OpenAndCloseWhileAudioPlaysAndAnalysesRun)
{
    TarnwellProcessor processor;
    processor.setRateAndBufferSizeDetails (8000, 256);
    // Eight seconds at 8000 Hz are 64000 samples, or 250 blocks of 256.
    processor.prepareToPlay (8000, 256); // eight seconds are short here, so analyses finish

    // Declared after the processor, so the playing stops before the processor is destroyed.
    const NoisePlayer audio (processor, 9);

    juce::Image image (juce::Image::RGB, 980, 650, true);
    for (int round = 0; round < 40; ++round)
    {
        // Uses the processor's own way of making an editor, as a host does, instead of
        // constructing the class directly. The caller owns the result.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<TarnwellEditor*> (editor.get()), nullptr);
        auto& tarnwell = dynamic_cast<TarnwellEditor&> (*editor);
        // Depending on where the last analysis stands, the click starts a new one or cancels the
        // one running, so both happen under playback.
        if (round % 3 == 0)
            tarnwell.getAnalyzeButton().onClick();
        auto& listen = tarnwell.getListenButton (round % numBands);
        // Left pressed on purpose: closing the editor below has to end the listening without a
        // release.
        listen.mouseDown (mouseEventAt (listen, { 5.0f, 5.0f }));
        for (int tick = 0; tick < 5; ++tick)
        {
            tarnwell.tick();
            juce::Graphics g (image);
            // Paints the whole component tree into an image, so the drawing code reads the
            // processor's state while audio is running, with no window on screen.
            tarnwell.paintEntireComponent (g, true);
        }
        editor.reset();
        // Checked in every round, so a request or an open flag left behind by one editor is not
        // carried into the next.
        EXPECT_EQ (processor.listenBand.load(), -1);
        EXPECT_FALSE (processor.editorOpen.load());
    }
}
} // namespace tarnwell
