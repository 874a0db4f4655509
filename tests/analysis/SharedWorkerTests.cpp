// Many instances in one process, as a mixing session holds them: one analysis thread for all of
// them, asleep while nothing is pending, and capture memory only while an analysis needs it.
#include "support/ProcessorFixture.h"
#include "support/ThreadReadings.h"

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define TARNWELL_SANITIZED 1
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
        #define TARNWELL_SANITIZED 1
    #endif
#endif

namespace tarnwell
{
namespace
{
    using namespace std::chrono_literals;

    using test::readThreads;
    using test::threadsSince;

    /** Noise with one tone whose frequency tells the instances apart. */
    struct Player
    {
        Player (double rate, double toneHz, int seed) : sampleRate (rate), tone (toneHz), random (seed) {}

        void play (TarnwellProcessor& processor, int blockSize = 256)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            for (int i = 0; i < blockSize; ++i, ++position)
            {
                const auto s = 0.05f * (random.nextFloat() - 0.5f)
                             + 0.02f * (float) std::sin (juce::MathConstants<double>::twoPi * tone * (double) position / sampleRate);
                buffer.setSample (0, i, s);
                buffer.setSample (1, i, s);
            }
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
        }

        double sampleRate, tone;
        juce::Random random;
        juce::int64 position = 0;
    };

    bool workerQueueDrains()
    {
        return waitUntil ([] { auto w = AnalysisWorker::current(); return w == nullptr || w->getNumQueuedJobs() == 0; });
    }

    bool finished (const TarnwellProcessor& p)
    {
        const auto s = p.getAnalysisState();
        return ! p.isAnalysisBusy() && s != AnalysisState::Listening && s != AnalysisState::Analysing;
    }

    /** Records one capture from the player and waits for its verdict. */
    AnalysisResult analyseAlone (TarnwellProcessor& p, Player& player)
    {
        EXPECT_TRUE (p.startAnalysis());
        while (p.getAnalysisState() != AnalysisState::Analysing && p.getAnalysisState() != AnalysisState::Cancelled)
            player.play (p);
        EXPECT_TRUE (waitUntil ([&] { return finished (p); }));
        return p.getAnalysisResult();
    }

    void expectSameProposals (const AnalysisResult& a, const AnalysisResult& b)
    {
        ASSERT_EQ (a.numCuts, b.numCuts);
        EXPECT_EQ (a.enoughAudio, b.enoughAudio);
        for (int i = 0; i < a.numCuts; ++i)
        {
            const auto& x = a.cuts[(size_t) i];
            const auto& y = b.cuts[(size_t) i];
            EXPECT_EQ (x.frequencyHz, y.frequencyHz) << "cut " << i;
            EXPECT_EQ (x.gainDb, y.gainDb) << "cut " << i;
            EXPECT_EQ (x.q, y.q) << "cut " << i;
            EXPECT_EQ (x.dynamic, y.dynamic) << "cut " << i;
            EXPECT_EQ (x.thresholdDb, y.thresholdDb) << "cut " << i;
        }
    }

#if ! TARNWELL_SANITIZED
    /** What the allocator has handed out and not had back, mapped blocks included. */
    size_t heapBytesInUse()
    {
        const auto info = mallinfo2();
        return info.uordblks + info.hblkhd;
    }
#endif
} // namespace

TEST (SharedWorker, IdleInstancesHaveNoWorkerAndItNeverWakesWhileNothingIsPending)
{
    std::vector<std::unique_ptr<TarnwellProcessor>> instances;
    for (int i = 0; i < 64; ++i)
    {
        instances.push_back (std::make_unique<TarnwellProcessor>());
        instances.back()->prepareToPlay (48000.0, 512);
    }
    // The framework's own timer thread (the parameter trees flush on it) is there already.
    const auto prepared = readThreads();
    EXPECT_EQ (AnalysisWorker::current(), nullptr) << "no analysis was asked for";

    // Two analyses, one after the other, share one thread.
    Player player (8000.0, 700.0, 5);
    for (auto* p : { instances[0].get(), instances[63].get() })
    {
        p->prepareToPlay (8000.0, 256);
        analyseAlone (*p, player);
        EXPECT_EQ (p->getAnalysisState(), AnalysisState::CandidatesReady);
    }
    const auto added = threadsSince (prepared);
    ASSERT_EQ (added.size(), 1u) << "one analysis thread";
    const auto worker = added.front();
    EXPECT_EQ (readThreads().at (worker).name, "Tarnwell worker") << "the name a thread list shows";
    ASSERT_TRUE (workerQueueDrains());

    // With nothing pending the worker sleeps until it is needed: the kernel counts every time a
    // thread goes to sleep, so any wake-up shows. The other threads are the framework's and this
    // test's; what they do is reported.
    const auto before = readThreads();
    std::this_thread::sleep_for (10s);
    const auto after = readThreads();
    ASSERT_EQ (after.count (worker), 1u);
    EXPECT_EQ (after.at (worker).voluntarySwitches, before.at (worker).voluntarySwitches) << "the idle worker woke";
    long others = 0;
    for (const auto& [tid, reading] : after)
        if (tid != worker && tid != (int) gettid() && before.count (tid) != 0)
            others += reading.voluntarySwitches - before.at (tid).voluntarySwitches;
    RecordProperty ("otherThreadsWakeUpsIn10s", (int) others);

    // The last instance to go ends the worker (the kernel may take a moment to reap the thread).
    instances.clear();
    EXPECT_EQ (AnalysisWorker::current(), nullptr);
    EXPECT_TRUE (waitUntil ([worker] { return readThreads().count (worker) == 0; }, 10s));
}

TEST (SharedWorker, SixteenInstancesAnalysingAtOnceEachGetWhatTheyGetAlone)
{
    constexpr int count = 16;
    std::vector<std::unique_ptr<TarnwellProcessor>> instances;
    std::vector<AnalysisResult> alone;
    for (int i = 0; i < count; ++i)
    {
        instances.push_back (std::make_unique<TarnwellProcessor>());
        instances.back()->prepareToPlay (8000.0, 256);
        Player player (8000.0, 300.0 + 200.0 * i, 100 + i);
        alone.push_back (analyseAlone (*instances.back(), player));
        ASSERT_EQ (instances.back()->getAnalysisState(), AnalysisState::CandidatesReady) << "instance " << i;
    }

    // The same signals again, every instance recording at once, block by block.
    std::vector<Player> players;
    for (int i = 0; i < count; ++i)
    {
        players.emplace_back (8000.0, 300.0 + 200.0 * i, 100 + i);
        ASSERT_TRUE (instances[(size_t) i]->startAnalysis());
    }
    for (bool anyListening = true; anyListening;)
    {
        anyListening = false;
        for (int i = 0; i < count; ++i)
        {
            auto& p = *instances[(size_t) i];
            if (p.getAnalysisState() == AnalysisState::Listening || p.getPendingCaptureCommand() == CaptureCommand::Start)
            {
                players[(size_t) i].play (p);
                anyListening = true;
            }
        }
    }
    for (int i = 0; i < count; ++i)
    {
        auto& p = *instances[(size_t) i];
        ASSERT_TRUE (waitUntil ([&] { return finished (p); })) << "instance " << i;
        EXPECT_EQ (p.getAnalysisState(), AnalysisState::CandidatesReady) << "instance " << i;
        SCOPED_TRACE ("instance " + std::to_string (i));
        expectSameProposals (p.getAnalysisResult(), alone[(size_t) i]);
    }
    EXPECT_EQ (AnalysisWorker::current().use_count(), count + 1) << "every instance shares the one worker";
}

TEST (SharedWorker, QuickSequencesLeaveEveryCaptureFreedAndTheNextAnalysisWorking)
{
    enum class Step
    {
        Analyze,
        Block,
        Reset,
        Cancel,
        PrepareAt44k,
        PrepareAt8k,
        Release
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    using S = Step;
    const Case cases[] = {
        { "ANALYZE twice between two blocks", { S::Analyze, S::Analyze } },
        { "ANALYZE twice while listening", { S::Analyze, S::Block, S::Analyze } },
        { "ANALYZE, then another rate, then ANALYZE", { S::Analyze, S::PrepareAt44k, S::Analyze } },
        { "ANALYZE, listening, another rate", { S::Analyze, S::Block, S::PrepareAt44k } },
        { "ANALYZE, RESET, ANALYZE", { S::Analyze, S::Block, S::Reset, S::Analyze } },
        { "ANALYZE, cancel before the first block", { S::Analyze, S::Cancel } },
        { "ANALYZE, release, prepare", { S::Analyze, S::Block, S::Release, S::PrepareAt8k } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TarnwellProcessor processor;
        processor.prepareToPlay (8000.0, 256);
        Player player (8000.0, 900.0, 9);
        for (const auto step : c.steps)
        {
            switch (step)
            {
                case S::Analyze: processor.startAnalysis(); break;
                case S::Block: player.play (processor); break;
                case S::Reset: processor.resetAllBands(); break;
                case S::Cancel: processor.cancelAnalysis(); break;
                case S::PrepareAt44k: processor.prepareToPlay (44100.0, 256); break;
                case S::PrepareAt8k: processor.prepareToPlay (8000.0, 256); break;
                case S::Release: processor.releaseResources(); break;
            }
        }
        // Whatever was left recording or offered is let go as the blocks go on.
        for (int i = 0; i < 40; ++i)
            player.play (processor);
        if (processor.getAnalysisState() == AnalysisState::Listening)
        {
            ASSERT_TRUE (waitUntil ([&] { player.play (processor); return finished (processor); }));
        }
        ASSERT_TRUE (waitUntil ([&] { return finished (processor); }));
        processor.cancelAnalysis();
        player.play (processor);
        EXPECT_EQ (TarnwellProcessorTestAccess::heldCapture (processor), nullptr);
        ASSERT_TRUE (workerQueueDrains());

        // The next analysis works as on a fresh instance.
        processor.prepareToPlay (8000.0, 256);
        analyseAlone (processor, player);
        EXPECT_EQ (processor.getAnalysisState(), AnalysisState::CandidatesReady);
        ASSERT_TRUE (workerQueueDrains());
    }
}

TEST (SharedWorker, AnInstanceDestroyedWithItsJobQueuedOrRunningIsNeverTouched)
{
    // Two instances' captures complete in the same block; the second is destroyed while the
    // worker analyses the first (or already its own), and the first still gets its result.
    for (const auto destroyFirst : { false, true })
    {
        auto a = std::make_unique<TarnwellProcessor>();
        auto b = std::make_unique<TarnwellProcessor>();
        a->prepareToPlay (48000.0, 512);
        b->prepareToPlay (48000.0, 512);
        Player playerA (48000.0, 1000.0, 1), playerB (48000.0, 2000.0, 2);
        ASSERT_TRUE (a->startAnalysis());
        ASSERT_TRUE (b->startAnalysis());
        while (a->getAnalysisState() != AnalysisState::Analysing || b->getAnalysisState() != AnalysisState::Analysing)
        {
            if (a->getAnalysisState() != AnalysisState::Analysing)
                playerA.play (*a, 512);
            if (b->getAnalysisState() != AnalysisState::Analysing)
                playerB.play (*b, 512);
        }
        auto& doomed = destroyFirst ? a : b;
        auto& survivor = destroyFirst ? b : a;
        doomed.reset();
        ASSERT_TRUE (waitUntil ([&] { return finished (*survivor); }));
        EXPECT_EQ (survivor->getAnalysisState(), AnalysisState::CandidatesReady);
        ASSERT_TRUE (workerQueueDrains());
    }
}

#if ! TARNWELL_SANITIZED
TEST (SharedWorker, AnIdleInstanceHoldsNoCaptureMemory)
{
    constexpr int count = 64;
    std::vector<std::unique_ptr<TarnwellProcessor>> instances;
    for (int i = 0; i < count; ++i)
        instances.push_back (std::make_unique<TarnwellProcessor>());

    const auto constructed = heapBytesInUse();
    for (auto& p : instances)
        p->prepareToPlay (48000.0, 512);
    const auto prepared = heapBytesInUse();
    const auto perInstance = (double) (prepared - std::min (prepared, constructed)) / count;
    RecordProperty ("bytesPerPreparedInstance", juce::String (perInstance, 0).toStdString());
    EXPECT_LE (perInstance, 0.5 * 1024 * 1024);

    // An analysis holds its eight seconds only until the worker has read them.
    Player player (48000.0, 1500.0, 3);
    ASSERT_TRUE (instances[0]->startAnalysis());
    EXPECT_GE (heapBytesInUse(), prepared + 2 * 384000 * sizeof (float));
    while (instances[0]->getAnalysisState() != AnalysisState::Analysing)
        player.play (*instances[0], 512);
    ASSERT_TRUE (waitUntil ([&] { return finished (*instances[0]); }));
    ASSERT_TRUE (workerQueueDrains());
    const auto after = heapBytesInUse();
    EXPECT_LE ((double) after, (double) prepared + 0.5 * 1024 * 1024);
}
#endif
} // namespace tarnwell
