/*
 * Points TALMO_ROOT at a fresh mkdtemp folder for a sandbox's lifetime, then puts back the earlier
 * value, or its absence, which lets sandboxes nest. Before deleting the folder, the destructor
 * restores write permissions with chmod. The helpers list a folder's direct entries in sorted
 * order and pump the JUCE message loop, which needs the message manager that the test main
 * creates.
 */
#include "support/TestSandbox.h"

#include <cstdlib>
#include <juce_events/juce_events.h>

namespace Talmo::Test
{

TestSandbox::TestSandbox()
{
    // The value is copied now, before setenv replaces it.
    if (const char* previous = std::getenv ("TALMO_ROOT"))
    {
        hadPreviousRoot = true;
        previousRoot = previous;
    }

    // mkdtemp, not a "next free name": test processes start side by side and must never share a root.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("talmo-test-XXXXXX").getFullPathName().toStdString();
    // mkdtemp fills in the XXXXXX inside the string's own buffer; with no root no test may run, so
    // failure aborts.
    if (::mkdtemp (pattern.data()) == nullptr)
        std::abort();
    root = juce::File (juce::String::fromUTF8 (pattern.c_str()));
    ::setenv ("TALMO_ROOT", root.getFullPathName().toRawUTF8(), 1);
}

TestSandbox::~TestSandbox()
{
    if (hadPreviousRoot)
        ::setenv ("TALMO_ROOT", previousRoot.toRawUTF8(), 1);
    else
        ::unsetenv ("TALMO_ROOT");

    // Files a test made read-only (or folders without write bits) must not stop the clean-up.
    juce::ChildProcess chmod;
    if (chmod.start (juce::StringArray { "chmod", "-R", "u+rwX", root.getFullPathName() }))
        chmod.waitForProcessToFinish (10000);
    root.deleteRecursively (false);
}

juce::File TestSandbox::folder (const juce::String& relativePath) const
{
    auto result = root.getChildFile (relativePath);
    result.createDirectory();
    return result;
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry :
         folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        names.add (entry.getFileName());
    names.sort (false);
    return names;
}

bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        // At the deadline the condition is checked once more, so a change made by the last
        // dispatch still counts.
        if (juce::Time::getMillisecondCounter() >= deadline)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

} // namespace Talmo::Test
