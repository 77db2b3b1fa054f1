# Our own targets compile with strict warnings; JUCE's modules keep their own settings.
add_library(talmo_warnings INTERFACE)
target_compile_options(talmo_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
