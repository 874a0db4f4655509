#pragma once

#include "processor/TarnwellProcessor.h"

namespace tarnwell::bench
{
/** The four bands on, as a user has them mid-session: two boosts, two narrow cuts. */
inline void switchOnFourBands (TarnwellProcessor& processor)
{
    const float bands[4][3] = { { 180, 4, 1.2f }, { 650, -8, 4 }, { 2800, 3, 0.8f }, { 9000, -12, 6 } };
    for (int band = 0; band < numBands; ++band)
    {
        const auto prefix = bandParameterId (band, "");
        processor.setParameterWithGesture (prefix + "Freq", bands[band][0]);
        processor.setParameterWithGesture (prefix + "Gain", bands[band][1]);
        processor.setParameterWithGesture (prefix + "Q", bands[band][2]);
        processor.setParameterWithGesture (prefix + "On", 1.0f);
    }
}

/** Makes the four bands dynamic, all at one threshold. */
inline void makeFourBandsDynamic (TarnwellProcessor& processor, float thresholdDb)
{
    for (int band = 0; band < numBands; ++band)
    {
        processor.setParameterWithGesture (bandParameterId (band, dynamicParameterSuffixes[1]), thresholdDb);
        processor.setParameterWithGesture (bandParameterId (band, dynamicParameterSuffixes[0]), 1.0f);
    }
}
} // namespace tarnwell::bench
