// The processor's analysis machinery: the capture handed between the audio thread and the
// worker, the worker loop, and the two operations that write parameters for the user.
#include "processor/TarnwellProcessor.h"

#include "analysis/DynamicLearning.h"

#include <optional>

namespace tarnwell
{
namespace
{
    bool compareAndSet (std::atomic<int>& state, AnalysisState from, AnalysisState to) noexcept
    {
        auto expected = (int) from;
        return state.compare_exchange_strong (expected, (int) to);
    }
} // namespace

bool TarnwellProcessor::startAnalysis()
{
    if (! prepared.load() || analysisBusy.load() || analysisState.load() == (int) AnalysisState::Analysing)
        return false;
    previewRequested = false;

    // The capture's memory is allocated here, on this thread, and touched once so that the audio
    // thread never meets a fresh page while it records.
    auto job = std::make_shared<CaptureJob> (captureChannelsForJobs.load(), captureLengthForJobs.load(), captureRateForJobs.load());
    for (int c = 0; c < job->samples.getNumChannels(); ++c)
        std::fill_n (job->samples.getWritePointer (c), job->samples.getNumSamples(), 0.0f);
    job->analyse = [link = analysisLink] (CaptureJob& j) { analyseJob (*link, j); };

    if (analysisWorker == nullptr)
        analysisWorker = AnalysisWorker::acquire();
    analysisWorker->submit (job);

    // A job offered before and never taken (ANALYZE pressed twice between two blocks) is
    // nobody's now: the worker drops it.
    if (auto* unused = offeredCapture.exchange (job.get()))
        unused->phase.store (CaptureJob::Dropped, std::memory_order_release);
    captureCommand = (int) CaptureCommand::Start;
    return true;
}

// Also the first step of Reset, a host reset and a state load; only atomics, so any thread may call it.
// Only a capture or an analysis that was running is reported as cancelled: after a project load or
// a RESET while idle there was nothing to cancel, and the panel says it is ready instead. The
// generation moves first, so a finished analysis's proposals are stale either way.
void TarnwellProcessor::cancelAnalysis() noexcept
{
    ++analysisGeneration;
    previewRequested = false;

    // A loop, because the audio thread (Listening to Analysing) and the worker (Analysing to a
    // verdict) may move the state between the load and the exchange.
    auto current = analysisState.load();
    for (;;)
    {
        const auto wasRunning = current == (int) AnalysisState::Listening || current == (int) AnalysisState::Analysing;
        const auto next = (int) (wasRunning ? AnalysisState::Cancelled : AnalysisState::Ready);
        if (analysisState.compare_exchange_weak (current, next))
            break;
    }

    captureCommand = (int) CaptureCommand::Cancel;
    // A capture offered and not yet taken is nobody's now (the worker frees it); one being
    // recorded is let go by the audio thread at its next block, which no longer records it.
    dropOfferedCapture();
}

void TarnwellProcessor::dropOfferedCapture() noexcept
{
    if (auto* unused = offeredCapture.exchange (nullptr))
        unused->phase.store (CaptureJob::Dropped, std::memory_order_release);
}

AnalysisResult TarnwellProcessor::getAnalysisResult() const
{
    const std::lock_guard lock (resultMutex);
    return latestResult;
}

//==============================================================================
// Audio thread.
void TarnwellProcessor::dropActiveCapture() noexcept
{
    if (activeCapture == nullptr)
        return;
    activeCapture->phase.store (CaptureJob::Dropped, std::memory_order_release);
    activeCapture = nullptr;
}

void TarnwellProcessor::handleCaptureCommand() noexcept
{
    const auto command = (CaptureCommand) captureCommand.exchange ((int) CaptureCommand::None);

    if (command == CaptureCommand::Cancel)
    {
        // The message thread has already chosen Cancelled or Ready. Only a capture that this
        // thread started from a Start it took just before the cancel stored its command, after
        // that choice, is still Listening here.
        compareAndSet (analysisState, AnalysisState::Listening, AnalysisState::Cancelled);
        captureProgress = 0.0f;
    }
    else if (command == CaptureCommand::Start)
    {
        auto* job = offeredCapture.exchange (nullptr);
        // A job sized for another rate or layout (a prepare came between) is refused like a
        // Start that came too late.
        const auto fits = job != nullptr && job->samples.getNumChannels() == numProcessChannels
                       && job->samples.getNumSamples() == captureLength;
        if (fits && ! analysisBusy.load() && analysisState.load() != (int) AnalysisState::Analysing)
        {
            dropActiveCapture();
            activeCapture = job;
            captureWritePos = 0;
            captureProgress = 0.0f;
            captureGeneration = ++analysisGeneration;
            job->generation = captureGeneration.load();
            job->phase.store (CaptureJob::Capturing, std::memory_order_relaxed);
            analysisState = (int) AnalysisState::Listening;
        }
        else if (job != nullptr)
        {
            job->phase.store (CaptureJob::Dropped, std::memory_order_release);
        }
    }
}

void TarnwellProcessor::finishCaptureBlock (CaptureJob* completedCapture) noexcept
{
    if (analysisState.load() == (int) AnalysisState::Listening)
        captureProgress = (float) captureWritePos / (float) captureLength;

    if (completedCapture == nullptr)
        return;

    analysisBusy = true;
    // Only from Listening: a cancel that lands between the generation check and this store
    // has already written Cancelled, and must not be overwritten.
    if (captureGeneration.load() == analysisGeneration.load())
        compareAndSet (analysisState, AnalysisState::Listening, AnalysisState::Analysing);
    // Last: from this store on the worker may take the samples, and clear the busy flag.
    completedCapture->phase.store (CaptureJob::Complete, std::memory_order_release);
}

//==============================================================================
// Message thread, or a host thread while the audio thread is not running.
void TarnwellProcessor::dropCaptures() noexcept
{
    dropOfferedCapture();
    dropActiveCapture();
    if (analysisWorker != nullptr)
        analysisWorker->nudge();
}

//==============================================================================
// Worker thread.
void TarnwellProcessor::analyseJob (AnalysisLink& link, CaptureJob& job)
{
    const auto generation = job.generation;
    const auto isCurrent = [&link, generation]
    {
        const std::lock_guard lock (link.mutex);
        return link.owner != nullptr && link.owner->analysisGeneration.load() == generation;
    };

    std::optional<AnalysisResult> result;
    if (isCurrent())
    {
        try
        {
            result = findResonancesAndBehaviour (job.samples, job.sampleRate, [&isCurrent] { return ! isCurrent(); });
            result->generation = generation;
        }
        catch (...)
        {
            result.reset();
            const std::lock_guard lock (link.mutex);
            if (auto* owner = link.owner)
            {
                if (generation == owner->analysisGeneration.load())
                    compareAndSet (owner->analysisState, AnalysisState::Analysing, AnalysisState::Unavailable);
                owner->finishedWithCapture (generation);
            }
            return;
        }
    }
    // Read: the samples can go before the result is published.
    job.samples.setSize (0, 0);

    const std::lock_guard lock (link.mutex);
    if (auto* owner = link.owner)
    {
        if (result.has_value())
            owner->publishAnalysis (*result, generation);
        owner->finishedWithCapture (generation);
    }
}

void TarnwellProcessor::publishAnalysis (const AnalysisResult& result, int generation)
{
    if (generation != analysisGeneration.load())
        return;

    if (beforePublishForTest != nullptr)
        beforePublishForTest();

    {
        const std::lock_guard lock (resultMutex);
        latestResult = result;
    }

    const auto verdict = ! result.enoughAudio ? AnalysisState::NotEnoughAudio
                       : result.numCuts == 0  ? AnalysisState::NoClearResonances
                                              : AnalysisState::CandidatesReady;
    // A cancel bumps the generation before it stores Cancelled: publishing only from
    // Analysing, and only while the generation is unchanged, lets a late cancel win.
    if (generation == analysisGeneration.load())
        compareAndSet (analysisState, AnalysisState::Analysing, verdict);
}

void TarnwellProcessor::finishedWithCapture (int generation) noexcept
{
    // Only the newest capture holds the flag: an older one, cancelled by a prepare that cleared
    // the flag, must not clear it for a capture completed since.
    if (captureGeneration.load() == generation)
        analysisBusy = false;
}

//==============================================================================
// Message thread.
bool TarnwellProcessor::applyProposedCuts()
{
    if (analysisState.load() != (int) AnalysisState::CandidatesReady)
        return false;

    const auto result = getAnalysisResult();
    if (result.generation != analysisGeneration.load() || result.numCuts == 0)
        return false;

    {
        // Undone, the proposals are on offer again (while they are still the latest); redone,
        // they are applied again.
        const auto generation = result.generation;
        const EditHistory::ScopedStep step (editHistory, "Apply cuts", {}, [this, generation] (bool undone)
                                            {
            if (generation == analysisGeneration.load())
                compareAndSet (analysisState,
                               undone ? AnalysisState::CutsApplied : AnalysisState::CandidatesReady,
                               undone ? AnalysisState::CandidatesReady : AnalysisState::CutsApplied); });
        writeCutsToBands (result);
    }

    analysisState = (int) AnalysisState::CutsApplied;
    // The bands now hold what PREVIEW played, so it ends without a change.
    previewRequested = false;
    return true;
}

namespace
{
    /** What a band holds once the cuts are applied: cut i goes to band i + 1, switched on; a band
        without a cut goes to 0 dB, off and static, and keeps its frequency and Q. */
    BandSettings bandWithCutsApplied (const AnalysisResult& result, int band, BandSettings current)
    {
        if (band < result.numCuts)
        {
            const auto& cut = result.cuts[(size_t) band];
            return { cut.frequencyHz, cut.gainDb, cut.q, true, cut.dynamic, cut.dynamic ? cut.thresholdDb : defaultBandThresholdDb };
        }
        current.gainDb = 0.0;
        current.enabled = false;
        current.dynamic = false;
        current.thresholdDb = defaultBandThresholdDb;
        return current;
    }

    /** What a parameter holds after setParameterWithGesture writes plainValue to it: the value
        snapped and normalised, set, and read back through the parameter's own conversions. */
    float valueAsStored (const juce::RangedAudioParameter& parameter, float plainValue)
    {
        const auto& range = parameter.getNormalisableRange();
        const auto normalised = range.convertTo0to1 (range.snapToLegalValue (plainValue));
        return parameter.convertFrom0to1 (parameter.convertTo0to1 (parameter.convertFrom0to1 (normalised)));
    }
} // namespace

void TarnwellProcessor::writeCutsToBands (const AnalysisResult& result)
{
    for (int band = 0; band < numBands; ++band)
    {
        const auto applied = bandWithCutsApplied (result, band, {});
        const auto write = [&] (const char* suffix, double value) { setParameterWithGesture (bandParameterId (band, suffix), (float) value); };
        // An unused band's frequency and Q are left as they are.
        if (band < result.numCuts)
        {
            write ("Freq", applied.frequencyHz);
            write ("Gain", applied.gainDb);
            write ("Q", applied.q);
        }
        else
        {
            write ("Gain", applied.gainDb);
        }
        write ("On", applied.enabled ? 1.0 : 0.0);
        write ("Dyn", applied.dynamic ? 1.0 : 0.0);
        write ("Thresh", applied.thresholdDb);
    }
}

std::optional<EqSettings> TarnwellProcessor::settingsWithProposalsApplied() const
{
    if (analysisState.load() != (int) AnalysisState::CandidatesReady)
        return std::nullopt;
    const auto result = getAnalysisResult();
    if (result.generation != analysisGeneration.load() || result.numCuts == 0)
        return std::nullopt;

    auto settings = getEqSettings();
    const auto stored = [this] (int band, const char* suffix, float plainValue)
    {
        const auto* parameter = parameters.getParameter (bandParameterId (band, suffix));
        return parameter != nullptr ? (double) valueAsStored (*parameter, plainValue) : (double) plainValue;
    };
    for (int band = 0; band < numBands; ++band)
    {
        auto& settingsOfBand = settings.bands[(size_t) band];
        const auto applied = bandWithCutsApplied (result, band, settingsOfBand);
        // Values writeCutsToBands writes pass through their parameters; the frequency and Q it
        // leaves alone are the parameters' already.
        if (band < result.numCuts)
        {
            settingsOfBand.frequencyHz = stored (band, "Freq", (float) applied.frequencyHz);
            settingsOfBand.q = stored (band, "Q", (float) applied.q);
        }
        settingsOfBand.gainDb = stored (band, "Gain", (float) applied.gainDb);
        settingsOfBand.enabled = applied.enabled;
        settingsOfBand.dynamic = applied.dynamic;
        settingsOfBand.thresholdDb = stored (band, "Thresh", (float) applied.thresholdDb);
    }
    return settings;
}

bool TarnwellProcessor::setPreviewing (bool shouldPreview)
{
    if (! shouldPreview)
    {
        previewRequested = false;
        return false;
    }
    if (previewRequested.load() && isPreviewing())
        return true;
    const auto settings = settingsWithProposalsApplied();
    if (! settings.has_value())
        return false;
    proposalBands.publish (settings->bands);
    previewRequested = true;
    return isPreviewing();
}

bool TarnwellProcessor::isPreviewing() const noexcept
{
    return previewRequested.load() && analysisState.load() == (int) AnalysisState::CandidatesReady;
}

bool TarnwellProcessor::auditionProposal (int index)
{
    if (index < 0 || index >= numBands)
    {
        auto heard = listenBand.load();
        // Only a proposal's audition ends here; a band's LISTEN held meanwhile stays.
        while (proposalHeardBy (heard) >= 0 && ! listenBand.compare_exchange_weak (heard, -1))
        {
        }
        return false;
    }
    const auto settings = settingsWithProposalsApplied();
    if (! settings.has_value() || ! settings->bands[(size_t) index].enabled)
        return false;
    // PREVIEW may be playing the same publication: publishing it again changes no value.
    if (! previewRequested.load())
        proposalBands.publish (settings->bands);
    listenBand = listenRequestForProposal (index);
    return true;
}

void TarnwellProcessor::resetAllBands()
{
    cancelAnalysis();
    listenBand = -1;

    const EditHistory::ScopedStep step (editHistory, "Reset");
    for (int band = 0; band < numBands; ++band)
    {
        setParameterWithGesture (bandParameterId (band, "Freq"), defaultBandFrequencies[(size_t) band]);
        setParameterWithGesture (bandParameterId (band, "Gain"), defaultBandGainDb);
        setParameterWithGesture (bandParameterId (band, "Q"), defaultBandQ);
        setParameterWithGesture (bandParameterId (band, "On"), 0.0f);
        setParameterWithGesture (bandParameterId (band, "Dyn"), 0.0f);
        setParameterWithGesture (bandParameterId (band, "Thresh"), defaultBandThresholdDb);
    }
    setParameterWithGesture ("output", defaultOutputGainDb);
}
} // namespace tarnwell
