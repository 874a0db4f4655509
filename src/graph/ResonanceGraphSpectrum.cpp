// The live input and output spectrum behind the curves, computed on the message thread from
// the frames the audio thread leaves in the display FIFO while an editor is open.
#include "graph/ResonanceGraph.h"

namespace tarnwell
{
namespace
{
    constexpr float decayPerStepDb = 3.0f;
    constexpr float releasePerStep = 0.3f;
    // A full-scale sine under the unnormalised Hann window peaks at N/4 = 1024.
    constexpr float fullScaleMagnitude = (float) graph::spectrumFftSize / 4.0f;
} // namespace

void ResonanceGraph::updateSpectrum()
{
    auto& display = processor.getDisplayFifo();
    int framesRead = 0;
    {
        // Released before the transforms, so the audio thread has the whole FIFO back.
        const auto scope = display.fifo.read (display.fifo.getNumReady());
        const auto takeFrames = [this, &display] (int start, int count)
        {
            for (int i = start; i < start + count; ++i)
            {
                const auto& frame = display.frames[(size_t) i];
                const auto pos = (size_t) ringWritePos;
                sampleRings[0][pos] = frame.inputLeft;
                sampleRings[1][pos] = frame.inputRight;
                sampleRings[2][pos] = frame.outputLeft;
                sampleRings[3][pos] = frame.outputRight;
                ringWritePos = (ringWritePos + 1) % graph::spectrumFftSize;
            }
            ringFill = std::min (ringFill + count, graph::spectrumFftSize);
        };
        takeFrames (scope.startIndex1, scope.blockSize1);
        takeFrames (scope.startIndex2, scope.blockSize2);
        framesRead = scope.blockSize1 + scope.blockSize2;
    }

    if (framesRead > 0)
        newAudioPending = true;

    // The transforms run on every second tick only, and never on the first.
    if (++tickCounter % 2 == 0)
    {
        if (! newAudioPending)
        {
            for (auto& trace : spectrumDb)
                for (auto& level : trace)
                    level = std::max (level - decayPerStepDb, graph::spectrumFloorDb);
        }
        else if (ringFill == graph::spectrumFftSize)
        {
            computeSpectrum();
        }
    }

    repaint();
}

void ResonanceGraph::computeSpectrum()
{
    const auto ranges = graph::spectrumBinRanges (graph::displaySampleRate (processor.getSampleRate()));
    std::array<std::array<double, graph::spectrumPoints>, 2> power {};

    for (size_t ring = 0; ring < sampleRings.size(); ++ring)
    {
        // Oldest sample first: it sits where the next frame will be written.
        const auto& samples = sampleRings[ring];
        const auto oldest = (size_t) ringWritePos;
        std::fill (fftBuffer.begin(), fftBuffer.end(), 0.0f);
        std::copy (samples.begin() + (std::ptrdiff_t) oldest, samples.end(), fftBuffer.begin());
        std::copy (samples.begin(), samples.begin() + (std::ptrdiff_t) oldest, fftBuffer.begin() + (std::ptrdiff_t) (samples.size() - oldest));
        juce::FloatVectorOperations::multiply (fftBuffer.data(), window.data(), graph::spectrumFftSize);
        fft.performFrequencyOnlyForwardTransform (fftBuffer.data(), true);

        // Each trace is the mean power of its two channels.
        auto& trace = power[ring / 2];
        for (size_t k = 0; k < trace.size(); ++k)
        {
            const auto& range = ranges[k];
            if (! range.used)
                continue;
            float peak = 0.0f;
            for (int bin = range.first; bin <= range.last; ++bin)
                peak = std::max (peak, fftBuffer[(size_t) bin]);
            const auto relative = (double) (peak / fullScaleMagnitude);
            trace[k] += relative * relative * 0.5;
        }
    }

    for (size_t t = 0; t < power.size(); ++t)
    {
        for (size_t k = 0; k < power[t].size(); ++k)
        {
            const auto level = (float) (10.0 * std::log10 (std::max (power[t][k], 1.0e-10)));
            auto& shown = spectrumDb[t][k];
            if (level > shown)
                shown = level; // a rise shows at once
            else
                shown += (level - shown) * releasePerStep;
        }
    }

    newAudioPending = false;
}
} // namespace tarnwell
