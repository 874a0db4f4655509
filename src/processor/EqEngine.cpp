#include "processor/EqEngine.h"
#include "processor/EqVectorPaths.h"

#include <cstring>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace tarnwell
{
double designFrequency (double frequencyHz, double sampleRate) noexcept
{
    if (frequencyHz < 5.0)
        return 5.0;
    return std::min (frequencyHz, 0.475 * sampleRate);
}

void computeBandCoefficients (SvfFilter& bell, SvfFilter& bandPass, double f, double q, double gainDb, double sampleRate) noexcept
{
    const auto A = std::pow (10.0, gainDb / 40.0);
    const auto g = std::tan (juce::MathConstants<double>::pi * designFrequency (f, sampleRate) / sampleRate);

    const auto setTick = [g] (SvfFilter& filter, double k)
    {
        filter.k = k;
        filter.a1 = 1.0 / (1.0 + g * (g + k));
        filter.a2 = g * filter.a1;
        filter.a3 = g * filter.a2;
    };

    // Bell: analog prototype (s^2 + s*A/Q + 1) / (s^2 + s/(A*Q) + 1), which is the cookbook peaking EQ.
    const auto bellK = 1.0 / (A * q);
    setTick (bell, bellK);
    bell.bellGain = (A * A - 1.0) * bellK;

    // Audition band-pass: k * bp has 0 dB at the centre.
    setTick (bandPass, 1.0 / q);
    bandPass.bellGain = 0.0;
}

void EqEngine::prepare (double newSampleRate, const EqSettings& settings, bool deltaOn)
{
    sampleRate = newSampleRate;

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        const auto& band = settings.bands[b];
        frequencySmoothers[b].reset (sampleRate, bandRampSeconds);
        frequencySmoothers[b].setCurrentAndTargetValue (band.frequencyHz);
        qSmoothers[b].reset (sampleRate, bandRampSeconds);
        qSmoothers[b].setCurrentAndTargetValue (band.q);
        gainSmoothers[b].reset (sampleRate, bandRampSeconds);
        gainSmoothers[b].setCurrentAndTargetValue (band.gainDb);
        enabledSmoothers[b].reset (sampleRate, bandRampSeconds);
        enabledSmoothers[b].setCurrentAndTargetValue (band.enabled ? 1.0 : 0.0);
        listenSmoothers[b].reset (sampleRate, bandRampSeconds);
        listenSmoothers[b].setCurrentAndTargetValue (0.0);
        designedWith[b] = {};
        // A dynamic band starts without its cut: nothing has been heard yet.
        dynamicBands[b] = band.dynamic;
        thresholdsDb[b] = std::isfinite (band.thresholdDb) ? band.thresholdDb : 0.0;
        ramps.depth[b] = ramps.target[b] = band.dynamic ? 0.0 : 1.0;
        ramps.step[b] = 0.0;
        releaseSecondsInUse[b] = 0.0;
    }
    ramps.framesLeft = 0;
    ramps.moving = anyBandDynamic();
    detectors.attackStep = dynamicDetector::followerStep (dynamicDetector::attackSeconds, sampleRate);
    detectors.referenceReleaseStep = dynamicDetector::followerStep (dynamicDetector::referenceReleaseSeconds, sampleRate);

    outputGainSmoother.reset (sampleRate, bandRampSeconds);
    outputGainSmoother.setCurrentAndTargetValue (std::pow (10.0, settings.outputGainDb / 20.0));
    bypassSmoother.reset (sampleRate, bypassRampSeconds);
    bypassSmoother.setCurrentAndTargetValue (settings.bypass ? 1.0 : 0.0);
    deltaSmoother.reset (sampleRate, bypassRampSeconds);
    deltaSmoother.setCurrentAndTargetValue (deltaOn ? 1.0 : 0.0);
    retunedListenF = {};
    retunedListenQ = {};

    resetFilters();
}

void EqEngine::setTargets (const EqSettings& settings, const Monitoring& monitoring) noexcept
{
    const auto listenBand = monitoring.listenBand;
    // Smoothers never see a non-finite target: it would stay in their state for good.
    const auto setIfFinite = [] (auto& smoother, double target)
    {
        if (std::isfinite (target))
            smoother.setTargetValue (target);
    };

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        const auto& band = settings.bands[b];
        if (band.frequencyHz > 0.0)
            setIfFinite (frequencySmoothers[b], band.frequencyHz);
        if (band.q > 0.0)
            setIfFinite (qSmoothers[b], band.q);
        setIfFinite (gainSmoothers[b], band.gainDb);
        enabledSmoothers[b].setTargetValue (band.enabled ? 1.0 : 0.0);
        listenSmoothers[b].setTargetValue ((int) b == listenBand ? 1.0 : 0.0);
        // A band switched to dynamic between coefficient updates follows its resonance from the
        // next frame on, so it needs its release step now rather than at the next update.
        if (band.dynamic && ! dynamicBands[b])
            updateReleaseStep (b, frequencySmoothers[b].getCurrentValue());
        dynamicBands[b] = band.dynamic;
        if (std::isfinite (band.thresholdDb))
            thresholdsDb[b] = band.thresholdDb;
    }

    if (! juce::exactlyEqual (settings.outputGainDb, outputGainTargetDb))
    {
        outputGainTargetDb = settings.outputGainDb;
        outputGainTargetFactor = std::pow (10.0, settings.outputGainDb / 20.0);
    }
    setIfFinite (outputGainSmoother, outputGainTargetFactor);
    bypassSmoother.setTargetValue (settings.bypass ? 1.0 : 0.0);
    deltaSmoother.setTargetValue (monitoring.delta ? 1.0 : 0.0);
    retuneAuditions (monitoring);
}

void EqEngine::retuneAuditions (const Monitoring& monitoring) noexcept
{
    const auto f = monitoring.listenFrequencyHz, q = monitoring.listenQ;
    const bool retuneRequested = f > 0.0 && q > 0.0 && std::isfinite (f) && std::isfinite (q);
    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        auto wantedF = 0.0, wantedQ = 0.0;
        if ((int) b == monitoring.listenBand)
        {
            if (retuneRequested)
                wantedF = f, wantedQ = q;
        }
        else if (listenSmoothers[b].isSmoothing() || listenSmoothers[b].getCurrentValue() > 0.0)
        {
            // A retuned audition keeps its tuning while it fades out.
            wantedF = retunedListenF[b], wantedQ = retunedListenQ[b];
        }
        if (juce::exactlyEqual (wantedF, retunedListenF[b]) && juce::exactlyEqual (wantedQ, retunedListenQ[b]))
            continue;

        retunedListenF[b] = wantedF;
        retunedListenQ[b] = wantedQ;
        if (wantedF > 0.0)
        {
            // Tuned at once, so that the audition fades in at its own frequency from its first frame.
            SvfFilter unusedBell;
            computeBandCoefficients (unusedBell, listenFilters[b], wantedF, wantedQ, 0.0, sampleRate);
            designedWith[b].listenF = wantedF;
            designedWith[b].listenQ = wantedQ;
        }
        else
        {
            // Back with its band from the next update: the audition is silent by now.
            designedWith[b] = {};
        }
    }
}

void EqEngine::resetFilters() noexcept
{
    for (auto& filter : peakFilters)
        filter.clearState();
    for (auto& filter : listenFilters)
        filter.clearState();
    detectors.envelopes = {};
    detectors.reference = 0.0;
    coefficientCountdown = 0;
}

bool EqEngine::anyBandDynamic() const noexcept
{
    return std::any_of (dynamicBands.begin(), dynamicBands.end(), [] (bool dynamic) { return dynamic; });
}

void EqEngine::beginDepthRamps (const double* frequencies) noexcept
{
    ramps.moving = anyBandDynamic();
    for (size_t b = 0; b < (size_t) numBands; ++b)
        ramps.moving = ramps.moving || ! juce::exactlyEqual (ramps.depth[b], 1.0);
    if (! ramps.moving)
        return;

    using namespace dynamicDetector;
    if (! std::isfinite (detectors.reference))
        detectors.reference = 0.0;
    // The logarithm is taken only where it decides a target.
    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        auto target = 1.0;
        if (dynamicBands[b])
        {
            updateReleaseStep (b, frequencies[b]);
            if (! std::isfinite (detectors.envelopes[b]))
                detectors.envelopes[b] = 0.0;
            if (! juce::exactlyEqual (ratiosForThresholdDb[b], thresholdsDb[b]))
            {
                ratiosForThresholdDb[b] = thresholdsDb[b];
                depthRatios[b] = decisiveRatios (thresholdsDb[b]);
            }
            target = certainTargetDepth (detectors.envelopes[b], detectors.reference, depthRatios[b]);
            if (target < 0.0)
                target = targetDepth (detectors.envelopes[b], detectors.reference, thresholdsDb[b]);
        }
        ramps.target[b] = target;
        ramps.step[b] = (target - ramps.depth[b]) / (double) coefficientInterval;
    }
    ramps.framesLeft = coefficientInterval;
}

void EqEngine::updateReleaseStep (size_t band, double frequencyHz) noexcept
{
    const auto seconds = dynamicDetector::releaseSeconds (frequencyHz);
    if (! juce::exactlyEqual (seconds, releaseSecondsInUse[band]))
    {
        releaseSecondsInUse[band] = seconds;
        detectors.releaseSteps[band] = dynamicDetector::followerStep (seconds, sampleRate);
    }
}

void EqEngine::advanceDepths() noexcept
{
    if (ramps.framesLeft <= 0)
        return;
    --ramps.framesLeft;
    for (size_t b = 0; b < (size_t) numBands; ++b)
        ramps.depth[b] = ramps.framesLeft == 0 ? ramps.target[b] : ramps.depth[b] + ramps.step[b];
}

void EqEngine::followDetectors (const double* detected, double broadband) noexcept
{
    for (size_t b = 0; b < (size_t) numBands; ++b)
        if (dynamicBands[b])
            dynamicDetector::follow (detectors.envelopes[b], detected[b], detectors.attackStep, detectors.releaseSteps[b]);
    dynamicDetector::follow (detectors.reference, broadband, detectors.attackStep, detectors.referenceReleaseStep);
}

bool EqEngine::clearNonFiniteFilterStates() noexcept
{
    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        if (! peakFilters[b].hasFiniteState() || ! listenFilters[b].hasFiniteState())
        {
            resetFilters();
            return true;
        }
    }
    return false;
}

void EqEngine::updateCoefficients (int band, double f, double q, double gainDb) noexcept
{
    auto& inputs = designedWith[(size_t) band];
    const auto listenF = retunedListenF[(size_t) band], listenQ = retunedListenQ[(size_t) band];
    if (juce::exactlyEqual (inputs.f, f) && juce::exactlyEqual (inputs.q, q)
        && juce::exactlyEqual (inputs.gainDb, gainDb) && juce::exactlyEqual (inputs.sampleRate, sampleRate)
        && juce::exactlyEqual (inputs.listenF, listenF) && juce::exactlyEqual (inputs.listenQ, listenQ))
        return;

    inputs = { f, q, gainDb, sampleRate, listenF, listenQ };
    computeBandCoefficients (peakFilters[(size_t) band], listenFilters[(size_t) band], f, q, gainDb, sampleRate);
    if (listenF > 0.0)
    {
        SvfFilter unusedBell;
        computeBandCoefficients (unusedBell, listenFilters[(size_t) band], listenF, listenQ, 0.0, sampleRate);
    }
}

void EqEngine::processFrame (double* samples, int numChannels) noexcept
{
    const bool updateFrame = coefficientCountdown <= 0;
    coefficientCountdown = updateFrame ? coefficientInterval - 1 : coefficientCountdown - 1;

    double enabled[numBands];
    double listen[numBands];
    double frequencies[numBands];
    double listenSum = 0.0;

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        const auto f = frequencySmoothers[b].getNextValue();
        const auto q = qSmoothers[b].getNextValue();
        const auto gainDb = gainSmoothers[b].getNextValue();
        if (updateFrame)
            updateCoefficients ((int) b, f, q, gainDb);
        frequencies[b] = f;
        enabled[b] = enabledSmoothers[b].getNextValue();
        listen[b] = listenSmoothers[b].getNextValue();
        listenSum += listen[b];
    }
    if (updateFrame)
        beginDepthRamps (frequencies);
    advanceDepths();
    // A static band's depth is exactly 1, so its amount is exactly its switch's; with no band
    // dynamic or on its way back, the products change nothing and are left out.
    if (ramps.moving)
        for (size_t b = 0; b < (size_t) numBands; ++b)
            enabled[b] = enabled[b] * ramps.depth[b];
    const auto detecting = anyBandDynamic();
    double detected[numBands] {};
    double broadband = 0.0;

    const auto outGain = outputGainSmoother.getNextValue();
    const auto dry = bypassSmoother.getNextValue();

    for (int c = 0; c < numChannels; ++c)
    {
        const auto x0 = sanitiseSample (samples[c]);
        auto y = x0;
        auto acc = 0.0;

        for (size_t b = 0; b < (size_t) numBands; ++b)
        {
            const auto bpPeak = peakFilters[b].tick (c, y);
            if (enabled[b] > 0.0)
                y = y + enabled[b] * ((y + peakFilters[b].bellGain * bpPeak) - y);
            const auto bpListen = listenFilters[b].tick (c, x0);
            acc += listenFilters[b].k * bpListen * listen[b];
            if (detecting && dynamicBands[b])
                detected[b] = std::max (detected[b], std::abs (listenFilters[b].k * bpListen));
        }
        if (detecting)
            broadband = std::max (broadband, std::abs (x0));

        if (juce::exactlyEqual (dry, 1.0))
        {
            samples[c] = x0;
        }
        else
        {
            const auto wet = (acc + (1.0 - listenSum) * y) * outGain;
            samples[c] = sanitiseSample (wet + (x0 - wet) * dry);
        }
    }

    // The detectors act one frame late: what they heard here sets the depths from the next update on.
    if (detecting)
        followDetectors (detected, broadband);
}

bool EqEngine::anySmoothing() const noexcept
{
    for (size_t b = 0; b < (size_t) numBands; ++b)
        if (frequencySmoothers[b].isSmoothing() || qSmoothers[b].isSmoothing() || gainSmoothers[b].isSmoothing()
            || enabledSmoothers[b].isSmoothing() || listenSmoothers[b].isSmoothing())
            return true;
    return outputGainSmoother.isSmoothing() || bypassSmoother.isSmoothing();
}

namespace
{
    template <typename Sample, typename Bits>
    bool allBitsZero (const Sample* samples, int count) noexcept
    {
        // Or-ing the bits lets the compiler vectorise the scan; a chunk at a time, so that a
        // block of noise is refused after its first few samples.
        constexpr int chunk = 64;
        for (int start = 0; start < count; start += chunk)
        {
            Bits any = 0;
            const auto end = std::min (count, start + chunk);
            for (int i = start; i < end; ++i)
            {
                Bits bits;
                std::memcpy (&bits, samples + i, sizeof (bits));
                any |= bits;
            }
            if (any != 0)
                return false;
        }
        return true;
    }

    bool isPositiveZero (double x) noexcept
    {
        std::uint64_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits == 0;
    }
} // namespace

bool EqEngine::isDigitalSilence (const double* samples, int numFrames) noexcept
{
    return allBitsZero<double, std::uint64_t> (samples, numFrames);
}

bool EqEngine::isDigitalSilence (const float* samples, int numFrames) noexcept
{
    return allBitsZero<float, std::uint32_t> (samples, numFrames);
}

bool EqEngine::isSilentAndSettled() const noexcept
{
    // With every state and input +0.0, each filter gives +0.0 and keeps +0.0: the products of
    // finite coefficients with +0.0 are zeros, and x + (-0.0) of x = +0.0 is +0.0, so the bells,
    // the band-passes, the output gain and the bypass mix all give +0.0, on every path.
    for (size_t b = 0; b < (size_t) numBands; ++b)
        for (const auto* filter : { &peakFilters[b], &listenFilters[b] })
            for (int c = 0; c < 2; ++c)
                if (! isPositiveZero (filter->ic1eq[c]) || ! isPositiveZero (filter->ic2eq[c]))
                    return false;

    // A detector following silence from +0.0 stays +0.0; one still releasing would move.
    if (anyBandDynamic())
    {
        if (! isPositiveZero (detectors.reference))
            return false;
        for (size_t b = 0; b < (size_t) numBands; ++b)
            if (dynamicBands[b] && ! isPositiveZero (detectors.envelopes[b]))
                return false;
    }
    return ! anySmoothing() && ! deltaSmoother.isSmoothing();
}

bool EqEngine::settleDecayedStates() noexcept
{
    const auto decayed = [] (double x) { return std::abs (x) < decayedStateLevel; };
    bool anyState = false;
    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        for (const auto* filter : { &peakFilters[b], &listenFilters[b] })
        {
            for (int c = 0; c < 2; ++c)
            {
                if (! decayed (filter->ic1eq[c]) || ! decayed (filter->ic2eq[c]))
                    return false;
                anyState = anyState || ! isPositiveZero (filter->ic1eq[c]) || ! isPositiveZero (filter->ic2eq[c]);
            }
        }
    }

    // The detectors only matter while a band is dynamic; they are cleared with the filters when
    // they have decayed as far, and must have where a band is dynamic.
    bool detectorsDecayed = decayed (detectors.reference);
    for (const auto envelope : detectors.envelopes)
        detectorsDecayed = detectorsDecayed && decayed (envelope);
    if (anyBandDynamic() && ! detectorsDecayed)
        return false;

    for (auto& filter : peakFilters)
        filter.clearState();
    for (auto& filter : listenFilters)
        filter.clearState();
    if (detectorsDecayed)
    {
        anyState = anyState || ! isPositiveZero (detectors.reference);
        for (const auto envelope : detectors.envelopes)
            anyState = anyState || ! isPositiveZero (envelope);
        detectors.envelopes = {};
        detectors.reference = 0.0;
    }
    return anyState;
}

void EqEngine::skipSilentFrames (int numFrames) noexcept
{
    // No smoother moves, so each frame's values are the targets, as getNextValue would give them.
    double frequencies[numBands];
    for (size_t b = 0; b < (size_t) numBands; ++b)
        frequencies[b] = frequencySmoothers[b].getTargetValue();

    for (int frame = 0; frame < numFrames;)
    {
        if (coefficientCountdown <= 0)
        {
            // An update frame, as processFrame takes it.
            coefficientCountdown = coefficientInterval - 1;
            for (size_t b = 0; b < (size_t) numBands; ++b)
                updateCoefficients ((int) b, frequencies[b], qSmoothers[b].getTargetValue(), gainSmoothers[b].getTargetValue());
            beginDepthRamps (frequencies);
            advanceDepths();
            ++frame;

            // With no band dynamic and every depth at rest, the next update frames find the
            // coefficients designed and start no ramp: they change nothing but the countdown.
            if (! ramps.moving && ramps.framesLeft <= 0)
            {
                const auto rest = numFrames - frame;
                if (rest > coefficientCountdown)
                    coefficientCountdown = coefficientInterval - 1 - (rest - coefficientCountdown - 1) % coefficientInterval;
                else
                    coefficientCountdown -= rest;
                return;
            }
            continue;
        }

        // Frames that only count down, and step a depth ramp still on its way.
        const auto frames = std::min (numFrames - frame, coefficientCountdown);
        for (int i = 0; i < frames && ramps.framesLeft > 0; ++i)
            advanceDepths();
        coefficientCountdown -= frames;
        frame += frames;
    }
}

namespace
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    TARNWELL_AVX2 int takeAwayAvx2 (const double* input, double* output, int numFrames) noexcept
    {
        int i = 0;
        for (; i + 4 <= numFrames; i += 4)
        {
            const auto x = eqpaths::sanitiseFour (_mm256_loadu_pd (input + i));
            _mm256_storeu_pd (output + i, eqpaths::sanitiseFour (_mm256_sub_pd (x, _mm256_loadu_pd (output + i))));
        }
        return i;
    }
#endif

    /** output = the sanitised input minus output, sanitised: the delta at full strength. Wide:
        the CPU has AVX2. */
    void takeAway (const double* input, double* output, int numFrames, [[maybe_unused]] bool wide) noexcept
    {
        int i = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        if (wide)
            i = takeAwayAvx2 (input, output, numFrames);
#endif
#if defined(__SSE2__)
        // Both finite, so sanitising the difference is limiting it; the input is sanitised as
        // sanitiseSample does it, with x - x = 0 telling the finite from the rest.
        const auto low = _mm_set1_pd (-1000000.0), high = _mm_set1_pd (1000000.0);
        for (; i + 2 <= numFrames; i += 2)
        {
            const auto raw = _mm_loadu_pd (input + i);
            const auto finite = _mm_cmpeq_pd (_mm_sub_pd (raw, raw), _mm_setzero_pd());
            const auto x = _mm_and_pd (_mm_min_pd (_mm_max_pd (raw, low), high), finite);
            _mm_storeu_pd (output + i, _mm_min_pd (_mm_max_pd (_mm_sub_pd (x, _mm_loadu_pd (output + i)), low), high));
        }
#endif
        for (; i < numFrames; ++i)
            output[i] = sanitiseSample (sanitiseSample (input[i]) - output[i]);
    }
} // namespace

void EqEngine::processBlock (double* left, double* right, int numChannels, int numFrames, bool callerTakesWholeDelta) noexcept
{
    if (! isDeltaHeard() || (callerTakesWholeDelta && isDeltaWhole()))
    {
        processBlockWithoutDelta (left, right, numChannels, numFrames);
        return;
    }

    double* channels[2] = { left, right };
    for (int done = 0; done < numFrames;)
    {
        const auto frames = std::min (numFrames - done, maxRunFrames);
        for (int c = 0; c < numChannels; ++c)
            std::memcpy (deltaInputs[c], channels[c] + done, sizeof (double) * (size_t) frames);
        const auto& x = deltaInputs;

        // Neither fade moving: the delta is heard whole (or the bypass has the output). The
        // bypass's amounts are taken from a copy of its smoother stepped as the EQ steps its own.
        const bool settled = ! deltaSmoother.isSmoothing() && ! bypassSmoother.isSmoothing();
        auto bypassOfFrames = bypassSmoother;
        processBlockWithoutDelta (left + done, right != nullptr ? right + done : nullptr, numChannels, frames);

        if (settled)
        {
            if (juce::exactlyEqual (bypassOfFrames.getCurrentValue(), 0.0))
                for (int c = 0; c < numChannels; ++c)
                    takeAway (x[c], channels[c] + done, frames, onWidePath());
            done += frames;
            continue;
        }

        // With the EQ's output E = w + (x - w) * dry (w the processed signal, x the input), the
        // delta's fade d gives (w + (x - 2w) * d) cross-faded with x by dry, which is
        // E + d * (x * (1 + dry) - 2E): the input minus w at d = 1, the input alone at dry = 1.
        for (int i = 0; i < frames; ++i)
        {
            const auto dry = bypassOfFrames.getNextValue();
            const auto d = deltaSmoother.getNextValue();
            if (juce::exactlyEqual (d, 0.0) || juce::exactlyEqual (dry, 1.0))
                continue;
            for (int c = 0; c < numChannels; ++c)
            {
                auto& out = channels[c][done + i];
                const auto in = sanitiseSample (x[c][i]);
                out = sanitiseSample (out + d * (in * (1.0 + dry) - 2.0 * out));
            }
        }
        done += frames;
    }
}

void EqEngine::processBlockWithoutDelta (double* left, double* right, int numChannels, int numFrames) noexcept
{
    if (isSilentAndSettled() && isDigitalSilence (left, numFrames) && (numChannels < 2 || isDigitalSilence (right, numFrames)))
    {
        skipSilentFrames (numFrames);
        return;
    }

#if defined(__SSE2__)
    // On the wide paths one channel has a layout of its own, with the four bells and the four
    // band-passes side by side. On SSE2 it rides in the left lane of the stereo routine; the
    // lanes never mix, so the left lane comes out exactly as the mono frame would, and the right
    // lane's state is never read by a mono layout (a new layout prepares the engine afresh).
    const bool monoLayout = numChannels == 1 && (vectorPath == EqVectorPath::avx2 || vectorPath == EqVectorPath::avx512);
    const bool monoInLeftLane = numChannels == 1 && ! monoLayout && right != nullptr && right != left;
    if (vectorPath != EqVectorPath::scalar && (numChannels == 2 || monoLayout || monoInLeftLane))
    {
        if (monoInLeftLane)
            std::copy (left, left + numFrames, right);
        for (int done = 0; done < numFrames;)
            done += processRun (left + done, monoLayout ? nullptr : right + done, numChannels, numFrames - done, monoLayout);
        return;
    }
#endif

    for (int i = 0; i < numFrames; ++i)
    {
        double frame[2] = { left[i], numChannels > 1 ? right[i] : 0.0 };
        processFrame (frame, numChannels);
        left[i] = frame[0];
        if (numChannels > 1)
            right[i] = frame[1];
    }
}

} // namespace tarnwell
