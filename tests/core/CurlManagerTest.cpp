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
    EXPECT_TRUE (watcher.expired());
}

TEST (CurlManager, ConnectTimeoutIsRoundedUpToSeconds)
{
    struct Case { int ms; long seconds; };
    for (auto c : { Case { 0, 5 }, Case { 1, 1 }, Case { 1000, 1 }, Case { 1001, 2 }, Case { 30000, 30 } })
        EXPECT_EQ (Talmo::CurlManager::connectTimeoutSeconds (c.ms), c.seconds) << c.ms;
}

TEST (CurlManager, EveryHandleVerifiesAndSpeaksOnlyHttp)
{
    auto curl = Talmo::CurlManager::getInstance();
    CURL* easy = curl_easy_init();
    ASSERT_NE (easy, nullptr);
    EXPECT_TRUE (Talmo::CurlManager::applySecurityOptions (easy));

    // A file address is refused once the protocols are restricted.
    curl_easy_setopt (easy, CURLOPT_URL, "file:///etc/hostname");
    EXPECT_EQ (curl_easy_perform (easy), CURLE_UNSUPPORTED_PROTOCOL);
    curl_easy_cleanup (easy);
}
