// The analysis from ANALYZE to the proposals and their application, with the real worker thread:
// the test thread plays the host's audio thread and the message thread in turn.
#include "support/ProcessorFixture.h"

#include <future>
#include <thread>

namespace tarnwell
{
namespace
{
    using namespace std::chrono_literals;

    /** Noise with two narrow resonances, long enough for any capture here. */
    juce::AudioBuffer<double> resonantSignal (double rate, double seconds, int channels = 2)
    {
        // At 48 kHz nine seconds are 432,000 samples, more than the 384,000 a capture records
        // there, so a single capture does not meet the wrap in nextBlock.
        juce::AudioBuffer<double> signal (channels, (int) (rate * seconds));
        for (int c = 0; c < channels; ++c)
        {
            // Fixed seeds make every run identical, while a different one per channel gives the
            // channels different noise under the same two sines.
            juce::Random random (77 + c);
            for (int i = 0; i < signal.getNumSamples(); ++i)
                signal.setSample (c, i, 0.1 * (random.nextDouble() - 0.5) + 0.03 * std::sin (2 * juce::MathConstants<double>::pi * 440 * i / rate)
                                            + 0.02 * std::sin (2 * juce::MathConstants<double>::pi * 3150 * i / rate));
        }
        return signal;
    }

    // A prepared processor and the signal it is fed. block() takes the next stretch of the signal
    // and runs it through processBlock on the calling thread, so a test decides exactly how far
    // the audio has got; only the worker runs on its own.
    struct Rig
    {
        explicit Rig (double sampleRate = 48000.0, int hostBlockSize = 512)
            : rate (sampleRate), blockSize (hostBlockSize), signal (resonantSignal (sampleRate, 9.0))
        {
            processor.prepareToPlay (rate, blockSize);
        }

        /** One host block of the signal; returns the state after it. */
        AnalysisState block (int size = -1)
        {
            auto buffer = nextBlock (size);
            return process (buffer);
        }

        /** The next host block of the signal, not yet played. */
        juce::AudioBuffer<double> nextBlock (int size = -1)
        {
            // A negative size, the default, stands for the rig's usual block size; the signal
            // repeats when position runs past its end.
            size = size < 0 ? blockSize : size;
            juce::AudioBuffer<double> buffer (signal.getNumChannels(), size);
            for (int c = 0; c < signal.getNumChannels(); ++c)
                for (int i = 0; i < size; ++i)
                    buffer.setSample (c, i, signal.getSample (c, (position + i) % signal.getNumSamples()));
            // The position moves on as soon as a block is taken, so a block fetched here has to be
            // played, and in order, or the capture will not match the signal.
            position += size;
            return buffer;
        }

        // Processes the buffer in place, so it holds the output afterwards, and returns the state
        // as this block left it.
        AnalysisState process (juce::AudioBuffer<double>& buffer)
        {
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
            return processor.getAnalysisState();
        }

        /** Plays blocks until the capture hands over to the worker. */
        int playUntilAnalysing (int limit = 100000)
        {
            // The limit turns a capture that never completes into a failed expectation in the
            // caller instead of an endless loop. With 512 samples at 48 kHz the hand-over comes
            // after 750 blocks.
            int blocks = 0;
            while (processor.getAnalysisState() != AnalysisState::Analysing && blocks < limit)
                block(), ++blocks;
            return blocks;
        }

        /** Waits for the worker, with a generous limit that only catches a hang. */
        bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s)
        {
            return tarnwell::waitUntil (condition, limit);
        }

        // Waits for both the busy flag to clear and the state to leave Analysing. They are
        // separate values, so seeing one change does not prove that the other has.
        bool waitForWorker()
        {
            return waitUntil ([this] { return ! processor.isAnalysisBusy() && processor.getAnalysisState() != AnalysisState::Analysing; });
        }

        double rate;
        int blockSize;
        juce::AudioBuffer<double> signal;
        int position = 0;
        TarnwellProcessor processor;
    };

    /** Holds the worker between its generation check and its stores until released. */
    struct WorkerGate
    {
        // Installs the hook that the worker calls before it publishes. It has to be in place
        // before the capture completes, and the gate must be declared after its rig: it is then
        // destroyed first and lets the worker go before the processor's destructor has to end it.
        explicit WorkerGate (TarnwellProcessor& p) : processor (p)
        {
            TarnwellProcessorTestAccess::beforePublish (p) = [this]
            {
                reached.signal();
                // Waits without a time limit, so the worker stays here until a test signals
                // release or the gate is destroyed.
                release.wait (-1);
            };
        }
        ~WorkerGate() { release.signal(); }

        TarnwellProcessor& processor;
        // Both events are manual-reset and stay signalled. A test may therefore wait for reached
        // after the worker has arrived, and once release is signalled a later analysis passes the
        // gate without stopping.
        juce::WaitableEvent reached { true }, release { true };
    };

    // Keeps only the parameter index and the kind of each event. Order and completeness are
    // compared this way; the written values are checked through the settings.
    std::vector<std::pair<int, char>> gestureSequence (const GestureRecorder& recorder)
    {
        std::vector<std::pair<int, char>> sequence;
        for (const auto& e : recorder.events)
            sequence.emplace_back (e.parameterIndex, e.kind);
        return sequence;
    }

    // Expands each index to b, v, e: { 0, 1 } becomes 0b 0v 0e 1b 1v 1e. Overlapping gestures, or
    // one left open, would not match.
    std::vector<std::pair<int, char>> completeGestures (std::initializer_list<int> indices)
    {
        std::vector<std::pair<int, char>> sequence;
        for (const auto index : indices)
            for (const auto kind : { 'b', 'v', 'e' })
                sequence.emplace_back (index, kind);
        return sequence;
    }

    // A finished result with known numbers, for tests that need proposals but not the detector.
    // The first three values of a cut are frequency, gain and Q, and the cuts are in rising
    // frequency.
    AnalysisResult twoProposals()
    {
        AnalysisResult result;
        result.enoughAudio = true;
        result.numCuts = 2;
        result.cuts[0] = { 250.0f, -4.0f, 6.0f, 12.0f };
        result.cuts[1] = { 3150.0f, -7.5f, 24.0f, 32.0f };
        return result;
    }
} // namespace

// Follows one whole analysis and compares it with the detector run directly on the raw signal. The
// boost in band 1 sits on one of the two resonances, so a capture taken after the EQ would change
// the proposals.
TEST (AnalysisWorkflow, FromAnalyzeToCandidatesWithTheCaptureOfTheInputBeforeTheEq)
{
    Rig rig;
    setBand (rig.processor, 0, 440, 12, 2, true); // the EQ must not colour the capture
    ASSERT_TRUE (rig.processor.startAnalysis());
    // Starting only posts a command; the state stays Ready until a processed block takes it.
    EXPECT_EQ (rig.processor.getPendingCaptureCommand(), CaptureCommand::Start);
    EXPECT_EQ (rig.processor.getAnalysisState(), AnalysisState::Ready);

    // 384,000 samples are eight seconds at 48 kHz, or 750 blocks of 512. The first 749 must report
    // Listening, and the 750th hands over.
    const int blocksNeeded = 384000 / 512;
    for (int k = 1; k < blocksNeeded; ++k)
    {
        ASSERT_EQ (rig.block(), AnalysisState::Listening) << k;
        // Exact comparison works because these sample counts are small enough for a float to hold
        // without rounding, so both sides divide the same numbers.
        ASSERT_EQ (rig.processor.getCaptureProgress(), (float) (k * 512) / 384000.0f);
    }
    EXPECT_EQ (rig.block(), AnalysisState::Analysing);
    EXPECT_EQ (rig.processor.getCaptureProgress(), 1.0f);
    EXPECT_TRUE (rig.processor.isAnalysisBusy());

    ASSERT_TRUE (rig.waitForWorker());
    ASSERT_EQ (rig.processor.getAnalysisState(), AnalysisState::CandidatesReady);

    // The same capture analysed directly gives the same proposals.
    juce::AudioBuffer<float> capture (2, 384000);
    // The rig started at position 0 and has not wrapped, so the first 384,000 samples of its
    // signal are what the processor was given, here narrowed to float in the same way.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 384000; ++i)
            capture.setSample (c, i, (float) rig.signal.getSample (c, i));
    const auto expected = findResonances (capture, 48000, [] { return false; });
    const auto published = rig.processor.getAnalysisResult();
    ASSERT_EQ (published.numCuts, expected.numCuts);
    ASSERT_EQ (published.numCuts, 2);
    EXPECT_EQ (published.generation, rig.processor.getAnalysisGeneration());
    for (int i = 0; i < expected.numCuts; ++i)
    {
        // The same calculation on the same samples has to give identical values, so no tolerance
        // is allowed.
        EXPECT_EQ (published.cuts[(size_t) i].frequencyHz, expected.cuts[(size_t) i].frequencyHz);
        EXPECT_EQ (published.cuts[(size_t) i].gainDb, expected.cuts[(size_t) i].gainDb);
        EXPECT_EQ (published.cuts[(size_t) i].q, expected.cuts[(size_t) i].q);
    }

    // APPLY CUTS writes them into the bands.
    ASSERT_TRUE (rig.processor.applyProposedCuts());
    EXPECT_EQ (rig.processor.getAnalysisState(), AnalysisState::CutsApplied);
    const auto settings = rig.processor.getEqSettings();
    // Applying snaps a value to its parameter's step, so the band may differ slightly from the
    // proposal.
    EXPECT_NEAR (settings.bands[0].frequencyHz, published.cuts[0].frequencyHz, 0.05);
    EXPECT_NEAR (settings.bands[1].frequencyHz, published.cuts[1].frequencyHz, 0.05);
    EXPECT_TRUE (settings.bands[0].enabled && settings.bands[1].enabled);
    EXPECT_FALSE (settings.bands[2].enabled || settings.bands[3].enabled);
}

// Progress comes from processed blocks and not from elapsed time. The sleeps give the worker a
// chance to move something on its own, before the first block and again in the middle of a
// capture.
TEST (AnalysisWorkflow, WithoutBlocksNothingMoves)
{
    Rig rig;
    ASSERT_TRUE (rig.processor.startAnalysis());
    std::this_thread::sleep_for (50ms);
    EXPECT_EQ (rig.processor.getAnalysisState(), AnalysisState::Ready);
    EXPECT_EQ (rig.processor.getPendingCaptureCommand(), CaptureCommand::Start);

    for (int i = 0; i < 10; ++i)
        rig.block();
    const auto progress = rig.processor.getCaptureProgress();
    std::this_thread::sleep_for (50ms);
    EXPECT_EQ (rig.processor.getAnalysisState(), AnalysisState::Listening);
    EXPECT_EQ (rig.processor.getCaptureProgress(), progress);
}

// A start is accepted while listening and begins again from nothing: after 100 blocks and a second
// start, one more block leaves progress at a single block, not at 101. The raised generation marks
// anything belonging to the first capture as stale.
TEST (AnalysisWorkflow, StartAgainWhileListeningRestartsTheCapture)
{
    Rig rig;
    ASSERT_TRUE (rig.processor.startAnalysis());
    for (int i = 0; i < 100; ++i)
        rig.block();
    const auto generation = rig.processor.getAnalysisGeneration();
    ASSERT_TRUE (rig.processor.startAnalysis());
    rig.block();
    EXPECT_EQ (rig.processor.getAnalysisState(), AnalysisState::Listening);
    EXPECT_EQ (rig.processor.getCaptureProgress(), 512.0f / 384000.0f);
    EXPECT_EQ (rig.processor.getAnalysisGeneration(), generation + 1);
}

TEST (AnalysisWorkflow, CancelWhileListeningStopsTheRecording)
{
    Rig rig;
    ASSERT_TRUE (rig.processor.startAnalysis());
    for (int i = 0; i < 300; ++i)
        rig.block();
    // The state changes at once, but the recording stops when the next block takes the command.
    // That is why one block is played before progress and write position are read.
    rig.processor.cancelAnalysis();
    EXPECT_EQ (rig.processor.getAnalysisState(), AnalysisState::Cancelled);
    rig.block();
    EXPECT_EQ (rig.processor.getCaptureProgress(), 0.0f);
    const auto written = TarnwellProcessorTestAccess::captureWritePos (rig.processor);
    // 800 blocks are more than the 750 of a full capture, so a recording that was still running
    // would have moved the write position and reached the worker.
    for (int i = 0; i < 800; ++i)
        rig.block();
    EXPECT_EQ (TarnwellProcessorTestAccess::captureWritePos (rig.processor), written);
    EXPECT_FALSE (rig.processor.isAnalysisBusy());
    EXPECT_EQ (rig.processor.getAnalysisState(), AnalysisState::Cancelled);
}

TEST (AnalysisWorkflow, CancelWhileAnalysingPublishesNothingAndAllowsANewStart)
{
    Rig rig;
    ASSERT_TRUE (rig.processor.startAnalysis());
    rig.playUntilAnalysing();
    rig.processor.cancelAnalysis();

    ASSERT_TRUE (rig.waitUntil ([&] { return ! rig.processor.isAnalysisBusy(); }));
    EXPECT_EQ (rig.processor.getAnalysisState(), AnalysisState::Cancelled);
    // Generation 0 is that of the empty result a processor starts with, so nothing has been
    // published.
    EXPECT_EQ (rig.processor.getAnalysisResult().generation, 0);
    EXPECT_FALSE (rig.processor.applyProposedCuts());

    // No block has run since the cancel, so its command is still pending; the new start has to
    // replace it for the next block to report Listening.
    ASSERT_TRUE (rig.processor.startAnalysis());
    EXPECT_EQ (rig.block(), AnalysisState::Listening);
}

// Stops the worker at the narrowest point, after it has checked the generation and before it
// stores its result, and cancels there. The result must be dropped although the check had passed.
TEST (AnalysisWorkflow, ACancelBetweenTheWorkersCheckAndItsStoresWins)
{
    Rig rig;
    WorkerGate gate (rig.processor);
    ASSERT_TRUE (rig.processor.startAnalysis());
    rig.playUntilAnalysing();
    ASSERT_TRUE (gate.reached.wait (20000));

    // Held with a finished result: busy, and no new capture may start.
    EXPECT_TRUE (rig.processor.isAnalysisBusy());
    EXPECT_FALSE (rig.processor.startAnalysis());
    // A refused start must leave no command behind, or a later block would begin a capture nobody
    // was granted.
    EXPECT_EQ (rig.processor.getPendingCaptureCommand(), CaptureCommand::None);

    rig.processor.cancelAnalysis();
    EXPECT_FALSE (rig.processor.startAnalysis()) << "still busy";
    // The refused start must not overwrite the cancel command that is waiting for the audio
    // thread.
    EXPECT_EQ (rig.processor.getPendingCaptureCommand(), CaptureCommand::Cancel);
    gate.release.signal();

    ASSERT_TRUE (rig.waitUntil ([&] { return ! rig.processor.isAnalysisBusy(); }));
    EXPECT_EQ (rig.processor.getAnalysisState(), AnalysisState::Cancelled);
    EXPECT_FALSE (rig.processor.applyProposedCuts());
    ASSERT_TRUE (rig.processor.startAnalysis());
    EXPECT_EQ (rig.block(), AnalysisState::Listening);
}

TEST (AnalysisWorkflow, ACaptureCompletingInTheBlockOfACancelHandsOverNothing)
{
    // The completing block is long, and the cancel lands while it runs: the worker then wakes,
    // sees the stale generation, clears the busy flag and publishes nothing.
    const int longBlock = 200000;
    double blockSeconds = 0;
    {
        // Timed while capturing, as the block below runs; the buffer is filled beforehand.
        Rig timing;
        // Measures the long block while a capture is running but cannot complete: 512 and 200,000
        // samples stay below 384,000. The duration is used to place the cancel inside the real
        // block.
        ASSERT_TRUE (timing.processor.startAnalysis());
        timing.block();
        auto buffer = timing.nextBlock (longBlock);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        timing.process (buffer);
        blockSeconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    }

    // Thread timing decides whether an attempt hits the moment, so up to 20 are made and three
    // hits are enough.
    int completedDuringCancel = 0;
    for (int attempt = 0; attempt < 20 && completedDuringCancel < 3; ++attempt)
    {
        Rig rig (48000, 512);
        // The 600 short blocks and the long one need 507,200 samples, more than the rig's usual
        // nine seconds hold; twelve seconds give 576,000, so the signal does not wrap.
        rig.signal = resonantSignal (48000, 12.0);
        ASSERT_TRUE (rig.processor.startAnalysis());
        // 600 blocks record 307,200 samples and leave 76,800 to go, fewer than the long block
        // brings, so the capture can complete only within that block.
        for (int i = 0; i < 600; ++i)
            rig.block();

        // The capture completes near the end of the long block; the cancel lands part-way in.
        std::atomic<bool> entering { false };
        auto buffer = rig.nextBlock (longBlock);
        std::thread audio ([&]
        {
            entering = true;
            rig.process (buffer);
        });
        // The delay is counted from the moment the audio thread is about to process, so the time
        // taken to start the thread does not shift the cancel.
        while (! entering.load())
            std::this_thread::yield();
        // The cancel moves from 20 % of the measured duration in the first attempt to 77 % in the
        // last, which allows for a block that runs faster or slower than the timed one.
        std::this_thread::sleep_for (std::chrono::duration<double> (blockSeconds * (0.2 + 0.03 * attempt)));
        rig.processor.cancelAnalysis();
        audio.join();

        // Read after the join, so the audio thread no longer writes it. A full write position
        // means the capture completed in this block. The expectations below hold whether it did or
        // not; the count only shows that the race was met.
        const auto handedOver = TarnwellProcessorTestAccess::captureWritePos (rig.processor) == 384000;
        ASSERT_TRUE (rig.waitUntil ([&] { return ! rig.processor.isAnalysisBusy(); }));
        EXPECT_EQ (rig.processor.getAnalysisState(), AnalysisState::Cancelled);
        EXPECT_EQ (rig.processor.getAnalysisResult().generation, 0);
        completedDuringCancel += handedOver ? 1 : 0;
    }
    EXPECT_GT (completedDuringCancel, 0) << "the cancel never landed inside the completing block";
}

TEST (AnalysisWorkflow, StartIsRefusedBeforePrepareAndWhileAnalysing)
{
    TarnwellProcessor unprepared;
    EXPECT_FALSE (unprepared.startAnalysis());
    EXPECT_EQ (unprepared.getPendingCaptureCommand(), CaptureCommand::None);

    Rig rig;
    // The gate keeps the analysis from finishing, so the refusal is tested while the processor is
    // certain to be analysing.
    WorkerGate gate (rig.processor);
    ASSERT_TRUE (rig.processor.startAnalysis());
    rig.playUntilAnalysing();
    EXPECT_FALSE (rig.processor.startAnalysis());
    EXPECT_EQ (rig.processor.getPendingCaptureCommand(), CaptureCommand::None);
}

TEST (AnalysisWorkflow, HostResetAndStateLoadDuringACaptureCancelIt)
{
    for (const bool loadState : { false, true })
    {
        Rig rig;
        juce::MemoryBlock state;
        // Saved before the capture starts, so loading it changes no settings and what is tested is
        // the cancel alone.
        rig.processor.getStateInformation (state);
        ASSERT_TRUE (rig.processor.startAnalysis());
        for (int i = 0; i < 200; ++i)
            rig.block();

        if (loadState)
            rig.processor.setStateInformation (state.getData(), (int) state.getSize());
        else
            rig.processor.reset();
        EXPECT_EQ (rig.processor.getAnalysisState(), AnalysisState::Cancelled);
        rig.block();
        EXPECT_EQ (rig.processor.getCaptureProgress(), 0.0f);
        // With the 201 blocks already played, 600 more pass the 750 of a full capture, so one that
        // had carried on would show as Analysing.
        for (int i = 0; i < 600; ++i)
            ASSERT_EQ (rig.block(), AnalysisState::Cancelled);
    }
}

//==============================================================================
// The cancel step behind a state load, a host reset, RESET and the user's cancel: a capture or an
// analysis that was running ends as Cancelled; from any other state there was nothing to cancel,
// and the analysis is Ready again, with a finished analysis's proposals dropped.
namespace
{
    enum class CancelStep
    {
        StateLoad,
        HostReset,
        ResetButton,
        UserCancel
    };

    const char* nameOf (CancelStep step)
    {
        switch (step)
        {
            case CancelStep::StateLoad:
                return "state load";
            case CancelStep::HostReset:
                return "host reset";
            case CancelStep::ResetButton:
                return "RESET";
            case CancelStep::UserCancel:
                return "user cancel";
        }
        return "";
    }

    // Runs one of the four steps through the same call a host or the editor's user would cause.
    // The saved state is used by StateLoad alone.
    void runCancelStep (TarnwellProcessor& processor, CancelStep step, const juce::MemoryBlock& state)
    {
        switch (step)
        {
            case CancelStep::StateLoad:
                processor.setStateInformation (state.getData(), (int) state.getSize());
                break;
            case CancelStep::HostReset:
                processor.reset();
                break;
            case CancelStep::ResetButton:
                processor.resetAllBands();
                break;
            case CancelStep::UserCancel:
                processor.cancelAnalysis();
                break;
        }
    }

    /** Brings the rig into a state the way a session gets there; Analysing holds the worker at its gate. */
    void bringInto (Rig& rig, WorkerGate& gate, AnalysisState state)
    {
        // A failed ASSERT in here leaves only this helper and not the test, so the caller has to
        // check the state again.
        auto& processor = rig.processor;
        switch (state)
        {
            case AnalysisState::Ready:
                break;
            case AnalysisState::Listening:
                ASSERT_TRUE (processor.startAnalysis());
                for (int i = 0; i < 20; ++i)
                    rig.block();
                break;
            case AnalysisState::Analysing:
                ASSERT_TRUE (processor.startAnalysis());
                rig.playUntilAnalysing();
                // Waiting for the gate guarantees that the worker cannot finish between here and
                // the cancel step.
                ASSERT_TRUE (gate.reached.wait (20000));
                break;
            case AnalysisState::CandidatesReady:
                // Publishing directly stands in for a capture and a run of the detector.
                TarnwellProcessorTestAccess::publish (processor, twoProposals());
                break;
            case AnalysisState::CutsApplied:
                TarnwellProcessorTestAccess::publish (processor, twoProposals());
                ASSERT_TRUE (processor.applyProposedCuts());
                break;
            case AnalysisState::Cancelled:
                ASSERT_TRUE (processor.startAnalysis());
                for (int i = 0; i < 20; ++i)
                    rig.block();
                processor.cancelAnalysis();
                // This block takes the pending cancel command, so the one the test finds later can
                // come only from the step it is testing.
                rig.block();
                break;
            case AnalysisState::NotEnoughAudio:
            case AnalysisState::NoClearResonances:
            case AnalysisState::Unavailable:
                // Verdicts only the worker writes; their way there is tested with the detector.
                TarnwellProcessorTestAccess::setAnalysisState (processor, state);
                break;
        }
        ASSERT_EQ (processor.getAnalysisState(), state);
    }
} // namespace

TEST (AnalysisWorkflow, TheCancelStepReportsCancelledOnlyForARunningCaptureOrAnalysis)
{
    using S = AnalysisState;
    const std::pair<AnalysisState, AnalysisState> table[] = {
        { S::Ready, S::Ready },
        { S::Listening, S::Cancelled },
        { S::Analysing, S::Cancelled },
        { S::CandidatesReady, S::Ready },
        { S::CutsApplied, S::Ready },
        { S::NotEnoughAudio, S::Ready },
        { S::NoClearResonances, S::Ready },
        { S::Cancelled, S::Ready },
        { S::Unavailable, S::Ready },
    };

    // Every step meets every state with a rig of its own, 36 combinations, so nothing is carried
    // over from one to the next.
    for (const auto step : { CancelStep::StateLoad, CancelStep::HostReset, CancelStep::ResetButton, CancelStep::UserCancel })
    {
        for (const auto& [before, after] : table)
        {
            SCOPED_TRACE (juce::String (nameOf (step)) + " from state " + juce::String ((int) before));
            // A low rate, so that a capture takes 250 blocks.
            Rig rig (8000, 256);
            auto& processor = rig.processor;
            juce::MemoryBlock savedState;
            processor.getStateInformation (savedState);
            // Declared after the rig so that it is destroyed first and releases the worker on any
            // way out of this round.
            WorkerGate gate (processor);
            bringInto (rig, gate, before);
            // bringInto has already reported the failure; checking this state further would only
            // add misleading ones.
            if (processor.getAnalysisState() != before)
                continue;

            const auto writtenBefore = TarnwellProcessorTestAccess::captureWritePos (processor);
            const auto generation = processor.getAnalysisGeneration();
            runCancelStep (processor, step, savedState);

            EXPECT_EQ (processor.getAnalysisState(), after);
            // The command is posted whatever the state was, even from Ready, where there is no
            // recording to stop.
            EXPECT_EQ (processor.getPendingCaptureCommand(), CaptureCommand::Cancel);
            EXPECT_GT (processor.getAnalysisGeneration(), generation);

            // The worker, let go, publishes nothing; the next blocks take the cancel command
            // without moving the state, and record nothing.
            gate.release.signal();
            ASSERT_TRUE (rig.waitUntil ([&] { return ! processor.isAnalysisBusy(); }));
            // A capture takes 64,000 samples at this rate, which is 250 blocks of 256, so 300
            // would complete one that was still running.
            for (int i = 0; i < 300; ++i)
                ASSERT_EQ (rig.block(), after) << "block " << i;
            EXPECT_EQ (processor.getCaptureProgress(), 0.0f);
            EXPECT_EQ (processor.getPendingCaptureCommand(), CaptureCommand::None);
            if (before == S::Listening)
            {
                // A capture stopped part-way keeps its write position, which shows that no further
                // sample was recorded.
                EXPECT_EQ (TarnwellProcessorTestAccess::captureWritePos (processor), writtenBefore);
            }

            // No proposal survives: nothing to apply, and the published result is stale.
            EXPECT_NE (processor.getAnalysisResult().generation, processor.getAnalysisGeneration());
            EXPECT_FALSE (processor.applyProposedCuts());
            EXPECT_EQ (processor.getAnalysisState(), after);

            // And ANALYZE works again.
            ASSERT_TRUE (processor.startAnalysis());
            EXPECT_EQ (rig.block(), S::Listening);
        }
    }
}

TEST (AnalysisWorkflow, ACancelRacingTheStartOfACaptureNeverLeavesItListening)
{
    // The audio thread may take a pending start at any moment of the cancel step: before it, while
    // it chooses the state, or after. Whichever it is, once a block has run after the cancel no
    // capture is running and the state says either that one was cancelled or that none had begun.
    TarnwellProcessor processor;
    processor.prepareToPlay (192000, 32); // a capture takes 48,000 blocks, far longer than a round
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    // Processes silence as fast as it can, so that the start and cancel of each round meet it at
    // varying points. The counter rises after a block is finished, and the waits below rely on
    // that.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 32);
        buffer.clear();
        juce::MidiBuffer midi;
        while (running.load())
        {
            processor.processBlock (buffer, midi);
            ++blocks;
        }
    });

    juce::Random random (19);
    int cancelled = 0, ready = 0;
    // Failures are collected as text because an ASSERT would leave the test while the audio thread
    // is still joinable, and destroying such a thread ends the program.
    juce::String failure;
    for (int round = 0; round < 800 && failure.isEmpty(); ++round)
    {
        // Should the test thread have been held up long enough for a capture to complete, the
        // cancel found it analysing; a new capture can start once the worker has let it go.
        while (processor.isAnalysisBusy())
            std::this_thread::yield();
        if (! processor.startAnalysis())
            failure << "round " << round << ": start refused";
        // A random wait of up to 199 yields varies how far the audio thread has got with the start
        // when the cancel comes.
        for (int spin = random.nextInt (200); --spin >= 0;)
            std::this_thread::yield();
        if (random.nextBool())
            processor.cancelAnalysis();
        else
            processor.reset();

        // Two whole blocks after the cancel step: the cancel command has been taken.
        const auto seen = blocks.load();
        // One block may already be under way when the count is read, having begun before the
        // cancel. The second to finish must have begun after it, and so has seen the command.
        while (blocks.load() < seen + 2)
            std::this_thread::yield();

        // Both end states are right, depending on whether a block had taken the start before the
        // cancel came. Progress above zero would betray a capture that is still recording under
        // either of them.
        const auto state = processor.getAnalysisState();
        if (state != AnalysisState::Cancelled && state != AnalysisState::Ready)
            failure << "round " << round << ": state " << (int) state;
        else if (processor.getCaptureProgress() > 0.0f)
            failure << "round " << round << ": progress " << processor.getCaptureProgress();
        (state == AnalysisState::Cancelled ? cancelled : ready)++;
    }
    running = false;
    audio.join();
    EXPECT_TRUE (failure.isEmpty()) << failure;
    RecordProperty ("cancelled", cancelled);
    RecordProperty ("ready", ready);
    // Both sides of the race were met, or the test proved little.
    EXPECT_GT (cancelled, 0);
    EXPECT_GT (ready, 0);
}

// Checks that preparing again and destroying the processor both end an analysis that is under way.
// The high rate makes the capture 1,536,000 samples long, which gives the worker enough to do to
// be interrupted.
TEST (AnalysisWorkflow, PrepareAtANewRateAndDestructionEndTheAnalysisEarly)
{
    Rig rig (192000, 2048);
    ASSERT_TRUE (rig.processor.startAnalysis());
    rig.playUntilAnalysing();

    // Runs on a second thread so that a call stuck on the worker is reported after 20 seconds.
    auto prepared = std::async (std::launch::async, [&] { rig.processor.prepareToPlay (96000, 512); });
    ASSERT_EQ (prepared.wait_for (20s), std::future_status::ready) << "prepareToPlay hung on the worker";
    EXPECT_EQ (rig.processor.getAnalysisState(), AnalysisState::Ready);
    EXPECT_FALSE (rig.processor.isAnalysisBusy());
    // Eight seconds again, now at 96 kHz. The old capture has been let go, and the next start
    // provides one of the new length.
    EXPECT_EQ (rig.processor.getCaptureLength(), 768000);
    EXPECT_EQ (TarnwellProcessorTestAccess::heldCapture (rig.processor), nullptr);
    ASSERT_TRUE (rig.processor.startAnalysis());
    EXPECT_EQ (TarnwellProcessorTestAccess::heldCapture (rig.processor)->samples.getNumSamples(), 768000);
    EXPECT_EQ (rig.block(), AnalysisState::Listening);

    // Held by pointer so that its destruction can be started at a chosen moment, with the worker
    // still analysing, and timed on another thread.
    auto doomed = std::make_unique<Rig> (192000, 2048);
    ASSERT_TRUE (doomed->processor.startAnalysis());
    doomed->playUntilAnalysing();
    auto destroyed = std::async (std::launch::async, [&] { doomed.reset(); });
    EXPECT_EQ (destroyed.wait_for (20s), std::future_status::ready) << "the destructor hung on the worker";
}

//==============================================================================
// Apply Cuts and Reset.

TEST (ApplyCuts, TwoProposalsFillBandsOneAndTwoAndSwitchOffTheRest)
{
    TarnwellProcessor processor;
    processor.prepareToPlay (48000, 512);
    // Bands 3 and 4 start switched on with gains of their own, so that the test can tell what
    // Apply changes in the bands left without a proposal.
    setBand (processor, 2, 5000, 6, 8, true);
    setBand (processor, 3, 9000, -3, 0.5, true);
    TarnwellProcessorTestAccess::publish (processor, twoProposals());

    GestureRecorder recorder;
    // Listening starts after the set-up and ends after the call, so the recorder holds the
    // gestures of Apply alone.
    processor.addListener (&recorder);
    ASSERT_TRUE (processor.applyProposedCuts());
    processor.removeListener (&recorder);

    const auto s = processor.getEqSettings();
    EXPECT_FLOAT_EQ ((float) s.bands[0].frequencyHz, 250.0f);
    EXPECT_FLOAT_EQ ((float) s.bands[0].gainDb, -4.0f);
    EXPECT_FLOAT_EQ ((float) s.bands[0].q, 6.0f);
    EXPECT_TRUE (s.bands[0].enabled);
    EXPECT_FLOAT_EQ ((float) s.bands[1].frequencyHz, 3150.0f);
    EXPECT_FLOAT_EQ ((float) s.bands[1].gainDb, -7.5f);
    EXPECT_FLOAT_EQ ((float) s.bands[1].q, 24.0f);
    EXPECT_TRUE (s.bands[1].enabled);
    // A band without a proposal keeps its frequency and Q; its gain goes to zero and it is
    // switched off.
    EXPECT_FLOAT_EQ ((float) s.bands[2].frequencyHz, 5000.0f);
    EXPECT_FLOAT_EQ ((float) s.bands[2].q, 8.0f);
    EXPECT_EQ (s.bands[2].gainDb, 0.0);
    EXPECT_FALSE (s.bands[2].enabled);
    EXPECT_FLOAT_EQ ((float) s.bands[3].frequencyHz, 9000.0f);
    EXPECT_FLOAT_EQ ((float) s.bands[3].q, 0.5f);
    EXPECT_FALSE (s.bands[3].enabled);
    EXPECT_EQ (processor.getAnalysisState(), AnalysisState::CutsApplied);

    // Each value a complete gesture, in band order: frequency, gain, Q, switch, dynamic switch
    // and threshold; then gain, switch, dynamic switch and threshold.
    EXPECT_EQ (gestureSequence (recorder), completeGestures ({ 0, 1, 2, 3, 18, 22, 4, 5, 6, 7, 19, 23, 9, 11, 20, 24, 13, 15, 21, 25 }));

    // The first Apply moved the state on to CutsApplied, and only CandidatesReady allows one.
    EXPECT_FALSE (processor.applyProposedCuts()) << "a second Apply does nothing";
}

TEST (ApplyCuts, FourProposalsOverwriteEveryBandInFrequencyOrder)
{
    TarnwellProcessor processor;
    processor.prepareToPlay (48000, 512);
    AnalysisResult result;
    result.enoughAudio = true;
    result.numCuts = 4;
    // The first two cuts carry values that lie between parameter steps: 120.04 Hz, a gain of -2.85
    // and a Q of 9.123.
    result.cuts = { ProposedCut { 120.04f, -2.85f, 2.0f, 5.0f }, ProposedCut { 700.0f, -3.3f, 9.123f, 8.0f },
                    ProposedCut { 2000.0f, -9.0f, 17.0f, 41.0f }, ProposedCut { 11000.0f, -5.0f, 4.0f, 18.0f } };
    TarnwellProcessorTestAccess::publish (processor, result);
    ASSERT_TRUE (processor.applyProposedCuts());

    const auto s = processor.getEqSettings();
    // Snapped to the parameter steps; -2.85f lies just above -2.85 and rounds to -2.8.
    const double expected[4][3] = { { 120.0, -2.8, 2.0 }, { 700.0, -3.3, 9.12 }, { 2000.0, -9.0, 17.0 }, { 11000.0, -5.0, 4.0 } };
    for (size_t b = 0; b < 4; ++b)
    {
        // The tolerance is finer than the snapping: 120.04 left as it was would miss 120.0 by 0.04
        // and fail.
        EXPECT_NEAR (s.bands[b].frequencyHz, expected[b][0], 1e-3) << b;
        EXPECT_NEAR (s.bands[b].gainDb, expected[b][1], 1e-4) << b;
        EXPECT_NEAR (s.bands[b].q, expected[b][2], 1e-4) << b;
        EXPECT_TRUE (s.bands[b].enabled);
    }
}

TEST (ApplyCuts, NothingIsWrittenOutsideCandidatesReadyOrForAStaleResult)
{
    TarnwellProcessor processor;
    processor.prepareToPlay (48000, 512);
    // Attached for the whole test, so a single write in any of the three refused cases shows up at
    // the end.
    GestureRecorder recorder;
    processor.addListener (&recorder);

    EXPECT_FALSE (processor.applyProposedCuts()); // Ready

    // The result is still stored after the cancel, but its generation is now out of date, so Apply
    // must refuse it.
    TarnwellProcessorTestAccess::publish (processor, twoProposals());
    processor.cancelAnalysis();
    EXPECT_FALSE (processor.applyProposedCuts()); // cancelled after publication

    // A finished analysis that found nothing: enough audio, but no cuts to write.
    TarnwellProcessorTestAccess::publish (processor, AnalysisResult { {}, 0, 0, true });
    EXPECT_FALSE (processor.applyProposedCuts()); // no cuts

    EXPECT_TRUE (recorder.events.empty());
    processor.removeListener (&recorder);
    EXPECT_FALSE (processor.getEqSettings().bands[0].enabled);
}

TEST (ResetAllBands, RestoresTheDefaultsAsGesturesAndCancels)
{
    // Runs once with the processor idle and once in the middle of a capture, because the state
    // after Reset differs between the two while the parameters must come out the same.
    for (const bool capturing : { false, true })
    {
        Rig rig;
        auto& processor = rig.processor;
        // Each band is moved away from its defaults, the switch included, so a value that Reset
        // skipped would stand out.
        for (int b = 0; b < 4; ++b)
            setBand (processor, b, 1234, -5, 7, true);
        setPlain (processor, "output", -12.0f);
        setPlain (processor, "bypass", 1.0f);
        processor.listenBand = 2;
        if (capturing)
        {
            ASSERT_TRUE (processor.startAnalysis());
            for (int i = 0; i < 100; ++i)
                rig.block();
        }

        GestureRecorder recorder;
        processor.addListener (&recorder);
        processor.resetAllBands();
        processor.removeListener (&recorder);

        const auto s = processor.getEqSettings();
        const float frequencies[] = { 150, 600, 2500, 8000 };
        for (size_t b = 0; b < 4; ++b)
        {
            EXPECT_FLOAT_EQ ((float) s.bands[b].frequencyHz, frequencies[b]);
            EXPECT_EQ (s.bands[b].gainDb, 0.0);
            EXPECT_FLOAT_EQ ((float) s.bands[b].q, 2.0f);
            EXPECT_FALSE (s.bands[b].enabled);
        }
        EXPECT_EQ (s.outputGainDb, 0.0);
        EXPECT_TRUE (s.bypass) << "bypass is not Reset's business";
        // -1 means that no band is being listened to.
        EXPECT_EQ (processor.listenBand.load(), -1);
        const auto expected = capturing ? AnalysisState::Cancelled : AnalysisState::Ready;
        EXPECT_EQ (processor.getAnalysisState(), expected);
        // Unlike Apply, Reset writes all six parameters of every band, changed or not, in the same
        // order within a band. Index 16, the output gain, comes last, and no gesture touches the
        // bypass.
        EXPECT_EQ (gestureSequence (recorder),
                   completeGestures ({ 0, 1, 2, 3, 18, 22, 4, 5, 6, 7, 19, 23, 8, 9, 10, 11, 20, 24, 12, 13, 14, 15, 21, 25, 16 }));

        // Longer than the 750 blocks of a full capture, so the one interrupted by Reset cannot
        // still be recording unnoticed.
        for (int i = 0; i < 800; ++i)
            ASSERT_EQ (rig.block(), expected);
        EXPECT_FALSE (processor.isAnalysisBusy());
    }
}
} // namespace tarnwell
