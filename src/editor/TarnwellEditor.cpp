// The editor window: its controls, their bindings, the layout and the About card.
#include "editor/TarnwellEditor.h"

#include "style/Palette.h"
#include "style/TextHelpers.h"

namespace tarnwell
{
namespace
{
    juce::Rectangle<int> scaledDesignRect (juce::Rectangle<float> design, float scale, float offsetX, float offsetY)
    {
        return { juce::roundToInt (offsetX + design.getX() * scale), juce::roundToInt (offsetY + design.getY() * scale), juce::roundToInt (design.getWidth() * scale), juce::roundToInt (design.getHeight() * scale) };
    }

    // A window larger than the largest size the editor allows (a host may make one) shows the
    // content at that size, centred.
    float canvasScale (int width, int height)
    {
        return std::min ({ (float) height / TarnwellEditor::designHeight, (float) width / TarnwellEditor::designWidth, TarnwellEditor::maximumScale });
    }
} // namespace

//==============================================================================
HistoryButton::HistoryButton (bool repeatsEdits) :
    juce::Button (repeatsEdits ? "Redo" : "Undo"),
    redoes (repeatsEdits)
{
    // A click leaves the keyboard focus with the editor, where the keys are handled.
    setWantsKeyboardFocus (false);
}

void HistoryButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    getLookAndFeel().drawButtonBackground (g, *this, Palette::surface, shouldDrawButtonAsHighlighted && isEnabled(), shouldDrawButtonAsDown);
    const auto side = 0.62f * (float) std::min (getWidth(), getHeight());
    g.setColour (isEnabled() ? Palette::text : Palette::textDim.withAlpha (0.45f));
    g.fillPath (historyArrowPath (getLocalBounds().toFloat().withSizeKeepingCentre (side, side), redoes));
}

juce::Path historyArrowPath (juce::Rectangle<float> area, bool redo)
{
    // Drawn in a unit square: a head pointing left at the top, a line to the right that turns
    // down and back in a half circle.
    juce::Path line;
    line.startNewSubPath (0.24f, 0.36f);
    line.lineTo (0.6f, 0.36f);
    line.addCentredArc (0.6f, 0.6f, 0.24f, 0.24f, 0.0f, 0.0f, juce::MathConstants<float>::pi);
    line.lineTo (0.34f, 0.84f);
    juce::Path arrow;
    juce::PathStrokeType (0.12f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (arrow, line);
    arrow.addTriangle (0.04f, 0.36f, 0.3f, 0.13f, 0.3f, 0.59f);

    auto toArea = juce::AffineTransform::scale (area.getWidth(), area.getHeight()).translated (area.getX(), area.getY());
    if (redo)
        toArea = juce::AffineTransform::scale (-1.0f, 1.0f).translated (1.0f, 0.0f).followedBy (toArea);
    arrow.applyTransform (toArea);
    return arrow;
}

//==============================================================================
juce::String EditorLinks::website() { return TARNWELL_WEBSITE_URL; }
juce::String EditorLinks::donation() { return TARNWELL_DONATE_URL; }
juce::String EditorLinks::credit() { return TARNWELL_CREDIT_LINE; }

// The framework opens a link only when its address is well formed, so an empty one stays inert.
// Links get their address when they are built and never change it.
juce::String EditorLinks::tooltipFor (const juce::String& address)
{
    return address.isEmpty() ? juce::String ("No address is set for this link.") : address;
}

//==============================================================================
namespace
{
    /** The About overlay: dims the editor and shows a centred 480 x 310 card. */
    class AboutCard final : public juce::Component
    {
    public:
        explicit AboutCard (std::function<void()> closeCard)
            : onClose (std::move (closeCard))
        {
            websiteLink.setTooltip (EditorLinks::tooltipFor (EditorLinks::website()));
            donateLink.setTooltip (EditorLinks::tooltipFor (EditorLinks::donation()));
            addAndMakeVisible (websiteLink);
            addAndMakeVisible (donateLink);
            addAndMakeVisible (closeButton);
            websiteLink.setColour (juce::HyperlinkButton::textColourId, Palette::band[0]);
            donateLink.setColour (juce::HyperlinkButton::textColourId, Palette::band[0]);
            closeButton.onClick = [this]
            { onClose(); };
        }

        void mouseDown (const juce::MouseEvent& e) override
        {
            if (! cardBounds().contains (e.position))
                onClose();
        }

        void paint (juce::Graphics& g) override
        {
            const auto card = cardBounds();
            const auto s = scale;
            g.fillAll (juce::Colours::black.withAlpha (0.72f));
            g.setColour (Palette::surface);
            g.fillRoundedRectangle (card, 12.0f * s);
            g.setColour (Palette::outline);
            g.drawRoundedRectangle (card, 12.0f * s, 1.0f);
            g.setColour (Palette::band[0]);
            g.fillRoundedRectangle (card.getX() + 30.0f * s, card.getY() + 29.0f * s, 36.0f * s, 3.0f * s, 1.0f);

            struct Line
            {
                float y;
                juce::String text;
                float size;
                int style;
                juce::Colour colour;
            };
            const Line lines[] = {
                { 51, "Tarnwell", 25, juce::Font::bold, Palette::text },
                { 93, "VERSION " JucePlugin_VersionString, 12, juce::Font::plain, Palette::textDim },
                { 137, EditorLinks::credit(), 15, juce::Font::plain, Palette::text },
                { 201, "Free to use. Optional donations support development.", 11, juce::Font::plain, Palette::textDim },
            };
            for (const auto& line : lines)
            {
                g.setColour (line.colour);
                g.setFont (uiFont (line.size * s, line.style));
                g.drawText (line.text,
                            juce::Rectangle<float> (card.getX() + 25.0f * s, card.getY() + line.y * s, std::max (0.0f, 480.0f * s - 50.0f * s), std::max (0.0f, 30.0f * s)),
                            juce::Justification::centred,
                            true);
            }
        }

        bool keyPressed (const juce::KeyPress& key) override
        {
            const auto mods = key.getModifiers();
            if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
            {
                onClose();
                return true;
            }
            return false;
        }

        void resized() override
        {
            scale = canvasScale (getWidth(), getHeight());
            const auto origin = cardBounds().getPosition();
            const auto place = [this, origin] (juce::Component& child, float x, float y, float w, float h)
            { child.setBounds (scaledDesignRect ({ x, y, w, h }, scale, origin.x, origin.y)); };
            place (websiteLink, 60, 169, 360, 25);
            place (donateLink, 92, 251, 137, 32);
            place (closeButton, 255, 251, 130, 32);
            websiteLink.setFont (uiFont (14.0f * scale, juce::Font::plain), false, juce::Justification::centred);
            donateLink.setFont (uiFont (13.0f * scale, juce::Font::bold), false, juce::Justification::centred);
        }

    private:
        static juce::String websiteText()
        {
            const auto website = EditorLinks::website();
            return website.isEmpty() ? juce::String ("WEB SITE") : website.fromFirstOccurrenceOf ("://", false, false);
        }

        juce::Rectangle<float> cardBounds() const
        {
            return { ((float) getWidth() - 480.0f * scale) * 0.5f, ((float) getHeight() - 310.0f * scale) * 0.5f, 480.0f * scale, 310.0f * scale };
        }

        std::function<void()> onClose;
        float scale = 1.0f;
        juce::HyperlinkButton websiteLink { websiteText(), juce::URL (EditorLinks::website()) };
        juce::HyperlinkButton donateLink { "DONATE", juce::URL (EditorLinks::donation()) };
        juce::TextButton closeButton { "CLOSE" };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutCard)
    };
} // namespace

//==============================================================================
TarnwellEditor::TarnwellEditor (TarnwellProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
    processor (processorToEdit)
{
    setLookAndFeel (&lookAndFeel);
    setOpaque (true);

    graph = std::make_unique<ResonanceGraph> (processor);
    addAndMakeVisible (*graph);

    for (int b = 0; b < numBands; ++b)
    {
        bandPanels[(size_t) b] = std::make_unique<BandPanel> (processor, b, lookAndFeel);
        bandPanels[(size_t) b]->onListenHold = [this] (int band, bool held)
        { setListening (band, held); };
        addAndMakeVisible (*bandPanels[(size_t) b]);
    }

    for (auto* button : { &analyzeButton, &applyButton, &bypassButton, &resetButton, &aboutButton, static_cast<juce::TextButton*> (&previewButton) })
    {
        button->setColour (juce::TextButton::buttonOnColourId, Palette::band[0]);
        addAndMakeVisible (*button);
    }

    donateLink.setTooltip (EditorLinks::tooltipFor (EditorLinks::donation()));
    addAndMakeVisible (donateLink);
    donateLink.setColour (juce::HyperlinkButton::textColourId, Palette::band[0]);

    for (auto* button : { &undoButton, &redoButton })
        addAndMakeVisible (*button);
    undoButton.onClick = [this]
    { stepThroughHistory (false); };
    redoButton.onClick = [this]
    { stepThroughHistory (true); };
    refreshHistoryButtons();
    // A click anywhere that no child keeps for itself gives the editor the keys.
    setWantsKeyboardFocus (true);

    bypassButton.setClickingTogglesState (true);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.parameters, "bypass", bypassButton);

    analyzeButton.onClick = [this]
    { toggleAnalysis(); };
    applyButton.onClick = [this]
    { processor.applyProposedCuts(); };
    applyButton.setTooltip ("Replace the four band settings with the proposed cuts. Unused bands are disabled.");
    // Nothing is written while previewing: the audio thread plays the proposals itself, and
    // APPLY CUTS then leaves the bands holding exactly what was heard.
    previewButton.setButtonText ("PREVIEW");
    previewButton.setName ("Preview proposed cuts");
    previewButton.setTooltip ("Hold to hear the proposed cuts in place of your bands; click to keep hearing them, click again to return. Nothing changes until Apply Cuts.");
    previewButton.onHoldChange = [this] (bool held)
    {
        processor.setPreviewing (held);
        previewButton.setToggleState (processor.isPreviewing(), juce::dontSendNotification);
    };

    // A monitoring aid, not a parameter: nothing records or restores it, so it is drawn filled
    // in the warning colour while on, and goes off with the window.
    deltaButton.setName ("Delta monitoring");
    deltaButton.setClickingTogglesState (true);
    deltaButton.setColour (juce::TextButton::buttonOnColourId, Palette::monitorWarning);
    ResonanceLookAndFeel::setFilledWhenOn (deltaButton);
    deltaButton.setTooltip ("Hear only what the EQ takes away (input minus output). Not saved; switch off to mix.");
    deltaButton.onClick = [this]
    { processor.deltaMonitoring = deltaButton.getToggleState(); };
    addAndMakeVisible (deltaButton);
    resetButton.onClick = [this]
    { processor.resetAllBands(); };
    resetButton.setTooltip ("Reset all bands and output gain. Cancel pending analysis.");
    analyzeButton.setTooltip ("Play eight seconds of representative audio. Analysis suggests possible resonances; your current EQ stays unchanged until Apply Cuts.");
    aboutButton.onClick = [this]
    { showAboutCard(); };

    outputSlider.setLookAndFeel (&lookAndFeel);
    outputSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    outputSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 66, 23);
    outputSlider.setTextValueSuffix (" dB");
    outputSlider.setNumDecimalPlacesToDisplay (1);
    outputSlider.setDoubleClickReturnValue (true, defaultOutputGainDb);
    outputSlider.setName ("Output gain");
    addAndMakeVisible (outputSlider);
    outputAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters, "output", outputSlider);

    setResizable (true, true);
    if (auto* sizeConstrainer = getConstrainer())
    {
        sizeConstrainer->setFixedAspectRatio (designWidth / designHeight);
        sizeConstrainer->setSizeLimits (juce::roundToInt (designWidth * minimumScale), juce::roundToInt (designHeight * minimumScale),
                                        juce::roundToInt (designWidth * maximumScale), juce::roundToInt (designHeight * maximumScale));
    }
    growOnceShown = processor.wrapperType == juce::AudioProcessor::wrapperType_VST3 && juce::PluginHostType().isArdour();
    if (growOnceShown)
        setSize (882, 585);
    else
        setSize ((int) designWidth, (int) designHeight);

    shownStatus = getStatusTexts();
    processor.editorOpen = true;
    startTimer (33);
}

void TarnwellEditor::parentHierarchyChanged()
{
    // Ardour reads the editor's size right after the editor is placed in its window; the design
    // size follows from the message loop, and Ardour's window grows to it from that least size.
    if (! growOnceShown || getPeer() == nullptr)
        return;

    growOnceShown = false;
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<TarnwellEditor> (this)]
                                     {
                                         if (safeThis != nullptr)
                                             safeThis->setSize ((int) designWidth, (int) designHeight);
                                     });
}

void TarnwellEditor::parentSizeChanged()
{
    // The LV2 client fits the editor's shape and limits to a window of the host's shape by one of
    // its sides, so the editor either leaves the rest of that window black or reaches past it.
    // The editor takes the whole window instead, its content centred on its own background, as
    // long as the window is not below the editor's least size.
    auto* window = getParentComponent();
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_LV2 || window == nullptr)
        return;
    const auto whole = window->getLocalBounds();
    if (whole != getBounds() && whole.getWidth() >= juce::roundToInt (designWidth * minimumScale)
        && whole.getHeight() >= juce::roundToInt (designHeight * minimumScale))
        setBounds (whole);
}

TarnwellEditor::~TarnwellEditor()
{
    // A drag still under way when the window closes ends here, and so does its step.
    graph->endDrag();
    processor.getEditHistory().closeOpenStep();
    stopTimer();
    // Nothing the window started to monitor outlives it: the user could no longer see it is on.
    processor.setPreviewing (false);
    processor.auditionProposal (-1);
    processor.deltaMonitoring = false;
    processor.listenBand = -1;
    processor.editorOpen = false;
    aboutCard.reset();
    for (auto& panel : bandPanels)
        panel.reset();
    outputAttachment.reset();
    bypassAttachment.reset();
    outputSlider.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

//==============================================================================
void TarnwellEditor::toggleAnalysis()
{
    const auto state = processor.getAnalysisState();
    if (state == AnalysisState::Listening || state == AnalysisState::Analysing)
        processor.cancelAnalysis();
    else
        processor.startAnalysis();
}

// Releasing one band's button never cancels a listen request made since by the graph or
// another band.
void TarnwellEditor::setListening (int band, bool held)
{
    if (held)
    {
        processor.listenBand = band;
        return;
    }
    auto expected = band;
    processor.listenBand.compare_exchange_strong (expected, -1);
}

bool TarnwellEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (! mods.isCtrlDown() || mods.isAltDown())
        return false;
    const auto letter = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
    if (letter == 'z')
    {
        stepThroughHistory (mods.isShiftDown());
        return true;
    }
    if (letter == 'y' && ! mods.isShiftDown())
    {
        stepThroughHistory (true);
        return true;
    }
    return false;
}

// While a gesture is still open (the mouse held on a knob), undo and redo do nothing.
void TarnwellEditor::stepThroughHistory (bool redo)
{
    auto& history = processor.getEditHistory();
    if (redo)
        history.redo();
    else
        history.undo();
    refreshHistoryButtons();
}

void TarnwellEditor::refreshHistoryButtons()
{
    const auto& history = processor.getEditHistory();
    undoButton.setEnabled (history.canUndo());
    redoButton.setEnabled (history.canRedo());
    undoButton.setTooltip (history.canUndo() ? "Undo " + history.getUndoName() : juce::String ("Nothing to undo"));
    redoButton.setTooltip (history.canRedo() ? "Redo " + history.getRedoName() : juce::String ("Nothing to redo"));
}

void TarnwellEditor::showAboutCard()
{
    if (aboutCard == nullptr)
        aboutCard = std::make_unique<AboutCard> ([this]
                                                 { aboutCard->setVisible (false); });
    aboutCard->setVisible (true);
    addAndMakeVisible (*aboutCard);
    aboutCard->toFront (false);
    aboutCard->setBounds (0, 0, getWidth(), getHeight());
}

//==============================================================================
juce::Rectangle<float> TarnwellEditor::bandPanelArea (int band)
{
    return { 26.0f + 237.0f * (float) band, 440.0f, BandPanel::designWidth, BandPanel::designHeight };
}

juce::Rectangle<int> TarnwellEditor::toPixels (juce::Rectangle<float> design) const
{
    return scaledDesignRect (design, layoutScale, layoutOffsetX, layoutOffsetY);
}

void TarnwellEditor::resized()
{
    layoutScale = canvasScale (getWidth(), getHeight());
    layoutOffsetX = ((float) getWidth() - designWidth * layoutScale) * 0.5f;
    layoutOffsetY = ((float) getHeight() - designHeight * layoutScale) * 0.5f;

    struct Placement
    {
        juce::Component& child;
        juce::Rectangle<float> design;
    };
    std::vector<Placement> layout {
        { *graph, { 26, 150, 928, 270 } },
        { analyzeButton, { 38, 91, 110, 30 } },
        { previewButton, { 709, 91, 96, 30 } },
        { applyButton, { 815, 91, 126, 30 } },
        { bypassButton, { 868, 23, 86, 28 } },
        { deltaButton, { 783, 23, 76, 28 } },
        { resetButton, { 692, 23, 82, 28 } },
        { aboutButton, { 788, 54, 70, 20 } },
        { donateLink, { 874, 54, 77, 20 } },
        { undoButton, { 486, 23, 36, 26 } },
        { redoButton, { 526, 23, 36, 26 } },
        { outputSlider, { 767, 607, 187, 25 } },
    };
    for (int b = 0; b < numBands; ++b)
    {
        bandPanels[(size_t) b]->setScale (layoutScale);
        layout.push_back ({ *bandPanels[(size_t) b], bandPanelArea (b) });
    }
    for (auto& placement : layout)
        placement.child.setBounds (toPixels (placement.design));

    donateLink.setFont (uiFont (11.0f * layoutScale, juce::Font::bold), false, juce::Justification::centred);
    backdrop.invalidate();

    if (aboutCard != nullptr)
        aboutCard->setBounds (0, 0, getWidth(), getHeight());
}
} // namespace tarnwell
