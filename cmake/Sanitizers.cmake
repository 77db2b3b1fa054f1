# Sanitizers apply to everything, JUCE included, so that a fault inside a callback from the framework is caught too.
if(TALMO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
