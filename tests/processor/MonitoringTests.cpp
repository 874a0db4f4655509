// Hearing before keeping: DELTA (what the EQ takes away), PREVIEW (the proposals in place of the
// bands) and a proposal heard on its own. Each is checked against something independent of the
// code under test: the same processor without the switch, an instance where the cuts were
// really applied, and the cookbook band-pass.
#include "support/ProcessorFixture.h"
#include "support/Proposals.h"
#include "support/SignalTools.h"

namespace tarnwell
{
using namespace test;

namespace
{
    /** Noise with a sine that rings in bursts: enough for a dynamic band to open and close. */
    juce::AudioBuffer<float> burstyNoise (int channels, int length, double rate, double ringHz, juce::int64 seed)
    {
        juce::AudioBuffer<float> signal (channels, length);
        juce::Random random (seed);
        for (int i = 0; i < length; ++i)
        {
            const auto t = i / rate;
            const auto rings = std::fmod (t, 0.4) < 0.2;
            const auto tone = rings ? 0.3 * std::sin (twoPi * ringHz * t) : 0.0;
            for (int c = 0; c < channels; ++c)
                signal.setSample (c, i, (float) (0.1 * (random.nextDouble() - 0.5) + tone * (c == 0 ? 1.0 : 0.8)));
        }
        return signal;
    }

    /** Two proposals, one learned dynamic, as the worker would publish them. */
    AnalysisResult twoProposals()
    {
        AnalysisResult result;
        result.numCuts = 2;
        result.enoughAudio = true;
        result.cuts[0] = { 443.3f, -6.2f, 7.3f, 12.0f };
        result.cuts[1] = { 2000.0f, -8.7f, 11.0f, 14.0f, true, -17.3f };
        return result;
    }

    /** Every processor of a comparison starts from the same bands. */
    void setUserBands (TarnwellProcessor& p)
    {
        setBand (p, 0, 120, 3, 1, true);
        setBand (p, 2, 3000, -4, 2, true);
        setPlain (p, bandParameterId (2, "Dyn"), 1.0f);
    }

    /** The signal through the processor in blocks, calling between (index of block) before each. */
    void play (TarnwellProcessor& p, juce::AudioBuffer<float>& signal, int blockSize, const std::function<void (int)>& between = {})
    {
        juce::MidiBuffer midi;
        for (int start = 0, index = 0; start < signal.getNumSamples(); start += blockSize, ++index)
        {
            if (between)
                between (index);
            const auto n = std::min (blockSize, signal.getNumSamples() - start);
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), signal.getNumChannels(), start, n);
            p.processBlock (block, midi);
        }
    }

    /** The largest sample-to-sample step of any channel from frame from on. */
    double largestStep (const juce::AudioBuffer<float>& audio, int from = 1)
    {
        double largest = 0.0;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = std::max (from, 1); i < audio.getNumSamples(); ++i)
                largest = std::max (largest, (double) std::abs (audio.getSample (c, i) - audio.getSample (c, i - 1)));
        return largest;
    }
} // namespace

//==============================================================================
struct DeltaCase
{
    double rate;
    int blockSize, channels;
    bool dynamic, editorOpen = false;
};

class DeltaIsWhatTheEqTakesAway : public testing::TestWithParam<DeltaCase>
{
};

TEST_P (DeltaIsWhatTheEqTakesAway, OutputWithAndWithoutDeltaSumToTheInput)
{
    const auto c = GetParam();
    const auto length = (int) (0.6 * c.rate);
    const auto input = burstyNoise (c.channels, length, c.rate, 2000, 7);

    juce::AudioBuffer<float> outputs[2];
    for (const bool delta : { false, true })
    {
        TarnwellProcessor p;
        if (c.channels == 1)
            ASSERT_TRUE (p.setBusesLayout (monoLayout()));
        setUserBands (p);
        setBand (p, 1, 2000, -9, 8, true);
        setPlain (p, bandParameterId (1, "Dyn"), c.dynamic ? 1.0f : 0.0f);
        setPlain (p, "output", -1.5f);
        p.prepareToPlay (c.rate, c.blockSize);
        p.deltaMonitoring = delta;
        p.editorOpen = c.editorOpen;
        auto& out = outputs[delta ? 1 : 0];
        out.makeCopyOf (input);
        // The display, where it is fed, shows what is heard.
        int shown = 0;
        auto& fifo = p.getDisplayFifo();
        play (p, out, c.blockSize, [&] (int)
              {
                  fifo.fifo.read (fifo.fifo.getNumReady()).forEach ([&] (int slot)
                                                                    {
                                                                        EXPECT_EQ (fifo.frames[(size_t) slot].outputLeft, out.getSample (0, shown));
                                                                        ++shown;
                                                                    });
              });
        EXPECT_EQ (shown > 0, c.editorOpen);
    }

    // After the 15 ms fade in, sample for sample.
    const auto settled = (int) (0.015 * c.rate) + 1;
    double worst = 0.0;
    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = settled; i < length; ++i)
            worst = std::max (worst, std::abs ((double) outputs[1].getSample (ch, i) + outputs[0].getSample (ch, i) - input.getSample (ch, i)));
    EXPECT_LT (worst, 1.0e-6);
    // Something is taken away, so the delta is no silence here.
    EXPECT_GT (outputs[1].getMagnitude (0, settled, length - settled), 0.01f);
}

INSTANTIATE_TEST_SUITE_P (RatesBlocksLayoutsAndBehaviours, DeltaIsWhatTheEqTakesAway,
                          testing::Values (DeltaCase { 44100, 64, 2, false }, DeltaCase { 48000, 480, 2, true },
                                           DeltaCase { 96000, 1024, 2, true, true }, DeltaCase { 48000, 333, 1, false },
                                           DeltaCase { 192000, 4096, 1, true }, DeltaCase { 22050, 17, 2, false, true },
                                           DeltaCase { 48000, 256, 1, false, true }));

TEST (Delta, IsTheSameOnEveryVectorPath)
{
    // The delta is worked out after the EQ's own routine, on every path alike.
    EqSettings settings;
    settings.bands[1] = { 2000.0, -9.0, 8.0, true, true, -20.0 };
    settings.bands[3] = { 9000.0, 4.0, 1.0, true };
    Monitoring monitoring;
    monitoring.delta = true;

    std::vector<std::vector<double>> byPath;
    for (const auto path : { EqVectorPath::scalar, EqVectorPath::sse2, EqVectorPath::avx2, EqVectorPath::avx512 })
    {
        if (! isSupported (path))
            continue;
        EqEngine engine;
        engine.prepare (48000, settings);
        engine.setVectorPath (path);
        engine.setTargets (settings, monitoring);
        juce::Random random (3);
        std::vector<double> left (9000), right (9000);
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = 0.5 * std::sin (twoPi * 2000.0 * (double) i / 48000.0) + 0.1 * (random.nextDouble() - 0.5);
            right[i] = 0.2 * (random.nextDouble() - 0.5);
        }
        for (int start = 0; start < 9000; start += 700)
        {
            if (start == 4200)
            {
                monitoring.delta = false; // and fading back out
                engine.setTargets (settings, monitoring);
                monitoring.delta = true;
            }
            const auto n = std::min (700, 9000 - start);
            engine.processBlock (left.data() + start, right.data() + start, 2, n);
        }
        left.insert (left.end(), right.begin(), right.end());
        byPath.push_back (left);
    }
    for (size_t p = 1; p < byPath.size(); ++p)
        EXPECT_TRUE (byPath[p] == byPath[0]) << "path " << p;
}

TEST (Delta, IsSilenceWithNothingAppliedAndBypassWins)
{
    const auto input = burstyNoise (2, 24000, 48000, 1000, 11);
    const auto settled = 721;

    TarnwellProcessor transparent;
    transparent.prepareToPlay (48000, 512);
    transparent.deltaMonitoring = true;
    auto out = input;
    play (transparent, out, 512);
    EXPECT_EQ (out.getMagnitude (0, settled, 24000 - settled), 0.0f);
    EXPECT_EQ (out.getMagnitude (1, settled, 24000 - settled), 0.0f);

    // Bypassed, the output is the input, DELTA or not.
    TarnwellProcessor bypassed;
    setUserBands (bypassed);
    setPlain (bypassed, "bypass", 1.0f);
    bypassed.prepareToPlay (48000, 512);
    bypassed.deltaMonitoring = true;
    out = input;
    play (bypassed, out, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 24000; ++i)
            ASSERT_EQ (out.getSample (c, i), input.getSample (c, i)) << c << " " << i;
}

TEST (Delta, IsNeverSavedAndEveryLoadStartsWithoutIt)
{
    TarnwellProcessor writer;
    setUserBands (writer);
    writer.deltaMonitoring = true;
    juce::MemoryBlock state;
    writer.getStateInformation (state);

    TarnwellProcessor fresh;
    EXPECT_FALSE (fresh.deltaMonitoring.load());
    fresh.deltaMonitoring = true;
    fresh.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FALSE (fresh.deltaMonitoring.load());
    EXPECT_EQ (fresh.getParameters().size(), writer.getParameters().size());
    // No parameter of the layout names it.
    for (auto* parameter : fresh.getParameters())
        EXPECT_FALSE (dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->paramID.containsIgnoreCase ("delta"));
}

//==============================================================================
TEST (Preview, SoundsExactlyAsTheAppliedCutsAndApplyKeepsWhatWasHeard)
{
    // Both instances hear the same take; at the same block one previews and the other applies.
    // From then on every sample is the same, the ramps and the dynamic cut's moves included.
    const auto input = burstyNoise (2, 48000, 48000, 2000, 5);
    TarnwellProcessor previewing, applying;
    for (auto* p : { &previewing, &applying })
    {
        setUserBands (*p);
        p->prepareToPlay (48000, 256);
        TarnwellProcessorTestAccess::publish (*p, twoProposals());
    }
    GestureRecorder recorder;
    previewing.addListener (&recorder);
    const auto parametersBefore = valuesOf (previewing);
    const auto couldUndo = previewing.getEditHistory().canUndo();

    auto heard = input, applied = input;
    play (previewing, heard, 256, [&] (int block)
          {
              if (block == 20)
                  EXPECT_TRUE (previewing.setPreviewing (true));
              if (block == 150)
              {
                  // Applied while previewing: the bands take what was heard, and nothing moves.
                  EXPECT_TRUE (previewing.applyProposedCuts());
                  EXPECT_FALSE (previewing.isPreviewing());
              }
              if (block == 149)
              {
                  EXPECT_TRUE (recorder.events.empty());
                  EXPECT_EQ (valuesOf (previewing), parametersBefore);
                  EXPECT_EQ (previewing.getEditHistory().canUndo(), couldUndo);
              }
          });
    play (applying, applied, 256, [&] (int block)
          {
              if (block == 20)
                  EXPECT_TRUE (applying.applyProposedCuts());
          });

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (heard.getSample (c, i), applied.getSample (c, i)) << c << " " << i;
    EXPECT_EQ (valuesOf (previewing), valuesOf (applying));
    previewing.removeListener (&recorder);
}

TEST (Preview, ReleasedTheBandsReturnAndItNeedsProposals)
{
    const auto input = burstyNoise (2, 72000, 48000, 2000, 9);
    TarnwellProcessor previewing, untouched;
    for (auto* p : { &previewing, &untouched })
    {
        setUserBands (*p);
        p->prepareToPlay (48000, 480);
    }
    EXPECT_FALSE (previewing.setPreviewing (true)); // nothing on offer yet
    TarnwellProcessorTestAccess::publish (previewing, twoProposals());

    auto heard = input, plain = input;
    play (previewing, heard, 480, [&] (int block)
          {
              if (block == 10)
                  EXPECT_TRUE (previewing.setPreviewing (true));
              if (block == 40)
                  previewing.setPreviewing (false);
          });
    play (untouched, plain, 480);

    // While previewing the sound differs; a second after release it is the bands' again, to
    // within what is left of the bells' memory of the preview.
    EXPECT_GT (std::abs (heard.getSample (0, 30 * 480) - plain.getSample (0, 30 * 480))
                   + std::abs (heard.getSample (0, 30 * 480 + 7) - plain.getSample (0, 30 * 480 + 7)),
               1.0e-4f);
    for (int c = 0; c < 2; ++c)
        for (int i = 40 * 480 + 48000; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (heard.getSample (c, i), plain.getSample (c, i), 1.0e-6f) << c << " " << i;

    // A new analysis takes the proposals away, and the preview with them.
    EXPECT_TRUE (previewing.setPreviewing (true));
    previewing.cancelAnalysis();
    EXPECT_FALSE (previewing.isPreviewing());
    TarnwellProcessorTestAccess::publish (previewing, twoProposals());
    EXPECT_FALSE (previewing.isPreviewing());
}

TEST (Preview, OfflineRendersNeverHearIt)
{
    const auto input = burstyNoise (2, 9600, 48000, 2000, 4);
    TarnwellProcessor offline, plain;
    for (auto* p : { &offline, &plain })
    {
        setUserBands (*p);
        p->prepareToPlay (48000, 480);
    }
    offline.setNonRealtime (true);
    TarnwellProcessorTestAccess::publish (offline, twoProposals());
    EXPECT_TRUE (offline.setPreviewing (true));
    offline.listenBand = TarnwellProcessor::listenRequestForProposal (1);
    auto a = input, b = input;
    play (offline, a, 480);
    play (plain, b, 480);
    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
}

TEST (Preview, SwitchingAtAnyMomentMakesNoStepLargerThanTheRampAllows)
{
    // A sine at the dynamic proposal's frequency: previewing cuts it 8.7 dB, DELTA turns the
    // output into what is cut. Switched at odd moments, the largest sample-to-sample step stays
    // within the steady signals' own largest step plus what a ramp adds per sample; an instant
    // switch would add a step of up to half the sine's amplitude.
    const auto rate = 48000.0;
    juce::AudioBuffer<float> sine (2, 96000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < sine.getNumSamples(); ++i)
            sine.setSample (c, i, (float) (0.5 * std::sin (twoPi * 2000.0 * i / rate)));
    const auto steadyStep = 0.5 * twoPi * 2000.0 / rate; // the sine's own largest step
    // A fade over n samples moves the output by at most the sine's amplitude (times two for the
    // delta, which swings from w to x - w) over n.
    const auto bypassRampSamples = std::floor (0.015 * rate), bandRampSamples = std::floor (0.025 * rate);

    const int switchBlocks[] = { 13, 29, 31, 52, 77, 101, 140 };
    const auto switchesAt = [&] (int block) { return std::find (std::begin (switchBlocks), std::end (switchBlocks), block) != std::end (switchBlocks); };

    {
        TarnwellProcessor p;
        p.prepareToPlay (rate, 333);
        // Static cuts: a dynamic one moves faster than any ramp while it follows its resonance.
        TarnwellProcessorTestAccess::publish (p, withEveryCutStatic (twoProposals()));
        auto out = sine;
        bool on = false;
        play (p, out, 333, [&] (int block)
              {
                  if (switchesAt (block))
                      p.setPreviewing (on = ! on);
              });
        EXPECT_LT (largestStep (out), steadyStep + 0.5 / bandRampSamples * 4.0) << "preview";
    }
    {
        TarnwellProcessor p;
        setBand (p, 1, 2000, -8.7, 11, true);
        p.prepareToPlay (rate, 333);
        auto out = sine;
        bool on = false;
        play (p, out, 333, [&] (int block)
              {
                  if (switchesAt (block))
                      p.deltaMonitoring = (on = ! on);
              });
        EXPECT_LT (largestStep (out), steadyStep + 2.0 * 0.5 / bypassRampSamples) << "delta";
    }
}

//==============================================================================
TEST (ProposalAudition, IsTheBandPassAtTheProposalsFrequencyAndQ)
{
    for (const double probe : { 2000.0, 1000.0, 4000.0 })
    {
        TarnwellProcessor p;
        setUserBands (p);
        setBand (p, 1, 700, 6, 1, true); // the band the proposal would become sounds elsewhere
        p.prepareToPlay (48000, 480);
        TarnwellProcessorTestAccess::publish (p, twoProposals());
        ASSERT_TRUE (p.auditionProposal (1));
        EXPECT_EQ (p.listenBand.load(), TarnwellProcessor::listenRequestForProposal (1));

        juce::AudioBuffer<double> signal (2, 48000);
        fillSine (signal, probe, 0.25, 48000);
        processInBlocks (p, signal, 480);
        const auto proposal = *p.settingsWithProposalsApplied();
        const auto expected = toDb (cookbookBandPassMagnitude (proposal.bands[1].frequencyHz, proposal.bands[1].q, 48000, probe));
        EXPECT_NEAR (toDb (amplitudeAt (signal.getReadPointer (0), 24000, 48000, probe, 48000) / 0.25), expected, 0.05) << probe;
    }
}

TEST (ProposalAudition, EndsBackOnTheBandsAndLeavesABandsListenAlone)
{
    TarnwellProcessor p;
    setBand (p, 1, 700, 6, 1, true);
    p.prepareToPlay (48000, 480);
    TarnwellProcessorTestAccess::publish (p, twoProposals());
    const auto parametersBefore = valuesOf (p);

    juce::AudioBuffer<double> signal (2, 24000);
    ASSERT_TRUE (p.auditionProposal (1));
    fillSine (signal, 700, 0.25, 48000);
    processInBlocks (p, signal, 480);
    p.auditionProposal (-1);
    EXPECT_EQ (p.listenBand.load(), -1);

    // LISTEN on band 2 hears band 2's own frequency again, not the proposal's.
    p.listenBand = 1;
    fillSine (signal, 700, 0.25, 48000, 24000);
    processInBlocks (p, signal, 480);
    EXPECT_NEAR (toDb (amplitudeAt (signal.getReadPointer (0), 12000, 24000, 700, 48000) / 0.25), 0.0, 0.05);
    // Ending a proposal's audition does not end a band's.
    p.auditionProposal (-1);
    EXPECT_EQ (p.listenBand.load(), 1);
    EXPECT_EQ (valuesOf (p), parametersBefore);
    // Without proposals there is nothing to hear.
    p.cancelAnalysis();
    EXPECT_FALSE (p.auditionProposal (0));
}
} // namespace tarnwell
