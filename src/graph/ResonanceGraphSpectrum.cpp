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
    auto spectrumMoved = false;
    if (++tickCounter % 2 == 0)
    {
        if (! newAudioPending)
        {
            for (auto& trace : spectrumDb)
                for (auto& level : trace)
                {
                    const auto decayed = std::max (level - decayPerStepDb, graph::spectrumFloorDb);
                    spectrumMoved = spectrumMoved || ! juce::exactlyEqual (decayed, level);
                    level = decayed;
                }
        }
        else if (ringFill == graph::spectrumFftSize)
        {
            spectrumMoved = computeSpectrum();
        }
    }

    // The whole graph, not only the plot: a repaint clipped elsewhere than the full paint's
    // clip could rasterise a node crossing the plot's edge a shade differently.
    if (curvesOrProposalsChanged() || spectrumMoved)
        repaint();
}

bool ResonanceGraph::curvesOrProposalsChanged()
{
    const auto settings = processor.getEqSettings();
    const auto rate = processor.getSampleRate();
    const auto state = processor.getAnalysisState();
    const auto previewing = processor.isPreviewing();
    const auto heardProposal = TarnwellProcessor::proposalHeardBy (processor.listenBand.load());

    auto changed = ! juce::exactlyEqual (rate, seenSampleRate) || (int) state != seenAnalysisState || previewing != seenPreviewing
                   || heardProposal != seenHeardProposal;
    for (size_t b = 0; b < seenBands.size(); ++b)
        changed = changed || ! graph::drawnAlike (settings.bands[b], seenBands[b]);
    seenBands = settings.bands;
    // The depths belong to what the audio thread plays: the proposals while previewing.
    changed = takeLiveDepths (previewing ? drawnSettings() : settings) || changed;
    seenSampleRate = rate;
    seenAnalysisState = (int) state;
    seenPreviewing = previewing;
    seenHeardProposal = heardProposal;

    // The proposals are read (under the processor's lock) only while they are shown.
    if (state == AnalysisState::CandidatesReady)
    {
        const auto result = processor.getAnalysisResult();
        changed = changed || result.numCuts != seenResult.numCuts || result.generation != seenResult.generation;
        for (size_t i = 0; i < result.cuts.size(); ++i)
            changed = changed || ! juce::exactlyEqual (result.cuts[i].frequencyHz, seenResult.cuts[i].frequencyHz)
                      || ! juce::exactlyEqual (result.cuts[i].gainDb, seenResult.cuts[i].gainDb);
        seenResult = result;
    }
    return changed;
}

// A depth that moves the drawn cut by less than half a pixel is not worth a paint; one that has
// come to rest at either end is, so that the settled picture and its readout are exact.
bool ResonanceGraph::takeLiveDepths (const EqSettings& settings)
{
    const auto plot = getPlotArea();
    auto taken = false;
    for (size_t b = 0; b < shownDepths.size(); ++b)
    {
        const auto& band = settings.bands[b];
        const auto live = band.enabled && band.dynamic ? juce::jlimit (0.0f, 1.0f, processor.liveBandDepth[b].load (std::memory_order_relaxed)) : 1.0f;
        const auto shown = shownDepths[b];
        if (juce::exactlyEqual (live, shown))
            continue;

        const auto atRest = juce::exactlyEqual (live, 0.0f) || juce::exactlyEqual (live, 1.0f);
        const graph::PeakingResponse response (band, sampleRate());
        const auto cutY = [&] (float depth)
        { return graph::gainToY (plot, graph::magnitudeToDb (response.magnitudeAtDepth (band.frequencyHz, depth))); };
        if (atRest || ! band.enabled || ! band.dynamic || std::abs (cutY (live) - cutY (shown)) >= 0.5f)
        {
            shownDepths[b] = live;
            taken = true;
        }
    }
    return taken;
}

bool ResonanceGraph::computeSpectrum()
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

    auto moved = false;
    for (size_t t = 0; t < power.size(); ++t)
    {
        for (size_t k = 0; k < power[t].size(); ++k)
        {
            const auto level = (float) (10.0 * std::log10 (std::max (power[t][k], 1.0e-10)));
            auto& shown = spectrumDb[t][k];
            const auto before = shown;
            if (level > shown)
                shown = level; // a rise shows at once
            else
                shown += (level - shown) * releasePerStep;
            moved = moved || ! juce::exactlyEqual (shown, before);
        }
    }

    newAudioPending = false;
    return moved;
}
} // namespace tarnwell
