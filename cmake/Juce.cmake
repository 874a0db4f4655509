# Finds the JUCE 8 source tree: -DJUCE_DIR=..., the JUCE_DIR environment variable, or the
# per-user cache that scripts/bootstrap.sh fills.
set(TARNWELL_JUCE_VERSION 8.0.6)

if(NOT JUCE_DIR AND DEFINED ENV{JUCE_DIR})
    set(JUCE_DIR "$ENV{JUCE_DIR}")
endif()
if(NOT JUCE_DIR)
    if(DEFINED ENV{TARNWELL_CACHE_DIR})
        set(_cache "$ENV{TARNWELL_CACHE_DIR}")
    elseif(DEFINED ENV{XDG_CACHE_HOME})
        set(_cache "$ENV{XDG_CACHE_HOME}/tarnwell")
    else()
        set(_cache "$ENV{HOME}/.cache/tarnwell")
    endif()
    set(JUCE_DIR "${_cache}/JUCE-${TARNWELL_JUCE_VERSION}")
endif()
set(JUCE_DIR "${JUCE_DIR}" CACHE PATH "JUCE source tree")

if(NOT EXISTS "${JUCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "No JUCE tree at ${JUCE_DIR}. Run scripts/bootstrap.sh or pass -DJUCE_DIR=/path/to/JUCE.")
endif()

add_subdirectory("${JUCE_DIR}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)
