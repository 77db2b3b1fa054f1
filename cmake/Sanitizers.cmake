# Sanitizers apply to everything, JUCE included, so that a fault inside a callback from the framework is caught too.
# JUCE passes null with a zero length to memcpy in places (an empty MemoryBlock, for one); that is harmless and
# not ours to change, so that one check is left out.
if(TALMO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize=nonnull-attribute -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
