# Without a host run loop to drive it (no editor open, or a host that offers none), the framework's
# plug-in clients run their own message thread, and it looks for messages every millisecond: a
# thousand wake-ups a second in every host process that loads the plug-in, even when nothing is
# happening. patches/juce-linux-message-thread-waits.patch makes it sleep in poll() on the event
# loop's descriptors until a message, a display event or its own stop arrives. The patched headers
# live in the build tree and are searched before the framework's own by the plug-in targets (see
# tarnwell_use_waiting_message_thread); the JUCE tree, which several clones may share, is never
# changed. The event loop header gains an include guard, since the patched header includes it
# before the VST3 client does.
include(JucePatch)
set(_work "${CMAKE_BINARY_DIR}/juce-message-thread")
tarnwell_patch_juce_files(
    PATCH "${CMAKE_CURRENT_LIST_DIR}/patches/juce-linux-message-thread-waits.patch"
    WORK "${_work}" OUTPUT "${_work}/include" BASE modules
    FILES juce_audio_plugin_client/detail/juce_LinuxMessageThread.h
          juce_events/native/juce_EventLoopInternal_linux.h)
set(TARNWELL_PATCHED_JUCE_INCLUDE "${_work}/include")

function(tarnwell_use_waiting_message_thread target)
    target_include_directories(${target} BEFORE PRIVATE "${TARNWELL_PATCHED_JUCE_INCLUDE}")
endfunction()
