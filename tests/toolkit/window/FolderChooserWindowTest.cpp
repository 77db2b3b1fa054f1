// The default folder chooser: the framework's dialog, opened without blocking, answering once.
#include <gtest/gtest.h>

#include "ToolkitWindow.h"
#include "support/TestSandbox.h"
#include "toolkit/FolderChooser.h"

#include <optional>

namespace
{
// Searches the top-level windows for a file chooser dialog whose name matches the title passed to
// the chooser, returning null while none is open.
juce::FileChooserDialogBox* findDialog (const juce::String& title)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (box->getName() == title)
                return box;
    return nullptr;
}

// Searches depth first through all descendants, because the dialog's buttons sit inside nested
// content components.
juce::Button* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* found = findButton (*child, text))
            return found;
    }
    return nullptr;
}

// Counts the callbacks so the test can require exactly one answer per dialog.
struct Answer
{
    int calls = 0;
    juce::File chosen;
};

/** Opens the default chooser, then presses the button with this text in its dialog. */
void chooseAndPress (const juce::File& start, const juce::String& buttonText, Answer& answer)
{
    Talmo::chooseFolderWithDialog ("Set library folder for Pellar", start,
                                   [&answer] (const juce::File& chosen)
                                   {
                                       ++answer.calls;
                                       answer.chosen = chosen;
                                   });
    EXPECT_EQ (answer.calls, 0); // never answered before the caller has returned

    juce::FileChooserDialogBox* dialog = nullptr;
    // The lambda assigns the dialog it finds, keeping it for use after the loop has stopped.
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil (
        [&] { return (dialog = findDialog ("Set library folder for Pellar")) != nullptr; }));
    auto* button = findButton (*dialog, buttonText);
    ASSERT_NE (button, nullptr) << buttonText;
    button->triggerClick();
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([&] { return answer.calls > 0; }));
    // Running the loop a further 100 ms gives a late second answer the chance to show up in the
    // count.
    Talmo::Test::runMessageLoopFor (100);
    EXPECT_EQ (answer.calls, 1);
    EXPECT_EQ (findDialog ("Set library folder for Pellar"), nullptr);
}
} // namespace

TEST (FolderChooserWindow, TheDefaultDialogAnswersWithTheFolderOrNothing)
{
    if (!Talmo::Test::hasDisplay())
        GTEST_SKIP() << "no display";

    Talmo::Test::TestSandbox sandbox;
    // The start folder lies inside the sandbox and must exist before the dialog can open on it.
    const auto start = sandbox.folder ("disks/data");
    ASSERT_TRUE (start.createDirectory());

    Answer chosen;
    chooseAndPress (start, "Open", chosen);
    EXPECT_EQ (chosen.chosen, start);

    Answer cancelled;
    chooseAndPress (start, "Cancel", cancelled);
    // On Cancel, the answer is a default-constructed File.
    EXPECT_EQ (cancelled.chosen, juce::File());
}
