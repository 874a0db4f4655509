/*
 * Takes a processor through what a host does to it: construct, choose a layout, prepare, reset and
 * release. Each test builds its own processors, so no processor state carries over. Two things are
 * kept apart: being prepared, which fixes rate, channel count and capture length, and running an
 * analysis, which brings in the capture buffer and the worker. The tests therefore call
 * prepareToPlay before startAnalysis, then check that a release or another prepare drops the
 * capture again.
 */
#include "support/ProcessorFixture.h"

namespace tarnwell
{
TEST (Lifecycle, IdentityAndSmallOverrides)
{
    TarnwellProcessor processor;
    EXPECT_EQ (processor.getName(), "Tarnwell");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.supportsDoublePrecisionProcessing());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    // Index 3 lies beyond the single program and the rename aims at the existing one; neither may
    // change what the host reads back.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Other");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_FALSE (processor.isPrepared());
    EXPECT_FALSE (processor.holdsAnalysisWorker());
}

TEST (Lifecycle, OnlyMatchingMonoAndStereoLayoutsAreAccepted)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Equal sides are required but not enough: 5.1, LCR and disabled are refused even though input
    // and output agree.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::createLCR(), Set::createLCR(), false },
    };

    TarnwellProcessor processor;
    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (layoutOf (c.in, c.out)), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
}

TEST (Lifecycle, PrepareSizesTheCaptureButAllocatesItOnlyForAnAnalysis)
{
    TarnwellProcessor processor;
    processor.prepareToPlay (44100.0, 512);

    EXPECT_TRUE (processor.isPrepared());
    EXPECT_EQ (processor.getNumProcessChannels(), 2);
    // Eight seconds of frames: 8 * 44100 = 352800. Only the length is settled here; the buffer
    // itself is still null.
    EXPECT_EQ (processor.getCaptureLength(), 352800);
    EXPECT_EQ (TarnwellProcessorTestAccess::heldCapture (processor), nullptr);
    EXPECT_FALSE (processor.holdsAnalysisWorker());
    EXPECT_EQ (processor.getAnalysisState(), AnalysisState::Ready);
    EXPECT_EQ (processor.listenBand.load(), -1);
    EXPECT_EQ (processor.getLatencySamples(), 0);

    // ANALYZE allocates the capture, sized for the prepared rate and layout, and takes the worker.
    ASSERT_TRUE (processor.startAnalysis());
    // A bare pointer, read only before releaseResources below, after which the processor holds no
    // capture.
    const auto* capture = TarnwellProcessorTestAccess::heldCapture (processor);
    ASSERT_NE (capture, nullptr);
    EXPECT_EQ (capture->samples.getNumChannels(), 2);
    EXPECT_EQ (capture->samples.getNumSamples(), 352800);
    EXPECT_EQ (capture->sampleRate, 44100.0);
    ASSERT_TRUE (processor.holdsAnalysisWorker());
    const auto worker = AnalysisWorker::current();
    ASSERT_NE (worker, nullptr);
    EXPECT_TRUE (worker->isRunning());
    EXPECT_EQ (worker->getWorkerPriority(), juce::Thread::Priority::low);

    // Released with the analysis started and never cancelled, so the release itself has to return
    // the state to Ready.
    processor.releaseResources();
    EXPECT_FALSE (processor.isPrepared());
    EXPECT_EQ (TarnwellProcessorTestAccess::heldCapture (processor), nullptr);
    EXPECT_EQ (processor.getAnalysisState(), AnalysisState::Ready);
}

TEST (Lifecycle, SampleRateIsClampedForAnalysisAndEq)
{
    struct Case
    {
        double hostRate, clampedRate;
        int captureLength;
    };
    // Rates are held to 8000 to 384000 Hz and the length is eight seconds at the clamped rate, so
    // 4000 Hz gives 8 * 8000 = 64000 frames. The fractional rate must survive unrounded: 8 *
    // 22050.5 = 176404, where 22050 would give 176400.
    const Case cases[] = {
        { 4000.0, 8000.0, 64000 },
        { 500000.0, 384000.0, 3072000 },
        { 768000.0, 384000.0, 3072000 },
        { 48000.0, 48000.0, 384000 },
        { 22050.5, 22050.5, 176404 },
    };
    for (const auto& c : cases)
    {
        TarnwellProcessor processor;
        processor.prepareToPlay (c.hostRate, 64);
        EXPECT_EQ (processor.getAnalysisSampleRate(), c.clampedRate);
        // The EQ engine must run at the same clamped rate as the analysis, not at the host's.
        EXPECT_EQ (TarnwellProcessorTestAccess::engine (processor).getSampleRate(), c.clampedRate);
        EXPECT_EQ (processor.getCaptureLength(), c.captureLength);
        ASSERT_TRUE (processor.startAnalysis());
        EXPECT_EQ (TarnwellProcessorTestAccess::heldCapture (processor)->samples.getNumSamples(), c.captureLength);
        EXPECT_EQ (TarnwellProcessorTestAccess::heldCapture (processor)->sampleRate, c.clampedRate);
    }
}

TEST (Lifecycle, MonoLayoutProcessesOneChannel)
{
    TarnwellProcessor processor;
    // The layout is set before prepareToPlay, because preparing fixes the channel count that the
    // capture is later sized by.
    ASSERT_TRUE (processor.setBusesLayout (monoLayout()));
    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (processor.getNumProcessChannels(), 1);
    ASSERT_TRUE (processor.startAnalysis());
    EXPECT_EQ (TarnwellProcessorTestAccess::heldCapture (processor)->samples.getNumChannels(), 1);
}

TEST (Lifecycle, SecondPrepareRestartsTheAnalysisAndLetsItsCaptureGo)
{
    TarnwellProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    const auto generation = processor.getAnalysisGeneration();
    processor.cancelAnalysis();
    ASSERT_TRUE (processor.startAnalysis());

    processor.prepareToPlay (48000.0, 1024);
    EXPECT_EQ (TarnwellProcessorTestAccess::heldCapture (processor), nullptr);
    EXPECT_EQ (processor.getAnalysisState(), AnalysisState::Ready);
    // The counter has to rise by at least two over the cancel, the start and the second prepare:
    // from 5, say, to 7 or more.
    EXPECT_GT (processor.getAnalysisGeneration(), generation + 1);
    // No block is processed in this test, so a command left by the cancel or the start can only
    // have been cleared by the second prepare.
    EXPECT_EQ (processor.getPendingCaptureCommand(), CaptureCommand::None);
}

TEST (Lifecycle, HostResetCancelsAndEndsAudition)
{
    TarnwellProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    processor.listenBand = 2;
    const auto generation = processor.getAnalysisGeneration();

    processor.reset();
    EXPECT_EQ (processor.getAnalysisState(), AnalysisState::Ready) << "nothing was running";
    // The cancel is posted even with nothing running, and it can still be read here because no
    // block has been processed since.
    EXPECT_EQ (processor.getPendingCaptureCommand(), CaptureCommand::Cancel);
    EXPECT_EQ (processor.getAnalysisGeneration(), generation + 1);
    EXPECT_EQ (processor.listenBand.load(), -1);
}
} // namespace tarnwell
