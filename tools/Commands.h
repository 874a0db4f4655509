#pragma once

#include "ToolSupport.h"

#include "analysis/DynamicLearning.h"

#include <juce_dsp/juce_dsp.h>

namespace tarnwell
{
struct PinkNoise;
}

namespace tarnwell::cli
{
int runRender (const juce::StringArray& args);
int runAnalyze (const juce::StringArray& args);
int runDemo (const juce::StringArray& args);
int runSnapshot (const juce::StringArray& args);

/** Stereo pink noise at 48 kHz with three narrow resonances (310, 1250 and 4100 Hz), the kind
    of ringing the analysis is built to find. */
inline constexpr double demoSampleRate = 48000.0;
juce::AudioBuffer<double> demoSignal (double seconds);

/** The demo signal, generated a stretch at a time at any rate. */
class DemoGenerator
{
public:
    explicit DemoGenerator (double sampleRate);
    ~DemoGenerator();
    void generate (juce::AudioBuffer<double>& destination, int count);

private:
    struct Channel
    {
        std::unique_ptr<tarnwell::PinkNoise> noise;
        std::vector<juce::dsp::IIR::Filter<double>> filters;
    };
    std::array<Channel, 2> channels;
};

/** What the plug-in's ANALYZE would find in this file: the same eight-second capture, taken from
    startSeconds on, at the plug-in's clamped rate, sanitised and stored as float. */
struct FileAnalysis
{
    AnalysisResult result;
    double analysisRate = 0.0;
    int samplesAnalysed = 0;
};
FileAnalysis analyseLikeThePlugin (AudioFileSource& audio, double startSeconds);

/** The capture window the plug-in would record from this file, at its clamped rate. */
int captureLengthFor (const AudioFileSource& audio);

/** One resonance that several windows of a scan proposed: proposals within a twenty-fourth of
    an octave (about 3 %) of each other are one resonance. */
struct RecurringResonance
{
    int windows = 0;
    float frequencyHz = 0, gainDb = 0, q = 0;    // medians
    juce::Array<juce::Range<double>> timeRanges; // seconds, adjacent windows merged
    /** Which proposal it was in each window that proposed it: (window, index of the proposal). */
    std::vector<std::pair<size_t, int>> proposals;
    /** Whether it comes and goes, learned over those windows together. */
    LearnedBehaviour behaviour;

    /** The cut APPLY CUTS would make of it, behaviour included. */
    ProposedCut asCut() const noexcept;
};

struct ScanResult
{
    double hopSeconds = 0, windowSeconds = 0;
    std::vector<double> windowStarts;
    std::vector<AnalysisResult> windows;
    std::vector<RecurringResonance> recurring; // most windows first
};

/** The plug-in's analysis on successive capture windows across the whole file, on a pool of
    workers, with a few windows in memory at a time. Each recurring resonance's behaviour is then
    learned as a single analysis learns a proposal's, over the windows that proposed it: in each,
    the band detector at the resonance's own frequency and Q sorts the loud frames by that
    window's verdicts for its proposal, and the rule weighs the frames of all of them together. */
ScanResult scanLikeThePlugin (AudioFileSource& audio, double hopSeconds, int numWorkers);

/** The four most frequent recurring resonances as proposals, each with its learned behaviour,
    as APPLY CUTS would take them. */
AnalysisResult proposalsFromScan (const ScanResult& scan);

juce::String stateNameFor (const AnalysisResult& result);
juce::String headlineFor (const AnalysisResult& result);
} // namespace tarnwell::cli
