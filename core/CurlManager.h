#pragma once

#include <curl/curl.h>
#include <juce_core/juce_core.h>
#include <memory>

namespace Talmo
{

/** Keeps the HTTP library initialised while anyone holds the shared instance, and holds the rules every request
    follows: the server's certificate is always verified (against the system's authorities, or the authority file
    set here, which the tests use for the local stand-in service), and only http and https are spoken, also after
    a redirect, since addresses come from the service's answers; a request made over https never continues in the
    clear. */
class CurlManager
{
public:
    ~CurlManager();

    /** The living instance, or a new one; the library is cleaned up when the last holder lets go. */
    static std::shared_ptr<CurlManager> getInstance();

    /** Serialises handle creation with global initialisation and clean-up. */
    juce::CriticalSection& getLock() { return lock; }

    /** An extra certificate authority file trusted in place of the system's (empty: the system's store). */
    static void setCertificateAuthorityFile (const juce::File& file);
    static juce::File getCertificateAuthorityFile();

    /** Sets the verification and protocol options on a new easy handle for a request to `url`: an https request is
        only ever redirected to https. False (with the first refused option's code in `lastCode`) when the library
        refuses any of them; the request must then not be made. */
    static bool applySecurityOptions (CURL* easy, const juce::URL& url, CURLcode* lastCode = nullptr);

    /** The library's version as it reports it, e.g. "7.88.1". */
    static juce::String getLibraryVersion();

    /** Connection time-out in whole seconds for a time-out in milliseconds: rounded up, 0 meaning 5 seconds. */
    static long connectTimeoutSeconds (int milliseconds);

private:
    CurlManager();

    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurlManager)
};

} // namespace Talmo
