// The real-time block routine. Runs on the host's audio thread: no locks, no allocation,
// nothing that waits. Everything shared is an atomic or the display FIFO.
#include "processor/EqVectorPaths.h"
#include "processor/TarnwellProcessor.h"

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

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

namespace
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // The two conversions four samples at a time, where the CPU has AVX2.
    /** Four output samples stored in the host's type, with any at full scale marked in fullScale. */
    template <typename SampleType>
    TARNWELL_AVX2 inline void storeFour (SampleType* out, __m256d v, __m256d& fullScale) noexcept
    {
        const auto magnitude = _mm256_and_pd (v, _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffff)));
        fullScale = _mm256_or_pd (fullScale, _mm256_cmp_pd (magnitude, _mm256_set1_pd (1.0), _CMP_GE_OQ));
        if constexpr (std::is_same_v<SampleType, float>)
            _mm_storeu_ps (out, _mm256_cvtpd_ps (v));
        else
            _mm256_storeu_pd (out, v);
    }

    template <typename SampleType>
    TARNWELL_AVX2 int writeOutputAvx2 (const double* samples, SampleType* out, int count, bool& clipped) noexcept
    {
        int i = 0;
        auto fullScale = _mm256_setzero_pd();
        for (; i + 4 <= count; i += 4)
            storeFour (out + i, _mm256_loadu_pd (samples + i), fullScale);
        clipped = _mm256_movemask_pd (fullScale) != 0;
        return i;
    }

    template <typename SampleType>
    TARNWELL_AVX2 int readInputAvx2 (const SampleType* in, double* work, int count) noexcept
    {
        int i = 0;
        for (; i + 4 <= count; i += 4)
        {
            if constexpr (std::is_same_v<SampleType, float>)
                _mm256_storeu_pd (work + i, _mm256_cvtps_pd (_mm_loadu_ps (in + i)));
            else
                _mm256_storeu_pd (work + i, _mm256_loadu_pd (in + i));
        }
        return i;
    }

    /** The delta written out: the host's input (still in out) sanitised, minus the EQ's output,
        sanitised, in the host's type, and kept in samples too where keep says so. */
    template <typename SampleType>
    TARNWELL_AVX2 int writeDeltaAvx2 (double* samples, SampleType* out, int count, bool keep, const double* sanitisedInput, bool& clipped) noexcept
    {
        int i = 0;
        const auto low = _mm256_set1_pd (-1000000.0), high = _mm256_set1_pd (1000000.0);
        auto fullScale = _mm256_setzero_pd();
        for (; i + 4 <= count; i += 4)
        {
            __m256d v;
            if (sanitisedInput != nullptr)
            {
                // Both finite: the difference needs only limiting.
                v = _mm256_min_pd (_mm256_max_pd (_mm256_sub_pd (_mm256_loadu_pd (sanitisedInput + i), _mm256_loadu_pd (samples + i)), low), high);
            }
            else
            {
                __m256d x;
                if constexpr (std::is_same_v<SampleType, float>)
                    x = _mm256_cvtps_pd (_mm_loadu_ps (out + i));
                else
                    x = _mm256_loadu_pd (out + i);
                v = eqpaths::sanitiseFour (_mm256_sub_pd (eqpaths::sanitiseFour (x), _mm256_loadu_pd (samples + i)));
            }
            if (keep)
                _mm256_storeu_pd (samples + i, v);
            storeFour (out + i, v, fullScale);
        }
        clipped = _mm256_movemask_pd (fullScale) != 0;
        return i;
    }

    /** Whether every sample is +0.0, bit for bit, 32 bytes at a time. */
    template <typename SampleType>
    TARNWELL_AVX2 bool isDigitalSilenceAvx2 (const SampleType* samples, int count) noexcept
    {
        const auto* bytes = reinterpret_cast<const char*> (samples);
        const auto size = (int) sizeof (SampleType) * count;
        auto any = _mm256_setzero_si256();
        int i = 0;
        for (; i + 128 <= size; i += 128)
        {
            const auto a = _mm256_or_si256 (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (bytes + i)),
                                            _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (bytes + i + 32)));
            const auto b = _mm256_or_si256 (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (bytes + i + 64)),
                                            _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (bytes + i + 96)));
            any = _mm256_or_si256 (any, _mm256_or_si256 (a, b));
            // Noise is refused within its first samples.
            if (i < 256 && ! _mm256_testz_si256 (any, any))
                return false;
        }
        if (! _mm256_testz_si256 (any, any))
            return false;
        return EqEngine::isDigitalSilence (samples + i / (int) sizeof (SampleType), count - i / (int) sizeof (SampleType));
    }
#endif

    /** Whether every sample is +0.0, bit for bit. Wide: the CPU has AVX2. */
    template <typename SampleType>
    bool isDigitalSilence (const SampleType* samples, int count, [[maybe_unused]] bool wide) noexcept
    {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        if (wide)
            return isDigitalSilenceAvx2 (samples, count);
#endif
        return EqEngine::isDigitalSilence (samples, count);
    }

#if defined(__SSE2__)
    /** Two output samples stored in the host's type, with any at full scale marked in fullScale. */
    template <typename SampleType>
    inline void storeTwo (SampleType* out, __m128d v, __m128d& fullScale) noexcept
    {
        const auto magnitude = _mm_and_pd (v, _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffff)));
        fullScale = _mm_or_pd (fullScale, _mm_cmpge_pd (magnitude, _mm_set1_pd (1.0)));
        if constexpr (std::is_same_v<SampleType, float>)
            _mm_storel_pi (reinterpret_cast<__m64*> (out), _mm_cvtpd_ps (v));
        else
            _mm_storeu_pd (out, v);
    }
#endif

    /** Writes the samples out in the host's type; true if any reached full scale. Wide: the CPU
        has AVX2. */
    template <typename SampleType>
    bool writeOutput (const double* samples, SampleType* out, int count, [[maybe_unused]] bool wide) noexcept
    {
        int i = 0;
        bool clipped = false;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        if (wide)
            i = writeOutputAvx2 (samples, out, count, clipped);
#endif
#if defined(__SSE2__)
        // Two at a time: the compiler leaves this loop scalar on its own.
        auto fullScale = _mm_setzero_pd();
        for (; i + 2 <= count; i += 2)
            storeTwo (out + i, _mm_loadu_pd (samples + i), fullScale);
        clipped |= _mm_movemask_pd (fullScale) != 0;
#endif
        for (; i < count; ++i)
        {
            out[i] = (SampleType) samples[i];
            clipped |= std::abs (samples[i]) >= 1.0;
        }
        return clipped;
    }

    /** What writeOutput writes while the delta is heard whole: the host's input, which out still
        holds (or its sanitised copy, where there is one), minus the EQ's output in samples (kept
        there too where keep says so, for the display); true if any reached full scale. Wide: the
        CPU has AVX2. */
    template <typename SampleType>
    bool writeDelta (double* samples, SampleType* out, int count, bool keep, const double* sanitisedInput, [[maybe_unused]] bool wide) noexcept
    {
        int i = 0;
        bool clipped = false;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        if (wide)
            i = writeDeltaAvx2 (samples, out, count, keep, sanitisedInput, clipped);
#endif
#if defined(__SSE2__)
        // Two at a time, the input sanitised as sanitiseSample does it (x - x = 0 tells the
        // finite from the rest); the difference of two finite samples needs only limiting.
        const auto low = _mm_set1_pd (-1000000.0), high = _mm_set1_pd (1000000.0);
        auto fullScale = _mm_setzero_pd();
        for (; i + 2 <= count; i += 2)
        {
            __m128d raw;
            if (sanitisedInput != nullptr)
                raw = _mm_loadu_pd (sanitisedInput + i);
            else if constexpr (std::is_same_v<SampleType, float>)
                raw = _mm_cvtps_pd (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (out + i))));
            else
                raw = _mm_loadu_pd (out + i);
            const auto finite = _mm_cmpeq_pd (_mm_sub_pd (raw, raw), _mm_setzero_pd());
            const auto x = _mm_and_pd (_mm_min_pd (_mm_max_pd (raw, low), high), finite);
            const auto v = _mm_min_pd (_mm_max_pd (_mm_sub_pd (x, _mm_loadu_pd (samples + i)), low), high);
            if (keep)
                _mm_storeu_pd (samples + i, v);
            storeTwo (out + i, v, fullScale);
        }
        clipped |= _mm_movemask_pd (fullScale) != 0;
#endif
        for (; i < count; ++i)
        {
            const auto x = sanitisedInput != nullptr ? sanitisedInput[i] : sanitiseSample ((double) out[i]);
            const auto v = sanitiseSample (x - samples[i]);
            if (keep)
                samples[i] = v;
            out[i] = (SampleType) v;
            clipped |= std::abs (v) >= 1.0;
        }
        return clipped;
    }

    /** The host's samples as doubles. Wide: the CPU has AVX2. */
    template <typename SampleType>
    void readInput (const SampleType* in, double* work, int count, [[maybe_unused]] bool wide) noexcept
    {
        int i = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        if (wide)
            i = readInputAvx2 (in, work, count);
#endif
        for (; i < count; ++i)
            work[i] = (double) in[i];
    }
} // namespace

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

    // Auditions and PREVIEW are for the ears of whoever listens: an offline render never has them.
    const auto offline = isNonRealtime();
    Monitoring monitoring;
    monitoring.listenBand = offline ? -1 : listenBand.load();
    monitoring.delta = deltaMonitoring.load();
    const auto previewing = ! offline && isPreviewing();
    const auto proposalHeard = proposalHeardBy (monitoring.listenBand);
    if (previewing || proposalHeard >= 0)
        proposalBandsRead = proposalBands.read (proposalBandsInUse) || proposalBandsRead;
    if (previewing && proposalBandsRead)
        settings.bands = proposalBandsInUse;
    if (proposalHeard >= 0)
    {
        // A proposal is heard in its band's audition band-pass, tuned to it.
        const auto& proposal = proposalBandsInUse[(size_t) proposalHeard];
        monitoring.listenBand = proposalBandsRead ? proposalHeard : -1;
        monitoring.listenFrequencyHz = proposal.frequencyHz;
        monitoring.listenQ = proposal.q;
    }
    else if (monitoring.listenBand >= numBands)
    {
        monitoring.listenBand = -1;
    }
    engine.setTargets (settings, monitoring);

    if (resetRequested.exchange (false))
        engine.resetFilters();

    handleCaptureCommand();
    auto capturing = analysisState.load() == (int) AnalysisState::Listening && activeCapture != nullptr;
    // A capture no longer being recorded (cancelled, or stopped in any other way) is let go.
    if (! capturing)
        dropActiveCapture();
    CaptureJob* completedCapture = nullptr;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    if (editorOpen.load())
        displayFifo->fifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    const auto granted = size1 + size2;

    // The block runs in chunks through three passes: input (sanitise and capture), the EQ, and
    // output (write back, clip latches, display). Each sample sees exactly the steps it would
    // see one frame at a time; the EQ pass just gets whole stretches to overlap.
    const auto last = numChannels - 1;
    SampleType* channels[2] = { buffer.getWritePointer (0), buffer.getWritePointer (last) };
    // Conversions to and from the host's samples go as wide as the EQ does.
    const bool wideConversions = engine.getVectorPath() == EqVectorPath::avx2 || engine.getVectorPath() == EqVectorPath::avx512;
    // A block of digital silence (every sample +0.0) can skip the filters once they hold nothing.
    const auto inputSilent = isDigitalSilence (channels[0], numSamples, wideConversions)
                          && (last == 0 || isDigitalSilence (channels[last], numSamples, wideConversions));
    const auto settledBefore = inputSilent && engine.isSilentAndSettled();
    auto* capture0 = capturing ? activeCapture->samples.getWritePointer (0) : nullptr;
    auto* capture1 = capturing ? activeCapture->samples.getWritePointer (activeCapture->samples.getNumChannels() - 1) : nullptr;
    bool clipped[2] = { false, false };
    double* input[2] = { inputScratch[0].data(), inputScratch[1].data() };
    double* work[2] = { workScratch[0].data(), workScratch[1].data() }; // for mono, work[1] is the EQ's scratch
    // The delta heard whole is left to the output pass, where the host's buffer still holds the
    // input (the EQ works out a fading delta itself).
    const auto deltaWhole = engine.isDeltaWhole();

    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += scratchFrames)
    {
        const auto chunkLength = std::min (scratchFrames, numSamples - chunkStart);

        // The EQ sanitises what it takes in itself; the capture and the display need a
        // sanitised copy of the input of their own.
        const bool inputNeeded = capturing || granted > chunkStart;

        // Digital silence through settled, empty filters comes out as the same silence, and is
        // already in place: only the EQ's clocks move on. (The EQ checks for this itself too, for
        // the chunks the capture or the display need.)
        if (! inputNeeded && settledBefore)
        {
            engine.skipSilentFrames (chunkLength);
            continue;
        }
        for (int c = 0; c < numChannels; ++c)
        {
            const auto* in = channels[c] + chunkStart;
            if (inputNeeded)
                for (int i = 0; i < chunkLength; ++i)
                    work[c][i] = input[c][i] = sanitiseSample ((double) in[i]);
            else
                readInput (in, work[c], chunkLength, wideConversions);
        }

        for (int i = 0; capturing && i < chunkLength; ++i)
        {
            if (captureWritePos >= captureLength)
                break;
            capture0[captureWritePos] = (float) input[0][i];
            if (numChannels > 1)
                capture1[captureWritePos] = (float) input[1][i];
            if (++captureWritePos == captureLength)
            {
                capturing = false;
                completedCapture = activeCapture;
                activeCapture = nullptr;
            }
        }

        engine.processBlock (work[0], work[1], numChannels, chunkLength, deltaWhole);

        for (int c = 0; c < numChannels; ++c)
            clipped[c] |= deltaWhole ? writeDelta (work[c], channels[c] + chunkStart, chunkLength, granted > chunkStart, inputNeeded ? input[c] : nullptr, wideConversions)
                                     : writeOutput (work[c], channels[c] + chunkStart, chunkLength, wideConversions);

        for (int i = 0; i < chunkLength; ++i)
        {
            const auto j = chunkStart + i;
            if (j >= granted)
                break;
            auto& frame = displayFifo->frames[(size_t) (j < size1 ? start1 + j : start2 + j - size1)];
            frame = { (float) input[0][i], (float) input[last][i], (float) work[0][i], (float) work[last][i] };
        }
    }

    for (int c = 0; c < numChannels; ++c)
        if (clipped[c])
            outputClip[c] = true;
    for (int b = 0; b < numBands; ++b)
        liveBandDepth[(size_t) b].store ((float) engine.getDepth (b), std::memory_order_relaxed);

    if (granted > 0)
        displayFifo->fifo.finishedWrite (granted);

    // Only ever needed if a non-finite value slipped past the guards: better a clear than silence.
    engine.clearNonFiniteFilterStates();
    // After silence, states that have decayed far below anything audible are set to zero: they
    // would otherwise take minutes to underflow, or never reach zero at all.
    if (inputSilent && ! settledBefore)
        engine.settleDecayedStates();

    finishCaptureBlock (completedCapture);
}

template void TarnwellProcessor::processAudio (juce::AudioBuffer<float>&, bool) noexcept;
template void TarnwellProcessor::processAudio (juce::AudioBuffer<double>&, bool) noexcept;
} // namespace tarnwell
