# Run as a script after the framework writes an LV2 bundle's turtle: the framework writes the
# vendor's e-mail and web site as IRIs even when they are empty, and an empty IRI is the turtle
# file itself, which hosts then show as the author's address. An empty address leaves its line
# out; an e-mail becomes a mailto: IRI, as FOAF defines foaf:mbox.
# Usage: cmake -DTURTLE=dsp.ttl -DEMAIL=... -DWEBSITE=... -P Lv2Addresses.cmake
if(NOT EXISTS "${TURTLE}")
    message(FATAL_ERROR "Lv2Addresses: no turtle file at ${TURTLE}")
endif()
file(READ "${TURTLE}" _text)
set(_original "${_text}")

if("${EMAIL}" STREQUAL "")
    string(REGEX REPLACE "[ \t]*foaf:mbox <[^>]*> ;\n" "" _text "${_text}")
else()
    string(REGEX REPLACE "foaf:mbox <[^>]*>" "foaf:mbox <mailto:${EMAIL}>" _text "${_text}")
endif()
if("${WEBSITE}" STREQUAL "")
    string(REGEX REPLACE "[ \t]*foaf:homepage <[^>]*> ;\n" "" _text "${_text}")
endif()

if(NOT _text STREQUAL _original)
    file(WRITE "${TURTLE}" "${_text}")
endif()
