# Names the LV2 plug-in an equaliser in its description (dsp.ttl), after the framework's helper
# has written it. The framework declares every effect a plain lv2:Plugin, and hosts file plug-ins
# under their class. Safe to run again on the same file.
# Usage: cmake -D TTL=path/to/dsp.ttl -D CLASS=lv2:EQPlugin -P Lv2PluginClass.cmake
file(READ "${TTL}" _ttl)
set(_plain "\ta lv2:Plugin ;\n")
set(_classed "\ta lv2:Plugin , ${CLASS} ;\n")
string(FIND "${_ttl}" "${_classed}" _done)
if(NOT _done EQUAL -1)
    return()
endif()
string(FIND "${_ttl}" "${_plain}" _at)
if(_at EQUAL -1)
    message(FATAL_ERROR "${TTL} does not declare its plug-in as expected; the framework's description changed")
endif()
string(REPLACE "${_plain}" "${_classed}" _ttl "${_ttl}")
file(WRITE "${TTL}" "${_ttl}")
