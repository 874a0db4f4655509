// Every thread at once, for the sanitizers to watch: an audio thread plays blocks while the
// message thread starts, cancels, applies, resets, loads states and auditions, and the worker
// analyses whatever captures complete.
#include "support/ProcessorFixture.h"

#include <thread>

namespace tarnwell
{
// Hammers one processor from two threads for three seconds, then shows on a single thread that it
// can still finish an analysis. The audio thread shares the processor, the running flag and the
// block counter by reference, so it has to be joined before the closing part calls processBlock
// itself.
TEST (ConcurrencyStress, AudioMessageAndWorkerThreadsTogether)
{
    TarnwellProcessor processor;
    processor.prepareToPlay (8000, 256); // short captures, so the worker runs often
    processor.editorOpen = true;
    juce::MemoryBlock state;
    // Saved before the audio thread starts, so each later load in the loop restores this same
    // starting state.
    processor.getStateInformation (state);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (1);
        int phase = 0;
        while (running.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i, ++phase)
                    buffer.setSample (c, i, 0.2f * (random.nextFloat() - 0.5f) + 0.1f * std::sin ((float) phase * 0.3f));
            processor.processBlock (buffer, midi);
            ++blocks;
        }
    });

    juce::Random random (2);
    const auto deadline = juce::Time::getMillisecondCounter() + 3000;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        // Draws 0 to 9: starting has three chances in ten, each other action one, and only 9
        // reaches the default.
        switch (random.nextInt (10))
        {
            case 0: case 1: case 2: processor.startAnalysis(); break;
            case 3: processor.cancelAnalysis(); break;
            case 4: processor.applyProposedCuts(); break;
            case 5: processor.resetAllBands(); break;
            case 6: processor.setStateInformation (state.getData(), (int) state.getSize()); break;
            case 7: processor.reset(); break;
            // Gives -1 to 3.
            case 8: processor.listenBand = random.nextInt (5) - 1; break;
            default:
            {
                auto& fifo = processor.getDisplayFifo().fifo;
                // The empty callback discards the data; finishing the read is what frees the space
                // in the fifo.
                fifo.read (fifo.getNumReady()).forEach ([] (int) {});
                for (int i = 0; i < 2; ++i)
                    processor.outputClip[i].exchange (false);
                break;
            }
        }
        const auto analysis = processor.getAnalysisResult();
        ASSERT_LE (analysis.numCuts, 4);
        std::this_thread::sleep_for (std::chrono::milliseconds (random.nextInt (4)));
    }

    // Must come before the join, since the audio loop ends only when it sees this flag.
    running = false;
    audio.join();
    EXPECT_GT (blocks.load(), 100);

    // Afterwards everything still works: a clean analysis runs to its end.
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Waits at most 400 x 5 ms = 2 s for leftover work to finish, because the start below must
    // succeed.
    for (int i = 0; i < 400 && processor.isAnalysisBusy(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ASSERT_TRUE (processor.startAnalysis());
    // 300 blocks of 256 are 76800 samples, 9.6 s at 8000 Hz. The phase runs on across blocks, so
    // the sine has no jumps.
    for (int i = 0; i < 300; ++i)
    {
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < 256; ++j)
                buffer.setSample (c, j, 0.1f * std::sin ((float) (i * 256 + j) * 0.3f));
        processor.processBlock (buffer, midi);
    }
    // Gives up after 10 s; a state still Analysing then fails the check below.
    for (int i = 0; i < 2000 && processor.getAnalysisState() == AnalysisState::Analysing; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    const auto finalState = processor.getAnalysisState();
    EXPECT_TRUE (finalState == AnalysisState::CandidatesReady || finalState == AnalysisState::NoClearResonances)
        << (int) finalState;
}
} // namespace tarnwell
