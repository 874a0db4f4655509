# Patched copies of framework files, kept in the build tree: the JUCE tree, which several clones
# may share, is never changed.
#
# tarnwell_patch_juce_files(PATCH file WORK folder OUTPUT folder BASE folder FILES paths...)
# copies each of FILES (relative to ${JUCE_DIR}/BASE) with plain line ends, applies PATCH to them
# (its paths are relative to BASE too) and leaves the results under OUTPUT at the same relative
# paths. Configuring fails if the patch no longer applies. Only a changed result touches a copy,
# so that configuring again rebuilds nothing.
find_program(TARNWELL_PATCH patch REQUIRED)

function(tarnwell_patch_juce_files)
    cmake_parse_arguments(ARG "" "PATCH;WORK;OUTPUT;BASE" "FILES" ${ARGN})
    set(scratch "${ARG_WORK}/scratch")
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ARG_PATCH}")
    file(REMOVE_RECURSE "${scratch}")
    foreach(relative IN LISTS ARG_FILES)
        set(original "${JUCE_DIR}/${ARG_BASE}/${relative}")
        set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}")
        # The framework's files have Windows line ends; the patches are written against plain ones.
        file(READ "${original}" text)
        string(REPLACE "\r\n" "\n" text "${text}")
        file(WRITE "${scratch}/${relative}" "${text}")
    endforeach()
    execute_process(COMMAND "${TARNWELL_PATCH}" --batch --forward --no-backup-if-mismatch -p1 -i "${ARG_PATCH}"
                    WORKING_DIRECTORY "${scratch}" RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(failed)
        message(FATAL_ERROR "${ARG_PATCH} does not apply to the framework in ${JUCE_DIR}:\n${out}")
    endif()
    foreach(relative IN LISTS ARG_FILES)
        get_filename_component(folder "${ARG_OUTPUT}/${relative}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(COPY_FILE "${scratch}/${relative}" "${ARG_OUTPUT}/${relative}" ONLY_IF_DIFFERENT)
    endforeach()
endfunction()
