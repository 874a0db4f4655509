/*
 * Makes the demo signal, either as a buffer in memory or as a WAV file. Both go through
 * DemoGenerator, which sends pink noise through a chain of peak filters for each of two channels.
 * Noise and filter state stay in the generator between calls, so successive generate calls
 * continue one signal. runDemo relies on this to write in stretches; demoSignal fills its buffer
 * in one call.
 */
#include "Commands.h"

#include "analysis/PinkNoise.h"

#include <juce_dsp/juce_dsp.h>

namespace tarnwell::cli
{
DemoGenerator::DemoGenerator (double sampleRate)
{
    // Each row holds frequency in Hz, boost in dB and Q. makePeakFilter wants Q before gain, and
    // gain as a factor: 14 dB becomes about 5.
    const double resonances[][3] = { { 310.0, 14.0, 25.0 }, { 1250.0, 12.0, 30.0 }, { 4100.0, 10.0, 20.0 } };
    for (int c = 0; c < 2; ++c)
    {
        channels[(size_t) c].noise = std::make_unique<PinkNoise> (1000 + c);
        for (const auto& r : resonances)
            channels[(size_t) c].filters.emplace_back (juce::dsp::IIR::Coefficients<double>::makePeakFilter (sampleRate, r[0], r[2], juce::Decibels::decibelsToGain (r[1])));
    }
}

// Defined here because the header only forward-declares PinkNoise, and unique_ptr needs the
// complete type to delete it.
DemoGenerator::~DemoGenerator() = default;

// Writes from sample 0, so destination needs two channels and at least count samples.
void DemoGenerator::generate (juce::AudioBuffer<double>& destination, int count)
{
    for (int c = 0; c < 2; ++c)
    {
        auto& channel = channels[(size_t) c];
        auto* data = destination.getWritePointer (c);
        for (int i = 0; i < count; ++i)
        {
            auto x = channel.noise->next();
            for (auto& filter : channel.filters)
                x = filter.processSample (x);
            data[i] = x * 0.5;
        }
    }
}

juce::AudioBuffer<double> demoSignal (double seconds)
{
    const auto length = (int) (seconds * demoSampleRate);
    juce::AudioBuffer<double> samples (2, length);
    DemoGenerator (demoSampleRate).generate (samples, length);
    return samples;
}

int runDemo (const juce::StringArray& args)
{
    juce::String path;
    double seconds = 10.0, rate = demoSampleRate;
    for (int i = 0; i < args.size(); ++i)
    {
        // Moves i onto the option's value, so the loop doesn't take it for a path. A missing value
        // fails like one out of range; both limits are allowed.
        const auto number = [&] (const char* what, double low, double high)
        {
            const auto value = i + 1 < args.size() ? parseFiniteNumber (args[++i]) : std::nullopt;
            if (! value.has_value() || *value < low || *value > high)
                throw CommandError (juce::String (what) + " expects a number from " + juce::String (low) + " to " + juce::String (high));
            return *value;
        };
        if (args[i] == "--seconds")
            seconds = number ("--seconds", 1.0, 86400.0);
        else if (args[i] == "--rate")
            rate = number ("--rate", 8000.0, 384000.0);
        else if (args[i].startsWith ("--"))
            throw unknownOption (args[i], { "--seconds", "--rate", "--help" });
        else if (path.isEmpty())
            path = args[i];
        else
            throw CommandError ("usage: tarnwell demo OUT.wav [--seconds S] [--rate HZ]");
    }
    if (path.isEmpty())
        throw CommandError ("usage: tarnwell demo OUT.wav [--seconds S] [--rate HZ]");

    // Written a stretch at a time, so a long demo needs no more memory than a short one.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    file.getParentDirectory().createDirectory();
    // Needs 64 bits: 86,400 s at 384 kHz is 33,177,600,000 samples.
    const auto total = (juce::int64) std::llround (seconds * rate);
    DemoGenerator generator (rate);
    FloatWavWriter writer (file, rate, 2);
    juce::AudioBuffer<double> stretch (2, 65536);
    for (juce::int64 done = 0; done < total;)
    {
        // The last stretch may be shorter: 480,000 samples make seven of 65,536 and one of 21,248.
        const auto count = (int) std::min<juce::int64> (65536, total - done);
        generator.generate (stretch, count);
        writer.write (stretch, count);
        done += count;
    }
    writer.commit();
    std::printf ("wrote %s (pink noise with resonances at 310, 1250 and 4100 Hz)\n", file.getFullPathName().toRawUTF8());
    return 0;
}
} // namespace tarnwell::cli
