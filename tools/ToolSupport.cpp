#include "ToolSupport.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace tarnwell::cli
{
namespace
{
    juce::uint32 littleEndian32 (const juce::uint8* p) { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24); }
    juce::uint32 bigEndian32 (const juce::uint8* p) { return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3]; }

    /** What a walk over a WAV or AIFF file's chunks finds: where the sample data begins (the
        RIFF "data" chunk or the AIFF "SSND" chunk) and, for AIFF, the frame count that the
        header declares, read as the unsigned number it is and limited by the SSND chunk's size
        in the order the chunks come, as the framework's reader limits it. */
    struct ChunkLayout
    {
        juce::int64 dataStart = -1;
        std::optional<juce::int64> aiffDeclaredFrames;
        int mostChannels = 0; // the largest channel count of any format chunk
        juce::String overlongChunk; // a metadata chunk the framework would read past its end, described
    };

    // The metadata chunks the framework's readers allocate or read in full, whatever size they
    // declare.
    const std::array<const char*, 5> heldInMemoryWav { "bext", "smpl", "inst", "INST", "cue " };
    const std::array<const char*, 5> heldInMemoryAiff { "INST", "MARK", "COMT" };

    std::optional<ChunkLayout> readChunkLayout (juce::InputStream& in)
    {
        juce::uint8 header[12] {};
        if (in.read (header, 12) != 12)
            return std::nullopt;
        const auto riff = std::memcmp (header, "RIFF", 4) == 0 || std::memcmp (header, "RF64", 4) == 0;
        const auto aiff = std::memcmp (header, "FORM", 4) == 0;
        if (! riff && ! aiff)
            return std::nullopt;

        ChunkLayout layout;
        juce::int64 bytesPerFrame = 0;
        for (juce::int64 position = 12; position + 8 <= in.getTotalLength();)
        {
            juce::uint8 chunk[16] {};
            in.setPosition (position);
            if (in.read (chunk, 16) < 8)
                break;
            const auto size = (juce::int64) (riff ? littleEndian32 (chunk + 4) : bigEndian32 (chunk + 4));
            // AIFF markers and comments: the framework's reader takes their count on trust and
            // reads that many entries (of 8 bytes at least) past the chunk's end, keeping a
            // quadratic index of them: seconds for a file of 75 bytes.
            if (aiff && (std::memcmp (chunk, "MARK", 4) == 0 || std::memcmp (chunk, "COMT", 4) == 0) && layout.overlongChunk.isEmpty())
                if (const auto entries = (juce::int64) ((chunk[8] << 8) | chunk[9]); 2 + 8 * entries > size)
                    layout.overlongChunk = "its \"" + juce::String (std::memcmp (chunk, "MARK", 4) == 0 ? "MARK" : "COMT") + "\" chunk declares "
                                           + juce::String (entries) + " entries in " + juce::String (size) + " bytes";
            if (position + 8 + size > in.getTotalLength() && layout.overlongChunk.isEmpty())
                for (const auto* id : riff ? heldInMemoryWav : heldInMemoryAiff)
                    if (id != nullptr && std::memcmp (chunk, id, 4) == 0)
                        layout.overlongChunk = "its \"" + juce::String (id) + "\" chunk declares " + juce::String (size) + " bytes but only "
                                               + juce::String (std::max<juce::int64> (0, in.getTotalLength() - position - 8)) + " follow";
            if (riff && std::memcmp (chunk, "data", 4) == 0 && layout.dataStart < 0)
                layout.dataStart = position + 8;
            if (riff && std::memcmp (chunk, "fmt ", 4) == 0)
                layout.mostChannels = std::max (layout.mostChannels, chunk[10] | (chunk[11] << 8));
            if (aiff && std::memcmp (chunk, "COMM", 4) == 0)
            {
                const auto channels = (juce::int64) ((chunk[8] << 8) | chunk[9]);
                layout.mostChannels = std::max (layout.mostChannels, (int) channels);
                const auto bits = (juce::int64) ((chunk[14] << 8) | chunk[15]);
                bytesPerFrame = (channels * bits) >> 3;
                layout.aiffDeclaredFrames = (juce::int64) bigEndian32 (chunk + 10);
            }
            if (aiff && std::memcmp (chunk, "SSND", 4) == 0)
            {
                if (layout.dataStart < 0)
                    layout.dataStart = position + 16 + (juce::int64) bigEndian32 (chunk + 8);
                layout.aiffDeclaredFrames = bytesPerFrame > 0 ? std::min (layout.aiffDeclaredFrames.value_or (0), size / bytesPerFrame) : 0;
            }
            position += 8 + size + (size & 1);
        }
        return layout;
    }

    CommandError tooManyChannels (const juce::String& name, int numChannels)
    {
        return CommandError (name + " has " + juce::String (numChannels) + " channels; only mono and stereo files are supported");
    }
} // namespace

std::optional<juce::int64> framesPresentIn (juce::InputStream& in, int numChannels, int bitsPerSample)
{
    const auto bytesPerFrame = (juce::int64) numChannels * ((bitsPerSample + 7) / 8);
    if (bytesPerFrame <= 0)
        return std::nullopt;
    in.setPosition (0);
    const auto layout = readChunkLayout (in);
    if (! layout.has_value() || layout->dataStart < 0)
        return std::nullopt;
    return std::max<juce::int64> (0, (in.getTotalLength() - layout->dataStart) / bytesPerFrame);
}

std::optional<juce::int64> aiffDeclaredFramesIn (juce::InputStream& in)
{
    in.setPosition (0);
    const auto layout = readChunkLayout (in);
    return layout.has_value() && layout->dataStart >= 0 ? layout->aiffDeclaredFrames : std::nullopt;
}

AudioFileSource::AudioFileSource (const juce::File& file, bool allowTruncated)
    : name (file.getFileName()), fullName (file.getFullPathName())
{
    if (file.isDirectory())
        throw CommandError ("cannot read " + fullName + ": it is a folder, not an audio file");
    if (! file.existsAsFile())
        throw CommandError ("cannot read " + fullName + ": no such file");
    if (! file.hasReadAccess() || juce::FileInputStream (file).failedToOpen())
        throw CommandError ("cannot read " + fullName + ": permission denied or unreadable");

    open ([file]
          { return std::make_unique<juce::FileInputStream> (file); },
          allowTruncated);
}

AudioFileSource::AudioFileSource (const juce::String& nameOfData, const void* data, size_t size, bool allowTruncated)
    : name (nameOfData), fullName (nameOfData)
{
    open ([data, size]
          { return std::make_unique<juce::MemoryInputStream> (data, size, false); },
          allowTruncated);
}

void AudioFileSource::open (const StreamOpener& openStream, bool allowTruncated)
{
    // More channels than we process are refused before the framework reads the header: given
    // a few hundred, its WAV reader makes up channel types beyond the ones it defines.
    // A metadata chunk longer than the file is refused before the framework reads it: its readers
    // allocate whatever such a chunk declares, up to 4 GB for a file of a few bytes.
    if (const auto layout = readChunkLayout (*openStream()); layout.has_value())
    {
        if (layout->mostChannels > 2)
            throw tooManyChannels (name, layout->mostChannels);
        if (layout->overlongChunk.isNotEmpty())
            throw CommandError (name + " is damaged: " + layout->overlongChunk);
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    reader.reset (formats.createReaderFor (openStream()));
    if (reader == nullptr)
        throw CommandError ("cannot read " + fullName + ": not a WAV or AIFF file this program can decode");
    numChannels = (int) reader->numChannels;
    sampleRate = reader->sampleRate;
    if (numChannels < 1 || numChannels > 2)
        throw tooManyChannels (name, numChannels);
    if (sampleRate <= 0.0 || ! std::isfinite (sampleRate))
        throw CommandError (name + " has no valid sample rate");
    // The framework decodes 8, 16, 24 and 32-bit samples; given a larger size, its AIFF reader
    // never finishes a read.
    if (const auto bits = (int) reader->bitsPerSample; bits != 8 && bits != 16 && bits != 24 && bits != 32)
        throw CommandError (name + " has " + juce::String (bits) + "-bit samples; only 8, 16, 24 and 32-bit files can be decoded");

    // A file cut short still declares its full length; the framework would read the missing
    // part as silence. Say so instead, and never invent samples.
    length = reader->lengthInSamples;
    const auto in = openStream();
    if (length < 0)
    {
        // The framework reads AIFF's frame count, an unsigned 32-bit field, as a signed number,
        // so a header declaring 2^31 frames or more comes out negative; RF64's 64-bit size has
        // no such excuse.
        const auto declared = aiffDeclaredFramesIn (*in);
        if (! declared.has_value() || *declared < 0)
            throw CommandError (name + " is damaged: its header declares an impossible number of samples");
        length = *declared;
        reader->lengthInSamples = length;
    }
    const auto present = framesPresentIn (*in, numChannels, (int) reader->bitsPerSample);
    // Without its sample data in sight, nothing says how much of the declared length is there.
    if (! present.has_value() && length > 0)
        throw CommandError (name + " is damaged: its header declares " + juce::String (length) + " samples but its sample data cannot be found");
    if (present.has_value() && *present < length)
    {
        const auto seconds = [this] (juce::int64 frames)
        { return juce::String ((double) frames / sampleRate, 3) + " s"; };
        if (! allowTruncated)
            throw CommandError (name + " is truncated: its header declares " + juce::String (length) + " samples ("
                                + seconds (length) + ") but the file holds " + juce::String (*present) + " (" + seconds (*present)
                                + "); --allow-truncated processes the part that is there");
        printWarning (name + " is truncated: using the " + juce::String (*present) + " of "
                      + juce::String (length) + " declared samples that it holds");
        length = *present;
    }
}

void AudioFileSource::read (juce::int64 start, int count, juce::AudioBuffer<double>& destination)
{
    jassert (start >= 0 && start + count <= length);
    floats.setSize (numChannels, count, false, false, true);
    if (! reader->read (&floats, 0, count, start, true, true))
        throw CommandError ("cannot read the samples of " + fullName);
    for (int c = 0; c < numChannels; ++c)
    {
        const auto* in = floats.getReadPointer (c);
        auto* out = destination.getWritePointer (c);
        for (int i = 0; i < count; ++i)
            out[i] = (double) in[i];
    }
}

FloatWavWriter::FloatWavWriter (const juce::File& targetFile, double sampleRate, int numChannels)
    : target (targetFile),
    temporary (targetFile.getSiblingFile ("." + targetFile.getFileName() + ".partial-" + juce::String (juce::Random::getSystemRandom().nextInt64() & 0xffffff)))
{
    auto stream = temporary.createOutputStream();
    if (stream == nullptr)
        throw CommandError ("cannot write " + target.getFullPathName() + ": the folder is not writable");
    juce::WavAudioFormat wav;
    writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, 32, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        temporary.deleteFile();
        throw CommandError ("cannot create a WAV writer for " + target.getFullPathName());
    }
    stream.release(); // the writer owns it now
}

FloatWavWriter::~FloatWavWriter()
{
    if (writer != nullptr)
    {
        writer.reset();
        temporary.deleteFile();
    }
}

void FloatWavWriter::write (const juce::AudioBuffer<double>& samples, int count)
{
    floats.setSize (samples.getNumChannels(), count, false, false, true);
    for (int c = 0; c < samples.getNumChannels(); ++c)
        for (int i = 0; i < count; ++i)
            floats.setSample (c, i, (float) samples.getSample (c, i));
    if (! writer->writeFromAudioSampleBuffer (floats, 0, count))
        throw CommandError ("cannot write the samples of " + target.getFullPathName());
}

void FloatWavWriter::commit()
{
    writer.reset(); // finishes the header
    if (! temporary.moveFileTo (target))
    {
        temporary.deleteFile();
        throw CommandError ("cannot move the rendered file into place at " + target.getFullPathName());
    }
}

double pluginRateFor (double hostRate)
{
    return juce::jlimit (8000.0, 384000.0, hostRate);
}

ProgressBar::ProgressBar (juce::String labelToShow)
    : label (std::move (labelToShow)), enabled (isatty (fileno (stderr)) != 0)
{
}

void ProgressBar::update (double fraction)
{
    if (! enabled)
        return;
    const auto percent = juce::jlimit (0, 100, (int) (fraction * 100.0));
    if (percent == lastShown)
        return;
    lastShown = percent;
    const auto filled = percent * 30 / 100;
    std::fprintf (stderr, "\r%s [%s%s] %3d%%", label.toRawUTF8(),
                  juce::String::repeatedString ("#", filled).toRawUTF8(),
                  juce::String::repeatedString ("-", 30 - filled).toRawUTF8(), percent);
    std::fflush (stderr);
}

void ProgressBar::finish()
{
    if (enabled && lastShown >= 0)
        std::fprintf (stderr, "\n");
}

CommandError unknownOption (const juce::String& option, const juce::StringArray& validOptions)
{
    return CommandError ("unknown option " + option + "; the options are " + validOptions.joinIntoString (", "), 2);
}

void printWarning (const juce::String& message)
{
    std::fprintf (stderr, "tarnwell: warning: %s\n", message.toRawUTF8());
}

std::optional<double> parseFiniteNumber (const juce::String& text)
{
    const auto* start = text.toRawUTF8();
    char* end = nullptr;
    const auto value = std::strtod (start, &end);
    if (text.isEmpty() || end == start || *end != '\0' || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::String optionValue (const juce::StringArray& args, int& i)
{
    if (i + 1 >= args.size())
        throw CommandError (args[i] + " needs a value");
    return args[++i];
}

double numberOption (const juce::StringArray& args, int& i)
{
    const auto option = args[i];
    const auto text = optionValue (args, i);
    if (const auto value = parseFiniteNumber (text))
        return *value;
    throw CommandError (option + " expects a number, got \"" + text + "\"");
}

void applyParameterAssignment (TarnwellProcessor& processor, const juce::String& assignment)
{
    const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto valueText = assignment.fromFirstOccurrenceOf ("=", false, false).trim();
    auto* parameter = processor.parameters.getParameter (id);

    if (! assignment.containsChar ('=') || id.isEmpty())
        throw CommandError ("--set expects ID=VALUE, got \"" + assignment + "\"");
    if (parameter == nullptr)
    {
        juce::StringArray valid;
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                valid.add (ranged->getParameterID());
        throw CommandError ("unknown parameter \"" + id + "\"; valid identifiers: " + valid.joinIntoString (", "));
    }

    const auto parsed = parseFiniteNumber (valueText);
    if (! parsed.has_value())
        throw CommandError ("the value of " + id + " is not a number: \"" + valueText + "\"");
    const auto value = *parsed;

    const auto& range = parameter->getNormalisableRange();
    const auto snapped = range.snapToLegalValue ((float) value);
    if (value < range.start || value > range.end)
        printWarning (id + " = " + valueText + " is outside " + juce::String (range.start) + " to "
                      + juce::String (range.end) + "; using " + juce::String (snapped));
    parameter->setValueNotifyingHost (range.convertTo0to1 (snapped));
}
} // namespace tarnwell::cli
