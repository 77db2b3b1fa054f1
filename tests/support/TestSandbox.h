#pragma once

#include <functional>
#include <juce_core/juce_core.h>

namespace Talmo::Test
{

/** A fresh folder that TALMO_ROOT points at while the object lives; removed with everything in it afterwards.
    The previous TALMO_ROOT comes back on destruction, so sandboxes nest. */
class TestSandbox
{
public:
    TestSandbox();
    ~TestSandbox();

    const juce::File& getRoot() const { return root; }

    /** A path below the root, created as a folder when asked. */
    juce::File folder (const juce::String& relativePath) const;

private:
    juce::File root;
    juce::String previousRoot;
    bool hadPreviousRoot = false;

    JUCE_DECLARE_NON_COPYABLE (TestSandbox)
};

/** The names of the files, folders and links in the folder (not below it), sorted. */
juce::StringArray namesIn (const juce::File& folder);

/** Runs the message loop until the condition holds or the time runs out; returns the condition's last value. */
bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Runs the message loop for a while, handling whatever is posted. */
void runMessageLoopFor (int milliseconds);

} // namespace Talmo::Test
