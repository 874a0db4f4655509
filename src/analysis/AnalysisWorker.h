#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tarnwell
{
/** One capture, from the press of ANALYZE until the analysis has read it. The message thread
    allocates it and hands it to the audio thread, which fills it; the analysis worker frees it.
    Each job owns its samples, so a cancelled or restarted capture never shares memory with the
    next one. */
struct CaptureJob
{
    enum Phase : int
    {
        Offered = 0, // waiting for the audio thread to take it
        Capturing = 1, // the audio thread is writing it; only the audio thread may leave this phase
        Complete = 2, // full; the samples and the generation are the worker's (acquire on the phase)
        Dropped = 3 // cancelled, restarted or orphaned: nobody writes it any more
    };

    CaptureJob (int numChannels, int numSamples, double rate)
        : samples (numChannels, numSamples), sampleRate (rate)
    {
    }

    /** Called by the worker, off the audio thread, once the job is complete. */
    std::function<void (CaptureJob&)> analyse;

    juce::AudioBuffer<float> samples;
    const double sampleRate;
    int generation = 0; // stamped by the audio thread before it publishes Complete
    std::atomic<int> phase { Offered };

    bool isFinishedWith() const noexcept
    {
        const auto p = phase.load (std::memory_order_acquire);
        return p == Complete || p == Dropped;
    }
};

/** The one analysis thread of the process, shared by every instance. It is created when an
    instance first needs it and ends when the last instance that holds it goes.

    While no job is queued it sleeps on a condition that only a new job or shutdown signals. While
    jobs are queued, some of them still being recorded, it looks every 20 ms for the ones the
    audio thread has finished, since the audio thread never wakes it: it only stores the job's
    phase. Finished captures are analysed one at a time, in the order they were queued. */
class AnalysisWorker final : private juce::Thread
{
public:
    /** The process's worker, started if it is not running (message thread). */
    static std::shared_ptr<AnalysisWorker> acquire();

    /** The worker if one is running, without starting one; for tests and benchmarks. */
    static std::shared_ptr<AnalysisWorker> current();

    ~AnalysisWorker() override;

    /** Queues a job for the worker to watch (message thread). */
    void submit (std::shared_ptr<CaptureJob> job);

    /** Wakes the worker to drop jobs that were dropped while it slept (message thread). */
    void nudge();

    int getNumQueuedJobs() const;
    bool isRunning() const { return isThreadRunning(); }
    juce::Thread::Priority getWorkerPriority() const { return getPriority(); }

    static constexpr int pollMilliseconds = 20;

private:
    AnalysisWorker();
    void run() override;

    mutable std::mutex mutex;
    std::condition_variable condition;
    std::deque<std::shared_ptr<CaptureJob>> queue;
    bool exiting = false;

    JUCE_DECLARE_NON_COPYABLE (AnalysisWorker)
};
} // namespace tarnwell
