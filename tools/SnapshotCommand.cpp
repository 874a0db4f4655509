// Pictures of the whole editor, bound to a processor that plays the demo signal, in the states
// a user meets: for the README, for reviews, and for a look after every change to the window.
#include "Commands.h"

#include "editor/TarnwellEditor.h"

#include <thread>

namespace tarnwell::cli
{
namespace
{
    constexpr int blockSize = 480;

    /** A processor playing the demo signal in real-time-sized blocks, with its editor open. */
    struct Session
    {
        explicit Session (float scale)
        {
            processor.setRateAndBufferSizeDetails (demoSampleRate, blockSize);
            processor.prepareToPlay (demoSampleRate, blockSize);
            editor = std::make_unique<TarnwellEditor> (processor);
            editor->setSize (juce::roundToInt (TarnwellEditor::designWidth * scale), juce::roundToInt (TarnwellEditor::designHeight * scale));
        }

        ~Session()
        {
            editor.reset();
            processor.releaseResources();
        }

        /** Plays seconds of the signal, ticking the editor as its timer would. */
        void play (double seconds)
        {
            juce::MidiBuffer midi;
            const auto blocks = (int) (seconds * demoSampleRate / blockSize);
            juce::AudioBuffer<double> block (2, blockSize);
            for (int b = 0; b < blocks; ++b)
            {
                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, signal, c, position, blockSize);
                position = (position + blockSize) % (signal.getNumSamples() - blockSize);
                processor.processBlock (block, midi);
                if (b % 3 == 0) // a tick every 30 ms of audio
                    editor->tick();
            }
            editor->tick();
        }

        void waitForAnalysis()
        {
            for (int i = 0; i < 500 && processor.getAnalysisState() == AnalysisState::Analysing; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            play (0.1);
        }

        void save (const juce::File& folder, const juce::String& name)
        {
            const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            const auto file = folder.getChildFile (name + ".png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
                throw CommandError ("cannot write " + file.getFullPathName());
            std::printf ("wrote %s\n", file.getFullPathName().toRawUTF8());
        }

        TarnwellProcessor processor;
        std::unique_ptr<TarnwellEditor> editor;
        juce::AudioBuffer<double> signal = demoSignal (10.0);
        int position = 0;
    };
} // namespace

int runSnapshot (const juce::StringArray& args)
{
    juce::String folderName;
    float scale = 1.0f;
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--scale")
        {
            if (i + 1 >= args.size())
                throw CommandError ("--scale needs a value", 2);
            const auto value = parseFiniteNumber (args[++i]);
            if (! value.has_value() || *value < 0.9 || *value > 1.5)
                throw CommandError ("--scale must be a number from 0.9 to 1.5 (the window's own limits), not \"" + args[i] + "\"", 2);
            scale = (float) *value;
        }
        else if (args[i].startsWith ("--"))
        {
            throw unknownOption (args[i], { "--scale", "--help" });
        }
        else if (folderName.isEmpty())
        {
            folderName = args[i];
        }
        else
        {
            throw CommandError ("usage: tarnwell snapshot DIR [--scale S]", 2);
        }
    }
    if (folderName.isEmpty())
        throw CommandError ("usage: tarnwell snapshot DIR [--scale S]", 2);

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (folderName);
    if (folder.existsAsFile())
        throw CommandError (folder.getFullPathName() + " is a file, not a folder");
    if (! folder.createDirectory() || ! folder.hasWriteAccess())
        throw CommandError ("cannot write to the folder " + folder.getFullPathName());

    Session session (scale);
    session.play (1.0);
    session.save (folder, "1-ready");

    session.processor.startAnalysis();
    session.play (0.42 * 8.0);
    session.save (folder, "2-listening");

    session.play (0.58 * 8.0 + 0.1);
    session.waitForAnalysis();
    session.save (folder, "3-candidates");

    const auto proposals = session.processor.getAnalysisResult();
    session.processor.applyProposedCuts();
    session.play (1.0);
    session.save (folder, "4-cuts-applied");

    // Band 2's LISTEN held down, as a user's mouse would.
    auto& listen = session.editor->getListenButton (1);
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &listen, &listen, now, {}, now, 1, false);
    listen.mouseDown (press);
    session.play (0.5);
    session.save (folder, "5-auditioning");
    listen.mouseUp (press);

    session.editor->showAboutCard();
    session.save (folder, "6-about");
    session.editor->getAboutCard()->setVisible (false);

    // Band 1 made dynamic with its threshold 1.5 dB under the level its detector hears while the
    // resonance rings: the cut follows the resonance's swings, drawn over the faint full cut.
    if (proposals.numCuts > 0)
    {
        auto& parameters = session.processor.parameters;
        const auto heard = proposals.cuts[0].onLevelDb;
        for (const auto& [id, value] : { std::pair<const char*, float> { "band1Dyn", 1.0f }, { "band1Thresh", heard - 1.5f } })
            if (auto* parameter = parameters.getParameter (id))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        session.play (1.0);
        // Caught while it moves: played on until about half of the cut acts.
        for (int block = 0; block < 300; ++block)
        {
            const auto depth = session.processor.liveBandDepth[0].load();
            if (depth > 0.35f && depth < 0.75f)
                break;
            session.play (blockSize / demoSampleRate);
        }
        session.save (folder, "7-dynamic-band");
    }

    return 0;
}
} // namespace tarnwell::cli
