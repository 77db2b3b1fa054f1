/*
 * Checks that CurlManager's shared instance lives only while held, that connect time-outs in
 * milliseconds round up to whole seconds, and that the security options applied to a handle
 * restrict protocols even when the authority file is refused.
 */
#include <gtest/gtest.h>

#include "core/CurlManager.h"

TEST (CurlManager, SharedInstanceLivesWhileHeld)
{
    auto first = Talmo::CurlManager::getInstance();
    auto second = Talmo::CurlManager::getInstance();
    EXPECT_EQ (first.get(), second.get());

    std::weak_ptr<Talmo::CurlManager> watcher = first;
    first.reset();
    second.reset();
    // Once both holders let go the instance is destroyed, which the weak pointer observes.
    EXPECT_TRUE (watcher.expired());
}

TEST (CurlManager, ConnectTimeoutIsRoundedUpToSeconds)
{
    struct Case { int ms; long seconds; };
    // 0 ms gives the 5-second default; otherwise milliseconds round up, so 1001 ms becomes 2
    // seconds.
    for (auto c : { Case { 0, 5 }, Case { 1, 1 }, Case { 1000, 1 }, Case { 1001, 2 }, Case { 30000, 30 } })
        EXPECT_EQ (Talmo::CurlManager::connectTimeoutSeconds (c.ms), c.seconds) << c.ms;
}

TEST (CurlManager, EveryHandleVerifiesAndSpeaksOnlyHttp)
{
    auto curl = Talmo::CurlManager::getInstance();

    // A path longer than the library takes makes it refuse the authority file; the other rules must hold anyway.
    const juce::File refusedAuthority ("/" + juce::String::repeatedString ("a", 9'000'000));

    for (const auto& authority : {juce::File(), refusedAuthority})
    {
        SCOPED_TRACE (authority == juce::File() ? "system authorities" : "refused authority file");
        Talmo::CurlManager::setCertificateAuthorityFile (authority);
        CURL* easy = curl_easy_init();
        ASSERT_NE (easy, nullptr);
        CURLcode refused = CURLE_OK;
        const bool applied =
            Talmo::CurlManager::applySecurityOptions (easy, juce::URL ("https://127.0.0.1/x"), &refused);

        // Applying reports failure only for the refused authority file, and then the library's
        // code is stored in refused.
        EXPECT_EQ (applied, authority == juce::File());
        EXPECT_EQ (refused == CURLE_OK, applied);

        // A file address is refused once the protocols are restricted.
        curl_easy_setopt (easy, CURLOPT_URL, "file:///etc/hostname");
        // The protocol restriction holds in both cases, so a file address is refused.
        EXPECT_EQ (curl_easy_perform (easy), CURLE_UNSUPPORTED_PROTOCOL);
        curl_easy_cleanup (easy);
    }

    // Restores the system authorities so later tests are unaffected.
    Talmo::CurlManager::setCertificateAuthorityFile ({});
}
