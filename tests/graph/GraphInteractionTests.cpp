// The graph driven with synthesised mouse events, bound to a real processor; what the host
// would see is recorded with a processor listener.
#include "support/GraphFixture.h"

namespace tarnwell
{
using namespace test;

namespace
{
    // Owns the processor, the listener and the graph. The graph is declared last because it refers
    // to the processor and has to be destroyed before it.
    struct GraphInteraction : testing::Test
    {
        GraphInteraction()
        {
            graph->setSize (graphDesignWidth, graphDesignHeight);
            processor.addListener (&recorder);
        }

        // The graph goes first, while the recorder still listens, so gestures it ends on
        // destruction are recorded. The recorder must then be removed, because the processor
        // outlives it.
        ~GraphInteraction() override
        {
            graph.reset();
            processor.removeListener (&recorder);
        }

        // A disabled band's node sits on the 0 dB line whatever its gain, so the gain is used only
        // when the band is on.
        juce::Point<float> nodeOf (int band) const
        {
            const auto b = processor.getEqSettings().bands[(size_t) band];
            return { graph->frequencyToX (b.frequencyHz), graph->gainToY (b.enabled ? b.gainDb : 0.0) };
        }

        void press (juce::Point<float> at, juce::ModifierKeys mods = leftButton) { graph->mouseDown (mouseEventAt (*graph, at, mods)); }
        void drag (juce::Point<float> to, juce::ModifierKeys mods = leftButton) { graph->mouseDrag (mouseEventAt (*graph, to, mods)); }
        void release (juce::Point<float> at) { graph->mouseUp (mouseEventAt (*graph, at)); }

        // Bands count from 0 here but from 1 in parameter names: band 1 with "Q" reads "band2Q".
        float value (int band, const char* suffix) { return plainValue (processor, bandParamPrefix (band) + suffix); }
        int indexOf (int band, const char* suffix) { return parameterOf (processor, bandParamPrefix (band) + suffix).getParameterIndex(); }

        // With no band left to switch on, a press on empty space has nothing to change. The
        // recording is cleared so that a test sees only its own events.
        void enableAll()
        {
            for (int band = 0; band < numBands; ++band)
                setPlain (processor, bandParamPrefix (band) + "On", 1.0f);
            recorder.events.clear();
        }

        /** Every gesture that begins ends, on the same parameter, and none ends unopened. */
        void expectBalancedGestures() const
        {
            // Holds the open gestures per parameter: 'b' adds one, 'e' takes one away. An end
            // without a begin goes to -1 and fails at once; a begin without an end leaves 1 and
            // fails in the last loop.
            std::map<int, int> open;
            for (const auto& e : recorder.events)
            {
                if (e.kind == 'b')
                    ++open[e.parameterIndex];
                if (e.kind == 'e')
                {
                    EXPECT_GE (--open[e.parameterIndex], 0) << "end without begin on " << e.parameterIndex;
                }
            }
            for (const auto& [index, count] : open)
                EXPECT_EQ (count, 0) << "unfinished gesture on " << index;
        }

        // Writes the recording as text such as "b4 e4 ", leaving out value changes, whose number
        // depends on the movement. The trailing space is part of each entry, so expected strings
        // need it too.
        std::string gestureSequence() const
        {
            std::string sequence;
            for (const auto& e : recorder.events)
                if (e.kind != 'v')
                    sequence += e.kind + std::to_string (e.parameterIndex) + " ";
            return sequence;
        }

        TarnwellProcessor processor;
        GestureRecorder recorder;
        std::unique_ptr<ResonanceGraph> graph = std::make_unique<ResonanceGraph> (processor);
    };
} // namespace

TEST_F (GraphInteraction, PressOnEmptySpaceSwitchesOnTheFirstDisabledBandUnderThePointer)
{
    setBand (processor, 0, 300, 3, 1, true);
    setPlain (processor, "band2Q", 5.0f);
    recorder.events.clear();

    // About 3.83 kHz and -8.5 dB. The point is 50 px below the 0 dB line, where the disabled
    // bands' nodes lie, so it is out of reach of them and counts as empty space.
    const juce::Point<float> at { 700.0f, 150.0f };
    press (at);
    EXPECT_EQ (graph->getSelectedBand(), 1);
    EXPECT_EQ (value (1, "On"), 1.0f);
    EXPECT_NEAR (value (1, "Freq"), graph->xToFrequency (at.x), 0.05f);
    EXPECT_NEAR (value (1, "Gain"), graph->yToGain (at.y), 0.05f);
    // The stored Q survives: the press sets only the switch, the frequency and the gain.
    EXPECT_NEAR (value (1, "Q"), 5.0f, 0.01f);
    EXPECT_LT (nodeOf (1).getDistanceFrom (at), 0.3f);
    release (at);

    // On as a complete gesture, then one open gesture each on Freq, Gain and Q until release.
    const auto on = std::to_string (indexOf (1, "On")), freq = std::to_string (indexOf (1, "Freq")),
               gain = std::to_string (indexOf (1, "Gain")), q = std::to_string (indexOf (1, "Q"));
    EXPECT_EQ (gestureSequence(), "b" + on + " e" + on + " b" + freq + " b" + gain + " b" + q + " e" + freq + " e" + gain + " e" + q + " ");
    expectBalancedGestures();
}

TEST_F (GraphInteraction, PressesThatChangeNothing)
{
    // With every band on, empty space selects nothing.
    enableAll();
    press ({ 700.0f, 200.0f });
    release ({ 700.0f, 200.0f });
    EXPECT_TRUE (recorder.events.empty());
    EXPECT_EQ (graph->getSelectedBand(), 0);

    // More than 10 px outside the plot, even with a node right at its edge.
    setBand (processor, 2, 20, 12, 2, true);
    recorder.events.clear();
    const auto node = nodeOf (2); // the plot's top-left corner
    // The first two points are under 11 px from the node, well within its 20 px reach, so only the
    // limit around the plot can reject them. The other two lie exactly 10 px past the right and
    // bottom edges, at x 915 and y 251.
    for (const auto outside : { juce::Point<float> { node.x - 10.5f, node.y + 2.0f }, juce::Point<float> { node.x + 2.0f, node.y - 10.01f }, juce::Point<float> { 928.0f - 23.0f + 10.0f, 100.0f }, juce::Point<float> { 500.0f, 241.0f + 10.0f } })
    {
        press (outside);
        release (outside);
    }
    EXPECT_TRUE (recorder.events.empty());

    // Just inside the grown plot the node is caught.
    press ({ node.x - 9.5f, node.y });
    EXPECT_EQ (graph->getSelectedBand(), 2);
    release ({ node.x - 9.5f, node.y });
    expectBalancedGestures();
}

TEST_F (GraphInteraction, ANodeIsHitStrictlyInsideTwentyPixels)
{
    // Every band has to be on, or the press that misses the node would switch on a free band and
    // record events.
    enableAll();
    setBand (processor, 2, 1000, 0, 2, true);
    const auto node = nodeOf (2);

    EXPECT_EQ (graph->findNodeAt ({ node.x, node.y + 20.0f }, 20.0f), -1);
    EXPECT_EQ (graph->findNodeAt ({ node.x, node.y + 19.9f }, 20.0f), 2);

    recorder.events.clear();
    press ({ node.x, node.y + 20.0f });
    EXPECT_TRUE (recorder.events.empty());
    press ({ node.x, node.y + 19.9f });
    EXPECT_EQ (graph->getSelectedBand(), 2);
    // The press alone moves the node to the pointer, before any drag: 19.9 px down is 19.9 * 36 /
    // 212 = 3.4 dB less gain.
    EXPECT_NEAR (value (2, "Gain"), graph->yToGain (node.y + 19.9f), 0.05f);
    release ({ node.x, node.y + 19.9f });
}

TEST_F (GraphInteraction, OfTwoNodesInOnePlaceTheLowerBandIsTakenFirst)
{
    setBand (processor, 1, 1000, -3, 2, true);
    setBand (processor, 3, 1000, -3, 2, true);
    // Taken before the first press, because nodeOf follows the band once it is dragged away.
    const auto place = nodeOf (1);

    press (place);
    EXPECT_EQ (graph->getSelectedBand(), 1);
    drag ({ 300.0f, 60.0f });
    release ({ 300.0f, 60.0f });

    press (place);
    EXPECT_EQ (graph->getSelectedBand(), 3);
    release (place);
    expectBalancedGestures();
}

TEST_F (GraphInteraction, ShiftDragSetsQInOctavesOf55Pixels)
{
    setBand (processor, 0, 1000, 0, 2, true);
    const auto node = nodeOf (0);

    press (node, shift);
    EXPECT_NEAR (value (0, "Q"), 2.0f, 0.01f);
    // Q is 2 * 2^(-dy / 55), measured from the press and not from the previous drag: 55 px up
    // gives 4, 110 px down gives 0.5, and returning to 0 gives 2 again. The long drags stop at the
    // limits, 30 and 0.3.
    const std::pair<float, float> steps[] = { { -55.0f, 4.0f }, { 110.0f, 0.5f }, { 0.0f, 2.0f }, { -1000.0f, 30.0f }, { 1000.0f, 0.3f } };
    for (const auto& [dy, q] : steps)
    {
        // The 40 px sideways would move an ordinary drag from 1000 to about 1380 Hz, so the
        // frequency check below shows that Shift holds it.
        drag ({ node.x + 40.0f, node.y + dy }, shift);
        EXPECT_NEAR (value (0, "Q"), q, 0.01f) << dy;
    }
    // Frequency and gain stayed where they were.
    EXPECT_NEAR (value (0, "Freq"), 1000.0f, 3.0f);
    EXPECT_NEAR (value (0, "Gain"), 0.0f, 0.1f);
    release (node);
    expectBalancedGestures();
}

TEST_F (GraphInteraction, DraggingBeyondThePlotStopsAtItsEdges)
{
    setBand (processor, 0, 1000, 0, 2, true);
    press (nodeOf (0));
    // The limit around the plot applies to the press; a drag already under way goes on outside it,
    // with its values held at the ends of the axes.
    drag ({ -500.0f, -500.0f });
    EXPECT_NEAR (value (0, "Freq"), 20.0f, 0.01f);
    EXPECT_NEAR (value (0, "Gain"), 12.0f, 0.01f);
    drag ({ 5000.0f, 5000.0f });
    EXPECT_NEAR (value (0, "Freq"), 20000.0f, 0.01f);
    EXPECT_NEAR (value (0, "Gain"), -24.0f, 0.01f);
    release ({ 5000.0f, 5000.0f });
}

TEST_F (GraphInteraction, WheelChangesQOfTheNodeUnderItOrOfTheSelectedBand)
{
    // The band is off, so its node is on the 0 dB line, and the wheel must reach it there without
    // switching it on.
    setBand (processor, 2, 4000, -6, 3, false);
    recorder.events.clear();

    juce::MouseWheelDetails up {};
    // A third of a unit is one octave of Q: band 1 goes from 2 to 4, and band 3 below from 3 to 6.
    up.deltaY = 1.0f / 3.0f;
    graph->mouseWheelMove (mouseEventAt (*graph, { 100.0f, 200.0f }, {}), up); // empty space: band 1
    EXPECT_NEAR (value (0, "Q"), 4.0f, 0.01f);

    // 30 px away is too far for a press but still within the wheel's reach. The wheel changes this
    // band without selecting it, so band 1 stays selected.
    graph->mouseWheelMove (mouseEventAt (*graph, nodeOf (2) + juce::Point<float> (30.0f, 0.0f), {}), up);
    EXPECT_NEAR (value (2, "Q"), 6.0f, 0.01f);
    EXPECT_EQ (value (2, "On"), 0.0f);
    EXPECT_EQ (graph->getSelectedBand(), 0);

    auto down = up;
    // Thirty octaves down, which stops at the lowest Q.
    down.deltaY = -10.0f;
    graph->mouseWheelMove (mouseEventAt (*graph, nodeOf (2), {}), down);
    EXPECT_NEAR (value (2, "Q"), 0.3f, 0.01f);

    // Each wheel event is a complete gesture of its own, since there is no release that could end
    // it later.
    const auto q1 = std::to_string (indexOf (0, "Q")), q3 = std::to_string (indexOf (2, "Q"));
    EXPECT_EQ (gestureSequence(), "b" + q1 + " e" + q1 + " b" + q3 + " e" + q3 + " b" + q3 + " e" + q3 + " ");
}

TEST_F (GraphInteraction, AltDuringADragListensToTheDraggedBand)
{
    setBand (processor, 1, 600, 0, 2, true);
    const auto node = nodeOf (1);

    // Alt is read again on every event, so letting go of it in mid-drag stops the listening and
    // pressing it again resumes it. -1 stands for no band.
    press (node, alt);
    EXPECT_EQ (processor.listenBand.load(), 1);
    drag (node + juce::Point<float> (10.0f, 0.0f));
    EXPECT_EQ (processor.listenBand.load(), -1);
    drag (node + juce::Point<float> (20.0f, 0.0f), alt);
    EXPECT_EQ (processor.listenBand.load(), 1);
    release (node);
    EXPECT_EQ (processor.listenBand.load(), -1);
}

TEST_F (GraphInteraction, DoubleClickResetsGainAndQOnly)
{
    setBand (processor, 2, 3000, -9, 7, true);
    recorder.events.clear();
    // Calls the double-click handler by itself, without the presses around it, so the recorded
    // gestures are the reset's alone.
    graph->mouseDoubleClick (mouseEventAt (*graph, nodeOf (2), leftButton, 2));
    EXPECT_NEAR (value (2, "Gain"), 0.0f, 0.01f);
    EXPECT_NEAR (value (2, "Q"), 2.0f, 0.01f);
    EXPECT_NEAR (value (2, "Freq"), 3000.0f, 0.01f);
    EXPECT_EQ (value (2, "On"), 1.0f);
    const auto gain = std::to_string (indexOf (2, "Gain")), q = std::to_string (indexOf (2, "Q"));
    EXPECT_EQ (gestureSequence(), "b" + gain + " e" + gain + " b" + q + " e" + q + " ");

    recorder.events.clear();
    // 130 px below the 0 dB line, where all the nodes now lie, so no band is reset.
    graph->mouseDoubleClick (mouseEventAt (*graph, { 100.0f, 230.0f }, leftButton, 2));
    EXPECT_TRUE (recorder.events.empty());
}

TEST_F (GraphInteraction, DestroyingTheGraphMidDragEndsTheGesturesAndTheListening)
{
    setBand (processor, 0, 1000, 0, 2, true);
    press (nodeOf (0), alt);
    drag ({ 400.0f, 80.0f }, alt);
    // The drag must be listening at this point, or the -1 expected after the reset would prove
    // nothing.
    ASSERT_EQ (processor.listenBand.load(), 0);

    graph.reset();
    EXPECT_EQ (processor.listenBand.load(), -1);
    expectBalancedGestures();
    EXPECT_EQ (recorder.events.back().kind, 'e');
    // Q's gesture closes last, in the same order as on an ordinary release.
    EXPECT_EQ (recorder.events.back().parameterIndex, indexOf (0, "Q"));
}

//==============================================================================
// Holding a marker hears its proposal on its own, as Alt-dragging a node hears a band; the
// press, its drag and its release write nothing, and the release (or the graph's end) lets go.
TEST_F (GraphInteraction, HoldingAProposalsMarkerHearsItAndMovesNothing)
{
    // Band 1's node 15 px over the first marker: near enough for a double-click to reach it.
    setBand (processor, 0, 3000, graph->yToGain (graph->gainToY (-9.0) - 15.0f), 2, true);
    publishTwoProposals (processor);
    // Reads the cut from the processor on each call, so the marker is where the published result
    // puts it.
    const auto markerOf = [this] (int i)
    {
        const auto cut = processor.getAnalysisResult().cuts[(size_t) i];
        return juce::Point<float> { graph->frequencyToX (cut.frequencyHz), graph->gainToY (cut.gainDb) };
    };
    recorder.events.clear();
    // The values are compared as well as the events, which also catches a change made without a
    // gesture.
    const auto before = valuesOf (processor);

    struct Press
    {
        int proposal;
        juce::Point<float> offset;
        juce::ModifierKeys mods;
    };
    // The second offset is sqrt (36 + 49) = 9.2 px from its marker, just within reach. The Alt
    // presses make sure that the modifier does not turn the request into one for a band.
    for (const auto& p : { Press { 0, {}, leftButton }, Press { 1, { 6.0f, -7.0f }, leftButton }, Press { 1, {}, alt }, Press { 0, { -3.0f, 2.0f }, alt } })
    {
        const auto at = markerOf (p.proposal) + p.offset;
        press (at, p.mods);
        EXPECT_EQ (processor.listenBand.load(), TarnwellProcessor::listenRequestForProposal (p.proposal)) << p.proposal;
        // The drag ends far outside the marker's reach, yet the proposal is still heard: the press
        // decides what is heard until the release.
        drag (at + juce::Point<float> (80.0f, 40.0f), p.mods);
        EXPECT_EQ (processor.listenBand.load(), TarnwellProcessor::listenRequestForProposal (p.proposal)) << p.proposal;
        release (at + juce::Point<float> (80.0f, 40.0f));
        EXPECT_EQ (processor.listenBand.load(), -1) << p.proposal;
    }
    // The second press of a double-click on a marker resets nothing either.
    graph->mouseDoubleClick (mouseEventAt (*graph, markerOf (0), leftButton, 2));
    EXPECT_TRUE (recorder.events.empty());
    EXPECT_EQ (valuesOf (processor), before);

    press (markerOf (1));
    ASSERT_EQ (processor.listenBand.load(), TarnwellProcessor::listenRequestForProposal (1));
    graph.reset();
    EXPECT_EQ (processor.listenBand.load(), -1);
}

// A marker takes a press strictly within ten pixels, only while the proposals are shown, and
// never from a node drawn nearer to the press.
TEST_F (GraphInteraction, AMarkerTakesOnlyThePressesMeantForIt)
{
    enableAll(); // so that a press on empty space changes nothing
    publishTwoProposals (processor);
    const auto cut = processor.getAnalysisResult().cuts[0];
    const juce::Point<float> marker { graph->frequencyToX (cut.frequencyHz), graph->gainToY (cut.gainDb) };
    const auto heard = TarnwellProcessor::listenRequestForProposal (0);
    // The request has to be read while the button is down, because the release sets it back to -1.
    const auto pressAndRead = [this] (juce::Point<float> at)
    {
        press (at);
        const auto listening = processor.listenBand.load();
        release (at);
        return listening;
    };

    // The limit is strict: 9.9 px is a hit and 10 px is not.
    EXPECT_EQ (pressAndRead (marker + juce::Point<float> (0.0f, 9.9f)), heard);
    EXPECT_EQ (pressAndRead (marker + juce::Point<float> (0.0f, 10.0f)), -1);
    EXPECT_TRUE (recorder.events.empty());

    // Band 3's node 6 px under the marker: a press nearer the node takes the node.
    const auto putNodeUnderMarker = [&]
    { setBand (processor, 2, cut.frequencyHz, graph->yToGain (marker.y + 6.0f), 2, true); };
    putNodeUnderMarker();
    // This press is 2 px from the node and 4 px from the marker. The next one, at 2 px under the
    // marker, is 4 px from the node, so the marker wins.
    EXPECT_EQ (pressAndRead (marker + juce::Point<float> (0.0f, 4.0f)), -1);
    EXPECT_EQ (graph->getSelectedBand(), 2);
    // The press just made pulled the node up to 4 px under the marker. Left there, it would be
    // exactly as near to the next press as the marker is, so it is put back.
    putNodeUnderMarker();
    EXPECT_EQ (pressAndRead (marker + juce::Point<float> (0.0f, 2.0f)), heard);
    EXPECT_EQ (graph->findProposalAt (marker + juce::Point<float> (0.0f, 2.0f)), 0);

    for (const auto state : { AnalysisState::CutsApplied, AnalysisState::Ready, AnalysisState::Listening })
    {
        TarnwellProcessorTestAccess::setAnalysisState (processor, state);
        EXPECT_EQ (graph->findProposalAt (marker), -1) << (int) state;
        // With the markers out of play the press falls to the node nearby, which may move, but
        // nothing is requested for listening.
        EXPECT_EQ (pressAndRead (marker + juce::Point<float> (0.0f, -2.0f)), -1) << (int) state;
    }
}

TEST_F (GraphInteraction, ATooSmallGraphIgnoresTheMouse)
{
    // Smaller than the margins both ways, so the plot is empty and there is no position to turn
    // into a frequency or gain.
    graph->setSize (60, 50);
    press ({ 30.0f, 30.0f });
    graph->mouseDoubleClick (mouseEventAt (*graph, { 30.0f, 30.0f }, leftButton, 2));
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 1.0f;
    graph->mouseWheelMove (mouseEventAt (*graph, { 30.0f, 30.0f }, {}), wheel);
    release ({ 30.0f, 30.0f });
    EXPECT_TRUE (recorder.events.empty());

    const auto image = renderGraph (*graph); // paints without a plot
    EXPECT_EQ (image.getWidth(), 60);
}
} // namespace tarnwell
