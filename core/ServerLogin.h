#pragma once

#include "core/DownloadManager.h"

#include <functional>
#include <juce_core/juce_core.h>
#include <mutex>
#include <string>

namespace Talmo
{

/** The signed-in account at the service: identity and cookies kept in files of the data folder, sign-in with e-mail
    address and password or with the stored cookies, sign-out, and authenticated GET requests. Every call except
    getCookieHeader() is made on the message thread; completions run there too. */
class ServerLogin : public DownloadManager::Listener
{
public:
    using Callback = std::function<void (DownloadManager::DownloadResult)>;

    ServerLogin (const juce::File& dataFolder, const juce::String& serviceId, const juce::String& baseUrl);
    ~ServerLogin() override;

    void allRequestsFinished() override {}
    void requestsChanged (juce::URL url, juce::int64 downloaded, juce::int64 total, juce::int64 newBytes) override;

    /** Reads the credentials file and, when there is one, the stored cookies. */
    void loadUser();

    /** Starts a sign-in; a sign-in succeeded when the callback's result is ok and lastError is empty. */
    int loginWithCredentials (juce::String username, juce::String password, juce::String postData, Callback callback);
    /** -1 (nothing sent) while no cookies are stored. */
    int loginWithCookies (Callback callback);
    /** Ends the session on this computer at once, whatever the service answers later: requests still running are
        dropped, the cookies forgotten and their file removed (or emptied); then the service is told. True when no
        stored cookie is left, so that the next start has to sign in. */
    bool logout();
    int logoutWithCredentials (juce::String text, Callback callback);
    int serverGet (juce::String url, Callback callback);

    /** "Cookie: a=1; b=2", or empty; safe from any thread. */
    juce::String getCookieHeader() const;
    /** A copy of the cookies held now (void when none are known). */
    juce::var getCookies() const;

    void cancelRequests();

    /** The service's own text in a reply, {"status": "error", "message": ...}, whatever the reply's HTTP status;
        empty when the reply holds none (or nothing came). */
    static juce::String serviceMessage (const DownloadManager::DownloadResult& result);

    void processResponse (const juce::String& replyText);
    void storeCookies (std::string setCookieHeader);

    std::function<void (juce::URL)> onRequestProgress;
    juce::File dataFolder;
    juce::String serviceId;
    juce::String baseUrl;
    std::string firstname;
    std::string fullname;
    std::string lastError;
    std::string username;
    juce::File cookiesFile;
    juce::File credentialsFile;
    juce::File avatarFile;
    DownloadManager downloadManager;

private:
    /** Sends the cookie header along; a failure leaves its text in lastError, then the callback runs. */
    int startRequest (const juce::String& url, const juce::String& postData,
                      std::function<void (const DownloadManager::DownloadResult&)> onSuccess, Callback callback);
    void setCookies (juce::var newCookies);
    bool forgetStoredCookies();
    void createDataFolder();
    bool writePrivateFile (const juce::File& file, const void* data, size_t size);

    // Worker threads build cookie headers while the message thread replaces the set; the set is never changed
    // after it has been published, so the lock only has to cover the swap and the reading.
    mutable std::mutex cookieLock;
    juce::var cookies;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ServerLogin)
};

} // namespace Talmo
