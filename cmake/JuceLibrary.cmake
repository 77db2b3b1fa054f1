# The JUCE modules are compiled once, into one static library that the application, the tests and the benchmarks
# link. The modules are linked PRIVATE (so their sources compile here only) and their definitions and include
# folders are passed on to whoever links the library.
add_library(talmo_juce STATIC)

target_link_libraries(talmo_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_cryptography
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
    PUBLIC
        juce::juce_recommended_config_flags
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        ZLIB::ZLIB
        Threads::Threads
        ${CMAKE_DL_LIBS})

target_compile_definitions(talmo_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        "JUCE_APPLICATION_NAME_STRING=\"Talmo Nimbra\""
        "JUCE_APPLICATION_VERSION_STRING=\"${PROJECT_VERSION}\"")

target_include_directories(talmo_juce
    INTERFACE $<TARGET_PROPERTY:talmo_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(talmo_juce
    INTERFACE $<TARGET_PROPERTY:talmo_juce,COMPILE_DEFINITIONS>)
set_target_properties(talmo_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
