#pragma once

#include "ToolSupport.h"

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

/** What the plug-in's ANALYZE would find in this file: the same eight-second capture, taken from
    startSeconds on, at the plug-in's clamped rate, sanitised and stored as float. */
struct FileAnalysis
{
    AnalysisResult result;
    double analysisRate = 0.0;
    int samplesAnalysed = 0;
};
FileAnalysis analyseLikeThePlugin (const AudioFileData& audio, double startSeconds);

juce::String stateNameFor (const AnalysisResult& result);
juce::String headlineFor (const AnalysisResult& result);
} // namespace tarnwell::cli
