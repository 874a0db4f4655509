// The standalone app: the framework's own standalone window and plug-in holder, with one
// difference on first start: a running JACK server is preferred to the default ALSA device.
#include <juce_audio_plugin_client/detail/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/detail/juce_IncludeSystemHeaders.h>
#include <juce_audio_plugin_client/detail/juce_IncludeModuleHeaders.h>
#include <juce_audio_plugin_client/detail/juce_PluginUtilities.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "TarnwellIconData.h"

namespace tarnwell
{
namespace
{
    /** Switches to JACK when a server is running and the user has never chosen a device. */
    void preferRunningJackServer (juce::AudioDeviceManager& deviceManager)
    {
        for (auto* type : deviceManager.getAvailableDeviceTypes())
        {
            if (type->getTypeName() != "JACK")
                continue;
            type->scanForDevices(); // finds devices only while a server runs; never starts one
            if (! type->getDeviceNames (false).isEmpty())
                deviceManager.setCurrentAudioDeviceType (type->getTypeName(), true);
            return;
        }
    }

    /** The picture the desktop entry names (packaging/tarnwell.svg), drawn at the size window
        managers show in task bars and switchers. */
    juce::Image appIcon()
    {
        constexpr int size = 128;
        juce::Image image (juce::Image::ARGB, size, size, true);
        if (auto drawing = juce::Drawable::createFromImageData (TarnwellIconData::tarnwell_svg, (size_t) TarnwellIconData::tarnwell_svgSize))
        {
            juce::Graphics g (image);
            drawing->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
        }
        return image;
    }
} // namespace

class StandaloneApp final : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        auto* settings = appProperties.getUserSettings();
        const auto firstStart = ! settings->containsKey ("audioSetup");
        auto holder = std::make_unique<juce::StandalonePluginHolder> (settings, false);
        if (firstStart)
            preferRunningJackServer (holder->deviceManager);

        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            pluginHolder = std::move (holder); // no display: run without a window
            return;
        }

        const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(), background, std::move (holder));
        mainWindow->setVisible (true);
        const auto icon = appIcon();
        mainWindow->setIcon (icon); // the framework's own title bar, where it draws one
        if (auto* peer = mainWindow->getPeer())
            peer->setIcon (icon); // the window manager's
    }

    void shutdown() override
    {
        pluginHolder = nullptr;
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (pluginHolder != nullptr)
            pluginHolder->savePluginState();
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
};
} // namespace tarnwell

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new tarnwell::StandaloneApp();
}
