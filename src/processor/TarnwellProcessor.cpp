#include "processor/TarnwellProcessor.h"

#include "editor/HostX11ErrorFilter.h"
#include "editor/TarnwellEditor.h"

#include <charconv>
#include <map>

namespace tarnwell
{
namespace
{
    const juce::Identifier stateType { "TarnwellState" };

    // A parameter read back as NaN or infinity (a host can hand one over, and JUCE's XML reads
    // "nan" and "inf") must never reach the audio path: it falls back to the default.
    float finiteOr (const std::atomic<float>* value, float fallback) noexcept
    {
        const auto v = value->load (std::memory_order_relaxed);
        return std::isfinite (v) ? v : fallback;
    }

    /** A saved value as the framework reads one (leading blanks and a '+' allowed, the longest
        number at the start, 0 when there is none), except that a value beyond the range of
        double reads as not finite: the framework's reader overflows on a huge exponent. */
    double parseStateValue (const juce::String& text)
    {
        const auto trimmed = text.trimStart();
        const auto utf8 = (trimmed.startsWithChar ('+') ? trimmed.substring (1) : trimmed).toStdString();
        double value = 0.0;
        const auto [end, error] = std::from_chars (utf8.data(), utf8.data() + utf8.size(), value);
        juce::ignoreUnused (end);
        if (error == std::errc::result_out_of_range)
            return std::numeric_limits<double>::quiet_NaN();
        return error == std::errc() ? value : 0.0;
    }

    /** Whether every multi-byte sequence has its lead byte and all its continuation bytes. */
    bool isWellFormedUtf8 (const char* text, int length) noexcept
    {
        const auto* bytes = reinterpret_cast<const juce::uint8*> (text);
        for (int i = 0; i < length;)
        {
            const auto lead = bytes[i];
            const int extra = lead < 0x80 ? 0 : lead >= 0xc2 && lead <= 0xdf ? 1 : lead >= 0xe0 && lead <= 0xef ? 2 : lead >= 0xf0 && lead <= 0xf4 ? 3 : -1;
            if (extra < 0 || extra >= length - i)
                return false;
            for (int k = 1; k <= extra; ++k)
                if ((bytes[i + k] & 0xc0) != 0x80)
                    return false;
            i += extra + 1;
        }
        return true;
    }

    // The framework's getXmlFromBinary, but refusing what its XML parser cannot take safely. Text
    // that is not well-formed UTF-8: the parser takes the bytes after a broken lead byte as its
    // continuation, even the string's terminating zero, and reads on past the end of the string.
    std::unique_ptr<juce::XmlElement> xmlFromStateBlob (const void* data, int sizeInBytes)
    {
        constexpr juce::uint32 xmlMagic = 0x21324356; // "VC2!"
        if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != xmlMagic)
            return nullptr;
        const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        const auto length = std::min (sizeInBytes - 8, declaredLength);
        const auto* text = static_cast<const char*> (data) + 8;
        if (length <= 0 || ! isWellFormedUtf8 (text, length))
            return nullptr;

        // The framework's parser never returns from a processing instruction followed by text
        // inside an element. A state holds none after its declaration, so one means damage.
        const auto xmlText = juce::String::fromUTF8 (text, length);
        const auto declarationEnd = xmlText.trimStart().startsWith ("<?xml") ? xmlText.indexOf ("?>") : -1;
        if (xmlText.indexOf (declarationEnd < 0 ? 0 : declarationEnd + 2, "<?") >= 0)
            return nullptr;
        return juce::parseXML (xmlText);
    }
} // namespace

TarnwellProcessor::TarnwellProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      displayFifo (std::make_unique<DisplayFifo>()),
      parameters (*this, nullptr, stateType, createParameterLayout())
{
    for (int band = 0; band < numBands; ++band)
        for (size_t i = 0; i < bandParameterSuffixes.size(); ++i)
            bandValues[band][i] = parameters.getRawParameterValue (bandParameterId (band, bandParameterSuffixes[i]));
    for (int band = 0; band < numBands; ++band)
        for (size_t i = 0; i < dynamicParameterSuffixes.size(); ++i)
            bandDynamicValues[band][i] = parameters.getRawParameterValue (bandParameterId (band, dynamicParameterSuffixes[i]));
    outputValue = parameters.getRawParameterValue ("output");
    bypassValue = parameters.getRawParameterValue ("bypass");
    bypassParameter = parameters.getParameter ("bypass");
    analysisLink->owner = this;
}

TarnwellProcessor::~TarnwellProcessor()
{
    // From here on the worker finds no instance behind this one's jobs: an analysis under way
    // is cancelled at its next poll and publishes nothing.
    {
        const std::lock_guard lock (analysisLink->mutex);
        analysisLink->owner = nullptr;
    }
    prepared = false;
    dropCaptures();
    // The last instance to go ends the worker, and waits for it.
    analysisWorker.reset();
}

//==============================================================================
EqSettings TarnwellProcessor::getEqSettings() const noexcept
{
    EqSettings settings;
    for (size_t band = 0; band < (size_t) numBands; ++band)
    {
        auto& out = settings.bands[band];
        out.frequencyHz = finiteOr (bandValues[band][0], defaultBandFrequencies[band]);
        out.gainDb = finiteOr (bandValues[band][1], defaultBandGainDb);
        out.q = finiteOr (bandValues[band][2], defaultBandQ);
        out.enabled = bandValues[band][3]->load (std::memory_order_relaxed) > 0.5f;
        out.dynamic = bandDynamicValues[band][0]->load (std::memory_order_relaxed) > 0.5f;
        out.thresholdDb = finiteOr (bandDynamicValues[band][1], defaultBandThresholdDb);
    }
    settings.outputGainDb = finiteOr (outputValue, defaultOutputGainDb);
    settings.bypass = bypassValue->load (std::memory_order_relaxed) > 0.5f;
    return settings;
}

void TarnwellProcessor::setParameterWithGesture (const juce::String& parameterId, float plainValue)
{
    auto* parameter = parameters.getParameter (parameterId);
    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    if (! std::isfinite (plainValue))
        plainValue = range.convertFrom0to1 (parameter->getDefaultValue());

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
    parameter->endChangeGesture();
}

juce::AudioProcessorParameter* TarnwellProcessor::getBypassParameter() const
{
    // The framework's LV2 client writes a plug-in's bypass parameter from the host's enable port
    // on every block, and so sends the host a parameter change on every block and undoes the
    // editor's BYPASS at once. Without a bypass parameter it calls processBlockBypassed while
    // the host disables the plug-in, which fades to the dry signal just the same, and `bypass`
    // stays an ordinary parameter that changes only when someone changes it.
    if (wrapperType == wrapperType_LV2)
        return nullptr;

    // Looked up once: the VST3 wrapper asks for it on every block.
    return bypassParameter;
}

bool TarnwellProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    if (in != out)
        return false;
    return in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo();
}

//==============================================================================
void TarnwellProcessor::prepareToPlay (double sampleRate, int)
{
    prepared = false;
    // A capture under way is abandoned; one being analysed goes on until its next poll, finds
    // its generation stale below, and publishes nothing.
    dropCaptures();

    analysisSampleRate = juce::jlimit (8000.0, 384000.0, sampleRate);
    const auto inputs = getTotalNumInputChannels();
    numProcessChannels = inputs < 1 ? 1 : std::min (inputs, 2);
    captureLength = (int) std::ceil (8.0 * analysisSampleRate);
    captureChannelsForJobs = numProcessChannels;
    captureLengthForJobs = captureLength;
    captureRateForJobs = analysisSampleRate;

    engine.prepare (analysisSampleRate, getEqSettings(), deltaMonitoring.load());
    // The EQ runs on the fastest vector path the CPU has. TARNWELL_EQ_PATH ("sse2", "avx2",
    // "avx512" or "scalar") names another one, for comparisons and for support; all give the
    // same samples.
    if (const auto path = eqVectorPathNamed (juce::SystemStats::getEnvironmentVariable ("TARNWELL_EQ_PATH", {})))
        engine.setVectorPath (*path);
    else
        engine.setVectorPath (preferredEqVectorPath());
    setLatencySamples (0);

    ++analysisGeneration;
    captureWritePos = 0;
    captureProgress = 0.0f;
    captureCommand = (int) CaptureCommand::None;
    analysisBusy = false;
    resetRequested = false;
    analysisState = (int) AnalysisState::Ready;
    listenBand = -1;
    previewRequested = false;
    displayFifo->fifo.reset();
    outputClip[0] = false;
    outputClip[1] = false;

    prepared = true;

    // The LV2 client prepares the plug-in once, right after creating it and listening to it.
    announceParametersToLv2Host();
}

void TarnwellProcessor::releaseResources()
{
    prepared = false;
    // Nothing started before the release may publish after it.
    ++analysisGeneration;
    dropCaptures();
    listenBand = -1;
    previewRequested = false;
    analysisState = (int) AnalysisState::Ready;
}

void TarnwellProcessor::reset()
{
    resetRequested = true;
    cancelAnalysis();
    listenBand = -1;
}

//==============================================================================
void TarnwellProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TarnwellProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // JUCE's VST3 wrapper derives the size from bytes it does not check.
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto xml = xmlFromStateBlob (data, sizeInBytes);
    if (xml != nullptr && xml->hasTagName (stateType))
        restoreState (*xml);
}

void TarnwellProcessor::setCurrentProgram (int index)
{
    // VST3 hosts select program 0 whenever they load the plug-in, and that must never wipe the
    // session's settings. An LV2 host selects it only when the user chooses the "Default" preset
    // the bundle lists: there it brings back the defaults.
    if (wrapperType != wrapperType_LV2 || index != 0)
        return;

    // An entry without a value stands for the parameter's default.
    juce::XmlElement defaults (stateType);
    for (const auto& entry : parameters.state)
        defaults.createNewChildElement ("PARAM")->setAttribute ("id", entry.getProperty ("id").toString());
    restoreState (defaults);
}

void TarnwellProcessor::restoreState (const juce::XmlElement& xml)
{
    // The tree is rebuilt with exactly one entry per parameter, holding the value that parameter
    // takes, so that a damaged or hand-edited state (repeated, missing or foreign entries) saves
    // back exactly what it plays. As the framework reads a state: of repeated entries the last
    // counts, an entry without a value means the default, and a parameter without an entry keeps
    // its value. A value that is not finite means the default too.
    // The entries keep the order of the tree the parameters have now, so that a state saved
    // after loading another is byte for byte the one loaded.
    std::map<juce::String, const juce::XmlElement*> lastEntries;
    for (auto* param : xml.getChildWithTagNameIterator ("PARAM"))
        lastEntries[param->getStringAttribute ("id")] = param;

    juce::ValueTree state (stateType);
    for (const auto& current : parameters.state)
    {
        const auto id = current.getProperty ("id").toString();
        const auto fallback = defaultValueForParameter (id);
        if (! fallback.has_value())
            continue;
        const auto found = lastEntries.find (id);
        const auto* entry = found == lastEntries.end() ? nullptr : found->second;
        // A state from before the dynamic bands existed means them static, whatever they are now.
        const auto addedLater = id.endsWith (dynamicParameterSuffixes[0]) || id.endsWith (dynamicParameterSuffixes[1]);
        auto value = entry == nullptr && addedLater     ? (double) *fallback
                     : entry == nullptr                 ? (double) parameters.getRawParameterValue (id)->load()
                     : ! entry->hasAttribute ("value") ? (double) *fallback
                                                       : parseStateValue (entry->getStringAttribute ("value"));
        if (! std::isfinite (value))
            value = (double) *fallback;
        state.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", value } }), nullptr);
    }

    cancelAnalysis();
    listenBand = -1;
    // A monitoring switch, never part of a state: whatever is loaded starts without it.
    deltaMonitoring = false;
    parameters.replaceState (state);

    // The framework leaves a parameter alone when the loaded value is within a rounding error of
    // its own, so a fresh instance would go on playing its unrounded default where the state
    // names the default: every parameter takes exactly the value its entry names.
    for (const auto& entry : parameters.state)
    {
        const auto id = entry.getProperty ("id").toString();
        if (auto* parameter = parameters.getParameter (id))
        {
            const auto normalised = parameter->convertTo0to1 ((float) (double) entry.getProperty ("value"));
            if (! juce::exactlyEqual (parameters.getRawParameterValue (id)->load(), parameter->convertFrom0to1 (normalised)))
                parameter->setValueNotifyingHost (normalised);
        }
    }

    // The steps taken so far lead to values this state has replaced.
    editHistory.clear();

    announceParametersToLv2Host();
}

void TarnwellProcessor::announceParametersToLv2Host()
{
    // An LV2 host learns a value only when the plug-in reports it, and the framework's client
    // reports a parameter only when it changes: after the plug-in is created or a state is
    // restored, a host would go on showing values the plug-in no longer has. Each parameter's
    // value is passed to the listeners as a change, and the client sends it with its next run.
    if (wrapperType != wrapperType_LV2)
        return;
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

juce::AudioProcessorEditor* TarnwellProcessor::createEditor()
{
    const auto inAHost = wrapperType == wrapperType_VST3 || wrapperType == wrapperType_LV2;
    if (inAHost && hostX11ErrorFilter == nullptr)
        hostX11ErrorFilter = std::make_unique<HostX11ErrorFilter>();

    return new TarnwellEditor (*this);
}
} // namespace tarnwell

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new tarnwell::TarnwellProcessor();
}
