# The Debian package: `cpack -G DEB` in the build folder makes tarnwell_<version>_amd64.deb with
# the VST3 in /usr/lib/vst3, the LV2 in /usr/lib/lv2, the standalone app and `tarnwell` in
# /usr/bin, a desktop entry and the licence; dpkg-shlibdeps works out the library dependencies.
set(_artefacts "${CMAKE_BINARY_DIR}/src/Tarnwell_artefacts/${CMAKE_BUILD_TYPE}")
install(DIRECTORY "${_artefacts}/VST3/Tarnwell.vst3" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${_artefacts}/LV2/Tarnwell.lv2" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
install(PROGRAMS "${_artefacts}/Standalone/Tarnwell" DESTINATION bin)
install(TARGETS tarnwell RUNTIME DESTINATION bin)
install(FILES "${CMAKE_SOURCE_DIR}/packaging/tarnwell.desktop" DESTINATION share/applications)
install(FILES "${CMAKE_SOURCE_DIR}/LICENSE" DESTINATION share/doc/tarnwell RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwell)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Four-band equaliser for finding and taming resonances (VST3, LV2, standalone)")
set(CPACK_PACKAGE_DESCRIPTION "Tarnwell is a four-band bell equaliser that analyses eight seconds of audio, proposes cuts for persistent narrow resonances and applies them with one click. This package holds the VST3 and LV2 plug-ins, the standalone app (JACK or ALSA) and the tarnwell command-line program.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Tarnwell developers")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "jackd2 | pipewire-jack")
set(CPACK_DEBIAN_PACKAGE_LICENSE "AGPL-3.0-or-later")
include(CPack)
