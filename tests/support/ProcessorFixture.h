#pragma once

#include "processor/TarnwellProcessor.h"
#include "support/GestureRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace tarnwell
{
// Reaches the processor's private state, for tests only.
struct TarnwellProcessorTestAccess
{
    static std::function<void()>& beforePublish (TarnwellProcessor& p) { return p.beforePublishForTest; }
    static int captureWritePos (const TarnwellProcessor& p) { return p.captureWritePos; }
    static int captureGeneration (const TarnwellProcessor& p) { return p.captureGeneration.load(); }
    /** The capture this instance holds: the one the audio thread records, else the one offered to
        it; null when it holds none. Call it from the thread that plays the audio. */
    static const CaptureJob* heldCapture (const TarnwellProcessor& p)
    {
        return p.activeCapture != nullptr ? p.activeCapture : p.offeredCapture.load();
    }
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

/** Waits for another thread, with a generous limit that only catches a hang. */
inline bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds (60))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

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
    for (auto* suffix : dynamicParameterSuffixes)
        for (int band = 0; band < numBands; ++band)
            ids.add (bandParameterId (band, suffix));
    return ids;
}

/** Every parameter's plain value, in the order of allParameterIds(). */
inline std::vector<float> valuesOf (TarnwellProcessor& processor)
{
    std::vector<float> values;
    for (const auto& id : allParameterIds())
        values.push_back (plainValue (processor, id));
    return values;
}

/** The values an undo brings back: a value the step changed is set again, and so lands on
    its parameter's step; a value it left alone stays as it was, bit for bit. */
inline std::vector<float> restored (TarnwellProcessor& processor, const std::vector<float>& before, const std::vector<float>& after)
{
    std::vector<float> result;
    const auto ids = allParameterIds();
    for (int i = 0; i < ids.size(); ++i)
    {
        const auto b = before[(size_t) i];
        const auto unchanged = std::memcmp (&b, &after[(size_t) i], sizeof (float)) == 0;
        result.push_back (unchanged ? b : parameterOf (processor, ids[i]).getNormalisableRange().snapToLegalValue (b));
    }
    return result;
}

/** Noise played through a prepared processor in 256-frame stereo blocks on a thread of its own,
    as a host's audio thread would, until the player goes. */
class NoisePlayer
{
public:
    NoisePlayer (TarnwellProcessor& processor, juce::int64 seed) :
        thread ([this, &processor, seed]
                {
                    juce::AudioBuffer<float> buffer (2, 256);
                    juce::MidiBuffer midi;
                    juce::Random random (seed);
                    while (running.load())
                    {
                        for (int c = 0; c < 2; ++c)
                            for (int i = 0; i < 256; ++i)
                                buffer.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));
                        processor.processBlock (buffer, midi);
                        std::this_thread::sleep_for (std::chrono::microseconds (300));
                    }
                })
    {
    }

    ~NoisePlayer()
    {
        running = false;
        thread.join();
    }

private:
    std::atomic<bool> running { true };
    std::thread thread;
};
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
