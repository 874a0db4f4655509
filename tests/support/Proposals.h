#pragma once

#include "analysis/ResonanceDetector.h"

#include <cmath>

namespace tarnwell::test
{
/** The proposal within a twentieth of an octave of frequency, or -1. */
inline int proposalNear (const AnalysisResult& result, double frequency)
{
    for (int i = 0; i < result.numCuts; ++i)
        if (std::abs (std::log2 (result.cuts[(size_t) i].frequencyHz / frequency)) < 0.05)
            return i;
    return -1;
}

/** The same proposals, every one static. */
inline AnalysisResult withEveryCutStatic (AnalysisResult result)
{
    for (auto& cut : result.cuts)
        cut.dynamic = false;
    return result;
}
} // namespace tarnwell::test
