// Tarnwell's own editor opened through the host in a real X window, and driven with real input
// events through the XTest extension, as a user's mouse and keyboard drive it. What the host
// sees comes back through the VST3 interface alone.
#include "host/PluginLoading.h"

#include "support/GestureRecorder.h"
#include "support/XInput.h"

namespace
{
using namespace tarnwell::host;
using tarnwell::test::XInput;

/** Lets the host's message loop run, which also runs the plug-in's editor through the host's
    run loop. */
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Runs the message loop until the condition holds, for up to ten seconds: the X server and the
    plug-in answer input when they get to it, later on a busy machine. */
bool pumpUntil (const std::function<bool()>& condition)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        pump (20);
    }
    return true;
}

/** Design-canvas coordinates of the editor at its design size, on the screen. */
juce::Point<int> onScreen (juce::Component& editor, float x, float y)
{
    return editor.getScreenPosition() + juce::Point<int> (juce::roundToInt (x), juce::roundToInt (y));
}

// Indices in the host's parameter list.
constexpr int band1Freq = 0, band1Gain = 1, band1Q = 2, band1On = 3, band2Gain = 5, band3Freq = 8, band1Dyn = 18, band2Dyn = 19;
} // namespace

TEST (Vst3HostWindow, TheEditorAnswersRealMouseAndKeyboardInput)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display";
    XInput input;
    ASSERT_NE (input.display, nullptr);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    ASSERT_TRUE (XTestQueryExtension (input.display, &eventBase, &errorBase, &major, &minor)) << "no XTest extension";

    const auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000, 512);
    tarnwell::GestureRecorder recorder;
    plugin->addListener (&recorder);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 980);
    EXPECT_EQ (editor->getHeight(), 650);

    // The host's window, at the top left of the screen, with the plug-in's view inside.
    juce::Component window;
    window.setOpaque (true);
    window.addAndMakeVisible (*editor);
    window.setBounds (0, 0, editor->getWidth(), editor->getHeight());
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&]
    {
        XWindowAttributes attributes {};
        auto* peer = window.getPeer();
        return peer != nullptr && XGetWindowAttributes (input.display, (Window) peer->getNativeHandle(), &attributes) != 0
            && attributes.map_state == IsViewable;
    }));
    pump (500);

    const auto valueOf = [&plugin] (int index)
    { return plugin->getParameters()[index]->getValue(); };
    const int draggedIndices[] = { band1On, band1Freq, band1Gain };
    const float undragged[] = { valueOf (band1On), valueOf (band1Freq), valueOf (band1Gain) };

    // Drag band 1's node (150 Hz, 0 dB, off) up and to the right.
    const auto graphX = 26.0f + 48.0f, graphY = 150.0f + 29.0f;
    const auto nodeX = graphX + 857.0f * (float) (std::log10 (150.0 / 20.0) / 3.0);
    const auto nodeY = graphY + 212.0f / 3.0f;
    input.moveTo (onScreen (*editor, nodeX, nodeY));
    pump (100);
    input.button (true);
    pump (100);
    for (int step = 1; step <= 10; ++step)
    {
        input.moveTo (onScreen (*editor, nodeX + 15.0f * (float) step, nodeY - 5.0f * (float) step));
        pump (30);
    }
    input.button (false);
    EXPECT_TRUE (pumpUntil ([&] { return recorder.count ('e', band1Gain) == 1; }));
    // The click left the keyboard focus in the editor, where its keys are handled.
    EXPECT_TRUE (pumpUntil ([&] { return editor->hasKeyboardFocus (true); }));

    EXPECT_EQ (plugin->getParameters()[band1On]->getValue(), 1.0f);
    EXPECT_GT (plugin->getParameters()[band1Freq]->getValue(), 0.3f);
    EXPECT_GT (plugin->getParameters()[band1Gain]->getValue(), 0.7f);
    for (const auto index : { band1On, band1Freq, band1Gain, band1Q })
    {
        EXPECT_EQ (recorder.count ('b', index), 1) << index;
        EXPECT_EQ (recorder.count ('e', index), 1) << index;
    }
    EXPECT_GT (recorder.count ('v', band1Freq), 0);
    EXPECT_GT (recorder.count ('v', band1Gain), 0);

    // Ctrl+Z takes the whole drag back, Ctrl+Shift+Z repeats it; the host sees each value
    // change as a gesture of its own.
    const float dragged[] = { valueOf (band1On), valueOf (band1Freq), valueOf (band1Gain) };
    recorder.events.clear();
    const auto valuesAre = [&] (const float* expected)
    {
        return pumpUntil ([&]
        {
            for (int i = 0; i < 3; ++i)
                if (valueOf (draggedIndices[i]) != expected[i])
                    return false;
            return true;
        });
    };
    input.chord ({ XK_Control_L }, XK_z);
    valuesAre (undragged);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (valueOf (draggedIndices[i]), undragged[i]) << i;
    input.chord ({ XK_Control_L, XK_Shift_L }, XK_z);
    valuesAre (dragged);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (valueOf (draggedIndices[i]), dragged[i]) << i;
    for (const auto index : { band1On, band1Freq, band1Gain })
    {
        EXPECT_EQ (recorder.count ('b', index), 2) << index;
        EXPECT_EQ (recorder.count ('e', index), 2) << index;
    }

    // Double-click band 2's gain knob: its default comes back.
    plugin->getParameters()[band2Gain]->setValueNotifyingHost (0.2f);
    pump (200);
    input.moveTo (onScreen (*editor, 263.0f + 7.0f + 68.0f + 32.5f, 492.0f + 28.0f));
    pump (100);
    for (int click = 0; click < 2; ++click)
    {
        input.button (true);
        pump (30);
        input.button (false);
        pump (30);
    }
    const auto gainDefault = 24.0f / 36.0f;
    pumpUntil ([&] { return std::abs (valueOf (band2Gain) - gainDefault) < 1.0e-4f; });
    EXPECT_NEAR (valueOf (band2Gain), gainDefault, 1.0e-4f);

    // Click band 3's frequency box, type 1,5k and Return.
    input.moveTo (onScreen (*editor, 500.0f + 7.0f + 32.5f, 492.0f + 67.0f));
    pump (100);
    input.button (true);
    pump (30);
    input.button (false);
    pump (300);
    for (const auto symbol : { XK_1, XK_comma, XK_5, XK_k, XK_Return })
    {
        input.key (symbol);
        pump (50);
    }
    const auto freqSkew = std::log (0.5) / std::log (980.0 / 19980.0);
    const auto typedFreq = (float) std::pow ((1500.0 - 20.0) / 19980.0, freqSkew);
    pumpUntil ([&] { return std::abs (valueOf (band3Freq) - typedFreq) < 1.0e-4f; });
    EXPECT_NEAR (valueOf (band3Freq), typedFreq, 1.0e-4f);

    // Click band 2's DYN switch: the band turns dynamic, as one gesture the host sees.
    recorder.events.clear();
    input.moveTo (onScreen (*editor, 263.0f + 12.0f + 21.0f, 440.0f + 134.0f + 9.5f));
    pump (100);
    input.button (true);
    pump (30);
    input.button (false);
    pumpUntil ([&] { return valueOf (band2Dyn) == 1.0f; });
    EXPECT_EQ (valueOf (band2Dyn), 1.0f);
    EXPECT_EQ (recorder.count ('b', band2Dyn), 1);
    EXPECT_EQ (recorder.count ('e', band2Dyn), 1);

    // The picture of the real window, beside the snapshots.
    pump (200);
    const auto shot = input.grab (editor->getScreenBounds());
    ASSERT_TRUE (shot.isValid());
    tarnwell::test::savePicture (shot, "host-window.png");
    // The editor's own background, not an empty host window, fills the margins.
    EXPECT_EQ (shot.getPixelAt (5, 100), juce::Colour (0xFF11161D));

    // Resized by the host to a shape of its own: the editor keeps its ratio within its limits.
    for (const auto& asked : { juce::Point<int> (1300, 700), juce::Point<int> (400, 300), juce::Point<int> (2000, 1400) })
    {
        editor->setSize (asked.x, asked.y);
        pump (300);
        const auto w = editor->getWidth(), h = editor->getHeight();
        EXPECT_GE (w, 882) << asked.x;
        EXPECT_LE (w, 1470) << asked.x;
        EXPECT_NEAR ((double) w / h, 980.0 / 650.0, 0.01) << w << "x" << h;
    }

    window.removeFromDesktop();
    editor.reset();
    plugin->removeListener (&recorder);
    plugin->releaseResources();
}

// A host that gives the LV2's window a shape of its own (Qtractor sizes it to fit its screen):
// the editor fills that window, its content centred on its own background, where the framework
// would leave black margins.
TEST (Lv2HostWindow, AWindowOfAnotherShapeShowsTheEditorsBackgroundInItsMargins)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display";
    SKIP_IF_AN_INSTALLED_COPY_HIDES_THE_BUILD()
    XInput input;
    ASSERT_NE (input.display, nullptr);

    const auto plugin = loadLv2();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    juce::Component window;
    window.setOpaque (true);
    window.addAndMakeVisible (*editor);
    window.setBounds (0, 0, editor->getWidth(), editor->getHeight());
    window.addToDesktop (0);
    window.setVisible (true);
    pump (500);

    // Taller than the editor's shape, and within the virtual screen: the content fits the width
    // (1240 / 980), and the window has 1000 - 650 * 1240 / 980 = 178 pixels more height.
    window.setSize (1240, 1000);
    editor->setSize (1240, 1000);
    pump (1000);
    const auto shot = input.grab (editor->getScreenBounds());
    ASSERT_TRUE (shot.isValid());
    tarnwell::test::savePicture (shot, "lv2-window-other-shape.png");
    ASSERT_EQ (shot.getWidth(), 1240);
    ASSERT_EQ (shot.getHeight(), 1000);
    const juce::Colour background (0xFF11161D);
    for (const auto& margin : { juce::Point<int> (5, 5), juce::Point<int> (620, 40), juce::Point<int> (1234, 80),
                                juce::Point<int> (5, 994), juce::Point<int> (620, 960), juce::Point<int> (1234, 920) })
        EXPECT_EQ (shot.getPixelAt (margin.x, margin.y), background) << margin.toString();
    // The content sits in the middle: the accent line along its top edge lies 89 pixels down.
    EXPECT_NE (shot.getPixelAt (620, 90), background);
    EXPECT_EQ (shot.getPixelAt (620, 84), background);

    window.removeFromDesktop();
    editor.reset();
    plugin->releaseResources();
}

namespace
{
/** The editor of a hosted instance in a window of its own at the top left of the screen, as a
    host shows it; gone with this object. */
struct HostWindow
{
    HostWindow (juce::AudioPluginInstance& plugin, XInput& input) : editor (plugin.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        window.setOpaque (true);
        window.addAndMakeVisible (*editor);
        window.setBounds (0, 0, editor->getWidth(), editor->getHeight());
        window.addToDesktop (0);
        window.setVisible (true);
        // Shown on the screen, and the plug-in's view in it drawn, before any pointer goes near.
        pumpUntil ([&]
        {
            XWindowAttributes attributes {};
            auto* peer = window.getPeer();
            return peer != nullptr && XGetWindowAttributes (input.display, (Window) peer->getNativeHandle(), &attributes) != 0
                && attributes.map_state == IsViewable;
        });
        pump (800);
    }
    ~HostWindow()
    {
        window.removeFromDesktop();
        editor.reset();
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Component window;
};

/** Noise with a 2 kHz resonance that rings for a second and a half at a time, the same for
    every call: the analysis learns its cut dynamic. */
juce::AudioBuffer<float> ringingTake (int length, juce::int64 seed)
{
    juce::AudioBuffer<float> take (2, length);
    juce::Random random (seed);
    for (int i = 0; i < length; ++i)
    {
        const auto t = i / 48000.0;
        const auto tone = std::fmod (t, 3.0) < 1.5 ? 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 2000.0 * t) : 0.0;
        for (int c = 0; c < 2; ++c)
            take.setSample (c, i, (float) (0.2 * (random.nextDouble() - 0.5) + tone));
    }
    return take;
}

/** The take through the hosted instance in 512-sample blocks, the host's loop running between. */
void playThrough (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& take)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < take.getNumSamples(); start += 512)
    {
        const auto n = std::min (512, take.getNumSamples() - start);
        juce::AudioBuffer<float> block (take.getArrayOfWritePointers(), 2, start, n);
        plugin.processBlock (block, midi);
        if ((start / 512) % 40 == 0)
            pump (1);
    }
}

std::vector<float> parameterValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* parameter : plugin.getParameters())
        values.push_back (parameter->getValue());
    return values;
}
} // namespace

namespace
{
/** PREVIEW held with the pointer in one instance sounds exactly as the cuts APPLY CUTS writes in
    another, while the host sees no change; DELTA clicked on is the input less the output. */
void previewAndDeltaThroughRealInput (const std::function<std::unique_ptr<juce::AudioPluginInstance>()>& load, const juce::String& format)
{
    XInput input;
    ASSERT_NE (input.display, nullptr);

    // Two instances hear the same take and analyse the same eight seconds of it: one will
    // preview the proposals, the other apply them.
    const auto previewing = load(), applying = load();
    ASSERT_NE (previewing, nullptr);
    ASSERT_NE (applying, nullptr);
    // A third hears the same, and later takes the applied cuts as a host would set them.
    const auto reference = load();
    ASSERT_NE (reference, nullptr);
    reference->prepareToPlay (48000, 512);
    auto first = ringingTake (9 * 48000, 1);
    playThrough (*reference, first);
    for (auto* plugin : { previewing.get(), applying.get() })
    {
        plugin->prepareToPlay (48000, 512);
        HostWindow shown (*plugin, input);
        ASSERT_NE (shown.editor, nullptr);
        input.click (onScreen (*shown.editor, 93, 106)); // ANALYZE
        pump (300);
        auto take = ringingTake (9 * 48000, 1);
        playThrough (*plugin, take);
        pump (4000); // the analysis, on its worker
    }


    tarnwell::GestureRecorder recorder;
    previewing->addListener (&recorder);
    const auto before = parameterValues (*previewing);
    const auto next = ringingTake (2 * 48000, 2);

    // Hold PREVIEW with the pointer while the take plays on.
    auto heard = next;
    {
        HostWindow shown (*previewing, input);
        input.moveTo (onScreen (*shown.editor, 757, 106));
        pump (100);
        input.button (true);
        pump (500);
        playThrough (*previewing, heard);
        const auto shot = input.grab (shown.editor->getScreenBounds());
        ASSERT_TRUE (shot.isValid());
        tarnwell::test::savePicture (shot, format + "-window-previewing.png");
        input.button (false);
        pump (300);
    }
    EXPECT_TRUE (recorder.events.empty()) << "the host saw a parameter change";
    EXPECT_EQ (parameterValues (*previewing), before);

    // The other instance applies the cuts at the same moment of the take.
    {
        HostWindow shown (*applying, input);
        input.click (onScreen (*shown.editor, 878, 106)); // APPLY CUTS
        pump (500);
    }
    auto applied = next;
    playThrough (*applying, applied);
    // An LV2 host hears of the changes from the plug-in's blocks.
    ASSERT_TRUE (pumpUntil ([&] { return parameterValues (*applying) != before; }));
    for (int index = 0; index < (int) reference->getParameters().size(); ++index)
        reference->getParameters()[index]->setValue (applying->getParameters()[index]->getValue());
    auto alsoApplied = next;
    playThrough (*reference, alsoApplied);

    int differing = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < next.getNumSamples(); ++i)
            differing += heard.getSample (c, i) != applied.getSample (c, i) ? 1 : 0;
    EXPECT_EQ (differing, 0) << "samples where PREVIEW and the applied cuts differ";
    EXPECT_EQ (applying->getParameters()[band1Dyn]->getValue(), 1.0f) << "the cut was learned static";
    // The cuts did act on the take.
    double removed = 0.0;
    for (int i = 0; i < next.getNumSamples(); ++i)
        removed = std::max (removed, (double) std::abs (applied.getSample (0, i) - next.getSample (0, i)));
    EXPECT_GT (removed, 0.01);

    // DELTA, switched on with the pointer in the instance with the cuts applied: what comes out
    // is what they take away, the input less the output without DELTA.
    {
        HostWindow shown (*applying, input);
        input.click (onScreen (*shown.editor, 821, 37)); // DELTA
        pump (500);
        const auto third = ringingTake (48000, 3);
        auto delta = third;
        playThrough (*applying, delta);
        const auto shot = input.grab (shown.editor->getScreenBounds());
        ASSERT_TRUE (shot.isValid());
        tarnwell::test::savePicture (shot, format + "-window-delta.png");
        // Lit in its warning colour.
        EXPECT_EQ (shot.getPixelAt (800, 27), juce::Colour (0xFFFFA31A));

        // The same take through an instance that heard what this one heard, with the same
        // parameters from the same moment on, and no DELTA.
        auto plain = third;
        playThrough (*reference, plain);
        double worst = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 720; i < third.getNumSamples(); ++i)
                worst = std::max (worst, std::abs ((double) delta.getSample (c, i) + plain.getSample (c, i) - third.getSample (c, i)));
        EXPECT_LT (worst, 1.0e-6);
    }

    previewing->removeListener (&recorder);
    for (auto* plugin : { previewing.get(), applying.get(), reference.get() })
        plugin->releaseResources();
}
} // namespace

TEST (Vst3HostWindow, PreviewHeldWithARealPointerSoundsAsTheAppliedCutsAndDeltaIsWhatTheyTakeAway)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display";
    previewAndDeltaThroughRealInput ([] { return loadPlugin(); }, "vst3");
}
