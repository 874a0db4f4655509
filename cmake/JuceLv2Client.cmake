# The LV2 plug-in is built from a patched copy of the framework's LV2 client. Hosts ask an LV2
# plug-in for its parameters' current values with patch:Get (Qtractor does when it loads one), and
# the framework's client answers none, so such a host shows every parameter at its lowest value;
# and the client declares and sends every parameter as a float, so hosts draw the on/off switches
# as sliders. patches/juce-lv2-client-patch-get.patch makes the client answer, and makes the
# switches atom:Bool parameters that hosts draw as check boxes. The copy lives in the build tree
# (cmake/JucePatch.cmake).
include(JucePatch)
set(_work "${CMAKE_BINARY_DIR}/juce-lv2-client")
tarnwell_patch_juce_files(
    PATCH "${CMAKE_CURRENT_LIST_DIR}/patches/juce-lv2-client-patch-get.patch"
    WORK "${_work}" OUTPUT "${_work}" BASE modules/juce_audio_plugin_client
    FILES juce_audio_plugin_client_LV2.cpp)
set(_patched "${_work}/juce_audio_plugin_client_LV2.cpp")

get_target_property(_sources juce_audio_plugin_client_LV2 INTERFACE_SOURCES)
list(FILTER _sources EXCLUDE REGEX "/juce_audio_plugin_client_LV2\\.cpp$")
list(APPEND _sources "${_patched}")
set_target_properties(juce_audio_plugin_client_LV2 PROPERTIES INTERFACE_SOURCES "${_sources}")
