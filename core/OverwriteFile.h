#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** Writes a whole file in place: the file is created when missing (its folder must exist), overwritten from the
    start and cut where the new content ends. True only when every byte reached the disk: a failed write, cut or
    flush (a full disk) is a failure. */
bool overwriteFile (const juce::File& file, const void* data, size_t size);
bool overwriteFile (const juce::File& file, const juce::MemoryBlock& data);
bool overwriteFile (const juce::File& file, const juce::String& text, bool asUTF16 = false,
                    bool writeUTF16ByteOrderMark = false, const char* lineEndings = nullptr);

/** Replaces a small file as one step: the content goes to a new file beside it, reaches the disk, and is then
    renamed over the old one, so a crash leaves either the old or the new content, never a torn file.
    The new file gets `permissions` when given (e.g. 0600 for secrets), else those of the file it replaces, else
    0644 less the process's umask. */
bool replaceFileAtomically (const juce::File& file, const void* data, size_t size, int permissions = -1);
bool replaceFileAtomically (const juce::File& file, const juce::String& text, int permissions = -1);

} // namespace Talmo
