// The undo history of the user's edits, driven through the processor and the graph as the
// editor drives them. Values are compared bit for bit, what the host sees is recorded with a
// processor listener, and the audio after an undo is compared with an instance that never
// left the earlier settings.
#include "support/GraphFixture.h"
#include "support/SignalTools.h"

#include <map>
#include <thread>

namespace tarnwell
{
using namespace test;

namespace
{
    using Values = std::vector<float>;

    /** A plain value as the parameter holds it once set. */
    float onStep (TarnwellProcessor& processor, const juce::String& id, float value)
    {
        return parameterOf (processor, id).getNormalisableRange().snapToLegalValue (value);
    }

    void expectSameBits (const Values& actual, const Values& expected, const std::string& what)
    {
        const auto ids = allParameterIds();
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE (sameBits (actual[i], expected[i])) << what << ": " << ids[(int) i] << " is " << actual[i] << ", expected " << expected[i];
    }

    /** Noise through the processor until every ramp has ended, then one block from cleared
        filters: depends only on the settings the processor has arrived at. */
    juce::AudioBuffer<double> settledBlock (TarnwellProcessor& processor)
    {
        juce::AudioBuffer<double> signal (2, 4096);
        juce::Random random (5);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < signal.getNumSamples(); ++i)
                signal.setSample (c, i, random.nextDouble() - 0.5);
        processInBlocks (processor, signal, 512);
        processor.reset();
        juce::AudioBuffer<double> block (2, 512);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                block.setSample (c, i, std::sin (0.001 * i * i + c) * 0.5);
        processInBlocks (processor, block, 512);
        return block;
    }

    /** The block an instance renders that was given these values by its host and never edited. */
    juce::AudioBuffer<double> settledBlockFor (const Values& values)
    {
        TarnwellProcessor reference;
        const auto ids = allParameterIds();
        for (int i = 0; i < ids.size(); ++i)
            setPlain (reference, ids[i], values[(size_t) i]);
        reference.prepareToPlay (48000, 512);
        return settledBlock (reference);
    }

    void expectSameAudio (const juce::AudioBuffer<double>& actual, const juce::AudioBuffer<double>& expected, const std::string& what)
    {
        int differing = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < expected.getNumSamples(); ++i)
                differing += sameBits (actual.getSample (c, i), expected.getSample (c, i)) ? 0 : 1;
        EXPECT_EQ (differing, 0) << what;
    }

    struct History : testing::Test
    {
        History()
        {
            graph->setSize (graphDesignWidth, graphDesignHeight);
            processor.addListener (&recorder);
            processor.prepareToPlay (48000, 512);
            history().clock = [this]
            { return nowMs; };
        }

        ~History() override
        {
            graph.reset();
            processor.removeListener (&recorder);
        }

        EditHistory& history() { return processor.getEditHistory(); }

        /** Settings a host has set: none of them is an edit. Every value sits on its step. */
        void hostSettings()
        {
            setBand (processor, 0, 310.0, -4.5, 6.0, true);
            setBand (processor, 1, 1200.0, 3.0, 1.5, true);
            setBand (processor, 2, 2500.0, -2.0, 4.0, true);
            setBand (processor, 3, 9000.0, 0.0, 2.0, false);
            setPlain (processor, "output", -1.5f);
            setPlain (processor, "bypass", 0.0f);
        }

        juce::Point<float> nodeOf (int band) const { return graph->nodeCentre (processor.getEqSettings().bands[(size_t) band]); }
        void press (juce::Point<float> at, juce::ModifierKeys mods = leftButton) { graph->mouseDown (mouseEventAt (*graph, at, mods)); }
        void drag (juce::Point<float> to, juce::ModifierKeys mods = leftButton) { graph->mouseDrag (mouseEventAt (*graph, to, mods)); }
        void release (juce::Point<float> at) { graph->mouseUp (mouseEventAt (*graph, at)); }
        void wheel (int band, float deltaY)
        {
            juce::MouseWheelDetails details {};
            details.deltaY = deltaY;
            graph->mouseWheelMove (mouseEventAt (*graph, nodeOf (band), {}), details);
        }

        /** A user's drag of a knob, as its attachment reports it: one open gesture, many values. */
        void knobDrag (const juce::String& id, std::initializer_list<float> values)
        {
            auto& parameter = parameterOf (processor, id);
            parameter.beginChangeGesture();
            for (auto v : values)
                parameter.setValueNotifyingHost (parameter.convertTo0to1 (v));
            parameter.endChangeGesture();
        }

        /** Each parameter that differs between the two sets has exactly one begin, value and
            end, in that order, and no other parameter has any event. */
        void expectOneGesturePerChange (const Values& from, const Values& to, const std::string& what)
        {
            const auto ids = allParameterIds();
            std::map<int, std::string> sequences;
            for (const auto& e : recorder.events)
                sequences[e.parameterIndex] += e.kind;
            for (int i = 0; i < ids.size(); ++i)
            {
                const auto index = parameterOf (processor, ids[i]).getParameterIndex();
                const auto changed = ! sameBits (from[(size_t) i], to[(size_t) i]);
                EXPECT_EQ (sequences[index], changed ? "bve" : "") << what << ": " << ids[i];
            }
        }

        TarnwellProcessor processor;
        GestureRecorder recorder;
        std::unique_ptr<ResonanceGraph> graph = std::make_unique<ResonanceGraph> (processor);
        double nowMs = 1000.0;
    };

    struct Action
    {
        const char* what;
        const char* stepName;
        std::function<void (History&)> perform;
    };

    std::vector<Action> userActions()
    {
        return {
            { "knob drag", "Band 2 gain", [] (History& t)
              { t.knobDrag ("band2Gain", { 2.0f, -1.0f, -6.5f }); } },
            { "typed value", "Band 3 frequency", [] (History& t)
              { t.processor.setParameterWithGesture ("band3Freq", 1234.5f); } },
            { "ON click", "Band 4 enabled", [] (History& t)
              { t.processor.setParameterWithGesture ("band4On", 1.0f); } },
            { "BYPASS click", "Bypass", [] (History& t)
              { t.processor.setParameterWithGesture ("bypass", 1.0f); } },
            { "node drag", "Band 1 node", [] (History& t)
              {
            const auto node = t.nodeOf (0);
            t.press (node);
            for (int step = 1; step <= 5; ++step)
                t.drag (node + juce::Point<float> (20.0f * (float) step, -8.0f * (float) step));
            t.release (node + juce::Point<float> (100.0f, -40.0f));
             } },
            { "node drag onto a band that was off", "Band 4 node", [] (History& t)
              {
            const auto node = t.nodeOf (3);
            t.press (node);
            t.drag (node + juce::Point<float> (-30.0f, 25.0f));
            t.release (node + juce::Point<float> (-30.0f, 25.0f));
             } },
            { "Shift-drag", "Band 2 node", [] (History& t)
              {
            const auto node = t.nodeOf (1);
            t.press (node, shift);
            t.drag (node + juce::Point<float> (0.0f, -70.0f), shift);
            t.release (node + juce::Point<float> (0.0f, -70.0f));
             } },
            { "wheel burst", "Band 3 Q", [] (History& t)
              {
            for (int turn = 0; turn < 6; ++turn)
            {
                t.wheel (2, turn < 4 ? 0.1f : -0.05f);
                t.nowMs += 450.0;
            }
             } },
            { "node double-click", "Band 1 gain and Q", [] (History& t)
              { t.graph->mouseDoubleClick (mouseEventAt (*t.graph, t.nodeOf (0), leftButton, 2)); } },
            { "APPLY CUTS", "Apply cuts", [] (History& t)
              {
            AnalysisResult result;
            result.numCuts = 2;
            result.enoughAudio = true;
            result.cuts[0] = { 440.0f, -6.3f, 12.0f, 10.0f };
            result.cuts[1] = { 3150.0f, -4.1f, 20.0f, 8.0f };
            TarnwellProcessorTestAccess::publish (t.processor, result);
            ASSERT_TRUE (t.processor.applyProposedCuts());
             } },
            { "RESET", "Reset", [] (History& t)
              { t.processor.resetAllBands(); } },
            };
    }
} // namespace

TEST_F (History, EveryUserActionIsOneStepThatUndoesAndRedoesExactly)
{
    for (const auto& action : userActions())
    {
        SCOPED_TRACE (action.what);
        hostSettings();
        history().clear();
        const auto before = valuesOf (processor);

        action.perform (*this);
        const auto after = valuesOf (processor);
        ASSERT_EQ (history().getNumUndoSteps(), 1);
        EXPECT_EQ (history().getUndoName(), juce::String (action.stepName));
        EXPECT_NE (after, before) << "the action changes something";

        recorder.events.clear();
        ASSERT_TRUE (history().undo());
        const auto undone = valuesOf (processor);
        expectSameBits (undone, restored (processor, before, after), "undo");
        expectOneGesturePerChange (before, after, "undo");
        EXPECT_FALSE (history().canUndo());
        EXPECT_EQ (history().getRedoName(), juce::String (action.stepName));
        expectSameAudio (settledBlock (processor), settledBlockFor (before), "audio after undo");

        recorder.events.clear();
        ASSERT_TRUE (history().redo());
        expectSameBits (valuesOf (processor), after, "redo");
        expectOneGesturePerChange (undone, after, "redo");
        EXPECT_FALSE (history().canRedo());
        EXPECT_EQ (history().getUndoName(), juce::String (action.stepName));
        expectSameAudio (settledBlock (processor), settledBlockFor (after), "audio after redo");

        // An undo and a redo record nothing of their own.
        EXPECT_EQ (history().getNumUndoSteps(), 1);
        EXPECT_EQ (history().getNumRedoSteps(), 0);
    }
}

TEST_F (History, WhatTheHostChangesIsNeitherRecordedNorUndone)
{
    hostSettings();
    history().clear();
    knobDrag ("band1Gain", { -9.0f });

    // Automation, a host's generic controls and a host-side value of each kind.
    setPlain (processor, "band1Freq", 777.0f);
    setPlain (processor, "band2Gain", -11.0f);
    setPlain (processor, "bypass", 1.0f);
    EXPECT_EQ (history().getNumUndoSteps(), 1);

    processor.setParameterWithGesture ("band3Q", 9.5f);
    ASSERT_EQ (history().getNumUndoSteps(), 2);

    ASSERT_TRUE (history().undo());
    ASSERT_TRUE (history().undo());
    EXPECT_FALSE (history().undo());
    EXPECT_EQ (plainValue (processor, "band1Gain"), onStep (processor, "band1Gain", -4.5f));
    EXPECT_EQ (plainValue (processor, "band3Q"), onStep (processor, "band3Q", 4.0f));
    EXPECT_EQ (plainValue (processor, "band1Freq"), onStep (processor, "band1Freq", 777.0f));
    EXPECT_EQ (plainValue (processor, "band2Gain"), onStep (processor, "band2Gain", -11.0f));
    EXPECT_EQ (plainValue (processor, "bypass"), 1.0f);
}

TEST_F (History, AStateTheHostLoadsClearsTheHistory)
{
    TarnwellProcessor other;
    setBand (other, 1, 5000.0, -8.0, 3.0, true);
    juce::MemoryBlock state;
    other.getStateInformation (state);

    knobDrag ("band1Gain", { -3.0f });
    knobDrag ("band2Gain", { -6.0f });
    ASSERT_TRUE (history().undo());
    ASSERT_TRUE (history().canUndo() && history().canRedo());

    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FALSE (history().canUndo());
    EXPECT_FALSE (history().canRedo());
    EXPECT_FALSE (history().undo());
    EXPECT_EQ (plainValue (processor, "band2Freq"), onStep (processor, "band2Freq", 5000.0f));

    // A drag that was under way when the state came continues from the loaded values.
    setPlain (processor, "band2Gain", 2.0f);
    auto& gain = parameterOf (processor, "band2Gain");
    gain.beginChangeGesture();
    processor.setStateInformation (state.getData(), (int) state.getSize());
    gain.setValueNotifyingHost (gain.convertTo0to1 (1.0f));
    gain.endChangeGesture();
    ASSERT_TRUE (history().undo());
    EXPECT_EQ (plainValue (processor, "band2Gain"), onStep (processor, "band2Gain", -8.0f));
    // A host that restores a state on a thread of its own.
    knobDrag ("band3Gain", { -3.0f });
    ASSERT_TRUE (history().canUndo());
    std::thread hostThread ([&]
                            { processor.setStateInformation (state.getData(), (int) state.getSize()); });
    hostThread.join();
    EXPECT_FALSE (history().canUndo());
    EXPECT_FALSE (history().undo());
    knobDrag ("band4Gain", { -2.0f });
    EXPECT_EQ (history().getNumUndoSteps(), 1);
    EXPECT_EQ (history().getUndoName(), "Band 4 gain");
}

TEST_F (History, KeepsTheNewestHundredSteps)
{
    for (int edit = 1; edit <= 150; ++edit)
        processor.setParameterWithGesture ("output", -0.1f * (float) edit);
    EXPECT_EQ (history().getNumUndoSteps(), EditHistory::maxSteps);

    int undone = 0;
    while (history().undo())
        ++undone;
    EXPECT_EQ (undone, 100);
    // Back to the value after the fiftieth edit, which the oldest step kept starts from.
    EXPECT_EQ (plainValue (processor, "output"), parameterOf (processor, "output").getNormalisableRange().snapToLegalValue (-5.0f));
}

TEST_F (History, WheelTurnsCloserThanHalfASecondAreOneStep)
{
    hostSettings();
    history().clear();
    const auto hostSet = valuesOf (processor);
    wheel (2, 0.1f);
    nowMs += 499.0;
    wheel (2, 0.1f);
    nowMs += 499.0;
    wheel (2, 0.1f);
    EXPECT_EQ (history().getNumUndoSteps(), 1);

    // A pause of half a second starts a new step, so does another band's node.
    nowMs += 500.0;
    wheel (2, 0.1f);
    EXPECT_EQ (history().getNumUndoSteps(), 2);
    nowMs += 10.0;
    wheel (1, 0.1f);
    EXPECT_EQ (history().getNumUndoSteps(), 3);
    nowMs += 10.0;
    wheel (2, 0.1f);
    EXPECT_EQ (history().getNumUndoSteps(), 4);

    // A Shift-drag on the node is part of the same burst; a plain drag is not.
    nowMs += 10.0;
    press (nodeOf (2), shift);
    drag (nodeOf (2) + juce::Point<float> (0.0f, -20.0f), shift);
    release (nodeOf (2));
    EXPECT_EQ (history().getNumUndoSteps(), 4);
    nowMs += 10.0;
    press (nodeOf (2));
    drag (nodeOf (2) + juce::Point<float> (15.0f, 5.0f));
    release (nodeOf (2));
    EXPECT_EQ (history().getNumUndoSteps(), 5);
    nowMs += 10.0;
    wheel (2, 0.1f);
    EXPECT_EQ (history().getNumUndoSteps(), 6);

    // A step that was undone and redone takes no more turns into it.
    ASSERT_TRUE (history().undo());
    ASSERT_TRUE (history().redo());
    nowMs += 10.0;
    wheel (2, 0.1f);
    EXPECT_EQ (history().getNumUndoSteps(), 7);

    while (history().undo())
    {
    }
    expectSameBits (valuesOf (processor), hostSet, "all undone");
}

TEST_F (History, NothingHappensWhileAGestureIsOpen)
{
    knobDrag ("band1Gain", { -3.0f });
    auto& q = parameterOf (processor, "band1Q");
    q.beginChangeGesture();
    q.setValueNotifyingHost (q.convertTo0to1 (8.0f));

    // Mid-drag: never half a step, neither of the open one nor of the last.
    recorder.events.clear();
    EXPECT_FALSE (history().undo());
    EXPECT_FALSE (history().redo());
    EXPECT_TRUE (recorder.events.empty());
    EXPECT_EQ (plainValue (processor, "band1Gain"), onStep (processor, "band1Gain", -3.0f));
    EXPECT_EQ (plainValue (processor, "band1Q"), onStep (processor, "band1Q", 8.0f));

    q.endChangeGesture();
    ASSERT_TRUE (history().undo());
    EXPECT_EQ (plainValue (processor, "band1Q"), onStep (processor, "band1Q", 2.0f));
    EXPECT_EQ (plainValue (processor, "band1Gain"), onStep (processor, "band1Gain", -3.0f));
}

TEST_F (History, ANewEditDropsWhatCouldBeRedoneAndAnEditThatChangesNothingIsNoStep)
{
    knobDrag ("band1Gain", { -3.0f });
    knobDrag ("band1Gain", { -6.0f });
    ASSERT_TRUE (history().undo());
    ASSERT_TRUE (history().canRedo());

    knobDrag ("band2Gain", { 1.0f });
    EXPECT_FALSE (history().canRedo());
    EXPECT_EQ (history().getNumUndoSteps(), 2);

    // A drag that ends where it began, a press and release on a knob.
    knobDrag ("band2Gain", { 4.0f, 1.0f });
    knobDrag ("band3Gain", {});
    EXPECT_EQ (history().getNumUndoSteps(), 2);
}

TEST_F (History, ClosingStepsEndTheirOpenGestures)
{
    // A graph drag and a knob drag under way when the editor goes away.
    setBand (processor, 0, 1000, 0, 2, true);
    press (nodeOf (0));
    drag (nodeOf (0) + juce::Point<float> (40.0f, -30.0f));
    auto& gain = parameterOf (processor, "band2Gain");
    gain.beginChangeGesture();
    gain.setValueNotifyingHost (gain.convertTo0to1 (-5.0f));

    graph.reset();
    history().closeOpenStep();
    EXPECT_FALSE (history().isStepOpen());
    EXPECT_EQ (recorder.count ('b', gain.getParameterIndex()), 1);
    EXPECT_EQ (recorder.count ('e', gain.getParameterIndex()), 1);
    ASSERT_EQ (history().getNumUndoSteps(), 1);
    ASSERT_TRUE (history().undo());
    EXPECT_EQ (plainValue (processor, "band2Gain"), onStep (processor, "band2Gain", 0.0f));
    EXPECT_EQ (plainValue (processor, "band1Freq"), onStep (processor, "band1Freq", 1000.0f));
}

//==============================================================================
namespace
{
    /** Noise with two narrow resonances at a low rate, so that eight seconds are quick. */
    juce::AudioBuffer<double> resonantNoise (double rate, int samples)
    {
        juce::AudioBuffer<double> signal (2, samples);
        for (int c = 0; c < 2; ++c)
        {
            juce::Random random (31 + c);
            for (int i = 0; i < samples; ++i)
                signal.setSample (c, i, 0.1 * (random.nextDouble() - 0.5) + 0.03 * std::sin (twoPi * 440.0 * i / rate) + 0.02 * std::sin (twoPi * 1250.0 * i / rate));
        }
        return signal;
    }
} // namespace

TEST (HistoryWorkflow, ApplyCutsAfterAnAnalysisThenResetEachUndoneAndRedone)
{
    TarnwellProcessor processor;
    processor.prepareToPlay (8000, 256);
    setBand (processor, 0, 200.0, 3.0, 1.0, true);
    setBand (processor, 2, 3000.0, -2.0, 5.0, true);
    setPlain (processor, "output", -3.0f);
    const auto handSet = valuesOf (processor);

    ASSERT_TRUE (processor.startAnalysis());
    auto signal = resonantNoise (8000, 8000 * 9);
    for (int start = 0; start < signal.getNumSamples() && processor.getAnalysisState() != AnalysisState::Analysing; start += 256)
    {
        juce::AudioBuffer<double> block (signal.getArrayOfWritePointers(), 2, start, 256);
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
    }
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (processor.getAnalysisState() == AnalysisState::Analysing && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    ASSERT_EQ (processor.getAnalysisState(), AnalysisState::CandidatesReady);
    ASSERT_GE (processor.getAnalysisResult().numCuts, 1);

    auto& history = processor.getEditHistory();
    ASSERT_TRUE (processor.applyProposedCuts());
    const auto applied = valuesOf (processor);
    EXPECT_NE (applied, handSet);
    ASSERT_EQ (history.getNumUndoSteps(), 1);
    EXPECT_EQ (history.getUndoName(), "Apply cuts");
    ASSERT_TRUE (history.undo());
    expectSameBits (valuesOf (processor), restored (processor, handSet, applied), "Apply cuts undone");
    // The proposals are on offer again, as before APPLY CUTS.
    EXPECT_EQ (processor.getAnalysisState(), AnalysisState::CandidatesReady);

    ASSERT_TRUE (history.redo());
    expectSameBits (valuesOf (processor), applied, "Apply cuts redone");
    EXPECT_EQ (processor.getAnalysisState(), AnalysisState::CutsApplied);

    processor.resetAllBands();
    const auto reset = valuesOf (processor);
    EXPECT_EQ (history.getUndoName(), "Reset");
    ASSERT_TRUE (history.undo());
    expectSameBits (valuesOf (processor), restored (processor, applied, reset), "Reset undone");
    ASSERT_TRUE (history.redo());
    expectSameBits (valuesOf (processor), reset, "Reset redone");
    ASSERT_TRUE (history.undo());
    ASSERT_TRUE (history.undo());
    // What either step changed comes back onto its step; the rest was never touched.
    auto changedByEither = reset;
    for (size_t i = 0; i < reset.size(); ++i)
        if (sameBits (reset[i], applied[i]))
            changedByEither[i] = applied[i];
    expectSameBits (valuesOf (processor), restored (processor, handSet, changedByEither), "both undone");
    // RESET dropped the finished analysis (nothing was running, so it is Ready again): its
    // proposals are not offered again.
    EXPECT_EQ (processor.getAnalysisState(), AnalysisState::Ready);
    EXPECT_FALSE (history.canUndo());
}
} // namespace tarnwell
