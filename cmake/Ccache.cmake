# Compiler cache: rebuilds and fresh clones reuse the objects of earlier builds. The launcher
# sets the base directory to this source tree, so clones in other folders hit the same entries.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(_launcher "${CMAKE_BINARY_DIR}/ccache-launcher.sh")
    file(WRITE "${_launcher}"
        "#!/bin/sh\n"
        "export CCACHE_BASEDIR=\"${CMAKE_SOURCE_DIR}\"\n"
        "export CCACHE_NOHASHDIR=1\n"
        "export CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime\n"
        "exec \"${CCACHE_PROGRAM}\" \"$@\"\n")
    file(CHMOD "${_launcher}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_C_COMPILER_LAUNCHER "${_launcher}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${_launcher}")
endif()
