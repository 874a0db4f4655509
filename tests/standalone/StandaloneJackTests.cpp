// The whole workflow in real time, as a user runs it: the standalone app on a JACK server (the
// dummy driver, no sound card), fed the demo signal in a loop, driven with real X input in a
// real window: ANALYZE, wait for the proposals, APPLY CUTS, quit. The state the app saves must
// hold what the command-line analysis proposes for the same signal.
#include "support/ProcessorFixture.h"
#include "support/ScopedProcess.h"
#include "support/XInput.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace tarnwell
{
using namespace test;

namespace
{
    constexpr double rate = 48000.0;

    bool onPath (const char* program)
    {
        for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
            if (juce::File (folder).getChildFile (program).existsAsFile())
                return true;
        return false;
    }

    /** Editor-canvas coordinates of the window: where the editor's top strip begins. */
    std::optional<juce::Point<int>> findEditorOrigin (const juce::Image& window)
    {
        const juce::Colour topStrip (0xFF772D42);
        for (int y = 0; y < window.getHeight(); ++y)
            for (int x = 0; x < window.getWidth(); ++x)
                if (window.getPixelAt (x, y) == topStrip && window.getPixelAt (x, y + 2) == topStrip)
                    return juce::Point<int> { x, y };
        return std::nullopt;
    }

    /** The close button of the window's title bar: the red cross at its right end. */
    std::optional<juce::Point<int>> findCloseButton (const juce::Image& window)
    {
        juce::Rectangle<int> cross;
        for (int y = 0; y < std::min (40, window.getHeight()); ++y)
            for (int x = std::max (0, window.getWidth() - 80); x < window.getWidth(); ++x)
                if (const auto c = window.getPixelAt (x, y); c.getRed() > 150 && c.getGreen() < 90 && c.getBlue() < 90)
                    cross = cross.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : cross.getUnion ({ x, y, 1, 1 });
        if (cross.isEmpty())
            return std::nullopt;
        return cross.getCentre();
    }

    /** APPLY CUTS draws its caption in the bright text colour only while it is enabled. */
    bool applyButtonEnabled (const juce::Image& window, juce::Point<int> origin)
    {
        for (int y = origin.y + 96; y < origin.y + 116; ++y)
            for (int x = origin.x + 830; x < origin.x + 926; ++x)
                if (window.getPixelAt (x, y).getRed() > 180)
                    return true;
        return false;
    }

    /** The same signal as the loop: the file twice, so that any 8-second stretch of the loop
        exists in it from some start in the first ten seconds. */
    juce::File writeTwice (const juce::File& demo, const juce::File& target)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (demo));
        juce::AudioBuffer<float> samples ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
        target.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (target.createOutputStream().release(), reader->sampleRate,
                                                                              reader->numChannels, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        return target;
    }

    struct Proposal
    {
        float frequencyHz, gainDb, q;
    };

    std::vector<Proposal> analyzeWithTheTool (const juce::File& file, double start, const juce::File& scratch)
    {
        const auto json = juce::JSON::parse (runToEnd ({ TARNWELL_TOOL, "analyze", file.getFullPathName(), "--start", juce::String (start), "--json" }, {}, scratch, 60000));
        std::vector<Proposal> cuts;
        if (auto* list = json["cuts"].getArray())
            for (const auto& cut : *list)
                cuts.push_back ({ (float) cut["frequencyHz"], (float) cut["gainDb"], (float) cut["q"] });
        return cuts;
    }
} // namespace

TEST (StandaloneOnJack, AnalyzeAndApplyCutsInRealTime)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display";
    for (const auto* program : { "jackd", "jack_lsp", "jack_connect", "sndfile-jackplay" })
        if (! onPath (program))
            GTEST_SKIP() << program << " is not installed (scripts/bootstrap.sh installs it)";

    XInput input;
    ASSERT_NE (input.display, nullptr);

    const auto scratch = juce::File::createTempFile ("tarnwell-jack");
    ASSERT_TRUE (scratch.createDirectory());
    const juce::ScopeGuard removeScratch { [scratch] { scratch.deleteRecursively(); } };
    const auto home = scratch.getChildFile ("home");
    const auto settingsFile = home.getChildFile (".config/Tarnwell.settings");
    settingsFile.getParentDirectory().createDirectory();

    // The framework's standalone mutes its input until the user unmutes it; a prepared settings
    // file does that. The audio device is left to the app: it finds the running JACK server.
    settingsFile.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n</PROPERTIES>\n");

    const auto demo = scratch.getChildFile ("demo.wav");
    runToEnd ({ TARNWELL_TOOL, "demo", demo.getFullPathName() }, {}, scratch, 60000);
    ASSERT_TRUE (demo.existsAsFile());

    const auto server = "tarnwell-test-" + juce::String (getpid());
    const juce::StringArray jackEnvironment { "JACK_DEFAULT_SERVER=" + server, "JACK_NO_AUDIO_RESERVATION=1" };
    const auto ports = [&] { return runToEnd ({ "jack_lsp" }, jackEnvironment, scratch, 5000); };
    const auto waitFor = [] (int milliseconds, auto condition)
    {
        for (const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds; juce::Time::getMillisecondCounter() < deadline;)
        {
            if (condition())
                return true;
            juce::Thread::sleep (200);
        }
        return condition();
    };

    ScopedProcess jack ({ "jackd", "-n", server, "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "512" }, jackEnvironment,
                        scratch.getChildFile ("jackd.log"));
    ASSERT_TRUE (waitFor (10000, [&] { return ports().contains ("system:capture_1"); })) << scratch.getChildFile ("jackd.log").loadFileAsString();

    auto appEnvironment = jackEnvironment;
    appEnvironment.add ("HOME=" + home.getFullPathName());
    ScopedProcess app ({ TARNWELL_STANDALONE_APP }, appEnvironment,
                       scratch.getChildFile ("app.log"));
    ASSERT_TRUE (waitFor (20000, [&] { return ports().contains ("Tarnwell:in_1"); }))
        << "the app did not open JACK by itself: " << ports() << scratch.getChildFile ("app.log").loadFileAsString();

    ScopedProcess player ({ "sndfile-jackplay", "--loop=0", demo.getFullPathName() }, jackEnvironment, juce::File ("/dev/null"));
    ASSERT_TRUE (waitFor (10000, [&] { return ports().contains ("jackplay:out_2"); }));
    for (const auto channel : { "1", "2" })
        runToEnd ({ "jack_connect", juce::String ("jackplay:out_") + channel, juce::String ("Tarnwell:in_") + channel }, jackEnvironment, scratch);

    // The window, and the editor inside it.
    Window window = 0;
    ASSERT_TRUE (waitFor (10000, [&] { return (window = input.findWindow ("Tarnwell")) != 0; }));

    // Its icon, for task bars and switchers: the drawing the desktop entry names, a light node at
    // the bottom of a notch in band 1's colour on the editor's background.
    // The framework sets it once the window is up, which may be a moment after it appears.
    juce::Image icon;
    ASSERT_TRUE (waitFor (10000, [&] { return (icon = input.windowIcon (window)).isValid(); })) << "the window gives the window manager no icon";
    savePicture (icon, "standalone-icon.png");
    const auto iconPixel = [&] (float x, float y) // in the drawing's 128-unit frame
    {
        return icon.getPixelAt (juce::roundToInt (x * (float) icon.getWidth() / 128.0f), juce::roundToInt (y * (float) icon.getHeight() / 128.0f));
    };
    const auto near = [] (juce::Colour actual, juce::uint32 expected)
    {
        const auto want = juce::Colour (expected);
        return std::abs (actual.getRed() - want.getRed()) <= 8 && std::abs (actual.getGreen() - want.getGreen()) <= 8
               && std::abs (actual.getBlue() - want.getBlue()) <= 8 && actual.getAlpha() == 255;
    };
    EXPECT_EQ (icon.getWidth(), icon.getHeight());
    EXPECT_TRUE (near (iconPixel (30.0f, 48.0f), 0xff4ddcba)) << iconPixel (30.0f, 48.0f).toDisplayString (true); // the curve, band 1
    EXPECT_TRUE (near (iconPixel (64.0f, 94.0f), 0xffe9edf2)) << iconPixel (64.0f, 94.0f).toDisplayString (true); // the node
    EXPECT_TRUE (near (iconPixel (64.0f, 24.0f), 0xff11161d)) << iconPixel (64.0f, 24.0f).toDisplayString (true); // the background
    EXPECT_EQ (iconPixel (1.0f, 1.0f).getAlpha(), 0); // outside the rounded square
    std::optional<juce::Point<int>> origin;
    juce::Rectangle<int> bounds;
    ASSERT_TRUE (waitFor (10000, [&]
    {
        bounds = input.screenBounds (window);
        origin = findEditorOrigin (input.grab (bounds));
        return origin.has_value();
    }));
    const auto at = [&] (int x, int y) { return bounds.getPosition() + *origin + juce::Point<int> (x, y); };
    const auto shot = [&] (const juce::String& name) { savePicture (input.grab (bounds), "standalone-" + name + ".png"); };
    shot ("1-playing");

    // What the app costs while the loop plays and the editor is open: a figure to read, not a
    // limit (the machine may be busy with other work).
    {
        const auto cpuBefore = app.cpuSecondsUsed();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::Thread::sleep (5000);
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        const auto share = (app.cpuSecondsUsed() - cpuBefore) / seconds;
        std::printf ("The app while the loop plays with its editor open: %.1f%% of one core\n", 100.0 * share);
        RecordProperty ("AppCpuPercentWhilePlaying", juce::String (100.0 * share, 1).toStdString());
    }

    input.click (at (93, 106)); // ANALYZE
    juce::Thread::sleep (3000);
    auto listening = input.grab (bounds);
    savePicture (listening, "standalone-2-listening.png");
    // The progress bar under the status texts runs while the capture does.
    const auto progressPixel = listening.getPixelAt (origin->x + 170, origin->y + 130);
    EXPECT_GT (progressPixel.getGreen(), progressPixel.getRed() + 30) << progressPixel.toDisplayString (true);

    ASSERT_TRUE (waitFor (30000, [&] { return applyButtonEnabled (input.grab (bounds), *origin); })) << "no proposals after 30 s";
    shot ("3-candidates");
    input.click (at (878, 106)); // APPLY CUTS
    juce::Thread::sleep (1000);
    shot ("4-cuts-applied");

    // Quit as a user does: the close button of the window's own title bar.
    const auto close = findCloseButton (input.grab (bounds));
    ASSERT_TRUE (close.has_value());
    input.click (bounds.getPosition() + *close);
    ASSERT_TRUE (app.waitForExit (15000)) << "the app did not quit: " << scratch.getChildFile ("app.log").loadFileAsString();
    EXPECT_EQ (app.getExitStatus(), 0);

    // The state the app saved, read by another instance.
    const auto settings = juce::XmlDocument::parse (settingsFile);
    ASSERT_NE (settings, nullptr);
    juce::MemoryBlock state;
    for (auto* value : settings->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "filterState")
            state.fromBase64Encoding (value->getStringAttribute ("val"));
    ASSERT_GT (state.getSize(), 0u) << settingsFile.loadFileAsString();
    TarnwellProcessor reader;
    reader.setStateInformation (state.getData(), (int) state.getSize());
    const auto bands = reader.getEqSettings().bands;

    // What the command line proposes for captures starting anywhere in the loop: the app's
    // capture began wherever the loop was when ANALYZE was pressed.
    const auto twice = writeTwice (demo, scratch.getChildFile ("demo-twice.wav"));
    std::vector<std::vector<Proposal>> references;
    // Every quarter second: the app's capture starts wherever the loop happens to be, and a
    // proposal's Q moves by more than a bin's worth between whole seconds.
    for (int quarter = 0; quarter < 40; ++quarter)
        references.push_back (analyzeWithTheTool (twice, 0.25 * quarter, scratch));
    ASSERT_FALSE (references.front().empty());

    const auto numCuts = references.front().size();
    for (const auto& reference : references)
        ASSERT_EQ (reference.size(), numCuts);
    const auto binHz = rate / (1 << 14);
    for (size_t i = 0; i < (size_t) numBands; ++i)
    {
        const auto& band = bands[i];
        if (i >= numCuts)
        {
            EXPECT_FALSE (band.enabled) << "band " << i + 1;
            continue;
        }
        EXPECT_TRUE (band.enabled) << "band " << i + 1;
        Proposal low { 1e9f, 1e9f, 1e9f }, high { -1e9f, -1e9f, -1e9f };
        for (const auto& reference : references)
        {
            const auto& r = reference[i];
            low = { std::min (low.frequencyHz, r.frequencyHz), std::min (low.gainDb, r.gainDb), std::min (low.q, r.q) };
            high = { std::max (high.frequencyHz, r.frequencyHz), std::max (high.gainDb, r.gainDb), std::max (high.q, r.q) };
        }
        // Within the spread of those captures, widened by what one analysis bin moves: the
        // centre by a bin, the bandwidth (centre / Q) by a bin; the gain by 0.3 dB (it is
        // stored in 0.1 dB steps and follows the prominence).
        const auto f = band.frequencyHz;
        EXPECT_GE (f, low.frequencyHz - binHz - 0.1) << "band " << i + 1;
        EXPECT_LE (f, high.frequencyHz + binHz + 0.1) << "band " << i + 1;
        EXPECT_GE (band.gainDb, low.gainDb - 0.3) << "band " << i + 1;
        EXPECT_LE (band.gainDb, high.gainDb + 0.3) << "band " << i + 1;
        EXPECT_GE (band.q, f / (f / low.q + binHz) - 0.01) << "band " << i + 1;
        EXPECT_LE (band.q, f / std::max (f / high.q - binHz, binHz) + 0.01) << "band " << i + 1;
        std::printf ("band %d: %.1f Hz %.2f dB Q %.2f; the tool: %.1f..%.1f Hz, %.2f..%.2f dB, Q %.2f..%.2f\n", (int) i + 1, band.frequencyHz,
                     band.gainDb, band.q, low.frequencyHz, high.frequencyHz, low.gainDb, high.gainDb, low.q, high.q);
    }
}
} // namespace tarnwell
