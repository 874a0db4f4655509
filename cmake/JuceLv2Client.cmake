# The LV2 plug-in is built from a patched copy of the framework's LV2 client. Hosts ask an LV2
# plug-in for its parameters' current values with patch:Get (Qtractor does when it loads one), and
# the framework's client answers none, so such a host shows every parameter at its lowest value;
# and the client declares and sends every parameter as a float, so hosts draw the on/off switches
# as sliders. patches/juce-lv2-client-patch-get.patch makes the client answer, and makes the
# switches atom:Bool parameters that hosts draw as check boxes. The copy lives in the build tree;
# the JUCE tree, which several clones may share, is never changed.
set(_client "${JUCE_DIR}/modules/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp")
set(_patch "${CMAKE_CURRENT_LIST_DIR}/patches/juce-lv2-client-patch-get.patch")
set(_work "${CMAKE_BINARY_DIR}/juce-lv2-client")
set(_patched "${_work}/juce_audio_plugin_client_LV2.cpp")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_client}" "${_patch}")

find_program(TARNWELL_PATCH patch REQUIRED)
file(REMOVE_RECURSE "${_work}/scratch")
file(MAKE_DIRECTORY "${_work}/scratch")
# The framework's file has Windows line ends; the patch is written against plain ones.
file(READ "${_client}" _text)
string(REPLACE "\r\n" "\n" _text "${_text}")
file(WRITE "${_work}/scratch/juce_audio_plugin_client_LV2.cpp" "${_text}")
execute_process(COMMAND "${TARNWELL_PATCH}" --batch --forward --no-backup-if-mismatch -p1 -i "${_patch}"
                WORKING_DIRECTORY "${_work}/scratch" RESULT_VARIABLE _failed OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(_failed)
    message(FATAL_ERROR "${_patch} does not apply to ${_client}:\n${_out}")
endif()
# Only a changed result touches the copy, so that configuring again rebuilds nothing.
file(COPY_FILE "${_work}/scratch/juce_audio_plugin_client_LV2.cpp" "${_patched}" ONLY_IF_DIFFERENT)

get_target_property(_sources juce_audio_plugin_client_LV2 INTERFACE_SOURCES)
list(FILTER _sources EXCLUDE REGEX "/juce_audio_plugin_client_LV2\\.cpp$")
list(APPEND _sources "${_patched}")
set_target_properties(juce_audio_plugin_client_LV2 PROPERTIES INTERFACE_SOURCES "${_sources}")
