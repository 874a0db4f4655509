# One sanitizer for the whole build (JUCE included), so that every frame is instrumented.
if(TARNWELL_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(TARNWELL_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT TARNWELL_SANITIZER STREQUAL "")
    message(FATAL_ERROR "TARNWELL_SANITIZER must be empty, address or thread")
endif()

# The fuzzers need clang's libFuzzer, and their coverage hooks in every object they reach (the
# framework's XML and audio-file parsers included), so they come with the address build.
if(TARNWELL_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT TARNWELL_SANITIZER STREQUAL "address")
        message(FATAL_ERROR "TARNWELL_BUILD_FUZZERS needs clang and TARNWELL_SANITIZER=address")
    endif()
    # Coverage from other threads' wake-ups would make a run depend on timing: see the list. The
    # compiler reads a copy named by its digest, so that an edit changes the command line: both
    # the build and the compiler cache see that (the cache leaves defines out of a preprocessed-mode
    # lookup and never reads the list itself). The copy is named relative to the build folder, so
    # that clones in other places share the cache.
    set(_ignorelist "${CMAKE_SOURCE_DIR}/fuzz/coverage-ignorelist.txt")
    file(SHA1 "${_ignorelist}" _ignorelist_digest)
    string(SUBSTRING "${_ignorelist_digest}" 0 12 _ignorelist_digest)
    set(_ignorelist_copy "coverage-ignorelist-${_ignorelist_digest}.txt")
    configure_file("${_ignorelist}" "${CMAKE_BINARY_DIR}/${_ignorelist_copy}" COPYONLY)
    add_compile_options(-fsanitize=fuzzer-no-link -fsanitize-coverage-ignorelist=${_ignorelist_copy})
endif()
