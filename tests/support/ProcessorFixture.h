#pragma once

#include "processor/TarnwellProcessor.h"
#include "support/GestureRecorder.h"

#include <gtest/gtest.h>

namespace tarnwell
{
// Reaches the processor's private state, for tests only.
struct TarnwellProcessorTestAccess
{
    static std::function<void()>& beforePublish (TarnwellProcessor& p) { return p.beforePublishForTest; }
    static int captureWritePos (const TarnwellProcessor& p) { return p.captureWritePos; }
    static int captureGeneration (const TarnwellProcessor& p) { return p.captureGeneration.load(); }
    static bool analysisRequested (const TarnwellProcessor& p) { return p.analysisRequested.load(); }
    static const EqEngine& engine (const TarnwellProcessor& p) { return p.engine; }
    static void setAnalysisState (TarnwellProcessor& p, AnalysisState state) { p.analysisState = (int) state; }

    /** Publishes a result as the worker would for the current generation, for testing Apply alone. */
    static void publish (TarnwellProcessor& p, AnalysisResult result)
    {
        result.generation = p.analysisGeneration.load();
        {
            const std::lock_guard lock (p.resultMutex);
            p.latestResult = result;
        }
        p.analysisState = (int) AnalysisState::CandidatesReady;
    }
};

inline juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

inline juce::AudioProcessor::BusesLayout monoLayout()
{
    return layoutOf (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono());
}

inline juce::RangedAudioParameter& parameterOf (TarnwellProcessor& p, const juce::String& id)
{
    auto* parameter = p.parameters.getParameter (id);
    EXPECT_NE (parameter, nullptr) << id;
    return *parameter;
}

/** Sets a plain value the way a host automates it. */
inline void setPlain (TarnwellProcessor& p, const juce::String& id, float plainValue)
{
    auto& parameter = parameterOf (p, id);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
}

inline float plainValue (TarnwellProcessor& p, const juce::String& id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

inline juce::StringArray allParameterIds()
{
    juce::StringArray ids;
    for (int band = 0; band < numBands; ++band)
        for (auto* suffix : bandParameterSuffixes)
            ids.add (bandParameterId (band, suffix));
    ids.add ("output");
    ids.add ("bypass");
    return ids;
}
} // namespace tarnwell

namespace tarnwell
{
/** Runs a whole signal through the processor in host-sized blocks, in place. */
template <typename SampleType>
void processInBlocks (TarnwellProcessor& processor, juce::AudioBuffer<SampleType>& signal, int blockSize, bool bypassed = false)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        const auto length = std::min (blockSize, signal.getNumSamples() - start);
        juce::AudioBuffer<SampleType> block (signal.getArrayOfWritePointers(), signal.getNumChannels(), start, length);
        if (bypassed)
            processor.processBlockBypassed (block, midi);
        else
            processor.processBlock (block, midi);
    }
}

inline void setBand (TarnwellProcessor& p, int band, double frequency, double gainDb, double q, bool on)
{
    setPlain (p, bandParameterId (band, "Freq"), (float) frequency);
    setPlain (p, bandParameterId (band, "Gain"), (float) gainDb);
    setPlain (p, bandParameterId (band, "Q"), (float) q);
    setPlain (p, bandParameterId (band, "On"), on ? 1.0f : 0.0f);
}
} // namespace tarnwell
