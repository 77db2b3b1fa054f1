#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** Writes a small minidump when the process crashes (a fatal signal, or std::terminate): the header, the
    executable as the one module with the given version, the signal with its address and thread, and the crashing
    thread's stack. Heap memory is never written: it may hold passwords and cookies, and dumps are uploaded.

    Everything the handler needs is prepared by install, so that the handler itself only patches fixed buffers and
    calls open, write and close. After writing, the signal is raised again with its default action. */
class MinidumpWriter
{
public:
    /** Makes dumpFile the target of every later crash of this process and installs the handlers (once; a later call
        only changes the target and version, switched in at once for a thread that may be crashing meanwhile).
        False, and nothing changed, when the path does not fit the handler's fixed buffer or a crash is under way. */
    static bool install (const juce::File& dumpFile, const juce::String& version);

    /** Gives the calling thread its own alternate signal stack (once; later calls on the same thread do nothing), so
        that a stack overflow on it still leaves a dump. The installing thread gets one from install. */
    static void prepareThread();

    /** The file version words of a "major.minor.patch[.build]" text, as a module's fixed version information
        carries them: major and minor in the most significant word pair, patch and build in the least. */
    static void versionToFileVersion (const juce::String& version, juce::uint32& mostSignificant,
                                      juce::uint32& leastSignificant);

private:
    MinidumpWriter() = delete;
};

} // namespace Talmo
