#include "Commands.h"

#include <juce_dsp/juce_dsp.h>

namespace tarnwell::cli
{
namespace
{
    /** Pink noise after Paul Kellett's economy filter (a -3 dB per octave slope within 0.5 dB). */
    struct PinkNoise
    {
        juce::Random random;
        double b0 = 0, b1 = 0, b2 = 0;

        explicit PinkNoise (juce::int64 seed) :
            random (seed) {}

        double next()
        {
            const auto white = random.nextDouble() * 2.0 - 1.0;
            b0 = 0.99765 * b0 + white * 0.0990460;
            b1 = 0.96300 * b1 + white * 0.2965164;
            b2 = 0.57000 * b2 + white * 1.0526913;
            return (b0 + b1 + b2 + white * 0.1848) * 0.05;
        }
    };
} // namespace

juce::AudioBuffer<double> demoSignal (double seconds)
{
    constexpr double rate = demoSampleRate;
    const auto length = (int) (seconds * rate);
    const double resonances[][3] = { { 310.0, 14.0, 25.0 }, { 1250.0, 12.0, 30.0 }, { 4100.0, 10.0, 20.0 } };

    juce::AudioBuffer<double> samples (2, length);
    for (int c = 0; c < 2; ++c)
    {
        PinkNoise noise (1000 + c);
        std::vector<juce::dsp::IIR::Filter<double>> filters;
        for (const auto& r : resonances)
            filters.emplace_back (juce::dsp::IIR::Coefficients<double>::makePeakFilter (rate, r[0], r[2], juce::Decibels::decibelsToGain (r[1])));

        auto* data = samples.getWritePointer (c);
        for (int i = 0; i < length; ++i)
        {
            auto x = noise.next();
            for (auto& filter : filters)
                x = filter.processSample (x);
            data[i] = x * 0.5;
        }
    }
    return samples;
}

int runDemo (const juce::StringArray& args)
{
    if (args.size() != 1)
        throw CommandError ("usage: tarnwell demo OUT.wav");

    const auto samples = demoSignal (10.0);
    const auto rate = demoSampleRate;
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    file.getParentDirectory().createDirectory();
    writeFloatWav (file, samples, rate);
    std::printf ("wrote %s (pink noise with resonances at 310, 1250 and 4100 Hz)\n", file.getFullPathName().toRawUTF8());
    return 0;
}
} // namespace tarnwell::cli
