// The editor as a window shows it tick after tick: whatever it leaves out of a repaint, the
// window's pixels after every tick are those of a full repaint of the same state, drawn afresh
// without any kept picture, at whole and fractional display scales.
#include "editor/TarnwellEditor.h"
#include "support/GraphFixture.h"
#include "support/PaintedWindow.h"
#include "support/ProcessorFixture.h"

namespace tarnwell
{
using namespace test;

namespace
{
    /** The first pixel where two pictures differ, if any. */
    std::optional<juce::Point<int>> firstDifference (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return juce::Point<int> (-1, -1);
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
            if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
                for (int x = 0; x < a.getWidth(); ++x)
                    if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                        return juce::Point<int> (x, y);
        return std::nullopt;
    }

    /** One editor bound to a prepared processor, the audio it plays and the window showing it. */
    struct ScriptedEditor
    {
        explicit ScriptedEditor (float displayScale) :
            scale (displayScale)
        {
            processor.setRateAndBufferSizeDetails (48000, 512);
            processor.prepareToPlay (48000, 512);
            editor = std::make_unique<TarnwellEditor> (processor);
            window = std::make_unique<PaintedWindow> (*editor, scale);
        }

        ~ScriptedEditor()
        {
            window.reset();
            editor.reset();
            processor.releaseResources();
        }

        void play (int blocks, float level)
        {
            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;
            for (int b = 0; b < blocks; ++b)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        block.setSample (c, i, level * (random.nextFloat() - 0.5f));
                processor.processBlock (block, midi);
            }
        }

        /** The full repaint the window is compared with: everything drawn afresh, step by step,
            with no picture kept from an earlier paint. */
        juce::Image fullRepaint()
        {
            editor->setStaticLayersKept (false);
            auto picture = PaintedWindow::paintWhole (*editor, scale);
            editor->setStaticLayersKept (true);
            return picture;
        }

        /** One tick and the window's paint after it, compared with a full repaint; returns
            the number of pixels the window repainted. */
        int tickAndCompare (const juce::String& step, int tickInStep)
        {
            editor->tick();
            const auto painted = window->paintPending();
            const auto reference = fullRepaint();
            const auto where = firstDifference (window->getPixels(), reference);
            if (where.has_value())
            {
                const auto name = "repaint-" + juce::String (scale, 2) + "-" + step.replaceCharacter (' ', '-');
                writePng (window->getPixels(), name + "-window.png");
                writePng (reference, name + "-full.png");
            }
            EXPECT_FALSE (where.has_value()) << "at scale " << scale << ", step \"" << step << "\", tick " << tickInStep
                                             << ": first difference at " << where->toString() << ", window "
                                             << (where.has_value() && where->x >= 0 ? window->getPixels().getPixelAt (where->x, where->y).toDisplayString (true) : juce::String())
                                             << ", full repaint "
                                             << (where.has_value() && where->x >= 0 ? reference.getPixelAt (where->x, where->y).toDisplayString (true) : juce::String()) << " (pictures in " << TARNWELL_TEST_PICTURES << ")";
            return painted;
        }

        float scale;
        TarnwellProcessor processor;
        std::unique_ptr<TarnwellEditor> editor;
        std::unique_ptr<PaintedWindow> window;
        juce::Random random { 23 };
    };

    struct EditorRepaint : testing::TestWithParam<float>
    {
    };

    /** Where a proposal's marker is drawn now. */
    juce::Point<float> markerOf (ScriptedEditor& s, int proposal)
    {
        const auto cut = s.processor.getAnalysisResult().cuts[(size_t) proposal];
        return { s.editor->getGraph().frequencyToX (cut.frequencyHz), s.editor->getGraph().gainToY (cut.gainDb) };
    }

    /** Where a band's node is drawn now. */
    juce::Point<float> nodeOf (ScriptedEditor& s, int band)
    {
        return s.editor->getGraph().nodeCentre (s.processor.getEqSettings().bands[(size_t) band]);
    }
} // namespace

TEST_P (EditorRepaint, EveryTickLeavesTheWindowAsAFullRepaintWould)
{
    ScriptedEditor s (GetParam());
    auto& processor = s.processor;
    auto& editor = *s.editor;
    auto& graph = editor.getGraph();

    struct Step
    {
        juce::String name;
        std::function<void()> before;
        std::function<void (int tick)> eachTick;
        int ticks;
        // The last ticks of a step that ends at rest: nothing moves, so nothing is painted.
        int restingTicks = 0;
    };

    const auto none = [] (int) {};
    const std::vector<Step> script {
        { "ready", [] {}, none, 3 },
        { "capture with progress", [&]
          { processor.startAnalysis(); },
          [&] (int)
          { s.play (3, 0.3f); },
          10 },
        { "capture far along", [&]
          { s.play (400, 0.3f); },
          [&] (int)
          { s.play (3, 0.3f); },
          3 },
        { "analysing", [&]
          { TarnwellProcessorTestAccess::setAnalysisState (processor, AnalysisState::Analysing); },
          none,
          3 },
        { "candidates with markers", [&]
          {
        AnalysisResult result;
        result.numCuts = 3;
        const float where[3][2] = { { 310.0f, -6.0f }, { 1250.0f, -9.5f }, { 5200.0f, -4.0f } };
        for (int i = 0; i < 3; ++i)
        {
            result.cuts[(size_t) i].frequencyHz = where[i][0];
            result.cuts[(size_t) i].gainDb = where[i][1];
            result.cuts[(size_t) i].q = 4.0f;
        }
        TarnwellProcessorTestAccess::publish (processor, result);
         },
          none,
          3 },
        // PREVIEW clicked on: its light, the status texts and the proposals' curves.
        { "previewing the proposals", [&]
          {
        auto& preview = editor.getPreviewButton();
        preview.mouseDown (mouseEventAt (preview, preview.getLocalBounds().getCentre().toFloat()));
        preview.mouseUp (mouseEventAt (preview, preview.getLocalBounds().getCentre().toFloat()));
         },
          none,
          3 },
        { "a proposal's marker held", [&]
          { graph.mouseDown (mouseEventAt (graph, markerOf (s, 1), leftButton)); },
          [&] (int tick)
          { if (tick == 2) graph.mouseUp (mouseEventAt (graph, markerOf (s, 1))); },
          4 },
        { "delta on, then off from elsewhere", [&]
          { editor.getDeltaButton().setToggleState (true, juce::sendNotificationSync); },
          [&] (int tick)
          { if (tick == 2) processor.deltaMonitoring = false; },
          4 },
        // Applying ends the preview by itself.
        { "cuts applied", [&]
          { processor.applyProposedCuts(); },
          none,
          3 },
        { "band auditioned", [&]
          { processor.listenBand = 1; },
          [&] (int tick)
          { if (tick == 2) processor.listenBand = -1; },
          4 },
        { "hover on a node", [&]
          { graph.mouseMove (mouseEventAt (graph, nodeOf (s, 1))); },
          none,
          2 },
        { "drag a node", [&]
          { graph.mouseDown (mouseEventAt (graph, nodeOf (s, 1), leftButton)); },
          [&] (int tick)
          {
        const auto at = nodeOf (s, 1) + juce::Point<float> (9.0f, -6.0f);
        if (tick < 3)
            graph.mouseDrag (mouseEventAt (graph, at, leftButton));
        else if (tick == 3)
            graph.mouseUp (mouseEventAt (graph, at));
         },
          5 },
        { "wheel on a node", [&]
          {
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = 0.1f;
        graph.mouseWheelMove (mouseEventAt (graph, nodeOf (s, 2)), wheel);
         },
          none,
          2 },
        { "pointer leaves", [&]
          { graph.mouseExit (mouseEventAt (graph, { -5.0f, -5.0f })); },
          none,
          2 },
        { "clip lights lighting and fading", [&]
          { s.play (1, 3.0f); },
          [&] (int tick)
          { if (tick == 20) s.play (1, 3.0f); },
          70 },
        { "about card over a live spectrum", [&]
          { editor.showAboutCard(); },
          [&] (int tick)
          {
        s.play (3, 0.4f);
        if (tick == 5)
            editor.getAboutCard()->setVisible (false);
         },
          8 },
        { "spectrum rising", [] {}, [&] (int)
          { s.play (3, 0.5f); },
          6 },
        { "spectrum decaying to rest", [] {}, none, 70, 10 },
        { "resize", [&]
          { editor.setSize (1200, 796); },
          [&] (int)
          { s.play (3, 0.3f); },
          4 },
        { "at rest after the resize", [] {}, none, 70, 10 },
        // Band 1's cut made dynamic under noise that rings through it: the graph follows the
        // live depth; in silence the depth comes to rest at no cut and nothing is painted.
        { "dynamic band following the noise", [&]
          {
        setPlain (processor, "band1Thresh", -40.0f);
        setPlain (processor, "band1Dyn", 1.0f);
         },
          [&] (int tick)
          {
        s.play (3, 0.5f);
        if (tick == 9)
        {
            EXPECT_GT (graph.getShownDepth (0), 0.5f);
        }
         },
          10 },
        { "dynamic band letting go in silence", [] {}, [&] (int tick)
          {
        s.play (3, 0.0f);
        if (tick == 99)
        {
            EXPECT_EQ (graph.getShownDepth (0), 0.0f);
        }
         },
          100, 10 },
        };

    for (const auto& step : script)
    {
        step.before();
        for (int tick = 0; tick < step.ticks; ++tick)
        {
            step.eachTick (tick);
            const auto painted = s.tickAndCompare (step.name, tick);
            if (tick >= step.ticks - step.restingTicks)
            {
                EXPECT_EQ (painted, 0) << "at scale " << s.scale << ", step \"" << step.name << "\", tick " << tick;
            }
            if (HasFailure())
                return;
        }
    }
    writePng (s.window->getPixels(), "repaint-" + juce::String (s.scale, 2) + "-window-at-the-end.png");
}

// The stand-in window keeps what nobody asked to repaint, as a real one does: a change painted
// without a repaint request stays off screen, and a request covers only its own area.
TEST (PaintedWindowStandIn, ShowsOnlyWhatWasAskedFor)
{
    struct Swatch final : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (colour); }
        juce::Colour colour { juce::Colours::red };
    };

    juce::Component parent;
    Swatch swatch;
    parent.setSize (40, 30);
    parent.addAndMakeVisible (swatch);
    swatch.setBounds (10, 10, 10, 10);
    PaintedWindow window (parent, 1.5f);
    EXPECT_GT (window.paintPending(), 0);
    EXPECT_EQ (window.getPixels().getPixelAt (22, 22), juce::Colours::red);

    swatch.colour = juce::Colours::blue;
    EXPECT_EQ (window.paintPending(), 0);
    EXPECT_EQ (window.getPixels().getPixelAt (22, 22), juce::Colours::red);
    EXPECT_TRUE (firstDifference (window.getPixels(), PaintedWindow::paintWhole (parent, 1.5f)).has_value());

    swatch.repaint (0, 0, 5, 10);
    EXPECT_EQ (window.paintPending(), 8 * 15);
    EXPECT_EQ (window.getPixels().getPixelAt (16, 16), juce::Colours::blue);
    EXPECT_EQ (window.getPixels().getPixelAt (27, 16), juce::Colours::red);
}

INSTANTIATE_TEST_SUITE_P (DisplayScales, EditorRepaint, testing::Values (1.0f, 1.5f, 1.23f));
} // namespace tarnwell
