/*
 * Checks that parameter values survive the trip through a saved state blob, and that damaged or
 * foreign blobs leave a processor with finite values inside their ranges. Blobs come from a live
 * processor or from hand-written XML put into JUCE's binary wrapper; several tests then spoil
 * bytes, text or size before loading. Processors are compared through their plain values, listed
 * in one fixed order. Where a load must be refused, the test takes a snapshot first and compares
 * after it. Some tests also follow the analysis, which a valid load cancels and a refused one
 * leaves alone.
 */
#include "support/ProcessorFixture.h"

namespace tarnwell
{
namespace
{
    juce::MemoryBlock saveState (TarnwellProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    std::vector<float> allPlainValues (TarnwellProcessor& p)
    {
        std::vector<float> values;
        for (const auto& id : allParameterIds())
            values.push_back (plainValue (p, id));
        return values;
    }

    void randomiseParameters (TarnwellProcessor& p, juce::Random& random)
    {
        for (auto* parameter : p.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());
    }

    // Text that does not parse gives an empty block, not an error, so the caller then loads a size
    // of 0.
    juce::MemoryBlock blobFromXml (const juce::String& xmlText)
    {
        const auto xml = juce::parseXML (xmlText);
        juce::MemoryBlock block;
        if (xml != nullptr)
            juce::AudioProcessor::copyXmlToBinary (*xml, block);
        return block;
    }

    // An ASSERT leaves only this helper, not the test that called it; the failure is still
    // recorded. Finiteness comes first, so a NaN is reported as such rather than as a range error.
    void expectAllFiniteAndInRange (TarnwellProcessor& p)
    {
        for (const auto& id : allParameterIds())
        {
            const auto value = plainValue (p, id);
            const auto& range = parameterOf (p, id).getNormalisableRange();
            ASSERT_TRUE (std::isfinite (value)) << id;
            ASSERT_GE (value, range.start) << id;
            ASSERT_LE (value, range.end) << id;
        }
    }
} // namespace

TEST (State, BlobIsTheParameterTreeInJucesBinaryXmlWrapper)
{
    TarnwellProcessor processor;
    setPlain (processor, "band2Gain", -7.5f);
    const auto blob = saveState (processor);
    const auto* bytes = static_cast<const uint8_t*> (blob.getData());

    // Must hold before the bytes are indexed: 4 of magic, 4 of length and the closing zero make 9,
    // and the text comes on top.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The length is stored low byte first. Bytes 2C 01 00 00, for example, give 44 + 256 = 300;
    // the shifts make the reading independent of the machine's byte order.
    const auto length = (uint32_t) bytes[4] | ((uint32_t) bytes[5] << 8) | ((uint32_t) bytes[6] << 16) | ((uint32_t) bytes[7] << 24);
    EXPECT_EQ (length, blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 ((const char*) bytes + 8), (size_t) length);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "TarnwellState");
    EXPECT_EQ (xml->getNumAttributes(), 0);
    ASSERT_EQ (xml->getNumChildElements(), 26);
    juce::StringArray seen;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumAttributes(), 2);
        seen.add (child->getStringAttribute ("id"));
        if (child->getStringAttribute ("id") == "band2Gain")
        {
            EXPECT_EQ (child->getDoubleAttribute ("value"), -7.5);
        }
        // The fallback of -1 makes a missing value attribute fail; the usual fallback of 0 would
        // look like a bypass that is off.
        if (child->getStringAttribute ("id") == "bypass")
        {
            EXPECT_EQ (child->getDoubleAttribute ("value", -1.0), 0.0);
        }
    }
    seen.sort (false);
    auto expected = allParameterIds();
    expected.sort (false);
    EXPECT_EQ (seen, expected);
}

TEST (State, EveryParameterRestoresExactlyInAnotherInstance)
{
    juce::Random random (1234);
    for (int round = 0; round < 20; ++round)
    {
        TarnwellProcessor source;
        randomiseParameters (source, random);
        const auto blob = saveState (source);

        TarnwellProcessor destination;
        destination.setStateInformation (blob.getData(), (int) blob.getSize());
        // Compared without tolerance: a value that moved by one float step on its way through the
        // text would fail. Saving again must also give the same bytes.
        EXPECT_EQ (allPlainValues (destination), allPlainValues (source));
        EXPECT_EQ (saveState (destination), blob);
    }
}

// VST3 hosts select the one program whenever they load the plug-in; an LV2 host selects it only
// when the user chooses the bundle's "Default" preset.
TEST (State, SelectingTheProgramRestoresTheDefaultsInTheLv2Only)
{
    using Wrapper = juce::AudioProcessor::WrapperType;
    for (const auto& [wrapper, restoresDefaults] : { std::pair { Wrapper::wrapperType_VST3, false }, std::pair { Wrapper::wrapperType_Standalone, false },
                                                    std::pair { Wrapper::wrapperType_LV2, true } })
    {
        // JUCE's AudioProcessor constructor picks this type up, so it has to be set before the
        // processor is made. It is put back at once so that later processors do not inherit it.
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        TarnwellProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (Wrapper::wrapperType_Undefined);
        juce::Random random (26);
        randomiseParameters (processor, random);
        // The gesture leaves an edit to undo, which the last check needs in order to tell a
        // cleared history from a kept one.
        processor.setParameterWithGesture ("band2Gain", -5.0f);
        const auto before = allPlainValues (processor);

        processor.setCurrentProgram (0);
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        if (restoresDefaults)
            for (const auto& id : allParameterIds())
                EXPECT_EQ (plainValue (processor, id), *defaultValueForParameter (id)) << id;
        else
            EXPECT_EQ (allPlainValues (processor), before) << (int) wrapper;
        EXPECT_NE (processor.getEditHistory().canUndo(), restoresDefaults) << "a preset starts the history afresh";
    }
}

TEST (State, ValidBlobCancelsTheAnalysisAndEndsAudition)
{
    TarnwellProcessor source;
    setPlain (source, "band1Freq", 440.0f);
    const auto blob = saveState (source);

    TarnwellProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (processor.startAnalysis());
    processor.listenBand = 1;
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    // The start was still waiting for its first block, so no capture had begun.
    EXPECT_EQ (processor.getAnalysisState(), AnalysisState::Ready);
    EXPECT_EQ (processor.getPendingCaptureCommand(), CaptureCommand::Cancel) << "the start is withdrawn";
    EXPECT_EQ (processor.listenBand.load(), -1);
    EXPECT_FLOAT_EQ (plainValue (processor, "band1Freq"), 440.0f);
}

TEST (State, ForeignRootTagChangesNothingEvenDuringAnAnalysis)
{
    TarnwellProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    setPlain (processor, "band1Gain", 3.0f);
    ASSERT_TRUE (processor.startAnalysis());
    processor.listenBand = 2;
    // Taken after the start, so a change made by startAnalysis itself is not counted against the
    // load.
    const auto generation = processor.getAnalysisGeneration();

    const auto blob = blobFromXml (R"(<OtherState><PARAM id="band1Gain" value="-9"/></OtherState>)");
    processor.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_FLOAT_EQ (plainValue (processor, "band1Gain"), 3.0f);
    EXPECT_EQ (processor.getPendingCaptureCommand(), CaptureCommand::Start);
    EXPECT_EQ (processor.getAnalysisGeneration(), generation);
    EXPECT_EQ (processor.listenBand.load(), 2);
}

TEST (State, NonFiniteValuesLoadAsTheirDefaultsAndTheRestLoads)
{
    TarnwellProcessor processor;
    // Both are moved off their defaults of 150 and 0, so that falling back to the default can be
    // told from keeping the old value.
    setPlain (processor, "band1Freq", 900.0f);
    setPlain (processor, "output", -3.0f);

    const auto blob = blobFromXml (R"(<TarnwellState>
        <PARAM id="band1Freq" value="nan"/>
        <PARAM id="band1Gain" value="-4.5"/>
        <PARAM id="band2Q" value="inf"/>
        <PARAM id="output" value="-inf"/>
        <PARAM id="band3Freq" value="1e39"/>
        <PARAM id="band4Gain" value="-1e300"/>
        <PARAM id="band4Q" value="-1e-4500000000"/>
        <PARAM id="band2Gain" value=" +3.5dB"/>
    </TarnwellState>)");
    processor.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_FLOAT_EQ (plainValue (processor, "band1Freq"), 150.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "band1Gain"), -4.5f);
    EXPECT_FLOAT_EQ (plainValue (processor, "band2Q"), 2.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "output"), 0.0f);
    // A finite number that is too large ends at a limit, not at the default: 1e39 exceeds the
    // largest float, about 3.4e38, yet gives 20000, and -1e300 gives -24.
    EXPECT_FLOAT_EQ (plainValue (processor, "band3Freq"), 20000.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "band4Gain"), -24.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "band4Q"), 2.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "band2Gain"), 3.5f);
    expectAllFiniteAndInRange (processor);
}

TEST (State, FuzzedBlobsNeverCrashOrLeaveTheRange)
{
    juce::Random random (20261215);
    TarnwellProcessor reference;
    randomiseParameters (reference, random);
    const auto valid = saveState (reference);

    const juce::String garbage[] = {
        "<TarnwellState><PARAM id=\"band1Freq\" value=\"abc\"/></TarnwellState>",
        "<TarnwellState><PARAM id=\"band1Q\" value=\"-1e-45\"/><PARAM/><PARAM id=\"band9Q\" value=\"1\"/></TarnwellState>",
        "<TarnwellState><PARAM id=\"bypass\" value=\"NaN\"/><PARAM id=\"band2On\" value=\"17\"/></TarnwellState>",
        "<TarnwellState><TarnwellState/></TarnwellState>",
        "<TarnwellState",
    };

    TarnwellProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    // The six kinds take turns, 500 rounds each, on one processor, so every blob meets whatever
    // values the earlier ones left.
    for (int round = 0; round < 3000; ++round)
    {
        juce::MemoryBlock blob;
        int size = 0;
        switch (round % 6)
        {
            case 0: // random bytes, sometimes with the right magic
                blob.setSize ((size_t) random.nextInt (64));
                random.fillBitsRandomly (blob.getData(), blob.getSize());
                if (blob.getSize() >= 4 && random.nextBool())
                    blob.copyFrom ("VC2!", 0, 4);
                size = (int) blob.getSize();
                break;
            case 1: // truncated valid blob
                blob = valid;
                size = random.nextInt ((int) valid.getSize());
                break;
            case 2: // a few flipped bytes
                blob = valid;
                // The bound is drawn anew on each pass, so 1 to 4 bytes are written: the first for
                // certain, then each further one with a chance of 3/4, 1/2 and 1/4 once the one
                // before was written.
                for (int i = 0; i < 1 + random.nextInt (4); ++i)
                    static_cast<char*> (blob.getData())[random.nextInt ((int) blob.getSize())] = (char) random.nextInt (256);
                size = (int) blob.getSize();
                break;
            case 3: // wrong length field
                blob = valid;
                // Overwrites the length field with the round number: on a little-endian machine,
                // round 9 claims 9 bytes of text whatever the block holds.
                blob.copyFrom (&round, 4, 4);
                size = (int) blob.getSize();
                break;
            case 4: // size that lies: zero, negative or short
            {
                blob = valid;
                // 8 is the header alone and 9 the header with one byte more. The index below is
                // drawn from 6, so the list and that number must change together.
                const int sizes[] = { 0, -1, -100000, 8, 9, (int) valid.getSize() / 2 };
                size = sizes[random.nextInt (6)];
                break;
            }
            default:
                blob = blobFromXml (garbage[random.nextInt (5)]);
                size = (int) blob.getSize();
                break;
        }

        processor.setStateInformation (blob.getData(), size);
        expectAllFiniteAndInRange (processor);
        const auto settings = processor.getEqSettings();
        for (const auto& band : settings.bands)
            ASSERT_TRUE (std::isfinite (band.frequencyHz) && std::isfinite (band.gainDb) && std::isfinite (band.q));
    }

    // A blob that does not parse as our state changes nothing.
    TarnwellProcessor untouched;
    randomiseParameters (untouched, random);
    const auto before = allPlainValues (untouched);
    const auto generation = untouched.getAnalysisGeneration();
    for (int round = 0; round < 500; ++round)
    {
        auto blob = valid;
        const int cut = random.nextInt (9);
        // XOR with 0x40 flips one bit, so the chosen magic byte is certain to change, 0x56 to 0x16
        // for instance. Even rounds load this at full size; odd rounds load an intact blob cut to
        // 0 to 8 bytes, at most the header.
        if (round % 2 == 0)
            static_cast<char*> (blob.getData())[random.nextInt (4)] ^= 0x40; // wrong magic
        untouched.setStateInformation (blob.getData(), round % 2 == 0 ? (int) blob.getSize() : cut);
    }
    untouched.setStateInformation (nullptr, 100);
    EXPECT_EQ (allPlainValues (untouched), before);
    EXPECT_EQ (untouched.getAnalysisGeneration(), generation);
}
} // namespace tarnwell

namespace tarnwell
{
TEST (State, DamagedStateLoadsAsTheFrameworkReadsItAndSavesBackWhatItPlays)
{
    // Repeated entries (the last counts), an entry without a value (the default), a parameter
    // with no entry (keeps its value), foreign elements and a repeated attribute: what the
    // instance then saves must load into another instance as exactly what it plays.
    TarnwellProcessor processor;
    // Both differ from their defaults: band3Gain has no entry and must stay at 5, band1Q has an
    // entry without a value and must go to 2.
    setPlain (processor, "band3Gain", 5.0f);
    setPlain (processor, "band1Q", 7.0f);
    const auto blob = blobFromXml (R"(<TarnwellState>
        <PARAM id="band1Freq" value="440"/>
        <PARAM id="band1Freq" value="880"/>
        <PARAM id="band1Q"/>
        <PARAM id="band2Gain" value="-6" value="9"/>
        <TarnwellState><PARAM id="band2Freq" value="50"/></TarnwellState>
        <Other id="output" value="3"/>
        <PARAM id="band9Q" value="1"/>
    </TarnwellState>)");
    processor.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_FLOAT_EQ (plainValue (processor, "band1Freq"), 880.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "band1Q"), 2.0f);
    // Repetition works in opposite ways: of two entries the last counts (880), of two value
    // attributes in one entry the first (-6, not 9).
    EXPECT_FLOAT_EQ (plainValue (processor, "band2Gain"), -6.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "band3Gain"), 5.0f);
    // The PARAM inside the nested element is passed over, so its 50 has no effect and the 600 of a
    // new instance stays.
    EXPECT_FLOAT_EQ (plainValue (processor, "band2Freq"), 600.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "output"), 0.0f);

    const auto saved = saveState (processor);
    TarnwellProcessor reloaded;
    reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (allPlainValues (reloaded), allPlainValues (processor));
    EXPECT_EQ (saveState (reloaded), saved);
}

TEST (State, TextTheFrameworksParserWouldNeverFinishChangesNothing)
{
    // A processing instruction followed by text inside an element sends the framework's parser
    // round the same characters for ever.
    TarnwellProcessor processor;
    setPlain (processor, "band2Gain", 4.0f);
    const auto before = allPlainValues (processor);
    for (const auto* text : { R"(<?xml version="1.0"?> <TarnwellState><?pi?>text<PARAM id="band2Gain" value="-3"/></TarnwellState>)",
                              R"(<TarnwellState><PARAM id="band2Gain" value="-3"/><?x ?> x</TarnwellState>)" })
    {
        juce::MemoryBlock blob;
        // Put together by hand, because blobFromXml would run the framework's parser over the text
        // and not return. If a load let the text through, the test would hang here rather than
        // fail.
        blob.append ("VC2!", 4);
        const auto length = (juce::uint32) std::strlen (text);
        // Copied in the machine's own byte order, which fits the header on a little-endian one.
        // The text goes in with its closing zero, which the length does not count.
        blob.append (&length, 4);
        blob.append (text, length + 1);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (allPlainValues (processor), before) << text;
    }
}

TEST (State, TextThatIsNotUtf8ChangesNothing)
{
    // The framework's parser would read past the end of a string ending in a broken sequence.
    TarnwellProcessor source;
    setPlain (source, "band1Gain", -9.0f);
    auto blob = saveState (source);
    TarnwellProcessor processor;
    const auto before = allPlainValues (processor);
    // Position 36 is byte 28 of the text, inside the XML declaration; the other two are the last
    // two characters before the closing zero.
    for (const auto position : { (size_t) 36, blob.getSize() - 3, blob.getSize() - 2 })
    {
        auto damaged = blob;
        // 0xd9 opens a two-byte sequence in UTF-8 and needs a byte from 0x80 to 0xbf after it. At
        // the last position the closing zero follows instead.
        static_cast<juce::uint8*> (damaged.getData())[position] = 0xd9;
        processor.setStateInformation (damaged.getData(), (int) damaged.getSize());
        EXPECT_EQ (allPlainValues (processor), before) << position;
    }
}
} // namespace tarnwell

