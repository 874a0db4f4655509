#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace tarnwell
{
// One frame for the graph's live spectrum: sanitised input and final output, left and right.
struct DisplayFrame
{
    float inputLeft = 0.0f;
    float inputRight = 0.0f;
    float outputLeft = 0.0f;
    float outputRight = 0.0f;
};

// Single producer (audio thread), single consumer (the graph on the message thread).
struct DisplayFifo
{
    static constexpr int capacity = 16384;

    juce::AbstractFifo fifo { capacity };
    std::array<DisplayFrame, capacity> frames {};
};
} // namespace tarnwell
