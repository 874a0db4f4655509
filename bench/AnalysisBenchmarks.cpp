// One analysis pass over eight seconds of stereo noise with resonances, at the rates a host may
// run, against the bare transforms that pass must do (its floor); the same pass with the learning
// of each proposal's behaviour, against the pass alone; the analysis as the worker runs it, the
// notes set aside, against the same analysis with the notes left in (as it was before it set
// them aside), on a melody over chords and on the noise. And, where FFTW is installed,
// juce::dsp::FFT as the product is built (JUCE's own engine with -DTARNWELL_USE_FFTW=OFF, FFTW
// with estimated plans otherwise) against FFTW with measured plans, on the same frames.
#include "analysis/DynamicLearning.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#if TARNWELL_BENCH_FFTW
    #include <fftw3.h>
#endif

#include <map>

namespace
{
using namespace tarnwell;

const juce::AudioBuffer<float>& captureAt (double rate)
{
    static std::map<double, juce::AudioBuffer<float>> captures;
    auto& capture = captures[rate];
    if (capture.getNumSamples() == 0)
    {
        capture.setSize (2, (int) std::ceil (8 * rate));
        const double tones[] = { 180, 730, 2600, 6100, 11000 };
        for (int c = 0; c < 2; ++c)
        {
            juce::Random random (c + 1);
            for (int i = 0; i < capture.getNumSamples(); ++i)
            {
                double x = 0.1 * (random.nextDouble() - 0.5);
                for (const auto f : tones)
                    x += 0.01 * std::sin (2 * juce::MathConstants<double>::pi * f * i / rate);
                capture.setSample (c, i, (float) x);
            }
        }
    }
    return capture;
}

/** Eight seconds of two voices, a melody over a bass, each note a bright harmonic tone that
    decays, a new pair every 0.4 s, over a quiet noise floor. */
const juce::AudioBuffer<float>& melodyAt (double rate)
{
    static std::map<double, juce::AudioBuffer<float>> captures;
    auto& capture = captures[rate];
    if (capture.getNumSamples() == 0)
    {
        capture.setSize (2, (int) std::ceil (8 * rate));
        const int melody[] = { 64, 67, 69, 71, 72, 71, 69, 67, 64, 62, 64, 67, 72, 74, 76, 74, 72, 71, 69, 67 };
        const int bass[] = { 40, 40, 45, 45, 43, 43, 38, 38, 40, 40, 45, 45, 48, 48, 43, 43, 45, 45, 40, 40 };
        const auto noteLength = (int) (0.4 * rate);
        const auto twoPi = 2 * juce::MathConstants<double>::pi;
        for (int c = 0; c < 2; ++c)
        {
            juce::Random random (c + 7);
            for (int i = 0; i < capture.getNumSamples(); ++i)
            {
                const auto n = (size_t) (i / noteLength) % std::size (melody);
                const auto t = (i % noteLength) / rate;
                double x = 0.001 * (random.nextDouble() - 0.5);
                for (const auto note : { melody[n], bass[n] })
                {
                    const auto f0 = 440.0 * std::exp2 ((note - 69) / 12.0);
                    for (int k = 1; k <= 12 && k * f0 < 0.45 * rate; ++k)
                        x += 0.2 / k * std::exp (-3.0 * t) * std::sin (twoPi * k * f0 * i / rate);
                }
                capture.setSample (c, i, (float) x);
            }
        }
    }
    return capture;
}

// The analysis as the worker runs it, with or without setting the notes aside.
void workerAnalysis (benchmark::State& state, const juce::AudioBuffer<float>& capture, double rate, bool notesAside)
{
    DetectionOptions options;
    options.setNotesAside = options.notesRevealResonances = notesAside;
    int cuts = 0, notes = 0;
    for (auto _ : state)
    {
        const auto result = findResonancesAndBehaviour (capture, rate, [] { return false; }, options);
        cuts = result.numCuts;
        notes = result.numNotesHeard;
    }
    state.counters["cuts"] = cuts;
    state.counters["notesHeard"] = notes;
}

void analysis (benchmark::State& state, double rate)
{
    const auto& capture = captureAt (rate);
    int cuts = 0;
    for (auto _ : state)
        cuts = findResonances (capture, rate, [] { return false; }).numCuts;
    state.counters["cuts"] = cuts;
}

// The detection as the worker runs it when it also learns which proposals come and go.
void analysisWithLearning (benchmark::State& state, double rate)
{
    const auto& capture = captureAt (rate);
    int dynamicCuts = 0;
    for (auto _ : state)
    {
        DetectionFrames frames;
        const auto result = findResonances (capture, rate, [] { return false; }, &frames);
        const auto behaviours = learnBehaviours (capture, rate, result, frames);
        dynamicCuts = (int) std::count_if (behaviours.begin(), behaviours.end(), [] (auto& b) { return b.dynamic; });
    }
    state.counters["dynamicCuts"] = dynamicCuts;
}

// The floor: every transform the analysis makes (all frames are loud here), with its window.
void transformsOnly (benchmark::State& state, double rate)
{
    const auto& capture = captureAt (rate);
    const auto order = transformOrderForRate (rate);
    const auto n = 1 << order;
    for (auto _ : state)
    {
        juce::dsp::FFT fft (order);
        juce::dsp::WindowingFunction<float> window ((size_t) n, juce::dsp::WindowingFunction<float>::hann);
        std::vector<float> frame ((size_t) (2 * n));
        for (int start = 0; start + n <= capture.getNumSamples(); start += n / 2)
            for (int c = 0; c < capture.getNumChannels(); ++c)
            {
                std::fill (frame.begin(), frame.end(), 0.0f);
                std::copy_n (capture.getReadPointer (c, start), n, frame.begin());
                window.multiplyWithWindowingTable (frame.data(), (size_t) n);
                fft.performFrequencyOnlyForwardTransform (frame.data());
                benchmark::DoNotOptimize (frame.data());
            }
    }
}

void juceEngine (benchmark::State& state, int order)
{
    const auto n = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> frame ((size_t) (2 * n));
    const auto* source = captureAt (48000).getReadPointer (0);
    for (auto _ : state)
    {
        std::copy_n (source, n, frame.begin());
        fft.performFrequencyOnlyForwardTransform (frame.data());
        benchmark::DoNotOptimize (frame.data());
    }
}

#if TARNWELL_BENCH_FFTW
struct FftwMagnitudes
{
    explicit FftwMagnitudes (int n)
        : size (n), input (fftwf_alloc_real ((size_t) n)), output (fftwf_alloc_complex ((size_t) n / 2 + 1)),
          plan (fftwf_plan_dft_r2c_1d (n, input, output, FFTW_MEASURE))
    {
    }
    ~FftwMagnitudes()
    {
        fftwf_destroy_plan (plan);
        fftwf_free (input);
        fftwf_free (output);
    }
    void run (const float* samples, float* magnitudes)
    {
        std::copy_n (samples, size, input);
        fftwf_execute (plan);
        for (int k = 0; k < size / 2; ++k)
            magnitudes[k] = std::hypot (output[k][0], output[k][1]);
    }
    int size;
    float* input;
    fftwf_complex* output;
    fftwf_plan plan;
};

void fftwEngine (benchmark::State& state, int order)
{
    const auto n = 1 << order;
    FftwMagnitudes fftw (n);
    std::vector<float> magnitudes ((size_t) n / 2);
    const auto* source = captureAt (48000).getReadPointer (0);

    // The two engines must agree before their speed means anything.
    juce::dsp::FFT fft (order);
    std::vector<float> frame ((size_t) (2 * n));
    std::copy_n (source, n, frame.begin());
    fft.performFrequencyOnlyForwardTransform (frame.data());
    fftw.run (source, magnitudes.data());
    float largest = 0, worst = 0;
    for (int k = 0; k < n / 2; ++k)
        largest = std::max (largest, magnitudes[(size_t) k]);
    for (int k = 0; k < n / 2; ++k)
        worst = std::max (worst, std::abs (magnitudes[(size_t) k] - frame[(size_t) k]) / largest);
    state.counters["maxRelDiff"] = worst;

    for (auto _ : state)
    {
        fftw.run (source, magnitudes.data());
        benchmark::DoNotOptimize (magnitudes.data());
    }
}
#endif

const bool registered = []
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        const auto name = "Analysis/" + std::to_string ((int) rate);
        benchmark::RegisterBenchmark ((name + "/ours").c_str(), analysis, rate)->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark ((name + "/reference").c_str(), transformsOnly, rate)->Unit (benchmark::kMillisecond);
        const auto learning = "AnalysisWithLearning/" + std::to_string ((int) rate);
        benchmark::RegisterBenchmark ((learning + "/ours").c_str(), analysisWithLearning, rate)->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark ((learning + "/reference").c_str(), analysis, rate)->Unit (benchmark::kMillisecond);
    }
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto name = "NotesSetAside/melody/" + std::to_string ((int) rate);
        benchmark::RegisterBenchmark ((name + "/ours").c_str(), [rate] (benchmark::State& s) { workerAnalysis (s, melodyAt (rate), rate, true); })->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark ((name + "/reference").c_str(), [rate] (benchmark::State& s) { workerAnalysis (s, melodyAt (rate), rate, false); })->Unit (benchmark::kMillisecond);
        const auto noise = "NotesSetAside/noise/" + std::to_string ((int) rate);
        benchmark::RegisterBenchmark ((noise + "/ours").c_str(), [rate] (benchmark::State& s) { workerAnalysis (s, captureAt (rate), rate, true); })->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark ((noise + "/reference").c_str(), [rate] (benchmark::State& s) { workerAnalysis (s, captureAt (rate), rate, false); })->Unit (benchmark::kMillisecond);
    }
    for (const int order : { 14, 15, 17 })
    {
        const auto name = "FftEngine/" + std::to_string (1 << order);
        benchmark::RegisterBenchmark ((name + "/juce").c_str(), juceEngine, order)->Unit (benchmark::kMicrosecond);
#if TARNWELL_BENCH_FFTW
        benchmark::RegisterBenchmark ((name + "/fftw").c_str(), fftwEngine, order)->Unit (benchmark::kMicrosecond);
#endif
    }
    return true;
}();
} // namespace
