/*
 * Measures what the processor and its EQ engine do to audio, and compares it with filter formulas,
 * exact ramp formulas or a second way of computing the same samples. The response tests set
 * parameters, prepare, run a sine through in blocks and read back its settled level. Parameters
 * set before prepareToPlay are in force from the first sample, while those changed after it fade
 * in, so the order of these calls decides what a test sees. The last tests feed equal input to
 * engines that run by block and by frame, and demand the same bits from both.
 */
#include "support/ProcessorFixture.h"
#include "support/SignalTools.h"

namespace tarnwell
{
using namespace test;

namespace
{
    // One band setting, the sine it is probed with and the error allowed. Cases probed at the
    // frequency the bell is designed for allow 0.01 dB; those on its slopes allow 0.05 dB.
    struct BellCase
    {
        double frequency, gainDb, q, sampleRate, probe, toleranceDb;
    };

    [[maybe_unused]] void PrintTo (const BellCase& c, std::ostream* os)
    {
        *os << c.frequency << " Hz, " << c.gainDb << " dB, Q " << c.q << " at " << c.sampleRate << ", probe " << c.probe;
    }

    /** Settled gain in dB of the processed path at the probe frequency. */
    double measuredGainDb (TarnwellProcessor& processor, double probe, double sampleRate)
    {
        const auto length = (int) sampleRate; // one second: far past any ramp and filter settling
        juce::AudioBuffer<double> signal (2, length);
        fillSine (signal, probe, 0.25, sampleRate);
        // The blocks are 480 samples long even where a caller prepared for 256, so those tests
        // also cover blocks longer than the announced size.
        processInBlocks (processor, signal, 480);
        // The first half second is left out, as ramps and filter ringing fall there. The half
        // second that remains holds a whole number of cycles of every probe used in these tests:
        // 250 Hz gives 125.
        const auto start = length / 2;
        return toDb (amplitudeAt (signal.getReadPointer (0), start, length, probe, sampleRate) / 0.25);
    }
} // namespace

class BellResponse : public testing::TestWithParam<BellCase>
{
};

TEST_P (BellResponse, MatchesTheCookbookPeakingFilter)
{
    const auto& c = GetParam();
    TarnwellProcessor processor;
    // Band indices count from 0, so this is the second band. Parameter IDs count from 1: "band3On"
    // is the switch of index 2.
    setBand (processor, 1, c.frequency, c.gainDb, c.q, true);
    processor.prepareToPlay (c.sampleRate, 480);

    // Expected from the values the parameters actually hold, and the design-frequency clamp.
    const auto band = processor.getEqSettings().bands[1];
    // The clamp matters for the 20 kHz cases at 32 kHz, where 0.475 * 32000 = 15200 Hz is the
    // lower value and becomes the design frequency. At 44.1 kHz the limit is 20947.5 Hz, so a 150
    // Hz band keeps its own frequency.
    const auto designed = std::min (band.frequencyHz, 0.475 * std::clamp (c.sampleRate, 8000.0, 384000.0));
    const auto expected = toDb (cookbookPeakingMagnitude (designed, band.gainDb, band.q, c.sampleRate, c.probe));
    EXPECT_NEAR (measuredGainDb (processor, c.probe, c.sampleRate), expected, c.toleranceDb);
}

INSTANTIATE_TEST_SUITE_P (AudioPath,
                          BellResponse,
                          testing::Values (BellCase { 1000, 6, 1, 48000, 1000, 0.01 },
                                           BellCase { 1000, -6, 1, 48000, 1000, 0.01 },
                                           BellCase { 1000, 6, 1, 48000, 250, 0.05 },
                                           BellCase { 1000, 6, 1, 48000, 4000, 0.05 },
                                           BellCase { 1000, -6, 1, 48000, 8000, 0.05 },
                                           BellCase { 20000, 12, 2, 32000, 15200, 0.01 },
                                           BellCase { 20000, 12, 2, 32000, 12000, 0.05 },
                                           BellCase { 150, -24, 30, 44100, 150, 0.01 },
                                           BellCase { 150, -24, 30, 44100, 160, 0.05 },
                                           BellCase { 8000, 12, 0.3, 96000, 3000, 0.05 },
                                           BellCase { 60, 9, 5, 8000, 60, 0.01 },
                                           BellCase { 18000, -12, 8, 192000, 18000, 0.01 }),
                          [] (const auto& testInfo)
                          {
                              // Google Test names may not contain a minus sign, so it is spelled
                              // out, and the index keeps names unique when the casts to int make
                              // two cases look alike. The second case becomes
                              // 1000Hz_minus6dB_at48000_probe1000_1.
                              const auto& c = testInfo.param;
                              return (juce::String ((int) c.frequency) + "Hz_" + juce::String ((int) c.gainDb).replace ("-", "minus") + "dB_at"
                                      + juce::String ((int) c.sampleRate) + "_probe" + juce::String ((int) c.probe) + "_" + juce::String (testInfo.index))
                                  .toStdString();
                          });

TEST (AudioPath, FrequencyAtTheTopOfTheRangeIsDesignedBelowNyquist)
{
    // 20 kHz at 32 kHz is realised at 0.475 * 32 kHz = 15.2 kHz: the boost peaks there.
    TarnwellProcessor processor;
    setBand (processor, 0, 20000, 12, 2, true);
    processor.prepareToPlay (32000, 512);
    EXPECT_NEAR (measuredGainDb (processor, 15200, 32000), 12.0, 0.01);
    // Preparing again starts the second measurement without what the first sine left in the
    // filters. The lower level at 14 kHz shows that 15.2 kHz is a peak and not part of a plateau.
    processor.prepareToPlay (32000, 512);
    EXPECT_LT (measuredGainDb (processor, 14000, 32000), 11.5);
}

TEST (AudioPath, SeveralBandsMultiplyAndOutputGainScales)
{
    TarnwellProcessor processor;
    setBand (processor, 0, 200, -8, 2, true);
    setBand (processor, 2, 3000, 5, 4, true);
    setBand (processor, 3, 9000, 10, 1, false); // off: contributes exactly 1
    setPlain (processor, "output", -3.0f);
    // Read back from the processor, so that the expected curve uses the values the parameters hold
    // and not the ones asked for.
    const auto s = processor.getEqSettings();

    // The probes are the centres of the two active bands, a point between them, and 9 kHz, the
    // centre of the band that is off, where any leak of its 10 dB would show most.
    for (const double probe : { 200.0, 1000.0, 3000.0, 9000.0 })
    {
        processor.prepareToPlay (48000, 256);
        // Filters in series multiply their gains, which is a sum in decibels, so the two bells and
        // the output gain are simply added.
        const auto expected = toDb (cookbookPeakingMagnitude (s.bands[0].frequencyHz, s.bands[0].gainDb, s.bands[0].q, 48000, probe))
                            + toDb (cookbookPeakingMagnitude (s.bands[2].frequencyHz, s.bands[2].gainDb, s.bands[2].q, 48000, probe))
                            + s.outputGainDb;
        EXPECT_NEAR (measuredGainDb (processor, probe, 48000), expected, 0.05) << probe;
    }
}

TEST (AudioPath, AuditionIsTheBandPassAtTheBandsFrequencyWhateverItsGainAndSwitch)
{
    for (const bool bandOn : { true, false })
    {
        for (const double probe : { 1000.0, 500.0, 2500.0 })
        {
            TarnwellProcessor processor;
            setBand (processor, 1, 1000, 12, 2, bandOn);
            setBand (processor, 0, 1000, -10, 1, true); // other bells fade out too
            processor.prepareToPlay (48000, 512);
            // Set after prepareToPlay, so the audition fades in; the measurement starts half a
            // second later and sees it settled. The other bell sits on the same 1 kHz with -10 dB,
            // so the result would be clearly low there if that bell were still heard.
            processor.listenBand = 1;
            const auto s = processor.getEqSettings().bands[1];
            const auto expected = toDb (cookbookBandPassMagnitude (s.frequencyHz, s.q, 48000, probe));
            EXPECT_NEAR (measuredGainDb (processor, probe, 48000), expected, juce::exactlyEqual (probe, 1000.0) ? 0.01 : 0.05)
                << "probe " << probe << (bandOn ? " band on" : " band off");
        }
    }
}

TEST (AudioPath, OfflineRenderIgnoresAudition)
{
    TarnwellProcessor processor;
    setBand (processor, 1, 1000, 6, 1, true);
    processor.setNonRealtime (true);
    processor.prepareToPlay (48000, 512);
    // The audition is requested just as in the test above, but the expected curve is the ordinary
    // bell. At 4 kHz, two octaves above the band, the two differ widely: a band-pass cuts there
    // while the bell still boosts slightly.
    processor.listenBand = 1;
    EXPECT_NEAR (measuredGainDb (processor, 4000, 48000),
                 toDb (cookbookPeakingMagnitude (1000, 6, processor.getEqSettings().bands[1].q, 48000, 4000)), 0.05);
}

//==============================================================================
// Fades: exact ramp lengths of floor(ramp * rate) samples.

TEST (AudioPath, OutputGainRampsLinearlyOverTwentyFiveMilliseconds)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        TarnwellProcessor processor;
        processor.prepareToPlay (rate, 4096);
        // The change has to come after prepareToPlay. Made before it, the gain would start at its
        // target and there would be no ramp to measure.
        setPlain (processor, "output", -6.0f);
        const auto steps = (int) std::floor (0.025 * rate);
        const auto target = std::pow (10.0, processor.getEqSettings().outputGainDb / 20.0);

        // The 100 extra samples check that the gain stays at the target after the ramp. The
        // longest buffer, 2400 + 100 samples at 96 kHz, still fits in one block of 4096.
        juce::AudioBuffer<double> signal (2, steps + 100);
        for (int i = 0; i < signal.getNumSamples(); ++i)
            signal.setSample (0, i, 0.5), signal.setSample (1, i, -0.5);
        processInBlocks (processor, signal, 4096);

        for (int i = 0; i < signal.getNumSamples(); ++i)
        {
            // The first sample already has one step of the ramp, and the target is reached at
            // index steps - 1. At 48 kHz there are 1200 steps, so index 599 is exactly half way:
            // about 0.751 on the way from 1 to 0.501.
            const auto gain = i + 1 >= steps ? target : 1.0 + (target - 1.0) * (i + 1) / steps;
            ASSERT_NEAR (signal.getSample (0, i), 0.5 * gain, 1e-12) << "rate " << rate << " sample " << i;
            ASSERT_NEAR (signal.getSample (1, i), -0.5 * gain, 1e-12);
        }
    }
}

TEST (AudioPath, BandSwitchFadesItsEffectOverTwentyFiveMilliseconds)
{
    const double rate = 48000;
    const auto steps = (int) std::floor (0.025 * rate);
    juce::AudioBuffer<double> input (1, 3 * steps);
    juce::Random random (7);
    for (int i = 0; i < input.getNumSamples(); ++i)
        input.setSample (0, i, random.nextDouble() - 0.5);

    // Returns the noise after the band, which is either on from the first sample or switched on
    // after prepareToPlay. In the second case the first pass, with the band off, is thrown away
    // and the processor prepared again, so that both results start from the same filter state and
    // input.
    const auto run = [&] (bool switchOnLater)
    {
        TarnwellProcessor processor;
        processor.setBusesLayout (monoLayout());
        setBand (processor, 2, 700, 9, 3, ! switchOnLater);
        processor.prepareToPlay (rate, 64);
        juce::AudioBuffer<double> signal (input);
        processInBlocks (processor, signal, 64, false);
        if (switchOnLater)
        {
            signal = input;
            processor.prepareToPlay (rate, 64);
            setPlain (processor, "band3On", 1.0f);
            processInBlocks (processor, signal, 64, false);
        }
        return signal;
    };

    // y = x + e * (bell - x), with e rising from 1/steps to 1 over the ramp.
    const auto fullyOn = run (false);
    const auto fading = run (true);
    // This holds only if the bell's filter hears the input from the first sample of the fade,
    // exactly as in the run that is fully on. A filter started later, or fed the faded signal,
    // would drift from the formula. At index 599 of 1200 steps e is 0.5, and from index 1199 it is
    // 1.
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        const auto e = std::min (1.0, (i + 1) / (double) steps);
        const auto x = input.getSample (0, i);
        ASSERT_NEAR (fading.getSample (0, i), x + e * (fullyOn.getSample (0, i) - x), 1e-12) << i;
    }
}

TEST (AudioPath, BypassCrossFadesOverFifteenMillisecondsToTheExactInput)
{
    for (const bool hostBypass : { false, true })
    {
        for (const double rate : { 44100.0, 48000.0 })
        {
            TarnwellProcessor processor;
            setBand (processor, 0, 1000, 12, 1, true);
            processor.prepareToPlay (rate, 8192);
            // The two ways into bypass are tested apart: here the parameter is switched after
            // prepareToPlay, otherwise the host's own bypass call is used and the parameter stays
            // off. Both must give the same fade length.
            if (! hostBypass)
                setPlain (processor, "bypass", 1.0f);

            juce::AudioBuffer<float> signal (2, 2000);
            juce::Random random (3);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 2000; ++i)
                    signal.setSample (c, i, random.nextFloat() - 0.5f);
            const juce::AudioBuffer<float> input (signal);
            processInBlocks (processor, signal, 8192, hostBypass);

            // The dry amount reaches exactly 1 on the last of floor(0.015 * rate) steps.
            const auto steps = (int) std::floor (0.015 * rate);
            // Ends up as the start of the stretch that is exact up to the end of the buffer. A
            // sample that happens to match during the fade is forgotten at the next mismatch. The
            // expected index is 660 at 44.1 kHz, from floor (661.5) - 1, and 719 at 48 kHz.
            int firstExact = -1;
            for (int i = 0; i < 2000; ++i)
            {
                const bool exact = sameBits (signal.getSample (0, i), input.getSample (0, i))
                                && sameBits (signal.getSample (1, i), input.getSample (1, i));
                if (! exact)
                    firstExact = -1;
                else if (firstExact < 0)
                    firstExact = i;
            }
            EXPECT_EQ (firstExact, steps - 1) << (hostBypass ? "processBlockBypassed" : "bypass parameter") << " at " << rate;
        }
    }
}

//==============================================================================
// Transparency and bad input.

TEST (AudioPath, TransparentSettingsAndFullBypassReturnTheSanitisedInputBitForBit)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each bad input lines up with its replacement below: NaN and both infinities become 0, and
    // finite values beyond one million are limited to that size with their sign kept.
    const double in[] = { 0.25, -0.75, nan, inf, -inf, 2000000.0, -3e9, 1e-300, 0.5 };
    const double sanitised[] = { 0.25, -0.75, 0.0, 0.0, 0.0, 1000000.0, -1000000.0, 1e-300, 0.5 };

    for (const bool bypass : { false, true })
    {
        TarnwellProcessor processor;
        // Bypass is set before prepareToPlay, so there is no fade and even the first sample must
        // be the dry one. The 12 dB band is there to make any leak of the processed path visible.
        if (bypass)
            setBand (processor, 0, 1000, 12, 4, true), setPlain (processor, "bypass", 1.0f);
        processor.prepareToPlay (48000, 64);

        juce::AudioBuffer<double> buffer (2, 9);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 9; ++i)
                buffer.setSample (c, i, in[i]);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 9; ++i)
            {
                // Denormals are flushed while the block runs, so only normal inputs need be exact.
                if (i == 7)
                    EXPECT_LE (std::abs (buffer.getSample (c, i)), 1e-300);
                else
                    EXPECT_TRUE (sameBits (buffer.getSample (c, i), sanitised[i])) << (bypass ? "bypassed " : "") << i;
            }
    }
}

TEST (AudioPath, BlocksBeforePrepareAndAfterReleasePassUntouched)
{
    TarnwellProcessor processor;
    setBand (processor, 0, 1000, 12, 4, true);
    // Three channels, one more than the stereo layout, with a NaN and a value far above full
    // scale. A prepared processor would clear the extra channel and replace the NaN; here neither
    // may happen.
    juce::AudioBuffer<float> buffer (3, 4);
    const float values[] = { 0.5f, std::numeric_limits<float>::quiet_NaN(), 7.0f, -1.0f };
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 4; ++i)
            buffer.setSample (c, i, values[i]);
    const juce::AudioBuffer<float> original (buffer);

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    processor.prepareToPlay (48000, 64);
    processor.releaseResources();
    processor.processBlock (buffer, midi);
    // Bits are compared because a NaN is not equal to itself, so an ordinary equality test would
    // fail on a buffer that was left alone.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE (sameBits (buffer.getSample (c, i), original.getSample (c, i)));
}

TEST (AudioPath, ClipLatchSetsAtExactlyOneAndStaysUntilRead)
{
    // On every path's sample conversions, with full scale in a block's last samples (which no
    // vector holds) and, in the longer block, in its first samples (which one does).
    for (const auto* pathName : { "sse2", "avx2", "avx512" })
    {
        if (! isSupported (*eqVectorPathNamed (pathName)))
            continue;
        for (const int length : { 3, 67 })
        {
            SCOPED_TRACE (juce::String (pathName) + ", " + juce::String (length) + " samples");
            TarnwellProcessor processor;
            // The variable is set after the processor is built and removed before the first block,
            // so only prepareToPlay runs under it. Leaving it set would carry the choice of path
            // into later tests in the same process.
            setenv ("TARNWELL_EQ_PATH", pathName, 1);
            processor.prepareToPlay (48000, 128);
            unsetenv ("TARNWELL_EQ_PATH");
            juce::AudioBuffer<float> buffer (2, length);
            juce::MidiBuffer midi;
            const auto last = length - 1;

            buffer.clear();
            // 0.99999994 is the largest float below 1, so neither sign of it may set the latch.
            // Placing one near the start and one at the end covers both places a conversion loop
            // can go wrong.
            buffer.setSample (0, 1, 0.99999994f);
            buffer.setSample (1, last, -0.99999994f);
            processor.processBlock (buffer, midi);
            EXPECT_FALSE (processor.outputClip[0].load());
            EXPECT_FALSE (processor.outputClip[1].load());

            buffer.clear();
            buffer.setSample (1, last, -1.0f);
            processor.processBlock (buffer, midi);
            EXPECT_FALSE (processor.outputClip[0].load());
            EXPECT_TRUE (processor.outputClip[1].load());

            // Channel 0 clips in one block and silence follows, while channel 1 clipped two blocks
            // earlier. Both flags must still be set. exchange (false) reads and clears them in one
            // step, and the next silent block must not set channel 0 again.
            buffer.clear();
            buffer.setSample (0, 1, 1.0f);
            processor.processBlock (buffer, midi);
            buffer.clear();
            processor.processBlock (buffer, midi);
            EXPECT_TRUE (processor.outputClip[0].exchange (false));
            EXPECT_TRUE (processor.outputClip[1].exchange (false));
            processor.processBlock (buffer, midi);
            EXPECT_FALSE (processor.outputClip[0].load());
        }
    }
}

TEST (AudioPath, NonFiniteParameterValuesNeverPoisonTheFilters)
{
    TarnwellProcessor processor;
    setBand (processor, 0, 1000, 6, 1, true);
    processor.prepareToPlay (48000, 256);
    juce::MidiBuffer midi;
    juce::AudioBuffer<double> buffer (2, 256);

    // A bad value is left in place when the next one is added, so by the last round all four
    // parameters are NaN at once.
    for (auto* id : { "band1Freq", "band1Gain", "band1Q", "output" })
    {
        parameterOf (processor, id).setValue (std::numeric_limits<float>::quiet_NaN());
        for (int block = 0; block < 4; ++block)
        {
            // The start offset of block * 256 keeps the sine continuous from block to block.
            fillSine (buffer, 1000, 0.5, 48000, block * 256);
            processor.processBlock (buffer, midi);
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (0, i))) << id;
        }
    }

    // Valid values again: the band works as designed.
    setBand (processor, 0, 1000, 6, 1, true);
    setPlain (processor, "output", 0.0f);
    // The processor is not prepared again before this measurement, so anything the bad values had
    // left behind in the filters or smoothers would show up here.
    EXPECT_NEAR (measuredGainDb (processor, 1000, 48000), 6.0, 0.01);
}

TEST (AudioPath, EngineRecoversEvenIfANonFiniteTargetGetsThrough)
{
    // The engine is driven directly, without the processor and its parameters in front of it, so
    // the bad targets reach setTargets as they are.
    EqEngine engine;
    EqSettings settings;
    settings.bands[0] = { 1000.0, 6.0, 1.0, true };
    engine.prepare (48000, settings);

    auto poisoned = settings;
    poisoned.bands[0] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), true };
    poisoned.outputGainDb = std::numeric_limits<double>::quiet_NaN();
    engine.setTargets (poisoned, -1);
    // 4800 frames are 100 ms, four times the 25 ms ramp, so the engine is observed both while the
    // targets change and after. The final check expects no filter state left that needs clearing.
    for (int i = 0; i < 4800; ++i)
    {
        double frame[2] = { std::sin (twoPi * 1000 * i / 48000), 0.0 };
        engine.processFrame (frame, 2);
        ASSERT_TRUE (std::isfinite (frame[0]));
    }
    EXPECT_FALSE (engine.clearNonFiniteFilterStates());
}

//==============================================================================
// Display FIFO and channels.

TEST (AudioPath, SilenceAfterSoundIsSkippedOnceEvenTheSlowestBandHasDecayed)
{
    // The slowest band there is rings longest; the skip must still begin within seconds, and the
    // display must go on showing the silence while the filters are skipped.
    for (const bool dynamic : { false, true })
    {
        SCOPED_TRACE (dynamic ? "dynamic" : "static");
        TarnwellProcessor processor;
        setPlain (processor, "band1Freq", 20.0f);
        setPlain (processor, "band1Q", 30.0f);
        setPlain (processor, "band1Gain", -12.0f);
        setPlain (processor, "band1On", 1.0f);
        setPlain (processor, "band1Dyn", dynamic ? 1.0f : 0.0f);
        processor.prepareToPlay (48000, 512);
        processor.editorOpen = true;
        auto& fifo = processor.getDisplayFifo().fifo;
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, 512);
        juce::Random random (4);
        for (int block = 0; block < 200; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);
            processor.processBlock (buffer, midi);
            // Reads and discards the frames just written. The 200 noisy blocks hold 102400 frames,
            // more than the FIFO can take, and the count checked further down relies on it being
            // empty when the skipped blocks start.
            fifo.read (fifo.getNumReady()).forEach ([] (int) {});
        }

        int silentBlocks = 0;
        const auto& engine = TarnwellProcessorTestAccess::engine (processor);
        // The limit of 48000 * 120 / 512 = 11250 blocks is two minutes of audio. It ends the loop
        // even if the engine never settles, and the time check below then fails.
        while (! engine.isSilentAndSettled() && silentBlocks < 48000 * 120 / 512)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            fifo.read (fifo.getNumReady()).forEach ([] (int) {});
            ++silentBlocks;
        }
        const auto seconds = silentBlocks * 512 / 48000.0;
        RecordProperty (dynamic ? "secondsUntilSkippedDynamic" : "secondsUntilSkipped", juce::String (seconds, 1).toStdString());
        EXPECT_LT (seconds, dynamic ? 90.0 : 45.0);

        // Skipped blocks come out as +0.0, and the display is fed the same silence.
        for (int block = 0; block < 4; ++block)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            ASSERT_TRUE (engine.isSilentAndSettled());
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (test::sameBits ((double) buffer.getSample (c, i), 0.0));
        }
        ASSERT_EQ (fifo.getNumReady(), 4 * 512);
        int nonZeroFrames = 0;
        fifo.read (fifo.getNumReady()).forEach ([&] (int index)
        {
            const auto& frame = processor.getDisplayFifo().frames[(size_t) index];
            // Comparing bits means that -0.0 also counts as non-zero, so the display must get the
            // same +0.0 as the output.
            for (const auto value : { frame.inputLeft, frame.inputRight, frame.outputLeft, frame.outputRight })
                nonZeroFrames += test::sameBits (value, 0.0f) ? 0 : 1;
        });
        EXPECT_EQ (nonZeroFrames, 0);

        // Sound again: the band is heard at once.
        for (int i = 0; i < 512; ++i)
            buffer.setSample (0, i, 0.5f * std::sin (0.01f * (float) i)), buffer.setSample (1, i, 0.0f);
        processor.processBlock (buffer, midi);
        EXPECT_FALSE (engine.isSilentAndSettled());
        EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.0f);
    }
}

TEST (AudioPath, DisplayFifoCarriesInputAndOutputOnlyWhileAnEditorIsOpen)
{
    TarnwellProcessor processor;
    setPlain (processor, "output", -6.0f);
    processor.prepareToPlay (48000, 512);
    auto& fifo = processor.getDisplayFifo().fifo;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 512);

    buffer.clear();
    processor.processBlock (buffer, midi);
    EXPECT_EQ (fifo.getNumReady(), 0);

    processor.editorOpen = true;
    for (int block = 0; block < 40; ++block)
    {
        for (int i = 0; i < 512; ++i)
            buffer.setSample (0, i, 0.5f), buffer.setSample (1, i, std::numeric_limits<float>::infinity());
        processor.processBlock (buffer, midi);
        // Nothing reads the FIFO here, so it fills up. JUCE's AbstractFifo keeps one slot free:
        // after 31 blocks it holds 15872 frames, and the 32nd adds only 511 to reach 16383. Later
        // blocks must leave it at that.
        EXPECT_EQ (fifo.getNumReady(), std::min (16383, 512 * (block + 1)));
    }

    // Still a frame of the first block, as a full FIFO takes no new ones. The gain was set before
    // prepareToPlay, so even this early frame is at -6 dB: 0.5 * 0.501 is about 0.2506.
    const auto& frame = processor.getDisplayFifo().frames[100];
    EXPECT_EQ (frame.inputLeft, 0.5f);
    EXPECT_EQ (frame.inputRight, 0.0f); // sanitised
    EXPECT_EQ (frame.outputRight, 0.0f);
    EXPECT_NEAR (frame.outputLeft, 0.25f, 0.01f);
}

TEST (AudioPath, MonoFramesCarryTheSameChannelOnBothSidesAndExtraChannelsAreCleared)
{
    TarnwellProcessor mono;
    ASSERT_TRUE (mono.setBusesLayout (monoLayout()));
    mono.prepareToPlay (48000, 64);
    mono.editorOpen = true;

    // Two channels go into a mono processor, so the second one is extra and must come back as
    // zeros, whatever it held.
    juce::AudioBuffer<double> buffer (2, 64);
    fillSine (buffer, 440, 0.5, 48000);
    juce::MidiBuffer midi;
    mono.processBlock (buffer, midi);
    for (int i = 0; i < 64; ++i)
    {
        const auto& f = mono.getDisplayFifo().frames[(size_t) i];
        EXPECT_EQ (f.inputLeft, f.inputRight);
        EXPECT_EQ (f.outputLeft, f.outputRight);
        EXPECT_EQ (buffer.getSample (1, i), 0.0);
    }

    TarnwellProcessor stereo;
    stereo.prepareToPlay (48000, 64);
    juce::AudioBuffer<float> three (3, 64);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 64; ++i)
            three.setSample (c, i, 0.3f);
    // With default settings the EQ changes nothing, so the second channel keeps its 0.3 while the
    // third, outside the stereo layout, is cleared.
    stereo.processBlock (three, midi);
    EXPECT_EQ (three.getMagnitude (2, 0, 64), 0.0f);
    EXPECT_EQ (three.getSample (1, 10), 0.3f);
}

TEST (AudioPath, HostResetClearsTheFiltersAtTheNextBlock)
{
    TarnwellProcessor processor;
    setBand (processor, 0, 100, 12, 10, true);
    processor.prepareToPlay (48000, 256);
    juce::AudioBuffer<double> buffer (2, 256);
    juce::MidiBuffer midi;
    fillSine (buffer, 100, 0.8, 48000);
    processor.processBlock (buffer, midi);

    // A narrow 100 Hz band driven by its own frequency goes on ringing after the input stops.
    // Exact zeros from a silent block are possible only if that state is gone.
    processor.reset();
    buffer.clear();
    processor.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0);
}
} // namespace tarnwell

namespace tarnwell
{
class BlockProcessingOnEveryPath : public testing::TestWithParam<EqVectorPath>
{
};

TEST_P (BlockProcessingOnEveryPath, IsBitIdenticalToFrameByFrame)
{
    // The block routine runs whole stretches at once on the CPU's vector units; on every path it
    // must give exactly what the frame-by-frame definition gives, with every smoother moving,
    // bands switching, auditions changing, and long settled stretches between.
    if (! isSupported (GetParam()))
        GTEST_SKIP() << nameOf (GetParam()) << " is not supported on this CPU";

    EqEngine blockwise, framewise;
    EqSettings settings;
    // The bands start at 100, 400, 1600 and 6400 Hz with gains of -6, -2, 2 and 6 dB. The first
    // and third are on.
    for (size_t b = 0; b < 4; ++b)
        settings.bands[b] = { 100.0 * std::pow (4.0, (double) b), -6.0 + 4.0 * (double) b, 1.0 + (double) b, b % 2 == 0 };
    blockwise.prepare (44100, settings);
    framewise.prepare (44100, settings);

    // One mono engine is given scratch space, the other none: the wide paths need none.
    EqEngine monoBlockwise, monoFramewise, monoWithoutScratch;
    monoBlockwise.prepare (44100, settings);
    monoFramewise.prepare (44100, settings);
    monoWithoutScratch.prepare (44100, settings);
    // setVectorPath returns the path that is really in use. Without this check a fallback to
    // another path would let the test pass without running the one it is named after.
    ASSERT_EQ (blockwise.setVectorPath (GetParam()), GetParam());
    ASSERT_EQ (monoBlockwise.setVectorPath (GetParam()), GetParam());
    ASSERT_EQ (monoWithoutScratch.setVectorPath (GetParam()), GetParam());

    juce::Random random (8);
    int previousListen = -1;
    int depthsSeen[3] {}; // block ends with a band's depth at 0, between, and at 1
    std::vector<double> left (1024), right (1024), mono (1024), scratch (1024);
    // All five engines get each change before the same block. One left out would differ through
    // its settings and not through its arithmetic.
    const auto setTargets = [&] (int listen)
    {
        for (auto* engine : { &blockwise, &framewise, &monoBlockwise, &monoFramewise, &monoWithoutScratch })
            engine->setTargets (settings, listen);
    };
    // One block of left and right (mono takes right) through every engine both ways.
    const auto processAndCompare = [&] (int size, const std::string& where)
    {
        mono = right;
        // The copies are taken before any engine runs, because each of them overwrites its input.
        auto expectedMono = mono, monoAlone = mono;
        for (int i = 0; i < size; ++i)
            monoFramewise.processFrame (&expectedMono[(size_t) i], 1);
        monoBlockwise.processBlock (mono.data(), scratch.data(), 1, size);
        monoWithoutScratch.processBlock (monoAlone.data(), nullptr, 1, size);

        auto expectedLeft = left, expectedRight = right;
        for (int i = 0; i < size; ++i)
        {
            double frame[2] = { expectedLeft[(size_t) i], expectedRight[(size_t) i] };
            framewise.processFrame (frame, 2);
            expectedLeft[(size_t) i] = frame[0];
            expectedRight[(size_t) i] = frame[1];
        }
        blockwise.processBlock (left.data(), right.data(), 2, size);

        for (int i = 0; i < size; ++i)
        {
            const auto at = where + ":" + std::to_string (i);
            ASSERT_TRUE (test::sameBits (left[(size_t) i], expectedLeft[(size_t) i])) << at;
            ASSERT_TRUE (test::sameBits (right[(size_t) i], expectedRight[(size_t) i])) << at;
            ASSERT_TRUE (test::sameBits (mono[(size_t) i], expectedMono[(size_t) i])) << "mono " << at;
            ASSERT_TRUE (test::sameBits (monoAlone[(size_t) i], expectedMono[(size_t) i])) << "mono without scratch " << at;
        }
    };

    for (int block = 0; block < 200; ++block)
    {
        const auto size = 1 + random.nextInt (700);
        // Louder and softer stretches, so that dynamic bands engage and let go.
        const auto level = block % 9 == 4 ? 0.0 : (block % 4 == 1 ? 0.05 : 1.0);
        // One block in nine is silent and some are at a twentieth of the level. Now and then the
        // right channel gets a single NaN, which both ways of processing must treat alike, and the
        // bits of every sample after it must still agree.
        for (int i = 0; i < size; ++i)
        {
            left[(size_t) i] = level * (random.nextDouble() - 0.5);
            right[(size_t) i] = block % 17 == 3 && i == 5 ? std::numeric_limits<double>::quiet_NaN() : level * (random.nextDouble() - 0.5);
        }
        // Every tenth block a new setting; the others mostly settled, so runs cross updates.
        if (block % 10 == 0 || (block < 60 && block % 3 == 0))
        {
            auto& band = settings.bands[(size_t) random.nextInt (4)];
            // Assigning the whole band also resets the fields not listed here, so the dynamic
            // switch and the threshold are set again below.
            band = { 20.0 + 19000.0 * random.nextDouble(), -24.0 + 36.0 * random.nextDouble(), 0.3 + 29.0 * random.nextDouble(), random.nextBool() };
            // Dynamic bands, with thresholds around what their detectors hear of this noise, so
            // that their depths move both ways; switching one back to static ramps it to 1.
            band.dynamic = block >= 20 && random.nextInt (3) != 0;
            band.thresholdDb = -30.0 + 30.0 * random.nextDouble();
            settings.outputGainDb = -24.0 + 30.0 * random.nextDouble();
            settings.bypass = random.nextInt (5) == 0;
            // Late on, every band on, static and no bypass, so settled runs take the every-band-on stage.
            if (block >= 150)
            {
                band.enabled = true;
                for (auto& other : settings.bands)
                {
                    other.enabled = true;
                    other.dynamic = false;
                }
                settings.bypass = false;
            }
        }
        // Auditions switching faster than their fades gives three or four bands heard at once.
        const auto listen = block < 60 || block % 10 == 0 ? random.nextInt (6) - 2 : previousListen;
        // New choices run from -2 to 3: 0 to 3 pick a band, and the two negative values pick none,
        // so about a third of the draws end the audition.
        previousListen = listen;
        setTargets (listen);
        processAndCompare (size, std::to_string (block));
        // An ASSERT inside the lambda only leaves the lambda, so the failure has to be checked
        // here to stop the test at the first differing block.
        if (HasFatalFailure())
            return;
        for (int b = 0; b < 4; ++b)
        {
            const auto d = blockwise.getDepth (b);
            depthsSeen[d <= 0.0 ? 0 : (d >= 1.0 ? 2 : 1)] += 1;
        }
    }
    // The depths really moved: bands cut fully, partly and not at all.
    for (const auto seen : depthsSeen)
        EXPECT_GE (seen, 5) << depthsSeen[0] << " at 0, " << depthsSeen[1] << " between, " << depthsSeen[2] << " at 1";

    // A burst, then digital silence until every filter has decayed to the smallest doubles,
    // where products start to underflow (flushed to zero, the states can settle there for good):
    // once with denormals flushed, as the processor runs the EQ, once without; once with a band
    // heard and once with none.
    for (size_t b = 0; b < 4; ++b)
        settings.bands[b] = { 1000.0 * std::pow (2.0, (double) b), b % 2 == 0 ? 6.0 : -6.0, 1.0, true, b < 2, -12.0 };
    settings.bypass = false;
    for (const bool flushDenormals : { true, false })
    {
        for (const auto listen : { 1, -1 })
        {
            // Flushing is switched on only while the object exists. Being local to this pass, it
            // is undone at the end, and the floating-point mode does not carry over into the
            // passes without it.
            std::optional<juce::ScopedNoDenormals> flushing;
            if (flushDenormals)
                flushing.emplace();
            setTargets (listen);
            // Two blocks of noise are followed by 22 of silence, 22528 samples or about half a
            // second at 44.1 kHz.
            for (int block = 0; block < 24; ++block)
            {
                for (size_t i = 0; i < left.size(); ++i)
                    left[i] = right[i] = block < 2 ? random.nextDouble() - 0.5 : 0.0;
                processAndCompare ((int) left.size(), std::string ("silence ") + (flushDenormals ? "flushed " : "") + std::to_string (block));
                if (HasFatalFailure())
                    return;
            }
            // Confirms that the comparison above really reached the tiny values it is meant for.
            // The audition filters are included even when no band is heard, since their states
            // have to decay as well.
            for (const auto* engine : { &blockwise, &monoBlockwise })
                for (int b = 0; b < 4; ++b)
                    for (const auto* filter : { &engine->getPeakFilter (b), &engine->getListenFilter (b) })
                        EXPECT_TRUE (std::abs (filter->ic1eq[0]) < 1.0e-300 && std::abs (filter->ic2eq[0]) < 1.0e-300)
                            << "band " << b << " has not decayed: " << filter->ic1eq[0] << " " << filter->ic2eq[0];
        }
    }
}

TEST_P (BlockProcessingOnEveryPath, SkipsDigitalSilenceWithoutChangingAnySampleAfterIt)
{
    // Silence through filters that have decayed to +0.0 is skipped, its clocks moved on instead:
    // the coefficient countdown, the smoothers, the depth ramps. States that silence has decayed
    // below -600 dB are set to +0.0 between blocks. Every sample after it must come out as if
    // every frame had run (with the same settling between blocks), through parameter and audition changes made during the
    // silence (which run the filters while they ramp) and dynamic bands whose depths ramp.
    if (! isSupported (GetParam()))
        GTEST_SKIP() << nameOf (GetParam()) << " is not supported on this CPU";

    const juce::ScopedNoDenormals flushing; // as the processor runs the EQ
    for (const bool dynamic : { false, true })
    {
        SCOPED_TRACE (dynamic ? "dynamic bands" : "static bands");
        EqSettings settings;
        for (size_t b = 0; b < 4; ++b)
            settings.bands[b] = { 1000.0 * std::pow (2.0, (double) b), b % 2 == 0 ? 6.0 : -6.0, 1.0, true, dynamic, -12.0 };
        // The two frame-by-frame engines are the reference; only the block engines are given a
        // vector path, and only they are asked whether they skip.
        EqEngine blockwise, framewise, monoBlockwise, monoFramewise;
        for (auto* engine : { &blockwise, &framewise, &monoBlockwise, &monoFramewise })
            engine->prepare (44100, settings);
        ASSERT_EQ (blockwise.setVectorPath (GetParam()), GetParam());
        ASSERT_EQ (monoBlockwise.setVectorPath (GetParam()), GetParam());

        juce::Random random (12);
        std::vector<double> left (1024), right (1024), mono (1024), scratch (1024);
        int skippedStereo = 0, skippedMono = 0, listen = -1;
        for (int block = 0; block < 70; ++block)
        {
            // A dynamic band's detectors take far longer than its filters to fall to +0.0, so
            // its silence comes first, from a fresh start; the static bands' after a burst.
            const auto loud = dynamic ? block >= 60 : block < 2 || block >= 60;
            const auto size = 1 + random.nextInt (1024);
            for (int i = 0; i < size; ++i)
            {
                left[(size_t) i] = loud ? random.nextDouble() - 0.5 : 0.0;
                right[(size_t) i] = loud ? random.nextDouble() - 0.5 : 0.0;
            }
            // Switched to static in the silence, a band's depth ramps to 1 in skipped frames.
            if (block == 30)
                settings.bands[0].dynamic = false;
            // These changes come in the middle of the silence. While they ramp the filters have to
            // run again, and any slip in the skipped clocks would show once sound returns at block
            // 60.
            if (block == 40)
            {
                settings.bands[1].gainDb = -9.0;
                settings.bands[2].frequencyHz = 3000.0;
                settings.outputGainDb = -3.0;
            }
            // Band index 2 is auditioned from block 45 to 49, still in silence, and from block 50
            // none is.
            listen = block == 45 ? 2 : (block == 50 ? -1 : listen);
            for (auto* engine : { &blockwise, &framewise, &monoBlockwise, &monoFramewise })
                engine->setTargets (settings, listen);

            // As the processor does after every block of silence, on every engine alike.
            if (! loud)
                for (auto* engine : { &blockwise, &framewise, &monoBlockwise, &monoFramewise })
                    engine->settleDecayedStates();
            // Counted after the new targets and the settling but before the block runs, so it
            // records the state in which the block starts.
            skippedStereo += ! loud && blockwise.isSilentAndSettled() ? 1 : 0;
            skippedMono += ! loud && monoBlockwise.isSilentAndSettled() ? 1 : 0;

            mono = right;
            auto expectedMono = mono;
            for (int i = 0; i < size; ++i)
                monoFramewise.processFrame (&expectedMono[(size_t) i], 1);
            monoBlockwise.processBlock (mono.data(), scratch.data(), 1, size);
            auto expectedLeft = left, expectedRight = right;
            for (int i = 0; i < size; ++i)
            {
                double frame[2] = { expectedLeft[(size_t) i], expectedRight[(size_t) i] };
                framewise.processFrame (frame, 2);
                expectedLeft[(size_t) i] = frame[0];
                expectedRight[(size_t) i] = frame[1];
            }
            blockwise.processBlock (left.data(), right.data(), 2, size);
            for (int i = 0; i < size; ++i)
            {
                const auto at = "block " + std::to_string (block) + ":" + std::to_string (i);
                ASSERT_TRUE (test::sameBits (left[(size_t) i], expectedLeft[(size_t) i])) << at;
                ASSERT_TRUE (test::sameBits (right[(size_t) i], expectedRight[(size_t) i])) << at;
                ASSERT_TRUE (test::sameBits (mono[(size_t) i], expectedMono[(size_t) i])) << "mono " << at;
            }
            // Silence hides a wrong depth in the samples, so the depths are compared directly
            // after every block, including the skipped ones.
            for (int b = 0; b < 4; ++b)
                ASSERT_TRUE (test::sameBits (blockwise.getDepth (b), framewise.getDepth (b))) << "block " << block << " band " << b;
        }
        // The skip really happened, before the changes and after their ramps.
        EXPECT_GE (skippedStereo, 20);
        // There are 58 silent blocks with static bands and 60 with dynamic ones. Without these
        // minimum counts the test would also pass if nothing were ever skipped.
        EXPECT_GE (skippedMono, 20);
    }
}

// Every path is registered on every machine, and one the CPU lacks is reported as skipped at run
// time, so the list of tests stays the same everywhere.
INSTANTIATE_TEST_SUITE_P (AudioPath, BlockProcessingOnEveryPath,
                          testing::Values (EqVectorPath::scalar, EqVectorPath::sse2, EqVectorPath::avx2, EqVectorPath::avx512),
                          [] (const testing::TestParamInfo<EqVectorPath>& path) { return std::string (nameOf (path.param)); });
} // namespace tarnwell
