// The real-time block routine. Runs on the host's audio thread: no locks, no allocation,
// nothing that waits. Everything shared is an atomic or the display FIFO.
#include "processor/TarnwellProcessor.h"

namespace tarnwell
{
void TarnwellProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudio (buffer, false);
}

void TarnwellProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processAudio (buffer, false);
}

void TarnwellProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudio (buffer, true);
}

void TarnwellProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processAudio (buffer, true);
}

template <typename SampleType>
void TarnwellProcessor::processAudio (juce::AudioBuffer<SampleType>& buffer, bool hostBypassed) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    if (! prepared.load())
        return;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = std::min (numProcessChannels, buffer.getNumChannels());
    for (int c = numProcessChannels; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, numSamples);
    if (numChannels < 1)
        return;

    auto settings = getEqSettings();
    if (hostBypassed)
        settings.bypass = true;

    const auto band = isNonRealtime() ? -1 : listenBand.load();
    engine.setTargets (settings, band);

    if (resetRequested.exchange (false))
        engine.resetFilters();

    handleCaptureCommand();
    auto capturing = analysisState.load() == (int) AnalysisState::Listening;
    auto captureCompleted = false;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    if (editorOpen.load())
        displayFifo->fifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    const auto granted = size1 + size2;

    const auto last = numChannels - 1;
    SampleType* channels[2] = { buffer.getWritePointer (0), buffer.getWritePointer (last) };
    auto* capture0 = capturing ? captureBuffer.getWritePointer (0) : nullptr;
    auto* capture1 = capturing ? captureBuffer.getWritePointer (captureBuffer.getNumChannels() - 1) : nullptr;
    bool clipped[2] = { false, false };

    for (int j = 0; j < numSamples; ++j)
    {
        double x[2];
        float xf[2];
        for (int c = 0; c < numChannels; ++c)
        {
            x[c] = sanitiseSample ((double) channels[c][j]);
            xf[c] = (float) x[c];
        }

        if (capturing && captureWritePos < captureLength)
        {
            capture0[captureWritePos] = xf[0];
            if (numChannels > 1)
                capture1[captureWritePos] = xf[1];
            if (++captureWritePos == captureLength)
            {
                capturing = false;
                captureCompleted = true;
            }
        }

        engine.processFrame (x, numChannels);

        for (int c = 0; c < numChannels; ++c)
        {
            channels[c][j] = (SampleType) x[c];
            clipped[c] |= std::abs (x[c]) >= 1.0;
        }

        if (j < granted)
        {
            auto& frame = displayFifo->frames[(size_t) (j < size1 ? start1 + j : start2 + j - size1)];
            frame = { xf[0], xf[last], (float) x[0], (float) x[last] };
        }
    }

    for (int c = 0; c < numChannels; ++c)
        if (clipped[c])
            outputClip[c] = true;

    if (granted > 0)
        displayFifo->fifo.finishedWrite (granted);

    if (engine.clearNonFiniteFilterStates())
        jassertfalse; // only reachable if a non-finite value slipped past the guards

    finishCaptureBlock (captureCompleted);
}

template void TarnwellProcessor::processAudio (juce::AudioBuffer<float>&, bool) noexcept;
template void TarnwellProcessor::processAudio (juce::AudioBuffer<double>&, bool) noexcept;
} // namespace tarnwell
