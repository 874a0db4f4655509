#pragma once

#include "ToolSupport.h"

namespace tarnwell::cli
{
int runRender (const juce::StringArray& args);
int runAnalyze (const juce::StringArray& args);
int runDemo (const juce::StringArray& args);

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
