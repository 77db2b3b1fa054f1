/*
 * Keeps the HTTP library initialised while any holder of the shared instance lives. The weak
 * pointer lets the last holder's release run the clean-up, and a later getInstance initialises the
 * library again. The authority-file path is process-wide state behind its own lock, and
 * applySecurityOptions reads it each time a handle is prepared.
 */
#include "core/CurlManager.h"

namespace Talmo
{

namespace
{
juce::SpinLock instanceLock;
std::weak_ptr<CurlManager> sharedInstance;

juce::CriticalSection caFileLock;
juce::String caFilePath;
} // namespace

CurlManager::CurlManager()
{
    const juce::ScopedLock sl (lock);
    curl_global_init (CURL_GLOBAL_ALL);
}

CurlManager::~CurlManager()
{
    const juce::ScopedLock sl (lock);
    curl_global_cleanup();
}

std::shared_ptr<CurlManager> CurlManager::getInstance()
{
    const juce::SpinLock::ScopedLockType sl (instanceLock);
    if (auto existing = sharedInstance.lock())
        return existing;

    std::shared_ptr<CurlManager> created (new CurlManager());
    sharedInstance = created;
    return created;
}

void CurlManager::setCertificateAuthorityFile (const juce::File& file)
{
    const juce::ScopedLock sl (caFileLock);
    // The empty File is stored as an empty path, which getCertificateAuthorityFile turns back into
    // the empty File, meaning the system's store.
    caFilePath = file == juce::File() ? juce::String() : file.getFullPathName();
}

juce::File CurlManager::getCertificateAuthorityFile()
{
    const juce::ScopedLock sl (caFileLock);
    return caFilePath.isEmpty() ? juce::File() : juce::File (caFilePath);
}

bool CurlManager::applySecurityOptions (CURL* easy, const juce::URL& url, CURLcode* lastCode)
{
    const auto caFile = getCertificateAuthorityFile();
    const bool secure = url.getScheme().equalsIgnoreCase ("https");
    bool ok = true;

    // Every option is tried, so that a refused one never leaves the others unset.
    auto set = [&] (CURLcode code)
    {
        // Only the first refusal is recorded, because `ok` is still true only then: if the second
        // and fourth options fail, lastCode holds the second's code.
        if (code != CURLE_OK && ok && lastCode != nullptr)
            *lastCode = code;
        ok = ok && code == CURLE_OK;
    };

    set (curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https"));
    set (curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https"));
    set (curl_easy_setopt (easy, CURLOPT_SSL_VERIFYPEER, 1L));
    set (curl_easy_setopt (easy, CURLOPT_SSL_VERIFYHOST, 2L));

    if (caFile != juce::File())
        set (curl_easy_setopt (easy, CURLOPT_CAINFO, caFile.getFullPathName().toRawUTF8()));

    return ok;
}

juce::String CurlManager::getLibraryVersion()
{
    const auto* info = curl_version_info (CURLVERSION_NOW);
    return info != nullptr && info->version != nullptr ? juce::String (info->version) : juce::String();
}

long CurlManager::connectTimeoutSeconds (int milliseconds)
{
    if (milliseconds == 0)
        milliseconds = 5000;
    // Rounds up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2, and 0 becomes 5000,
    // giving 5.
    return ((long) milliseconds + 999) / 1000;
}

} // namespace Talmo
