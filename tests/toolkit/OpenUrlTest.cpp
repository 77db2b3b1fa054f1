/*
 * Checks that openUrl passes a web address to the browser named by the TALMO_BROWSER environment
 * variable as exactly one argument, without a shell ever reading it. It also checks that openUrl
 * refuses anything but http and https addresses and returns false when the browser cannot be
 * started. Each test points the variable at a script in a sandbox folder, and the script appends
 * what it received to a record file. The tests poll that file through the message loop rather than
 * reading it once right after the call.
 */
#include <gtest/gtest.h>

#include "support/ScopedEnv.h"
#include "support/TestSandbox.h"
#include "toolkit/OpenUrl.h"

namespace
{
/** A browser that writes the number of its arguments and each argument on a line of its own. */
struct RecordingBrowser
{
    explicit RecordingBrowser (const Talmo::Test::TestSandbox& sandbox)
        : script (sandbox.getRoot().getChildFile ("browser")), record (sandbox.getRoot().getChildFile ("opened"))
    {
        // Each launch appends one line with the argument count and then one line per argument, so
        // two launches leave four lines. printf '%s\n' writes each argument byte for byte, where
        // echo could read backslashes in it. The record path is wrapped in single quotes, so it
        // must not contain one.
        script.replaceWithText ("#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> '" +
                                    record.getFullPathName() + "'\n",
                                false, false, "\n");
        script.setExecutePermission (true);
    }

    juce::StringArray lines() const
    {
        juce::StringArray result;
        record.readLines (result);
        // Empty lines are dropped, so the line counts the tests wait for count only non-empty
        // lines.
        result.removeEmptyStrings();
        return result;
    }

    juce::File script, record;
};
} // namespace

TEST (OpenUrl, TheBrowserGetsTheAddressAsItsOneArgumentUntouched)
{
    Talmo::Test::TestSandbox sandbox;
    RecordingBrowser browser (sandbox);
    Talmo::Test::ScopedEnv env ("TALMO_BROWSER", browser.script.getFullPathName().toRawUTF8());
    const auto marker = sandbox.getRoot().getChildFile ("ran");

    // The address holds a space, both kinds of quote, a $(...) substitution and backticks. If a
    // shell parsed it anywhere, the touch would create the marker file, and the last check would
    // fail.
    const juce::String address = "https://talmo.example/a b?q=\"x\"&r='y'$(touch " + marker.getFullPathName() + ")`id`";
    ASSERT_TRUE (Talmo::openUrl (address));
    // Two lines means one launch: the count "1" followed by the address.
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([&] { return browser.lines().size() == 2; }));
    EXPECT_EQ (browser.lines()[0], "1");
    EXPECT_EQ (browser.lines()[1], address);

    // An upper-case scheme is accepted, so the scheme check ignores case.
    ASSERT_TRUE (Talmo::openUrl ("HTTP://talmo.example/"));
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil ([&] { return browser.lines().size() == 4; }));
    EXPECT_EQ (browser.lines()[3], "HTTP://talmo.example/");
    EXPECT_FALSE (marker.exists());
}

TEST (OpenUrl, OnlyWebAddressesAreOpened)
{
    Talmo::Test::TestSandbox sandbox;
    RecordingBrowser browser (sandbox);
    Talmo::Test::ScopedEnv env ("TALMO_BROWSER", browser.script.getFullPathName().toRawUTF8());

    for (const auto* address : {"", "file:///etc/passwd", "javascript:alert(1)", "ftp://talmo.example/",
                                "-https://talmo.example/", "talmo.example", "httpx://talmo.example/"})
        EXPECT_FALSE (Talmo::openUrl (address)) << address;

    // Gives any launch that was wrongly started time to write before the test checks that no
    // record file was ever created.
    Talmo::Test::runMessageLoopFor (200);
    EXPECT_FALSE (browser.record.exists());
}

TEST (OpenUrl, ABrowserThatCannotBeStartedIsReported)
{
    Talmo::Test::TestSandbox sandbox;
    Talmo::Test::ScopedEnv env ("TALMO_BROWSER",
                                sandbox.getRoot().getChildFile ("no-such-browser").getFullPathName().toRawUTF8());
    // The missing browser is reported by the return value of the call itself.
    EXPECT_FALSE (Talmo::openUrl ("https://talmo.example/"));
}
