// Runs the built tarnwell program on small generated files, as a user would, and checks what it
// writes against the processor's own result and against the analytic response.
#include "analysis/DynamicLearning.h"
#include "support/ProcessorFixture.h"
#include "support/SignalTools.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

namespace tarnwell
{
namespace
{
    // What one run of the program left behind. The tests stream output into their failure
    // messages, so a failed expectation shows what the program itself said.
    struct RunResult
    {
        // The program's exit code, or -1 when it could not be started at all. The tests expect 0
        // for success, 1 for a truncated file that was refused, 2 for a malformed command line and
        // 3 for less audio than one capture window.
        int exitCode;
        // Standard output and standard error in one text, so a warning and a report can be looked
        // for in the same place.
        juce::String output;
    };

    // Starts the program with the arguments passed as a list, so paths need no quoting, and blocks
    // until it has ended. A failed start is reported as exit code -1 with the command line as the
    // output; a test that expects some failure therefore checks the message too, not just a
    // nonzero code.
    RunResult runTool (const juce::StringArray& args)
    {
        juce::StringArray command;
        command.add (TARNWELL_TOOL);
        command.addArray (args);
        juce::ChildProcess process;
        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return { -1, "could not start " + command.joinIntoString (" ") };
        // Read before waiting: a child that fills its output pipe stops until someone empties it,
        // so waiting first could hang on a long report. This read ends when the child closes its
        // output, and the 60 seconds below count only from then.
        auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        return { (int) process.getExitCode(), output };
    }

    // Writes 32-bit samples, which the framework's WAV writer stores as floats, so a buffer comes
    // back from readWav bit for bit and the tests can compare without a tolerance. The ASSERT
    // leaves only this helper on failure; the calling test goes on.
    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double rate)
    {
        // A file output stream opens an existing file at its end, so without this a second write
        // under the same name would be appended to the first.
        file.deleteFile();
        juce::WavAudioFormat wav;
        // The writer takes over the released stream. Its destruction at the end of this function
        // completes the header and closes the file, so the file is whole once the function
        // returns.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, (unsigned int) samples.getNumChannels(), 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    }

    // Reads a whole file into memory. An unreadable file gives a buffer with no channels and no
    // samples and leaves rate untouched, so callers check the channel or sample count before they
    // index into the result.
    juce::AudioBuffer<float> readWav (const juce::File& file, double* rate = nullptr)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> samples ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
        if (rate != nullptr)
            *rate = reader->sampleRate;
        return samples;
    }

    // Uniform noise from -level up to level: a random 0.75 at level 0.3 gives 0.3 * (1.5 - 1) =
    // 0.15. The seed makes it repeatable. One generator fills channel after channel, so the
    // channels differ, and the second channel's content depends on the length as well as the seed.
    juce::AudioBuffer<float> noise (int channels, int length, juce::int64 seed, float level = 0.3f)
    {
        juce::AudioBuffer<float> samples (channels, length);
        juce::Random random (seed);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                samples.setSample (c, i, level * (random.nextFloat() * 2.0f - 1.0f));
        return samples;
    }

    // Gives each test an empty folder of its own. The test framework builds a new fixture object
    // for every test, so file names such as in.wav can be reused without one test seeing another's
    // files.
    class CommandLine : public testing::Test
    {
    protected:
        // Used only for its unique path: SetUp makes a folder there instead of a file.
        juce::TemporaryFile folderName;
        juce::File folder;

        // A fatal failure here makes the test framework skip the test body, so no test runs
        // without its folder.
        void SetUp() override
        {
            folder = folderName.getFile();
            ASSERT_TRUE (folder.createDirectory());
        }
        void TearDown() override { folder.deleteRecursively(); }

        // Builds a path inside the test's folder and creates nothing, so it serves equally for
        // inputs, for outputs still to be written and for files that must not exist.
        juce::File file (const char* name) const { return folder.getChildFile (name); }
    };
} // namespace

TEST_F (CommandLine, RenderGivesExactlyWhatTheProcessorGives)
{
    // Longer than two of the stretches the render streams through, and not a whole number of blocks.
    constexpr int length = 140001;
    // With blocks of 256 the length is 546 * 256 + 225, so the last block is a partial one of 225
    // samples.
    const auto input = noise (2, length, 11);
    writeWav (file ("in.wav"), input, 44100);

    // Both spellings of an option are used on purpose of coverage: the value as the next argument,
    // and joined to the name with an equals sign as in --set=band2Q=4, where only the first equals
    // sign separates option from value.
    const auto run = runTool ({ "render", file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(),
                                "--set", "band2On=1", "--set", "band2Freq=800", "--set", "band2Gain=-9", "--set=band2Q=4",
                                "--set", "output=-2", "--block", "256" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    double rate = 0;
    const auto rendered = readWav (file ("out.wav"), &rate);
    EXPECT_EQ (rate, 44100);
    ASSERT_EQ (rendered.getNumChannels(), 2);
    ASSERT_EQ (rendered.getNumSamples(), length);

    // The reference is the processor run in this process with the same settings. Its bands count
    // from 0, so index 1 here is the program's band2, and the block size of 256 must stay equal to
    // the --block given above.
    TarnwellProcessor processor;
    setBand (processor, 1, 800, -9, 4, true);
    setPlain (processor, "output", -2.0f);
    processor.setNonRealtime (true);
    processor.prepareToPlay (44100, 256);
    juce::AudioBuffer<double> expected;
    expected.makeCopyOf (input);
    processInBlocks (processor, expected, 256);
    // Exact equality from the first sample to the last. The processor works in double here and the
    // file holds floats, so the expected value is narrowed once, just as it must be on its way
    // into the file.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (rendered.getSample (c, i), (float) expected.getSample (c, i)) << c << ":" << i;
}

TEST_F (CommandLine, RenderDeltaIsWhatTheBandsOrTheProposalsTakeAway)
{
    const auto input = noise (2, 30000, 5);
    writeWav (file ("in.wav"), input, 48000);
    const juce::StringArray bands { "--set", "band2On=1", "--set", "band2Freq=800", "--set", "band2Gain=-9", "--set", "output=-1" };

    // The two runs differ only in --delta and in the file they write, so their outputs can be
    // added sample by sample.
    auto normal = juce::StringArray { "render", file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName() };
    normal.addArray (bands);
    auto delta = juce::StringArray { "render", file ("in.wav").getFullPathName(), file ("delta.wav").getFullPathName(), "--delta" };
    delta.addArray (bands);
    for (const auto& args : { normal, delta })
    {
        const auto run = runTool (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
    }
    // Output and delta must add up to the input, so the delta holds the output setting's share as
    // well as the bands'. At -1 dB the output keeps about 0.891 of a sample the bands leave alone,
    // and the delta must then carry the other 0.109. The tolerance covers the rounding of two
    // float files.
    const auto out = readWav (file ("out.wav")), removed = readWav (file ("delta.wav"));
    ASSERT_EQ (removed.getNumSamples(), 30000);
    // From the first sample: the delta is on before anything is played.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 30000; ++i)
            ASSERT_NEAR (out.getSample (c, i) + removed.getSample (c, i), input.getSample (c, i), 1.0e-6f) << c << ":" << i;

    // Nothing applied, nothing taken away.
    const auto run = runTool ({ "render", file ("in.wav").getFullPathName(), file ("none.wav").getFullPathName(), "--delta" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // Exactly zero, not merely small: with no band on and the output setting left alone, the
    // render must return the input unchanged.
    EXPECT_EQ (readWav (file ("none.wav")).getMagnitude (0, 30000), 0.0f);
}

TEST_F (CommandLine, RenderedBellMatchesTheCookbookResponse)
{
    const double rate = 32000;
    juce::AudioBuffer<float> sine (1, 32000);
    // One second of 2 kHz at 32 kHz, which is exactly 16 samples a period. The amplitude of 0.25
    // is what the measurement below divides by.
    for (int i = 0; i < 32000; ++i)
        sine.setSample (0, i, 0.25f * (float) std::sin (test::twoPi * 2000.0 * i / rate));
    writeWav (file ("sine.wav"), sine, rate);

    const auto run = runTool ({ "render", file ("sine.wav").getFullPathName(), file ("bell.wav").getFullPathName(),
                                "--set", "band4On=1", "--set", "band4Freq=2500", "--set", "band4Gain=6", "--set", "band4Q=1.5" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto rendered = readWav (file ("bell.wav"));
    ASSERT_EQ (rendered.getNumChannels(), 1);
    std::vector<double> samples (32000);
    for (int i = 0; i < 32000; ++i)
        samples[(size_t) i] = rendered.getSample (0, i);
    // Only the second half is measured, 1000 whole periods, so the filter's response to the sudden
    // start of the tone has died away and does not count.
    const auto gainDb = test::toDb (test::amplitudeAt (samples.data(), 16000, 32000, 2000, rate) / 0.25);
    // The tone sits beside the bell's centre, so the result depends on frequency, gain and Q
    // together. At 2000 Hz a +6 dB bell at 2500 Hz with Q 1.5 gives about 4.0 dB; measuring at the
    // centre would give 6 dB whatever the Q.
    EXPECT_NEAR (gainDb, test::toDb (test::cookbookPeakingMagnitude (2500, 6, 1.5, rate, 2000)), 0.01);
}

// Builds a set of damaged or unsuitable files, runs the program on each bad request, and then
// checks what is left on disk: no output, an unchanged input and no partial file. The end of the
// test lets one of those files through with --allow-truncated.
TEST_F (CommandLine, BadRequestsFailClearlyAndLeaveNoPartialFile)
{
    writeWav (file ("in.wav"), noise (2, 1000, 1), 48000);
    writeWav (file ("three.wav"), noise (3, 1000, 2), 48000);
    file ("text.wav").replaceWithText ("not audio");
    // A recording cut short: the header still declares all 48000 frames.
    writeWav (file ("whole.wav"), noise (2, 48000, 3), 48000);
    {
        juce::MemoryBlock bytes;
        file ("whole.wav").loadFileAsData (bytes);
        // Keeps the first 1000 bytes of a file whose samples alone take 48000 * 2 * 4 = 384000
        // bytes, so the header is intact and nearly all the audio is gone.
        file ("cut.wav").replaceWithData (bytes.getData(), 1000);
    }
    const auto cut = file ("cut.wav").getFullPathName();
    // An AIFF header naming 28680-bit samples: the framework's reader would never finish a read.
    {
        auto stream = file ("wide.aiff").createOutputStream();
        juce::AiffAudioFormat aiff;
        std::unique_ptr<juce::AudioFormatWriter> writer (aiff.createWriterFor (stream.release(), 48000, 2, 16, {}, 0));
        const auto samples = noise (2, 1000, 4);
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    }
    {
        juce::MemoryBlock bytes;
        file ("wide.aiff").loadFileAsData (bytes);
        auto* data = static_cast<char*> (bytes.getData());
        const auto* comm = std::search (data, data + bytes.getSize(), "COMM", "COMM" + 4);
        ASSERT_LT (comm, data + bytes.getSize());
        // The offset from the chunk's name: 4 bytes of name, 4 of size, 2 of channel count and 4
        // of frame count come first, 14 in all. The two bytes written below, 0x7008, are 28680.
        const auto bits = (size_t) (comm - data) + 14; // bits per sample, big-endian
        data[bits] = 0x70;
        data[bits + 1] = 0x08;
        file ("wide.aiff").replaceWithData (bytes.getData(), bytes.getSize());
    }
    // A metadata chunk declaring 3 GB in a file of a few hundred bytes: the framework's reader
    // would allocate all of it.
    {
        juce::MemoryBlock bytes;
        file ("in.wav").loadFileAsData (bytes);
        const auto* raw = static_cast<const char*> (bytes.getData());
        const auto dataChunk = (size_t) (std::search (raw, raw + bytes.getSize(), "data", "data" + 4) - raw);
        ASSERT_LT (dataChunk, bytes.getSize());
        juce::MemoryOutputStream damaged;
        // The damaged file is the good one with an extra chunk header put in before its data
        // chunk. Everything before and after is copied as it was, including the size at the front
        // of the file.
        damaged.write (raw, dataChunk);
        damaged.write ("bext", 4);
        // 3000000000 does not fit a signed int, so the cast stores the same 32 bits as a negative
        // number. The program must read them back as unsigned, since the expected message names
        // 3000000000 bytes.
        damaged.writeInt ((int) 3000000000u);
        damaged.write (raw + dataChunk, bytes.getSize() - dataChunk);
        file ("bext.wav").replaceWithData (damaged.getData(), damaged.getDataSize());
    }
    // An AIFF comment chunk of 18 bytes that claims 21069 notes.
    {
        juce::MemoryOutputStream aiff;
        aiff.write ("FORM", 4);
        // The size of what follows: 4 for the form type, 26 for the COMM chunk with its header, 8
        // for the COMT header and 18 for its body. The sizes agree with the bytes present, so the
        // entry count is the only thing that is false.
        aiff.writeIntBigEndian (4 + 26 + 8 + 18);
        aiff.write ("AIFFCOMM", 8);
        aiff.writeIntBigEndian (18);
        aiff.writeShortBigEndian (1);
        aiff.writeIntBigEndian (0);
        aiff.writeShortBigEndian (8);
        const juce::uint8 rate8k[10] = { 0x40, 0x0b, 0xfa, 0, 0, 0, 0, 0, 0, 0 };
        aiff.write (rate8k, 10);
        aiff.write ("COMT", 4);
        aiff.writeIntBigEndian (18);
        aiff.writeShortBigEndian (21069);
        // With the 2-byte count before them these 16 bytes fill the 18 the chunk declares, far too
        // few for 21069 entries.
        aiff.writeRepeatedByte (0, 16);
        file ("notes.aiff").replaceWithData (aiff.getData(), aiff.getDataSize());
    }
    // The name ends like an audio file's, so the extension alone does not give the folder away.
    file ("folder.wav").createDirectory();
    const auto in = file ("in.wav").getFullPathName();
    const auto out = file ("out.wav").getFullPathName();

    struct Case
    {
        juce::StringArray args;
        // A fragment that must occur somewhere in the combined output, so the wording around it
        // can change without touching the test.
        const char* message;
    };
    // The requests range from bad values over bad files to bad combinations of options. The file
    // with the huge chunk is analysed with --allow-truncated because that option admits missing
    // samples only and must not let damage through. Nearly every render names the same output
    // path, which lets one check after the loop cover them all.
    const Case cases[] = {
        { { "render", in, out, "--set", "band5Freq=100" }, "valid identifiers: band1Freq, band1Gain" },
        { { "render", in, out, "--set", "band1Gain=loud" }, "is not a number" },
        { { "render", in, out, "--set", "band1Gain=nan" }, "is not a number" },
        { { "render", in, out, "--set", "band1Gain" }, "ID=VALUE" },
        { { "render", in, out, "--block", "0" }, "--block" },
        { { "render", file ("three.wav").getFullPathName(), out }, "3 channels" },
        { { "render", file ("missing.wav").getFullPathName(), out }, "no such file" },
        { { "render", file ("text.wav").getFullPathName(), out }, "cannot read" },
        { { "render", in, in }, "refusing to overwrite the input" },
        { { "render", in, file (".").getChildFile ("in.wav").getFullPathName() }, "refusing to overwrite the input" },
        { { "analyze", file ("missing.wav").getFullPathName() }, "no such file" },
        { { "render", cut, out }, "is truncated: its header declares 48000 samples (1.000 s) but the file holds" },
        { { "analyze", cut }, "is truncated" },
        { { "analyze", cut, "--scan" }, "is truncated" },
        { { "render", file ("folder.wav").getFullPathName(), out }, "it is a folder, not an audio file" },
        { { "render", file ("wide.aiff").getFullPathName(), out }, "28680-bit samples" },
        { { "analyze", file ("bext.wav").getFullPathName(), "--allow-truncated" }, "is damaged: its \"bext\" chunk declares 3000000000 bytes" },
        { { "render", file ("notes.aiff").getFullPathName(), out }, "is damaged: its \"COMT\" chunk declares 21069 entries in 18 bytes" },
        { { "analyze", in, "--scan", "--hop", "0" }, "--hop expects a positive number" },
        { { "render", in, out, "--scan" }, "--scan in render goes with --apply-cuts" },
        { { "render", in }, "usage" },
        { { "frobnicate" }, "unknown command" },
    };

    // The input's bytes are kept because two of the requests name the input as their output; they
    // are compared again at the end of the test.
    juce::MemoryBlock before, after;
    file ("in.wav").loadFileAsData (before);
    for (const auto& c : cases)
    {
        const auto run = runTool (c.args);
        EXPECT_NE (run.exitCode, 0) << c.args.joinIntoString (" ");
        EXPECT_TRUE (run.output.contains (c.message)) << c.args.joinIntoString (" ") << "\n" << run.output;
    }
    // Checked once after all requests, so a failure here says that some request wrote the output
    // but not which. It has to come before the permitted render below, which does create this
    // file.
    EXPECT_FALSE (file ("out.wav").exists());

    // Allowed, a truncated file gives exactly the frames it holds: nothing invented.
    const auto allowed = runTool ({ "render", cut, out, "--allow-truncated" });
    ASSERT_EQ (allowed.exitCode, 0) << allowed.output;
    EXPECT_TRUE (allowed.output.contains ("warning: cut.wav is truncated")) << allowed.output;
    {
        juce::MemoryBlock bytes;
        file ("cut.wav").loadFileAsData (bytes);
        const auto* raw = static_cast<const char*> (bytes.getData());
        int dataStart = -1;
        // The search starts at 12, behind the 12 bytes that open every WAV file, and stops at the
        // first match. The samples begin 8 bytes after it, past the chunk's name and size.
        for (int i = 12; i + 4 <= 1000 && dataStart < 0; ++i)
            if (std::memcmp (raw + i, "data", 4) == 0)
                dataStart = i + 8;
        ASSERT_GT (dataStart, 0);
        // The division drops a frame that was cut in the middle. If the samples began at byte 44,
        // the 956 bytes left would hold 119 whole frames and half of another, and the program must
        // give 119.
        const auto present = (1000 - dataStart) / 8; // stereo, 32-bit float
        const auto rendered = readWav (file ("out.wav"));
        const auto original = readWav (file ("whole.wav"));
        ASSERT_EQ (rendered.getNumSamples(), present);
        for (int i = 0; i < present; ++i)
            ASSERT_EQ (rendered.getSample (0, i), original.getSample (0, i)) << i;
    }
    // Removed so that the folder again holds nothing but the inputs when the leftovers are looked
    // for.
    file ("out.wav").deleteFile();
    file ("in.wav").loadFileAsData (after);
    EXPECT_EQ (after, before);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*partial*").size(), 0);
}

TEST_F (CommandLine, OutOfRangeValuesAreSnappedWithAWarning)
{
    writeWav (file ("in.wav"), noise (1, 4800, 3), 48000);
    // A value out of range is moved to the nearest limit and the run still succeeds, unlike text
    // that is no number, which is refused.
    const auto run = runTool ({ "render", file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--set", "output=40" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("warning: output = 40 is outside -24 to 6; using 6")) << run.output;

    const auto input = readWav (file ("in.wav"));
    const auto rendered = readWav (file ("out.wav"));
    // With no band on, the render is the input times one gain, so a single sample is enough to
    // measure it: 6 dB is a factor of about 1.995. The unlimited 40 dB would be a factor of 100.
    EXPECT_NEAR (rendered.getSample (0, 100) / input.getSample (0, 100), std::pow (10.0f, 6.0f / 20.0f), 1e-4f);
}

TEST_F (CommandLine, AnalyzeReportsWhatThePluginWouldFind)
{
    // Nine seconds of noise with two steady tones, analysed from one second in.
    const double rate = 48000;
    auto signal = noise (2, 9 * 48000, 5, 0.1f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            signal.setSample (c, i, signal.getSample (c, i) + 0.03f * (float) std::sin (test::twoPi * 700.0 * i / rate) + 0.02f * (float) std::sin (test::twoPi * 5100.0 * i / rate));
    writeWav (file ("tones.wav"), signal, rate);

    // The reference hears the eight seconds from 1 s to 9 s, 384000 samples, which is the stretch
    // that --start 1 selects and reaches exactly to the end of the file.
    juce::AudioBuffer<float> capture (2, 384000);
    for (int c = 0; c < 2; ++c)
        capture.copyFrom (c, 0, signal, c, 48000, 384000);
    const auto expected = findResonancesAndBehaviour (capture, rate, [] { return false; });
    // Fatal, because the comparisons below index two cuts. The count also has to be the two tones
    // that were added: a find in the noise would spoil the test's premise.
    ASSERT_EQ (expected.numCuts, 2);

    const auto text = runTool ({ "analyze", file ("tones.wav").getFullPathName(), "--start", "1" });
    ASSERT_EQ (text.exitCode, 0) << text.output;
    EXPECT_TRUE (text.output.startsWith ("2 CANDIDATE RESONANCES")) << text.output;

    const auto json = runTool ({ "analyze", file ("tones.wav").getFullPathName(), "--start", "1", "--json" });
    ASSERT_EQ (json.exitCode, 0) << json.output;
    const auto parsed = juce::JSON::parse (json.output);
    EXPECT_EQ (parsed["state"].toString(), "CandidatesReady");
    EXPECT_EQ ((double) parsed["sampleRate"], 48000.0);
    EXPECT_EQ ((int) parsed["samplesAnalysed"], 384000);
    EXPECT_TRUE ((bool) parsed["enoughAudio"]);
    ASSERT_EQ ((int) parsed["numCuts"], 2);
    for (int i = 0; i < 2; ++i)
    {
        const auto& cut = parsed["cuts"][i];
        // The numbers come back from the JSON as doubles and are narrowed to float before the
        // comparison, so the printed text must carry enough digits to restore the very float the
        // analysis found.
        EXPECT_EQ ((float) (double) cut["frequencyHz"], expected.cuts[(size_t) i].frequencyHz);
        EXPECT_EQ ((float) (double) cut["gainDb"], expected.cuts[(size_t) i].gainDb);
        EXPECT_EQ ((float) (double) cut["q"], expected.cuts[(size_t) i].q);
        EXPECT_EQ ((float) (double) cut["prominenceDb"], expected.cuts[(size_t) i].prominenceDb);
        // Steady tones: static cuts, with the levels the learning heard.
        EXPECT_FALSE ((bool) cut["dynamic"]);
        EXPECT_EQ ((float) (double) cut["thresholdDb"], expected.cuts[(size_t) i].thresholdDb);
        EXPECT_EQ ((float) (double) cut["onLevelDb"], expected.cuts[(size_t) i].onLevelDb);
        EXPECT_EQ ((float) (double) cut["offLevelDb"], expected.cuts[(size_t) i].offLevelDb);
    }
    EXPECT_TRUE (text.output.contains ("static, threshold")) << text.output;

    // --apply-cuts renders with those proposals in the bands, as APPLY CUTS would set them.
    const auto applied = runTool ({ "render", file ("tones.wav").getFullPathName(), file ("cut.wav").getFullPathName(), "--apply-cuts", "--start", "1" });
    ASSERT_EQ (applied.exitCode, 0) << applied.output;
    TarnwellProcessor processor;
    processor.writeCutsToBands (expected);
    processor.setNonRealtime (true);
    // The run above gives no --block, so 512 has to equal the program's default block size for the
    // exact comparison to hold.
    processor.prepareToPlay (rate, 512);
    juce::AudioBuffer<double> reference;
    reference.makeCopyOf (signal);
    processInBlocks (processor, reference, 512);
    const auto rendered = readWav (file ("cut.wav"));
    // Every 97th sample is compared. 97 shares no factor with 512, so the samples checked fall at
    // changing places within the blocks.
    for (int i = 0; i < rendered.getNumSamples(); i += 97)
        ASSERT_EQ (rendered.getSample (1, i), (float) reference.getSample (1, i)) << i;
}

namespace
{
    /** An 8-bit mono file at 8 kHz whose header declares `declaredFrames`, followed by
        `presentFrames` bytes of samples: one byte a frame, so that every count up to 2^32 - 1
        fits both formats' size fields. */
    juce::MemoryBlock fileDeclaring (bool aiff, juce::uint32 declaredFrames, int presentFrames)
    {
        juce::MemoryOutputStream out;
        const auto samples = [&]
        {
            juce::Random random (7);
            // 8-bit samples are signed in AIFF and unsigned in WAV, hence -128 to 127 for the one
            // and 0 to 255 for the other.
            for (int i = 0; i < presentFrames; ++i)
                out.writeByte ((char) (aiff ? random.nextInt (256) - 128 : random.nextInt (256)));
        };
        if (aiff)
        {
            // The chunk holds 8 bytes of its own before the samples, so its size is the frame
            // count plus 8. Near the top of the range that sum would wrap round: 0xffffffff frames
            // would give 7. It stays at the largest value instead, while the frame count above
            // keeps the true declaration.
            const auto ssndSize = declaredFrames > 0xffffffffu - 8 ? 0xffffffffu : declaredFrames + 8;
            out.write ("FORM", 4);
            // 4 for the form type, 26 for the COMM chunk, 16 for the SSND header with its two
            // leading fields, then the samples present.
            out.writeIntBigEndian ((int) (4 + 26 + 16 + (juce::uint32) presentFrames));
            out.write ("AIFFCOMM", 8);
            out.writeIntBigEndian (18);
            out.writeShortBigEndian (1);
            out.writeIntBigEndian ((int) declaredFrames);
            out.writeShortBigEndian (8);
            const juce::uint8 rate8k[10] = { 0x40, 0x0b, 0xfa, 0, 0, 0, 0, 0, 0, 0 }; // 8000 as an 80-bit float
            out.write (rate8k, 10);
            out.write ("SSND", 4);
            out.writeIntBigEndian ((int) ssndSize);
            out.writeIntBigEndian (0);
            out.writeIntBigEndian (0);
        }
        else
        {
            out.write ("RIFF", 4);
            // 4 for the form type, 24 for the fmt chunk and 8 for the data header make the 36.
            out.writeInt ((int) (36 + (juce::uint32) presentFrames));
            out.write ("WAVEfmt ", 8);
            out.writeInt (16);
            out.writeShort (1); // PCM
            out.writeShort (1);
            out.writeInt (8000);
            out.writeInt (8000);
            out.writeShort (1);
            out.writeShort (8);
            out.write ("data", 4);
            out.writeInt ((int) declaredFrames);
        }
        samples();
        return out.getMemoryBlock();
    }
} // namespace

TEST_F (CommandLine, HeadersDeclaringAnyLengthAreReadAsTheUnsignedCountsTheyAre)
{
    // More than one capture window (8 s at 8 kHz), so that an analysis of the frames present completes.
    constexpr int present = 70000;
    // The smallest counts and the values around the signed limit. Read as signed 32-bit numbers
    // the last two would become -2147483648 and -1.
    const juce::uint32 declaredCounts[] = { 0, 1, 0x7fffffffu, 0x80000000u, 0xffffffffu };
    const auto out = file ("out.wav").getFullPathName();
    // Finds a minus sign that starts a number: a digit follows it, and a space or an opening
    // parenthesis stands before it. Hyphens inside words, file names and option names therefore do
    // not count, and neither does a minus as the very first character.
    const auto negativeNumber = [] (const juce::String& text)
    {
        for (int i = 1; i + 1 < text.length(); ++i)
            if (text[i] == '-' && juce::CharacterFunctions::isDigit (text[i + 1]) && (text[i - 1] == ' ' || text[i - 1] == '('))
                return true;
        return false;
    };

    // Two formats, five counts, and samples present or not make 20 files. Each is rendered with
    // and without --allow-truncated, and in each case also analysed with and without --scan, so
    // the program runs 120 times.
    for (const auto aiff : { false, true })
        for (const auto declared : declaredCounts)
            for (const auto withData : { false, true })
            {
                const auto bytes = fileDeclaring (aiff, declared, withData ? present : 0);
                const auto input = file (aiff ? "in.aiff" : "in.wav");
                input.replaceWithData (bytes.getData(), bytes.getSize());
                const auto frames = withData ? present : 0;
                // Compared in 64 bits, so the large counts stay positive. A file that holds more
                // than it declares is not truncated.
                const auto truncated = (juce::int64) declared > frames;
                // The smaller count wins on both sides: 1 declared with 70000 present gives 1
                // frame, and 0xffffffff declared with 70000 present gives 70000 once truncation is
                // allowed. Declaring 0 gives an empty render that still succeeds.
                const auto processed = std::min<juce::int64> (declared, frames);
                const auto label = juce::String (aiff ? "AIFF" : "WAV") + " declaring " + juce::String (declared) + " frames, holding " + juce::String (frames);

                for (const auto allowTruncated : { false, true })
                {
                    juce::StringArray extra;
                    if (allowTruncated)
                        extra.add ("--allow-truncated");
                    const auto context = label + (allowTruncated ? ", --allow-truncated" : "");

                    juce::StringArray renderArgs { "render", input.getFullPathName(), out };
                    renderArgs.addArray (extra);
                    const auto render = runTool (renderArgs);
                    EXPECT_FALSE (negativeNumber (render.output)) << context << "\n" << render.output;
                    if (truncated && ! allowTruncated)
                    {
                        EXPECT_EQ (render.exitCode, 1) << context;
                        EXPECT_TRUE (render.output.contains ("its header declares " + juce::String (declared) + " samples")
                                     && render.output.contains ("the file holds " + juce::String (frames) + " ("))
                            << context << "\n" << render.output;
                        EXPECT_FALSE (file ("out.wav").exists()) << context;
                    }
                    else
                    {
                        EXPECT_EQ (render.exitCode, 0) << context << "\n" << render.output;
                        EXPECT_TRUE (render.output.contains (juce::String (processed) + " samples at 8000 Hz")) << context << "\n" << render.output;
                        EXPECT_EQ (readWav (file ("out.wav")).getNumSamples(), (int) processed) << context;
                    }
                    // Deleted after every run, since the check that a refused render leaves no
                    // output would otherwise find the file of the run before.
                    file ("out.wav").deleteFile();

                    for (const auto scan : { false, true })
                    {
                        juce::StringArray analyzeArgs { "analyze", input.getFullPathName() };
                        if (scan)
                            analyzeArgs.add ("--scan");
                        analyzeArgs.addArray (extra);
                        const auto analyze = runTool (analyzeArgs);
                        const auto analyzeContext = context + (scan ? ", --scan" : "");
                        EXPECT_FALSE (negativeNumber (analyze.output)) << analyzeContext << "\n" << analyze.output;
                        // The order of these branches is the order the program must judge in: a
                        // truncated file is refused with 1 even when it is also too short to
                        // analyse, and only what passes that is measured against the window.
                        if (truncated && ! allowTruncated)
                        {
                            EXPECT_EQ (analyze.exitCode, 1) << analyzeContext;
                            EXPECT_TRUE (analyze.output.contains ("is truncated: its header declares " + juce::String (declared) + " samples"))
                                << analyzeContext << "\n" << analyze.output;
                        }
                        else if (processed < 64000)
                        {
                            // One window is 8 s at 8000 Hz, or 64000 frames. Of the processed
                            // counts that occur here, 0 and 1 fall below it and 70000 does not.
                            EXPECT_EQ (analyze.exitCode, 3) << analyzeContext << "\n" << analyze.output;
                            EXPECT_TRUE (analyze.output.contains ("holds " + juce::String (processed))) << analyzeContext << "\n" << analyze.output;
                        }
                        else
                        {
                            EXPECT_EQ (analyze.exitCode, 0) << analyzeContext << "\n" << analyze.output;
                        }
                    }
                }
            }
}

TEST_F (CommandLine, AnalyzeSaysWhenThereIsTooLittle)
{
    writeWav (file ("short.wav"), noise (1, 5 * 44100, 6), 44100);
    // Five seconds cannot fill the eight-second window, so there is no result to report and the
    // exit code is 3. The silent file below differs: it is long enough, so its analysis completes
    // with 0 and the lack of sound is a result.
    const auto shortRun = runTool ({ "analyze", file ("short.wav").getFullPathName() });
    EXPECT_EQ (shortRun.exitCode, 3);
    EXPECT_TRUE (shortRun.output.contains ("never completes")) << shortRun.output;

    // 64000 samples written at 4 kHz last 16 seconds, so the file fills the window even though it
    // is captured at twice its rate.
    juce::AudioBuffer<float> silence (1, 8 * 8000);
    silence.clear();
    writeWav (file ("silence.wav"), silence, 4000); // a 4 kHz file is captured as the plug-in would, at 8 kHz
    const auto silent = runTool ({ "analyze", file ("silence.wav").getFullPathName(), "--json" });
    ASSERT_EQ (silent.exitCode, 0) << silent.output;
    const auto parsed = juce::JSON::parse (silent.output);
    EXPECT_EQ (parsed["state"].toString(), "NotEnoughAudio");
    EXPECT_EQ ((double) parsed["sampleRate"], 8000.0);
    // 64000 is eight seconds at the capture rate of 8 kHz, not at the file's own 4 kHz.
    EXPECT_EQ ((int) parsed["samplesAnalysed"], 64000);
    // Without --json the verdict must be the first line of the report.
    EXPECT_EQ (runTool ({ "analyze", file ("silence.wav").getFullPathName() }).output.upToFirstOccurrenceOf ("\n", false, false), "NOT ENOUGH AUDIO");
}

TEST_F (CommandLine, SnapshotPaintsTheEditorInEveryTellingState)
{
    const auto run = runTool ({ "snapshot", file ("pictures").getFullPathName(), "--scale", "1.5" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    for (const auto* name : { "1-ready", "2-listening", "3-candidates", "4-cuts-applied", "5-auditioning", "6-about", "7-dynamic-band" })
    {
        const auto image = juce::ImageFileFormat::loadFrom (file ("pictures").getChildFile (juce::String (name) + ".png"));
        // 1470 by 975 at a scale of 1.5 is 980 by 650 at a scale of 1. A picture that is missing
        // or unreadable loads as an invalid image of width 0 and fails here under its name.
        EXPECT_EQ (image.getWidth(), 1470) << name;
        EXPECT_EQ (image.getHeight(), 975) << name;
    }

    // One value below the range, one above it, a word, and text that many number parsers accept as
    // a number though it compares with nothing.
    for (const auto* scale : { "0.5", "2", "big", "nan" })
    {
        const auto bad = runTool ({ "snapshot", file ("other").getFullPathName(), "--scale", scale });
        EXPECT_EQ (bad.exitCode, 2) << scale;
        EXPECT_TRUE (bad.output.contains ("--scale must be a number from 0.9 to 1.5")) << bad.output;
    }
    // A refused scale must be noticed before the output folder is made.
    EXPECT_FALSE (file ("other").exists());

    file ("taken").replaceWithText ("not a folder");
    const auto onFile = runTool ({ "snapshot", file ("taken").getFullPathName() });
    EXPECT_NE (onFile.exitCode, 0);
    EXPECT_TRUE (onFile.output.contains ("is a file, not a folder")) << onFile.output;

    const auto readOnly = file ("read-only");
    ASSERT_TRUE (readOnly.createDirectory());
    readOnly.setReadOnly (true);
    if (! readOnly.hasWriteAccess()) // root writes anywhere; the check only means something for users
    {
        const auto refused = runTool ({ "snapshot", readOnly.getFullPathName() });
        EXPECT_NE (refused.exitCode, 0);
        EXPECT_TRUE (refused.output.contains ("cannot write")) << refused.output;
    }
    // Writable again before TearDown deletes the tree. The checks above are EXPECT and not ASSERT,
    // so a failure there still reaches this line.
    readOnly.setReadOnly (false);
}

//==============================================================================
namespace
{
    /** Noise with a steady resonance at 700 Hz throughout and one at 3 kHz from halfway on. */
    juce::AudioBuffer<float> resonantNoise (int seconds, double rate)
    {
        const auto length = (int) (seconds * rate);
        auto samples = noise (1, length, 21, 0.2f);
        // The last argument is a linear gain: a factor of 8 lifts the peak by about 18 dB. At a Q
        // of 25 the lift is narrow, so it stands out from the noise around it.
        juce::dsp::IIR::Filter<float> steady (juce::dsp::IIR::Coefficients<float>::makePeakFilter (rate, 700.0f, 25.0f, 8.0f));
        juce::dsp::IIR::Filter<float> late (juce::dsp::IIR::Coefficients<float>::makePeakFilter (rate, 3000.0f, 25.0f, 8.0f));
        auto* data = samples.getWritePointer (0);
        for (int i = 0; i < length; ++i)
        {
            data[i] = steady.processSample (data[i]);
            // The second filter is applied on top of the first, and sees no samples before the
            // halfway point. In the 40 s file at 16 kHz it starts at sample 320000, which is 20 s.
            if (i >= length / 2)
                data[i] = late.processSample (data[i]);
        }
        return samples;
    }

    // Near means within 2 percent, so 700 accepts a cut between 686 and 714 Hz. Anything that is
    // not an array counts as holding no cut.
    bool hasCutNear (const juce::var& cuts, double hz)
    {
        if (auto* list = cuts.getArray())
            for (const auto& cut : *list)
                if (std::abs ((double) cut["frequencyHz"] / hz - 1.0) < 0.02)
                    return true;
        return false;
    }
} // namespace

TEST_F (CommandLine, ScanFindsWhatEachWindowHoldsAndWhatRecurs)
{
    writeWav (file ("long.wav"), resonantNoise (40, 16000), 16000);
    const auto scan = runTool ({ "analyze", file ("long.wav").getFullPathName(), "--scan", "--hop", "4", "--json" });
    ASSERT_EQ (scan.exitCode, 0) << scan.output;
    const auto parsed = juce::JSON::parse (scan.output);
    const auto* windows = parsed["windows"].getArray();
    ASSERT_NE (windows, nullptr);
    // Windows are 8 s long, so the last one that fits into 40 s starts at 32.
    ASSERT_EQ (windows->size(), 9); // starts 0, 4, ..., 32

    for (int k = 0; k < windows->size(); ++k)
    {
        const auto& window = windows->getReference (k);
        const auto start = (double) window["start"];
        EXPECT_EQ (start, 4.0 * k);
        EXPECT_TRUE (hasCutNear (window["cuts"], 700)) << start;
        // The late resonance exists from 20 s on: only windows that start there see it, and
        // windows that end before it do not.
        if (start >= 20.0)
        {
            EXPECT_TRUE (hasCutNear (window["cuts"], 3000)) << start;
        }
        if (start + 8.0 <= 20.0)
        {
            EXPECT_FALSE (hasCutNear (window["cuts"], 3000)) << start;
        }

        // Each window is exactly what analyze finds from its start.
        if (k % 4 == 0)
        {
            const auto single = juce::JSON::parse (runTool ({ "analyze", file ("long.wav").getFullPathName(), "--start", juce::String (start), "--json" }).output);
            ASSERT_EQ (single["cuts"].size(), window["cuts"].size()) << start;
            for (int i = 0; i < single["cuts"].size(); ++i)
                for (const auto* key : { "frequencyHz", "gainDb", "q", "prominenceDb" })
                    EXPECT_EQ (juce::JSON::toString (single["cuts"][i][key]), juce::JSON::toString (window["cuts"][i][key])) << start << " " << key;
        }
    }

    const auto* recurring = parsed["recurring"].getArray();
    ASSERT_NE (recurring, nullptr);
    ASSERT_GE (recurring->size(), 2);
    // The list must begin with the resonance found in the most windows: the one at 700 Hz is in
    // all nine. The tolerances here and below are 2 percent again, 14 Hz of 700 and 60 Hz of 3000.
    const auto& top = recurring->getReference (0);
    EXPECT_EQ ((int) top["windows"], 9);
    EXPECT_NEAR ((double) top["frequencyHz"], 700.0, 14.0);
    const auto& late = recurring->getReference (1);
    EXPECT_NEAR ((double) late["frequencyHz"], 3000.0, 60.0);
    // Four windows lie wholly in the second half, starting at 20, 24, 28 and 32 s, and the one
    // from 16 s may add a fifth.
    EXPECT_GE ((int) late["windows"], 3);
    EXPECT_LE ((int) late["windows"], 5);
    // The first number of the first listed time. A window that starts before 12 s ends before the
    // late resonance begins, so none of those may be among its times.
    EXPECT_GE ((double) late["times"][0][0], 12.0);

    // Rendering with the scan's proposals cuts the two recurring resonances.
    const auto render = runTool ({ "render", file ("long.wav").getFullPathName(), file ("cut.wav").getFullPathName(), "--apply-cuts", "--scan", "--hop", "4" });
    ASSERT_EQ (render.exitCode, 0) << render.output;
    EXPECT_TRUE (render.output.contains ("CANDIDATE RESONANCES (the most frequent across the file)")) << render.output;

    // A file shorter than one capture window says so.
    writeWav (file ("short.wav"), noise (1, 5 * 16000, 4), 16000);
    const auto tooShort = runTool ({ "analyze", file ("short.wav").getFullPathName(), "--scan" });
    EXPECT_EQ (tooShort.exitCode, 3);
    EXPECT_TRUE (tooShort.output.contains ("shorter than one capture window")) << tooShort.output;
}

namespace
{
    /** Noise with a resonance at 1100 Hz that rings for 1.5 s and rests for 1.5 s throughout, and
        a steady one at 3 kHz; ringing[i] says whether the gated one rings at sample i. */
    juce::AudioBuffer<float> gatedResonanceNoise (int seconds, double rate, std::vector<bool>& ringing)
    {
        const auto length = (int) (seconds * rate);
        auto samples = noise (2, length, 31, 0.2f);
        ringing.resize ((size_t) length);
        for (int i = 0; i < length; ++i)
        {
            const auto t = i / rate;
            // The gate repeats every 3 s and starts ringing: at 4 s the remainder is 1, so it
            // rings, and at 5 s it is 2, so it rests. The tone's phase runs on through the rests
            // because it is computed from the time in the file.
            ringing[(size_t) i] = std::fmod (t, 3.0) < 1.5;
            for (int c = 0; c < 2; ++c)
                samples.setSample (c, i, samples.getSample (c, i) + 0.02f * (float) std::sin (test::twoPi * 3000.0 * t) + (ringing[(size_t) i] ? 0.03f * (float) std::sin (test::twoPi * 1100.0 * t) : 0.0f));
        }
        return samples;
    }

    // Returns the first entry within 2 percent of hz, or null. The pointer leads into the array it
    // was given, so the parsed JSON has to outlive it.
    const juce::var* recurringNear (const juce::var& recurring, double hz)
    {
        if (auto* list = recurring.getArray())
            for (const auto& r : *list)
                if (std::abs ((double) r["frequencyHz"] / hz - 1.0) < 0.02)
                    return &r;
        return nullptr;
    }

    /** The energy of the left channel in 1100 Hz +- 1100 / 48 Hz, while the gated resonance rings
        and while it rests, leaving out the first second and a quarter second after each switch. */
    std::pair<double, double> gatedBandEnergies (const juce::AudioBuffer<float>& audio, const std::vector<bool>& ringing, double rate)
    {
        juce::dsp::IIR::Filter<double> band (juce::dsp::IIR::Coefficients<double>::makeBandPass (rate, 1100.0, 24.0));
        std::pair<double, double> energies;
        int sinceSwitch = 0;
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            // Every sample goes through the filter, even those left out of the sums below, because
            // its state has to follow the signal without gaps.
            const auto y = band.processSample ((double) audio.getSample (0, i));
            // Counts the samples since the gate last changed. At 16 kHz the first 4000 after a
            // switch are skipped, which leaves 20000 of each full 24000-sample stretch.
            sinceSwitch = i > 0 && ringing[(size_t) i] != ringing[(size_t) i - 1] ? 0 : sinceSwitch + 1;
            // These are sums and not averages, so the ringing and resting figures are each to be
            // compared only with the same figure from another render of the same signal.
            if (i >= (int) rate && sinceSwitch >= (int) (0.25 * rate))
                (ringing[(size_t) i] ? energies.first : energies.second) += y * y;
        }
        return energies;
    }
} // namespace

// A scan learns each recurring resonance's behaviour over all the windows that proposed it: one
// that comes and goes all through a file longer than a window is dynamic, with its threshold
// between what its band hears while it rings and while it rests, and render applies it so; a
// steady one stays static.
TEST_F (CommandLine, ScanLearnsWhetherEachRecurringResonanceComesAndGoes)
{
    const double rate = 16000;
    std::vector<bool> ringing;
    // Twenty seconds with a hop of 4 s give windows at 0, 4, 8 and 12 s, and each holds several
    // switches of the gate.
    const auto signal = gatedResonanceNoise (20, rate, ringing);
    writeWav (file ("gated.wav"), signal, rate);
    const auto scan = runTool ({ "analyze", file ("gated.wav").getFullPathName(), "--scan", "--hop", "4", "--json" });
    ASSERT_EQ (scan.exitCode, 0) << scan.output;
    const auto parsed = juce::JSON::parse (scan.output);

    const auto* gated = recurringNear (parsed["recurring"], 1100.0);
    ASSERT_NE (gated, nullptr) << scan.output;
    EXPECT_GE ((int) (*gated)["windows"], 2);
    EXPECT_TRUE ((bool) (*gated)["dynamic"]) << scan.output;
    EXPECT_GT ((double) (*gated)["thresholdDb"], (double) (*gated)["offLevelDb"]);
    EXPECT_LT ((double) (*gated)["thresholdDb"], (double) (*gated)["onLevelDb"]);
    EXPECT_GE ((double) (*gated)["onLevelDb"] - (double) (*gated)["offLevelDb"], 3.0);

    const auto* steady = recurringNear (parsed["recurring"], 3000.0);
    ASSERT_NE (steady, nullptr) << scan.output;
    EXPECT_FALSE ((bool) (*steady)["dynamic"]) << scan.output;

    // With one window the pooled classes are that window's, and the scan learns exactly what an
    // analysis of the same eight seconds learns.
    const auto single = juce::JSON::parse (runTool ({ "analyze", file ("gated.wav").getFullPathName(), "--json" }).output);
    // A hop of 100 s leaves only the window at 0 in a 20 s file, the same eight seconds that the
    // plain analysis takes.
    const auto oneWindow = juce::JSON::parse (runTool ({ "analyze", file ("gated.wav").getFullPathName(), "--scan", "--hop", "100", "--json" }).output);
    ASSERT_EQ (oneWindow["windows"].size(), 1);
    ASSERT_EQ (oneWindow["recurring"].size(), single["cuts"].size());
    for (int i = 0; i < single["cuts"].size(); ++i)
    {
        // Matched by frequency and not by position, so the two lists may come in different orders.
        const auto* resonance = recurringNear (oneWindow["recurring"], (double) single["cuts"][i]["frequencyHz"]);
        ASSERT_NE (resonance, nullptr) << i;
        for (const auto* key : { "dynamic", "thresholdDb", "onLevelDb", "offLevelDb" })
            EXPECT_EQ (juce::JSON::toString ((*resonance)[key]), juce::JSON::toString (single["cuts"][i][key])) << i << " " << key;
    }

    const auto text = runTool ({ "analyze", file ("gated.wav").getFullPathName(), "--scan", "--hop", "4" });
    ASSERT_EQ (text.exitCode, 0) << text.output;
    EXPECT_TRUE (text.output.contains ("dynamic, threshold")) << text.output;
    EXPECT_TRUE (text.output.contains ("static, threshold")) << text.output;

    // Rendered with the scan's cuts, the gated resonance's band is cut while it rings, about as
    // the static cut does, and left nearly alone while it rests.
    const auto dynamicRender = runTool ({ "render", file ("gated.wav").getFullPathName(), file ("dynamic.wav").getFullPathName(), "--apply-cuts", "--scan", "--hop", "4" });
    ASSERT_EQ (dynamicRender.exitCode, 0) << dynamicRender.output;
    // The same scan and the same cuts, but held static. This render is the yardstick for how much
    // the cut can remove from the band.
    const auto staticRender = runTool ({ "render", file ("gated.wav").getFullPathName(), file ("static.wav").getFullPathName(), "--apply-cuts", "--static-cuts", "--scan", "--hop", "4" });
    ASSERT_EQ (staticRender.exitCode, 0) << staticRender.output;
    const auto dry = gatedBandEnergies (signal, ringing, rate);
    const auto withDynamic = gatedBandEnergies (readWav (file ("dynamic.wav")), ringing, rate);
    const auto withStatic = gatedBandEnergies (readWav (file ("static.wav")), ringing, rate);
    // How much of the static cut's reduction the dynamic one reaches. If the dry energy were 10,
    // the static result 2 and the dynamic result 3, the share would be 7 / 8 = 0.875 and pass.
    // While resting, 1, 0.2 and 0.9 would give 0.1 / 0.8 = 0.125, still under the limit of 0.15.
    const auto ringingShare = (dry.first - withDynamic.first) / (dry.first - withStatic.first);
    const auto restingShare = (dry.second - withDynamic.second) / (dry.second - withStatic.second);
    EXPECT_GE (ringingShare, 0.85);
    EXPECT_LE (restingShare, 0.15);
}

TEST_F (CommandLine, HelpDescribesEveryOptionAndUnknownOptionsListTheValidOnes)
{
    struct Command
    {
        const char* name;
        // Options that must appear both in the command's help and in its answer to an unknown
        // option.
        juce::StringArray options;
    };
    const Command commands[] = {
        { "render", { "--set", "--block", "--apply-cuts", "--static-cuts", "--start", "--scan", "--hop", "--allow-truncated" } },
        { "analyze", { "--start", "--scan", "--hop", "--workers", "--json", "--allow-truncated" } },
        { "demo", { "--seconds", "--rate" } },
        { "snapshot", { "--scale" } },
    };
    for (const auto& command : commands)
    {
        const auto help = runTool ({ command.name, "--help" });
        EXPECT_EQ (help.exitCode, 0) << command.name;
        // The file named x is never created, so the unknown option has to be reported ahead of any
        // complaint about the input.
        const auto unknown = runTool ({ command.name, file ("x").getFullPathName(), "--frobnicate" });
        EXPECT_EQ (unknown.exitCode, 2) << command.name;
        EXPECT_TRUE (unknown.output.contains ("unknown option --frobnicate")) << unknown.output;
        for (const auto& option : command.options)
        {
            // The two leading spaces tie the match to an indented entry in the help, so an option
            // merely mentioned within a sentence after a single space does not pass.
            EXPECT_TRUE (help.output.contains ("  " + option)) << command.name << " --help lacks " << option;
            EXPECT_TRUE (unknown.output.contains (option)) << command.name << ": " << unknown.output;
        }
    }
    const auto unknownCommand = runTool ({ "frobnicate" });
    EXPECT_EQ (unknownCommand.exitCode, 2);
    EXPECT_TRUE (unknownCommand.output.contains ("the commands are render, analyze, demo and snapshot")) << unknownCommand.output;
}
} // namespace tarnwell
