# The Debian package: `cpack -G DEB` in the build folder makes tarnwell_<version>_amd64.deb with
# the VST3 in /usr/lib/vst3, the LV2 in /usr/lib/lv2, the standalone app and `tarnwell` in
# /usr/bin, their manual pages, a desktop entry with its icon, AppStream metadata, the changelog
# and the licence; dpkg-shlibdeps works out the library dependencies. Binaries are stripped in
# the package only: the build tree keeps its symbols.
set(TARNWELL_PACKAGE_MAINTAINER "Tarnwell developers <maintainers@tarnwell.invalid>"
    CACHE STRING "The Debian package's Maintainer: \"Name <address>\"")
if(NOT TARNWELL_PACKAGE_MAINTAINER MATCHES "^[^\"<>@,]*[^\"<>@, ] <[^\"<>@ ]+@[^\"<>@ ]+\\.[^\"<>@ .]+>$")
    message(FATAL_ERROR "TARNWELL_PACKAGE_MAINTAINER must read \"Name <user@host.domain>\", not \"${TARNWELL_PACKAGE_MAINTAINER}\"")
endif()

# One release date for the changelog, the manual pages and the metadata: SOURCE_DATE_EPOCH when
# set, else the time of the last commit, so that the same sources give the same package.
set(_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
                        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                        OUTPUT_VARIABLE _commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE _git_result ERROR_QUIET)
        if(_git_result EQUAL 0 AND _commit_time MATCHES "^[0-9]+$")
            set(ENV{SOURCE_DATE_EPOCH} "${_commit_time}")
        endif()
    endif()
endif()
string(TIMESTAMP TARNWELL_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP _changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${_saved_epoch}")

find_program(TARNWELL_GZIP gzip REQUIRED)
set(_generated "${PROJECT_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${_generated}/man")

# A native package's changelog, in the format dpkg-parsechangelog reads.
file(WRITE "${_generated}/changelog"
     "tarnwell (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Tarnwell ${PROJECT_VERSION}.\n\n"
     " -- ${TARNWELL_PACKAGE_MAINTAINER}  ${_changelog_date}\n")
execute_process(COMMAND "${TARNWELL_GZIP}" -9nf "${_generated}/changelog" COMMAND_ERROR_IS_FATAL ANY)

# The web site and the donation page, when the build sets them (http or https, checked in src/).
function(_tarnwell_metainfo_url type address)
    if(NOT "${address}" STREQUAL "")
        string(REPLACE "&" "&amp;" address "${address}")
        set(TARNWELL_METAINFO_URLS "${TARNWELL_METAINFO_URLS}  <url type=\"${type}\">${address}</url>\n" PARENT_SCOPE)
    endif()
endfunction()
set(TARNWELL_METAINFO_URLS "")
_tarnwell_metainfo_url(homepage "${TARNWELL_WEBSITE_URL}")
_tarnwell_metainfo_url(donation "${TARNWELL_DONATE_URL}")
configure_file("${PROJECT_SOURCE_DIR}/packaging/audio.tarnwell.tarnwell.metainfo.xml"
               "${_generated}/audio.tarnwell.tarnwell.metainfo.xml" @ONLY)

# Manual pages. tarnwell(1) takes its synopsis and its commands' options from the built program's
# own --help texts, so the two cannot drift apart.
configure_file("${PROJECT_SOURCE_DIR}/packaging/man/tarnwell.1.in" "${_generated}/man/tarnwell.1.in" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/packaging/man/Tarnwell.1.in" "${_generated}/man/Tarnwell.1" @ONLY)
add_custom_command(
    OUTPUT "${_generated}/man/tarnwell.1" "${_generated}/man/tarnwell.1.gz" "${_generated}/man/Tarnwell.1.gz"
    COMMAND "${PROJECT_SOURCE_DIR}/packaging/man/make-manpage.sh" "$<TARGET_FILE:tarnwell>"
            "${_generated}/man/tarnwell.1.in" "${_generated}/man/tarnwell.1"
    COMMAND "${TARNWELL_GZIP}" -9nkf "${_generated}/man/tarnwell.1" "${_generated}/man/Tarnwell.1"
    DEPENDS tarnwell "${PROJECT_SOURCE_DIR}/packaging/man/make-manpage.sh"
            "${_generated}/man/tarnwell.1.in" "${_generated}/man/Tarnwell.1"
    COMMENT "Writing the manual pages"
    VERBATIM)
add_custom_target(tarnwell_manpages ALL
    DEPENDS "${_generated}/man/tarnwell.1.gz" "${_generated}/man/Tarnwell.1.gz")

set(_artefacts "${CMAKE_BINARY_DIR}/src/Tarnwell_artefacts/${CMAKE_BUILD_TYPE}")
install(DIRECTORY "${_artefacts}/VST3/Tarnwell.vst3" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${_artefacts}/LV2/Tarnwell.lv2" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
install(PROGRAMS "${_artefacts}/Standalone/Tarnwell" DESTINATION bin)
install(TARGETS tarnwell RUNTIME DESTINATION bin)
install(FILES "${_generated}/man/tarnwell.1.gz" "${_generated}/man/Tarnwell.1.gz" DESTINATION share/man/man1)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/tarnwell.desktop" DESTINATION share/applications)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/tarnwell.svg" DESTINATION share/icons/hicolor/scalable/apps)
install(FILES "${_generated}/audio.tarnwell.tarnwell.metainfo.xml" DESTINATION share/metainfo)
install(FILES "${_generated}/changelog.gz" DESTINATION share/doc/tarnwell)
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION share/doc/tarnwell RENAME copyright)

# The plug-in bundles and the standalone app are installed as files, which the install's own
# --strip does not reach; strip them as Debian's dh_strip does when stripping is asked for
# (cpack asks, through CPACK_STRIP_FILES).
install(CODE "set(_tarnwell_strip \"${CMAKE_STRIP}\")")
install(CODE [[
    if(CMAKE_INSTALL_DO_STRIP)
        set(_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
        file(GLOB_RECURSE _binaries "${_root}/lib/vst3/Tarnwell.vst3/*.so" "${_root}/lib/lv2/Tarnwell.lv2/*.so")
        list(APPEND _binaries "${_root}/bin/Tarnwell" "${_root}/bin/tarnwell")
        foreach(_binary IN LISTS _binaries)
            execute_process(COMMAND "${_tarnwell_strip}" --remove-section=.comment --remove-section=.note
                                    --strip-unneeded "${_binary}" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()
]])

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwell)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Four-band equaliser for finding and taming resonances (VST3, LV2, standalone)")
# Lines of at most 80 characters: the package tools show them as they are.
set(CPACK_PACKAGE_DESCRIPTION
    "Tarnwell is a four-band bell equaliser that analyses eight seconds of audio,\n"
    "proposes cuts for persistent narrow resonances and applies them with one click.\n"
    "\n"
    "This package holds the VST3 and LV2 plug-ins, the standalone app (JACK or\n"
    "ALSA) and the tarnwell command-line program, which renders and analyses WAV\n"
    "and AIFF files.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARNWELL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "jackd2 | pipewire-jack")
set(CPACK_DEBIAN_PACKAGE_LICENSE "AGPL-3.0-or-later")
include(CPack)
