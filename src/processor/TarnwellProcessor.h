#pragma once

#include "analysis/AnalysisWorker.h"
#include "analysis/ResonanceDetector.h"
#include "processor/BandsMailbox.h"
#include "processor/DisplayFifo.h"
#include "processor/EditHistory.h"
#include "processor/EqEngine.h"
#include "processor/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace tarnwell
{
class HostX11ErrorFilter;

enum class AnalysisState : int
{
    Ready = 0,
    Listening = 1,
    Analysing = 2,
    CandidatesReady = 3,
    CutsApplied = 4,
    NotEnoughAudio = 5,
    NoClearResonances = 6,
    Cancelled = 7,
    Unavailable = 8
};

enum class CaptureCommand : int
{
    None = 0,
    Start = 1,
    Cancel = 2
};

class TarnwellProcessor final : public juce::AudioProcessor
{
public:
    TarnwellProcessor();
    ~TarnwellProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Tarnwell"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool supportsDoublePrecisionProcessing() const override { return true; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    /** Changes nothing, except in the LV2, where the one program is the "Default" preset. */
    void setCurrentProgram (int) override;
    // VST3 validators reject an unnamed program, so the only program has a name.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    juce::AudioProcessorParameter* getBypassParameter() const override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void reset() override;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    /** Lock-free snapshot of every parameter; safe on any thread. */
    EqSettings getEqSettings() const noexcept;

    /** Changes one parameter as a complete host gesture (message thread). Unknown ids are ignored. */
    void setParameterWithGesture (const juce::String& parameterId, float plainValue);

    //==============================================================================
    // Analysis (message thread).
    bool startAnalysis();
    void cancelAnalysis() noexcept;
    AnalysisResult getAnalysisResult() const;
    bool applyProposedCuts();
    /** Cut i goes to band i + 1 and switches it on; bands without a cut go to 0 dB and off. */
    void writeCutsToBands (const AnalysisResult& result);
    void resetAllBands();

    /** The settings APPLY CUTS would leave, every value as its parameter would hold it; nothing
        while no proposals are on offer. */
    std::optional<EqSettings> settingsWithProposalsApplied() const;

    /** PREVIEW: the proposals are heard in place of the bands, dynamic behaviour and thresholds
        included, ramped as a parameter change is, while no parameter moves. Starts only while
        proposals are on offer; returns whether previewing now. It ends by itself when the
        proposals go (applied, a new analysis, RESET, a state load). */
    bool setPreviewing (bool shouldPreview);
    bool isPreviewing() const noexcept;

    /** The listen request that hears proposal index (0 to 3) on its own: through a band-pass at
        its frequency and Q, as LISTEN hears a band. Stored in listenBand. */
    static constexpr int listenRequestForProposal (int index) noexcept { return numBands + index; }
    /** The proposal a listen request hears, or -1 when it hears a band or nothing. */
    static constexpr int proposalHeardBy (int listenRequest) noexcept
    {
        return listenRequest >= numBands && listenRequest < 2 * numBands ? listenRequest - numBands : -1;
    }
    /** Starts hearing proposal index on its own (while proposals are on offer); -1 ends any
        proposal's audition. Returns whether one is heard now. */
    bool auditionProposal (int index);

    AnalysisState getAnalysisState() const noexcept { return (AnalysisState) analysisState.load(); }
    float getCaptureProgress() const noexcept { return captureProgress.load(); }
    bool isAnalysisBusy() const noexcept { return analysisBusy.load(); }
    int getAnalysisGeneration() const noexcept { return analysisGeneration.load(); }
    CaptureCommand getPendingCaptureCommand() const noexcept { return (CaptureCommand) captureCommand.load(); }

    double getAnalysisSampleRate() const noexcept { return analysisSampleRate; }
    int getNumProcessChannels() const noexcept { return numProcessChannels; }
    int getCaptureLength() const noexcept { return captureLength; }
    bool isPrepared() const noexcept { return prepared.load(); }
    /** Whether this instance holds the process's analysis worker; it takes it at its first ANALYZE. */
    bool holdsAnalysisWorker() const noexcept { return analysisWorker != nullptr; }

    //==============================================================================
    // Real-time state shared with the editor and the graph.
    /** The band being auditioned (0 to 3), a proposal (listenRequestForProposal), or -1. */
    std::atomic<int> listenBand { -1 };
    /** DELTA: the output becomes what the EQ takes away (input minus output). A monitoring
        switch, not a parameter: off when the plug-in is created or a state is loaded. */
    std::atomic<bool> deltaMonitoring { false };
    std::atomic<bool> editorOpen { false };
    std::atomic<bool> outputClip[2] { false, false };
    /** How much of each band's cut is applied right now: 1 for a static band, between 0 and 1
        for a dynamic one as its detector moves it. Written once per block. */
    std::array<std::atomic<float>, numBands> liveBandDepth { 1.0f, 1.0f, 1.0f, 1.0f };

    DisplayFifo& getDisplayFifo() noexcept { return *displayFifo; }

private:
    std::unique_ptr<DisplayFifo> displayFifo;

public:
    juce::AudioProcessorValueTreeState parameters;

    /** The undo and redo history of the user's edits; it outlives every editor (message thread). */
    EditHistory& getEditHistory() noexcept { return editHistory; }

private:
    // After the parameters, which it listens to.
    EditHistory editHistory { *this };

    template <typename SampleType>
    void processAudio (juce::AudioBuffer<SampleType>& buffer, bool hostBypassed) noexcept;

    /** Replaces every parameter from a saved tree; a parameter it names without a value takes
        its default, one it does not name keeps its value. */
    void restoreState (const juce::XmlElement& xml);
    void announceParametersToLv2Host();

    void handleCaptureCommand() noexcept;
    void dropActiveCapture() noexcept;
    /** Lets go of a capture offered to the audio thread and not yet taken; only atomics. */
    void dropOfferedCapture() noexcept;
    void finishCaptureBlock (CaptureJob* completedCapture) noexcept;
    /** Lets go of every capture of this instance; only while the audio thread is not running. */
    void dropCaptures() noexcept;

    /** How the worker reaches an instance: through here, and only while it exists. */
    struct AnalysisLink
    {
        std::mutex mutex;
        TarnwellProcessor* owner = nullptr;
    };
    static void analyseJob (AnalysisLink& link, CaptureJob& job);
    void publishAnalysis (const AnalysisResult& result, int generation);
    void finishedWithCapture (int generation) noexcept;

    EqEngine engine;
    double analysisSampleRate = 48000.0;
    int numProcessChannels = 2;
    int captureWritePos = 0;
    int captureLength = 0;
    std::atomic<int> analysisState { (int) AnalysisState::Ready };
    std::atomic<int> captureCommand { (int) CaptureCommand::None };
    std::atomic<float> captureProgress { 0.0f };
    std::atomic<int> analysisGeneration { 0 };
    std::atomic<int> captureGeneration { 0 };
    std::atomic<bool> prepared { false };
    std::atomic<bool> analysisBusy { false };
    std::atomic<bool> resetRequested { false };
    std::atomic<bool> previewRequested { false };
    // The bands the proposals would give, published for PREVIEW and a proposal's audition; the
    // audio thread keeps the last whole copy it read.
    BandsMailbox proposalBands;
    BandsMailbox::Bands proposalBandsInUse {};
    bool proposalBandsRead = false;
    mutable std::mutex resultMutex;
    AnalysisResult latestResult;

    // The capture's memory exists only from ANALYZE until the analysis has read it. The message
    // thread offers a job through offeredCapture; the audio thread takes it with an exchange and
    // writes it as activeCapture; the worker frees it. The sizes a new job needs are kept as
    // atomics, since a host may prepare on another thread than the one that presses ANALYZE.
    std::atomic<CaptureJob*> offeredCapture { nullptr };
    CaptureJob* activeCapture = nullptr;
    std::atomic<int> captureChannelsForJobs { 0 };
    std::atomic<int> captureLengthForJobs { 0 };
    std::atomic<double> captureRateForJobs { 48000.0 };
    std::shared_ptr<AnalysisLink> analysisLink = std::make_shared<AnalysisLink>();
    std::shared_ptr<AnalysisWorker> analysisWorker;

    std::atomic<float>* bandValues[numBands][4] {};
    std::atomic<float>* bandDynamicValues[numBands][2] {};
    std::atomic<float>* outputValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;
    juce::RangedAudioParameter* bypassParameter = nullptr;

    // Per-block working memory of the audio thread, sized once so the block never allocates.
    static constexpr int scratchFrames = 256;
    std::array<std::array<double, scratchFrames>, 2> inputScratch {};
    std::array<std::array<double, scratchFrames>, 2> workScratch {};

    // Installed with the first editor a host opens, and kept until the plug-in goes: the
    // framework's X requests about windows the host has destroyed fail after the editor is gone.
    std::unique_ptr<HostX11ErrorFilter> hostX11ErrorFilter;

    // Lets a test hold the worker between its generation check and its stores.
    std::function<void()> beforePublishForTest;

    friend struct TarnwellProcessorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwellProcessor)
};
} // namespace tarnwell
