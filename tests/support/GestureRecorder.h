#pragma once

// What a host sees of parameter changes, for tests of the processor and of the built plug-in.
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <vector>

namespace tarnwell
{
/** Counts what the host would see of parameter changes: gestures and value changes, in order. */
struct GestureRecorder final : juce::AudioProcessorListener
{
    struct Event
    {
        char kind; // 'b' begin, 'v' value, 'e' end
        int parameterIndex;
        float value;
    };

    std::vector<Event> events;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.push_back ({ 'v', index, value });
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ 'b', index, 0.0f });
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ 'e', index, 0.0f });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    int count (char kind, int parameterIndex) const
    {
        return (int) std::count_if (events.begin(), events.end(),
                                    [=] (const Event& e) { return e.kind == kind && e.parameterIndex == parameterIndex; });
    }
};
} // namespace tarnwell
