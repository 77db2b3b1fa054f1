# Sanitizers apply to everything, JUCE included, so that a fault inside a callback from the framework is caught too.
# JUCE passes null with a zero length to memcpy in places (an empty MemoryBlock, for one); that is harmless and
# not ours to change, so that one check is left out.
if(TALMO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize=nonnull-attribute -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer, for a run by hand (it cannot be combined with the address sanitizer):
#   cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALMO_TSAN=ON
# and run with the suppressions of tests/tsan.supp (see there).
option(TALMO_TSAN "Build with ThreadSanitizer" OFF)
if(TALMO_TSAN)
    if(TALMO_SANITIZE)
        message(FATAL_ERROR "TALMO_TSAN and TALMO_SANITIZE cannot be used together")
    endif()
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
