#include "analysis/AnalysisWorker.h"

namespace tarnwell
{
namespace
{
    std::mutex& registryMutex()
    {
        static std::mutex m;
        return m;
    }

    std::weak_ptr<AnalysisWorker>& registry()
    {
        static std::weak_ptr<AnalysisWorker> worker;
        return worker;
    }
} // namespace

std::shared_ptr<AnalysisWorker> AnalysisWorker::acquire()
{
    const std::lock_guard lock (registryMutex());
    if (auto existing = registry().lock())
        return existing;

    // The last holder may be ending the previous worker right now; that one joins its own
    // thread in its destructor, and this one is a new thread.
    std::shared_ptr<AnalysisWorker> worker (new AnalysisWorker());
    registry() = worker;
    worker->startThread (juce::Thread::Priority::low);
    return worker;
}

std::shared_ptr<AnalysisWorker> AnalysisWorker::current()
{
    const std::lock_guard lock (registryMutex());
    return registry().lock();
}

// Linux keeps at most 15 characters of a thread's name, and drops a longer one altogether.
AnalysisWorker::AnalysisWorker() : juce::Thread ("Tarnwell worker") {}

AnalysisWorker::~AnalysisWorker()
{
    {
        const std::lock_guard lock (mutex);
        exiting = true;
    }
    condition.notify_all();
    signalThreadShouldExit();
    stopThread (-1);
}

void AnalysisWorker::submit (std::shared_ptr<CaptureJob> job)
{
    {
        const std::lock_guard lock (mutex);
        queue.push_back (std::move (job));
    }
    condition.notify_all();
}

void AnalysisWorker::nudge()
{
    condition.notify_all();
}

int AnalysisWorker::getNumQueuedJobs() const
{
    const std::lock_guard lock (mutex);
    return (int) queue.size();
}

void AnalysisWorker::run()
{
    std::unique_lock lock (mutex);
    while (! exiting)
    {
        if (queue.empty())
        {
            // Nothing to watch: sleep until a job or shutdown arrives. No timeout, so an idle
            // process never wakes this thread.
            condition.wait (lock, [this] { return exiting || ! queue.empty(); });
            continue;
        }

        // The first job the audio thread has finished with, in the order they were queued.
        auto found = std::find_if (queue.begin(), queue.end(), [] (const auto& job) { return job->isFinishedWith(); });
        if (found == queue.end())
        {
            condition.wait_for (lock, std::chrono::milliseconds (pollMilliseconds));
            continue;
        }

        auto job = std::move (*found);
        queue.erase (found);
        lock.unlock();

        if (job->phase.load (std::memory_order_acquire) == CaptureJob::Complete && job->analyse != nullptr)
            job->analyse (*job);
        // The samples go here, on this thread, once the analysis has read them.
        job.reset();

        lock.lock();
    }
}
} // namespace tarnwell
