// Undo and redo from the editor: its controls driven with synthesised mouse events, its keys
// and its two header buttons, bound to a real processor. The host-level window test presses
// the keys through a real X window.
#include "editor/TarnwellEditor.h"
#include "support/GraphFixture.h"
#include "support/ProcessorFixture.h"
#include "support/SignalTools.h"

#include <thread>

namespace tarnwell
{
using namespace test;

namespace
{
    // Puts edits into the processor's history through the editor and takes them back out with
    // keys, header buttons or the history itself. The tests share one pattern: snapshot the
    // parameters with valuesOf, edit, undo or redo, and compare snapshots. The history belongs to
    // the processor, so steps survive the editor being closed and a new editor shows them at once.
    // Changes made through the processor reach the header buttons at the next tick(), while the
    // editor's own keys and buttons refresh them without one.
    const juce::KeyPress ctrlZ { 'z', juce::ModifierKeys::ctrlModifier, 0 };
    // The upper-case key code goes with Shift. The text character is 0 in these three presses, so
    // they are recognised by key code and modifiers rather than by the character typed.
    const juce::KeyPress ctrlShiftZ { 'Z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0 };
    const juce::KeyPress ctrlY { 'y', juce::ModifierKeys::ctrlModifier, 0 };

    /** A drag of a control with the mouse, pressed at its centre and moved by an offset. */
    void dragWithMouse (juce::Component& control, juce::Point<float> offset, bool release = true)
    {
        const auto centre = control.getLocalBounds().getCentre().toFloat();
        control.mouseDown (mouseEventAt (control, centre, leftButton));
        // The drag arrives in quarters, as a real one comes in several moves: an offset of (30,
        // -50) gives (7.5, -12.5), (15, -25), (22.5, -37.5) and then the whole offset. However
        // many moves there are, the history has to count one step.
        for (int step = 1; step <= 4; ++step)
            control.mouseDrag (mouseEventAt (control, centre + offset * (0.25f * (float) step), leftButton));
        // Without the release the gesture stays open, which lets a test look at the state in
        // mid-drag. The caller then has to send the mouseUp itself or close the editor.
        if (release)
            control.mouseUp (mouseEventAt (control, centre + offset, {}));
    }

    void doubleClick (juce::Component& control)
    {
        // The handler is called directly with a click count of 2; no press or release comes before
        // it, so the double-click is the whole edit.
        control.mouseDoubleClick (mouseEventAt (control, control.getLocalBounds().getCentre().toFloat(), leftButton, 2));
    }

    /** Whether any pixel of the area is brighter than a level (0 to 1). */
    float brightestIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        // The greatest brightness found is returned and the callers compare it with their level.
        // Starting at 0 makes an empty area return 0.
        float brightest = 0.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                brightest = std::max (brightest, image.getPixelAt (x, y).getBrightness());
        return brightest;
    }

    struct EditorHistory : testing::Test
    {
        // The members exist before this body runs, so the editor is already bound while the values
        // are set. These writes leave no history steps: the tests below count from zero.
        EditorHistory()
        {
            // The starting values lie away from the defaults, so that a double-click or a reset
            // has something to change: band 1's Q goes from 7 and the output from -6 dB.
            setBand (processor, 0, 310.0, -4.5, 7.0, true);
            setBand (processor, 1, 1200.0, 3.0, 1.5, true);
            setPlain (processor, "output", -6.0f);
            processor.addListener (&recorder);
        }

        ~EditorHistory() override
        {
            // The editor goes first, while the recorder still listens, because closing it can end
            // a gesture that is still open. The recorder must then be detached before it is
            // destroyed, as the processor outlives it.
            editor.reset();
            processor.removeListener (&recorder);
        }

        // Declared before the editor, whose initialiser uses it and which must be destroyed before
        // it.
        TarnwellProcessor processor;
        GestureRecorder recorder;
        std::unique_ptr<TarnwellEditor> editor = std::make_unique<TarnwellEditor> (processor);
    };

    // One edit and the name its history step must carry. The same name is expected after "Undo "
    // and "Redo " in the tooltips, and perform has to leave exactly one step for the walk back at
    // the end to match.
    struct EditorAction
    {
        const char* what;
        const char* stepName;
        std::function<void (TarnwellEditor&)> perform;
    };
} // namespace

TEST_F (EditorHistory, EveryControlsEditIsUndoneByCtrlZAndRedoneByBothRedoKeys)
{
    // The actions run in this order on one editor, so each starts from the values the one before
    // left. The two output edits follow each other under the same name and must still stay two
    // steps.
    const std::vector<EditorAction> actions {
        { "knob drag", "Band 2 gain", [] (TarnwellEditor& e)
          { dragWithMouse (e.getBandKnob (1, 1), { 30.0f, -50.0f }); } },
        { "typed value", "Band 3 frequency", [] (TarnwellEditor& e)
          {
        // The slider's first child is its value box. A failed assertion here leaves the lambda
        // alone, and the loop's check that the values changed then fails as well.
        auto* box = dynamic_cast<juce::Label*> (e.getBandKnob (2, 0).getChildComponent (0));
        ASSERT_NE (box, nullptr);
        // The synchronous notification delivers the text before setText returns, so the parameter
        // is already written when the "after" snapshot is taken.
        box->setText ("1,5k", juce::sendNotificationSync);
         } },
        { "knob double-click", "Band 1 Q", [] (TarnwellEditor& e)
          { doubleClick (e.getBandKnob (0, 2)); } },
        { "output double-click", "Output gain", [] (TarnwellEditor& e)
          { doubleClick (e.getOutputSlider()); } },
        { "output drag", "Output gain", [] (TarnwellEditor& e)
          { dragWithMouse (e.getOutputSlider(), { 25.0f, 0.0f }); } },
        { "ON click", "Band 3 enabled", [] (TarnwellEditor& e)
          { e.getBandOnButton (2).setToggleState (true, juce::sendNotificationSync); } },
        { "BYPASS click", "Bypass", [] (TarnwellEditor& e)
          { e.getBypassButton().setToggleState (true, juce::sendNotificationSync); } },
        { "node drag", "Band 2 node", [] (TarnwellEditor& e)
          {
        auto& graph = e.getGraph();
        // The node is located from the current settings, since the earlier knob drag has already
        // moved band 2's gain. A position worked out from the fixture's values would miss it.
        const auto node = graph.nodeCentre (dynamic_cast<TarnwellProcessor&> (*e.getAudioProcessor()).getEqSettings().bands[1]);
        graph.mouseDown (mouseEventAt (graph, node, leftButton));
        // The move goes sideways and down at once, which can change frequency and gain together;
        // one undo has to bring both back.
        graph.mouseDrag (mouseEventAt (graph, node + juce::Point<float> (60.0f, 30.0f), leftButton));
        graph.mouseUp (mouseEventAt (graph, node + juce::Point<float> (60.0f, 30.0f)));
         } },
        { "RESET", "Reset", [] (TarnwellEditor& e)
          { e.getResetButton().onClick(); } },
        };

    for (const auto& action : actions)
    {
        SCOPED_TRACE (action.what);
        const auto before = valuesOf (processor);
        action.perform (*editor);
        const auto after = valuesOf (processor);
        // Guards the rest of the round: an edit that changed nothing would let the undo and redo
        // comparisons pass without proving anything.
        EXPECT_NE (after, before);
        editor->tick();
        EXPECT_TRUE (editor->getUndoButton().isEnabled());
        EXPECT_EQ (editor->getUndoButton().getTooltip(), "Undo " + juce::String (action.stepName));

        EXPECT_TRUE (editor->keyPressed (ctrlZ));
        // The expected values come from restored(), given both snapshots, whereas a redo is
        // compared with "after" directly.
        EXPECT_EQ (valuesOf (processor), restored (processor, before, after));
        // There is no tick between the key and this check, so the key handler itself has to
        // refresh the buttons.
        EXPECT_TRUE (editor->getRedoButton().isEnabled());
        EXPECT_EQ (editor->getRedoButton().getTooltip(), "Redo " + juce::String (action.stepName));

        EXPECT_TRUE (editor->keyPressed (ctrlY));
        EXPECT_EQ (valuesOf (processor), after);
        // A second undo puts the step back on the redo side, so that the other redo key gets its
        // own turn at the same step.
        EXPECT_TRUE (editor->keyPressed (ctrlZ));
        EXPECT_TRUE (editor->keyPressed (ctrlShiftZ));
        EXPECT_EQ (valuesOf (processor), after);
        // The round ends with everything redone. The next action therefore adds its step at the
        // end of the history and discards nothing.
        EXPECT_FALSE (editor->getRedoButton().isEnabled());
    }

    // Every step is still there, newest first.
    for (auto it = actions.rbegin(); it != actions.rend(); ++it)
    {
        EXPECT_EQ (editor->getUndoButton().getTooltip(), "Undo " + juce::String (it->stepName));
        // The buttons are driven here through onClick, where the loop above used the keys. The
        // next tooltip is read without a tick, so a click must refresh it too.
        editor->getUndoButton().onClick();
    }
    EXPECT_FALSE (editor->getUndoButton().isEnabled());
    EXPECT_EQ (editor->getUndoButton().getTooltip(), "Nothing to undo");
    // With all nine steps undone, the next redo is the oldest edit, the first in the table.
    EXPECT_EQ (editor->getRedoButton().getTooltip(), "Redo Band 2 gain");

    // Other keys and other modifiers are not the editor's.
    for (const auto& key : { juce::KeyPress ('z', {}, 'z'), juce::KeyPress ('z', juce::ModifierKeys::altModifier | juce::ModifierKeys::ctrlModifier, 0), juce::KeyPress ('y', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0), juce::KeyPress ('x', juce::ModifierKeys::ctrlModifier, 0) })
        EXPECT_FALSE (editor->keyPressed (key)) << key.getTextDescription();
}

TEST_F (EditorHistory, HeaderButtonsSitLeftOfTheClipLabelAndDimWhenThereIsNothingToDo)
{
    for (const auto scale : { 1.0f, 1.5f })
    {
        editor->setSize (juce::roundToInt (980.0f * scale), juce::roundToInt (650.0f * scale));
        // The expected bounds go through the editor's own mapping from design units to pixels; at
        // a scale of 1.5 the left edge of 486 becomes 729 and the width of 36 becomes 54.
        EXPECT_EQ (editor->getUndoButton().getBounds(), editor->toPixels ({ 486, 23, 36, 26 })) << scale;
        EXPECT_EQ (editor->getRedoButton().getBounds(), editor->toPixels ({ 526, 23, 36, 26 })) << scale;
        EXPECT_LT (editor->getRedoButton().getRight(), editor->toPixels (TarnwellEditor::clipIndicatorArea()).getX()) << scale;
    }
    // Back to a scale of 1, where design units and pixels agree, because the picture areas below
    // are given in design numbers.
    editor->setSize (980, 650);

    EXPECT_FALSE (editor->getUndoButton().isEnabled());
    EXPECT_FALSE (editor->getRedoButton().isEnabled());
    EXPECT_EQ (editor->getUndoButton().getTooltip(), "Nothing to undo");
    EXPECT_EQ (editor->getRedoButton().getTooltip(), "Nothing to redo");
    // Both buttons together span 486 to 562. Trimming 8 and 6 pixels leaves (494, 29, 60, 14),
    // which keeps their outer edges out of the brightness measurement.
    const auto icons = juce::Rectangle<int> (486, 23, 76, 26).reduced (8, 6);
    const auto dimmed = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

    processor.resetAllBands();
    // The reset went straight to the processor, so the buttons learn of it from the tick.
    editor->tick();
    EXPECT_TRUE (editor->getUndoButton().isEnabled());
    EXPECT_FALSE (editor->getRedoButton().isEnabled());
    EXPECT_EQ (editor->getUndoButton().getTooltip(), "Undo Reset");
    editor->getUndoButton().onClick();
    EXPECT_FALSE (editor->getUndoButton().isEnabled());
    EXPECT_TRUE (editor->getRedoButton().isEnabled());
    EXPECT_EQ (editor->getRedoButton().getTooltip(), "Redo Reset");
    editor->getRedoButton().onClick();
    // Redoing Reset, then editing the output and undoing that, leaves one step on either side.
    // Both arrows are then enabled in the same picture.
    processor.setParameterWithGesture ("output", -3.0f);
    processor.getEditHistory().undo();
    editor->tick();
    EXPECT_EQ (editor->getUndoButton().getTooltip(), "Undo Reset");
    EXPECT_EQ (editor->getRedoButton().getTooltip(), "Redo Output gain");
    ASSERT_TRUE (editor->getUndoButton().isEnabled() && editor->getRedoButton().isEnabled());
    const auto lit = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    writePng (lit.getClippedImage ({ 460, 0, 520, 80 }), "header-history-buttons.png");
    writePng (dimmed.getClippedImage ({ 460, 0, 520, 80 }), "header-history-buttons-disabled.png");

    // The arrows are drawn in the text colour when enabled and dimmed like a disabled caption.
    EXPECT_GT (brightestIn (lit, icons), 0.8f);
    // The measurement is a maximum, so this bounds every pixel of the area, while the check above
    // needs a single bright one.
    EXPECT_LT (brightestIn (dimmed, icons), 0.45f);
    // Each button shows its own arrow, mirror images of each other.
    const auto undoArrow = historyArrowPath ({ 0, 0, 20, 20 }, false).getBounds();
    const auto redoArrow = historyArrowPath ({ 0, 0, 20, 20 }, true).getBounds();
    // Mirrored about the middle of a box 20 wide: if the redo arrow ended at 17, the undo arrow
    // would have to begin at 3.
    EXPECT_NEAR (undoArrow.getX(), 20.0f - redoArrow.getRight(), 1.0e-3f);
    EXPECT_TRUE (juce::Rectangle<float> (0, 0, 20, 20).contains (undoArrow));
    EXPECT_FALSE (historyArrowPath ({ 0, 0, 20, 20 }, false).contains (12.0f, 12.0f)) << "the arrow is a curve, not a blob";
}

TEST_F (EditorHistory, AKeyWhileTheMouseHoldsAKnobChangesNothing)
{
    auto& knob = editor->getBandKnob (0, 1);
    // A finished edit comes first, so the key pressed during the hold does have a step it could
    // undo. With an empty history the test would prove nothing.
    dragWithMouse (editor->getBandKnob (1, 2), { 0.0f, -30.0f });
    dragWithMouse (knob, { 0.0f, -40.0f }, false);
    const auto held = valuesOf (processor);
    // The editor still takes the key, returning true, though it leaves the values and the step
    // count alone.
    EXPECT_TRUE (editor->keyPressed (ctrlZ));
    EXPECT_EQ (valuesOf (processor), held);
    EXPECT_EQ (processor.getEditHistory().getNumUndoSteps(), 1);

    // The release closes the held step, which joins the history as the second one; undo works
    // again from here.
    knob.mouseUp (mouseEventAt (knob, knob.getLocalBounds().getCentre().toFloat(), {}));
    EXPECT_EQ (processor.getEditHistory().getNumUndoSteps(), 2);
    EXPECT_TRUE (editor->keyPressed (ctrlZ));
    // The parameter stores the nearest value its range allows, so -4.5 is snapped in the same way
    // before the exact comparison.
    EXPECT_EQ (plainValue (processor, "band1Gain"), parameterOf (processor, "band1Gain").getNormalisableRange().snapToLegalValue (-4.5f));
}

TEST_F (EditorHistory, ClosingTheEditorMidDragEndsTheStepAndTheHistoryOutlivesTheWindow)
{
    const auto before = valuesOf (processor);
    dragWithMouse (editor->getBandKnob (0, 0), { 0.0f, -60.0f }, false);
    ASSERT_TRUE (processor.getEditHistory().isStepOpen());
    editor.reset();

    const auto index = parameterOf (processor, "band1Freq").getParameterIndex();
    // One record of each kind for this parameter: closing the editor ended the gesture that the
    // press began, and did so once.
    EXPECT_EQ (recorder.count ('b', index), 1);
    EXPECT_EQ (recorder.count ('e', index), 1);
    EXPECT_FALSE (processor.getEditHistory().isStepOpen());

    editor = std::make_unique<TarnwellEditor> (processor);
    // Read before any tick, so the new editor has to take the button's state from the history
    // while it is being built.
    EXPECT_EQ (editor->getUndoButton().getTooltip(), "Undo Band 1 frequency");
    const auto dragged = valuesOf (processor);
    EXPECT_TRUE (editor->keyPressed (ctrlZ));
    EXPECT_EQ (valuesOf (processor), restored (processor, before, dragged));
}

TEST_F (EditorHistory, KeysTypedIntoAValueBoxEditTheBox)
{
    EXPECT_TRUE (editor->getWantsKeyboardFocus());
    // Gives the processor one step of its own. If the key went past the box, the counts below
    // would change from 1 and 0 to 0 and 1.
    processor.setParameterWithGesture ("band1Gain", -2.0f);
    auto* box = dynamic_cast<juce::Label*> (editor->getBandKnob (0, 1).getChildComponent (0));
    ASSERT_NE (box, nullptr);
    box->showEditor();
    auto* text = box->getCurrentTextEditor();
    ASSERT_NE (text, nullptr);
    // The text editor needs a change of its own to undo, or it would have no use for the key.
    text->insertTextAtCaret ("7");

    // The box's own undo takes the key before the editor sees it.
    EXPECT_TRUE (text->keyPressed (ctrlZ));
    EXPECT_EQ (processor.getEditHistory().getNumUndoSteps(), 1);
    EXPECT_EQ (processor.getEditHistory().getNumRedoSteps(), 0);
    // Passing true discards what was typed, so closing the box writes nothing to the parameter.
    box->hideEditor (true);
}

//==============================================================================
// Edits, undos and redos while the editor opens and closes and an audio thread plays, for the
// sanitizers to watch.
TEST (EditorHistoryLifetime, EditAndUndoWhileTheEditorOpensAndClosesAndAudioPlays)
{
    TarnwellProcessor processor;
    processor.setRateAndBufferSizeDetails (48000, 256);
    processor.prepareToPlay (48000, 256);

    // Declared after the processor and so destroyed before it: the playing ends while the
    // processor still exists.
    const NoisePlayer audio (processor, 3);

    for (int round = 0; round < 30; ++round)
    {
        auto editor = std::make_unique<TarnwellEditor> (processor);
        dragWithMouse (editor->getBandKnob (round % numBands, round % 3), { 5.0f, -20.0f });
        // Odd rounds leave the graph pressed, so the editor is then closed in mid-drag; even
        // rounds release first.
        dragWithMouse (editor->getGraph(), { 30.0f, -10.0f }, round % 2 == 0);
        // In rounds 3, 9, 15 and so on the key comes while that drag is still held, which covers
        // the refused undo as well.
        if (round % 3 == 0)
            editor->keyPressed (ctrlZ);
        editor->tick();
        editor.reset();
        EXPECT_FALSE (processor.getEditHistory().isStepOpen());
        // Undo and redo also have to work with no editor open. As a pair they leave the history
        // where it was, so steps remain for the last check.
        processor.getEditHistory().undo();
        processor.getEditHistory().redo();
    }
    EXPECT_TRUE (processor.getEditHistory().canUndo());
}
} // namespace tarnwell
