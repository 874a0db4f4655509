# Without a host run loop to drive it (no editor open, or a host that offers none), the framework's
# plug-in clients run their own message thread, and it looks for messages every millisecond: a
# thousand wake-ups a second in every host process that loads the plug-in, even when nothing is
# happening. patches/juce-linux-message-thread-waits.patch makes it sleep in poll() on the event
# loop's descriptors until a message, a display event or its own stop arrives. The patched headers
# live in the build tree and are searched before the framework's own by the plug-in targets (see
# tarnwell_use_waiting_message_thread); the JUCE tree, which several clones may share, is never
# changed. The event loop header gains an include guard, since the patched header includes it
# before the VST3 client does.
set(_headers
    modules/juce_audio_plugin_client/detail/juce_LinuxMessageThread.h
    modules/juce_events/native/juce_EventLoopInternal_linux.h)
set(_patch "${CMAKE_CURRENT_LIST_DIR}/patches/juce-linux-message-thread-waits.patch")
set(_work "${CMAKE_BINARY_DIR}/juce-message-thread")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_patch}")

find_program(TARNWELL_PATCH patch REQUIRED)
file(REMOVE_RECURSE "${_work}/scratch")
foreach(_header IN LISTS _headers)
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${JUCE_DIR}/${_header}")
    # The framework's files have Windows line ends; the patch is written against plain ones.
    file(READ "${JUCE_DIR}/${_header}" _text)
    string(REPLACE "\r\n" "\n" _text "${_text}")
    file(WRITE "${_work}/scratch/${_header}" "${_text}")
endforeach()
execute_process(COMMAND "${TARNWELL_PATCH}" --batch --forward --no-backup-if-mismatch -p1 -i "${_patch}"
                WORKING_DIRECTORY "${_work}/scratch" RESULT_VARIABLE _failed OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(_failed)
    message(FATAL_ERROR "${_patch} does not apply to the framework in ${JUCE_DIR}:\n${_out}")
endif()
# Only a changed result touches the copies, so that configuring again rebuilds nothing.
foreach(_header IN LISTS _headers)
    string(REGEX REPLACE "^modules/" "" _relative "${_header}")
    get_filename_component(_folder "${_work}/include/${_relative}" DIRECTORY)
    file(MAKE_DIRECTORY "${_folder}")
    file(COPY_FILE "${_work}/scratch/${_header}" "${_work}/include/${_relative}" ONLY_IF_DIFFERENT)
endforeach()
set(TARNWELL_PATCHED_JUCE_INCLUDE "${_work}/include")

function(tarnwell_use_waiting_message_thread target)
    target_include_directories(${target} BEFORE PRIVATE "${TARNWELL_PATCHED_JUCE_INCLUDE}")
endfunction()
