#include "processor/TarnwellProcessor.h"

#include "editor/TarnwellEditor.h"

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
} // namespace

TarnwellProcessor::TarnwellProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      juce::Thread ("Tarnwell analysis"),
      displayFifo (std::make_unique<DisplayFifo>()),
      parameters (*this, nullptr, stateType, createParameterLayout())
{
    for (int band = 0; band < numBands; ++band)
        for (size_t i = 0; i < bandParameterSuffixes.size(); ++i)
            bandValues[band][i] = parameters.getRawParameterValue (bandParameterId (band, bandParameterSuffixes[i]));
    outputValue = parameters.getRawParameterValue ("output");
    bypassValue = parameters.getRawParameterValue ("bypass");
}

TarnwellProcessor::~TarnwellProcessor()
{
    prepared = false;
    stopAnalysisThread();
}

void TarnwellProcessor::stopAnalysisThread()
{
    signalThreadShouldExit();
    stopThread (-1);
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
    return parameters.getParameter ("bypass");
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
    stopAnalysisThread();

    analysisSampleRate = juce::jlimit (8000.0, 384000.0, sampleRate);
    const auto inputs = getTotalNumInputChannels();
    numProcessChannels = inputs < 1 ? 1 : std::min (inputs, 2);
    captureLength = (int) std::ceil (8.0 * analysisSampleRate);
    if (captureBuffer.getNumChannels() != numProcessChannels || captureBuffer.getNumSamples() != captureLength)
        captureBuffer.setSize (numProcessChannels, captureLength);

    engine.prepare (analysisSampleRate, getEqSettings());
    setLatencySamples (0);

    ++analysisGeneration;
    captureWritePos = 0;
    captureProgress = 0.0f;
    captureCommand = (int) CaptureCommand::None;
    analysisRequested = false;
    analysisBusy = false;
    resetRequested = false;
    analysisState = (int) AnalysisState::Ready;
    listenBand = -1;
    displayFifo->fifo.reset();
    outputClip[0] = false;
    outputClip[1] = false;

    prepared = true;
    startThread (juce::Thread::Priority::low);
}

void TarnwellProcessor::releaseResources()
{
    prepared = false;
    stopAnalysisThread();
    listenBand = -1;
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

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (stateType))
        return;

    // Values that are not finite give their parameter its default; the others load as saved.
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = param->getStringAttribute ("id");
        const auto fallback = defaultValueForParameter (id);
        if (fallback.has_value() && param->hasAttribute ("value")
            && ! std::isfinite (param->getDoubleAttribute ("value")))
            param->setAttribute ("value", (double) *fallback);
    }

    cancelAnalysis();
    listenBand = -1;
    parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

juce::AudioProcessorEditor* TarnwellProcessor::createEditor()
{
    return new TarnwellEditor (*this);
}
} // namespace tarnwell

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new tarnwell::TarnwellProcessor();
}
