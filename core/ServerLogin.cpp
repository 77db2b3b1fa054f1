/*
 * Keeps one account's session at the service in files of the data folder and sends its requests
 * through downloadManager. Construction makes the folder owner-only and calls loadUser, which
 * reads the credentials file and, only when there is one, the cookies file. Requests go through
 * startRequest, which attaches getCookieHeader(); on success a sign-in reply goes first to
 * processResponse, which writes the reply's file members and reloads the user, and then its
 * Set-Cookie header goes to storeCookies, which swaps in a new set under cookieLock and saves the
 * cookies that carry an expiry. logout drops running requests and stored cookies before telling
 * the service.
 */
#include "core/ServerLogin.h"

#include "core/JsonComments.h"
#include "core/Logging.h"
#include "core/OverwriteFile.h"
#include "core/SystemUtilities.h"
#include "core/VarIterator.h"

#include <juce_cryptography/juce_cryptography.h>
#include <sys/stat.h>

namespace Talmo
{
namespace
{
constexpr int connectTimeoutMs = 3000;
constexpr int shutdownTimeoutMs = 1000;
constexpr int maxConcurrentRequests = 10;
// Owner read and write only; every file written through writePrivateFile gets it.
constexpr int privateFileMode = 0600;

// A sign-in counts as successful when lastError is empty, so every reply that is not an explicit success must
// leave a text behind, even when the service gives none.
const char* const unexpectedReplyText = "The service sent a reply that could not be understood.";
// Used when the reply has status "error" but no message; unexpectedReplyText covers every other
// reply that is not a success.
const char* const refusedWithoutMessageText = "The service refused the sign-in.";

void logError (const juce::String& text)
{
    Logging::logMessage (text, Logging::LogLevel::error);
}

// The value is escaped as a parameter, so "&" or "=" in a password cannot start another form
// field.
juce::String escapeFormValue (const juce::String& text)
{
    return juce::URL::addEscapeChars (text, true, false);
}

/** Names in a reply become file names in the data folder: only a plain name stays inside it. A leading "~" is
    read as a home folder by juce::File, so such a name would leave the folder too. */
bool isPlainFileName (const juce::String& name)
{
    // Example: "avatar.png" passes; "", "..", "a/b" and "~x" are refused.
    return name.isNotEmpty() && name != "." && name != ".." && !name.startsWithChar ('~') &&
           !name.containsAnyOf ("/\\") && !name.containsChar (0);
}

/** A hand-edited cookie file must not be able to add header lines of its own. */
juce::String withoutLineBreaks (const juce::String& text)
{
    return text.removeCharacters ("\r\n");
}

/** The failure of a request as a text; lastError must never stay empty for a failed request, and a refused
    status comes without an error text of the transfer. */
std::string failureText (const DownloadManager::DownloadResult& result)
{
    // Order: the transfer's own error text, then the HTTP status, then a generic text, so a failed
    // result always yields a text.
    if (result.errorText.isNotEmpty())
        return result.errorText.toStdString();
    if (result.httpStatus != 0)
        return "The service answered with HTTP status " + std::to_string (result.httpStatus) + ".";
    return "The request failed.";
}

juce::String headerValue (const DownloadManager::DownloadResult& result, const char* name)
{
    return result.responseHeaders.getValue (name, {});
}
} // namespace

// The file name carries serviceId: for a service "abc" it is "credentials_abc.json" in the data
// folder.
ServerLogin::ServerLogin (const juce::File& folder, const juce::String& service, const juce::String& base)
    : dataFolder (folder), serviceId (service), baseUrl (base),
      credentialsFile (dataFolder.getChildFile ("credentials_" + serviceId + ".json")),
      downloadManager (connectTimeoutMs, shutdownTimeoutMs)
{
    downloadManager.setMaxConcurrent (maxConcurrentRequests);
    downloadManager.addListener (this);
    // The folder is made before loadUser reads from it.
    createDataFolder();
    loadUser();
}

ServerLogin::~ServerLogin()
{
    downloadManager.removeListener (this);
}

void ServerLogin::requestsChanged (juce::URL url, juce::int64, juce::int64, juce::int64)
{
    if (onRequestProgress)
        onRequestProgress (url);
}

void ServerLogin::loadUser()
{
    // Cleared first, so without a credentials file no cookies or avatar file are used; firstname
    // and fullname keep their earlier values in that case.
    username.clear();
    cookiesFile = juce::File();
    avatarFile = juce::File();

    const auto credentialsText = credentialsFile.loadFileAsString();
    if (credentialsText.isNotEmpty())
    {
        const auto credentials = juce::JSON::parse (stripJsonComments (credentialsText));
        username = credentials.getProperty ("username", juce::String()).toString().toStdString();
        // Missing names fall back in a chain, firstname to the username and fullname to firstname,
        // so a file holding only "username" fills all three.
        firstname = credentials.getProperty ("firstname", juce::String (username)).toString().toStdString();
        fullname = credentials.getProperty ("fullname", juce::String (firstname)).toString().toStdString();
        // Only set here, so cookies are read and saved only while a credentials file with text
        // exists.
        cookiesFile = dataFolder.getChildFile ("cookies_" + serviceId + ".json");
        avatarFile = dataFolder.getChildFile ("avatar.png");
    }

    juce::var loaded;
    // With no credentials the text stays empty and the held set becomes void, which makes
    // loginWithCookies return -1.
    const auto cookieText = cookiesFile == juce::File() ? juce::String() : cookiesFile.loadFileAsString();
    if (cookieText.isNotEmpty())
        loaded = juce::JSON::parse (stripJsonComments (cookieText));
    setCookies (loaded);
}

int ServerLogin::loginWithCredentials (juce::String user, juce::String password, juce::String postData,
                                       Callback callback)
{
    lastError.clear();

    // A password is added only together with a user; with neither, the body has only the caller's
    // postData and the avatar hash.
    if (user.isNotEmpty())
    {
        postData << "&username=" << escapeFormValue (user);
        if (password.isNotEmpty())
            postData << "&password=" << escapeFormValue (password);
    }

    juce::MemoryBlock avatar;
    // The hex MD5 of a stored, non-empty avatar file goes along; otherwise no avatar field is
    // added.
    if (avatarFile != juce::File() && avatarFile.loadFileAsData (avatar) && avatar.getSize() > 0)
        postData << "&avatar=" << juce::MD5 (avatar).toHexString();

    return startRequest (
        baseUrl + "/login/" + serviceId + "/", postData,
        [this] (const DownloadManager::DownloadResult& result)
        {
            // processResponse runs first: it may write a credentials file and reload the user,
            // which sets cookiesFile, and storeCookies saves cookies only when cookiesFile is set.
            processResponse (result.data.toString());
            storeCookies (headerValue (result, "set-cookie").toStdString());
        },
        std::move (callback));
}

int ServerLogin::loginWithCookies (Callback callback)
{
    // Void when loadUser found no credentials or no cookies file; then nothing is sent and the
    // callback never runs.
    if (getCookies().isVoid())
        return -1;

    // Everything empty: the request relies on the cookie header that startRequest attaches.
    return loginWithCredentials ({}, {}, {}, std::move (callback));
}

bool ServerLogin::logout()
{
    // A sign-in still running would store its session again after this one has ended.
    downloadManager.cancelAll();

    // Taken before the cookies are forgotten, as the header is empty afterwards.
    const auto header = getCookieHeader();
    const bool forgotten = forgetStoredCookies();

    // The service is told with the cookies the session had. Its answer changes nothing here any more: whether it
    // comes late, never, or after the next sign-in, the session on this computer is already over.
    downloadManager.startDownload (
        baseUrl + "/logout/", {},
        [] (DownloadManager::DownloadResult result)
        {
            // Sent past startRequest, so neither lastError nor the cookies are touched by the
            // answer.
            if (!result.ok)
                Logging::logMessage ("The service was not told of the sign-out: " + juce::String (failureText (result)),
                                     Logging::LogLevel::warning);
        },
        {}, header);
    return forgotten;
}

bool ServerLogin::forgetStoredCookies()
{
    setCookies ({});
    lastError.clear();

    // Built from dataFolder rather than cookiesFile, so the file is found even when cookiesFile
    // was never set.
    const auto file = dataFolder.getChildFile ("cookies_" + serviceId + ".json");
    if (!file.existsAsFile() || file.deleteFile())
        return true;

    // A file that cannot be removed holds no session once it is empty.
    {
        juce::FileOutputStream out (file);
        if (out.openedOk())
        {
            out.setPosition (0);
            out.truncate();
        }
    }
    // A size of 0 counts as forgotten, since loadUser turns empty text into no cookies.
    if (file.getSize() == 0)
        return true;

    logError ("The stored session could not be removed: " + file.getFullPathName());
    return false;
}

int ServerLogin::logoutWithCredentials (juce::String, Callback callback)
{
    // The text argument is not used; lastError stays as it is and the callback gets the result
    // whether or not it is ok.
    return downloadManager.startDownload (
        baseUrl + "/logout/", {},
        [callback] (DownloadManager::DownloadResult result)
        {
            if (callback)
                callback (result);
        },
        {}, getCookieHeader());
}

int ServerLogin::serverGet (juce::String url, Callback callback)
{
    // A successful GET only updates cookies; the body is left to the callback.
    return startRequest (
        url, {},
        [this] (const DownloadManager::DownloadResult& result)
        { storeCookies (headerValue (result, "set-cookie").toStdString()); },
        std::move (callback));
}

int ServerLogin::startRequest (const juce::String& url, const juce::String& postData,
                               std::function<void (const DownloadManager::DownloadResult&)> onSuccess,
                               Callback callback)
{
    return downloadManager.startDownload (
        url, postData,
        [this, onSuccess, callback] (DownloadManager::DownloadResult result)
        {
            // An ok transfer whose reply reports an error is left to onSuccess, which for a
            // sign-in sets lastError in processResponse.
            if (result.ok)
                onSuccess (result);
            else if (const auto message = serviceMessage (result); message.isNotEmpty())
                lastError = message.toStdString();
            else
                lastError = failureText (result);

            if (callback)
                callback (result);
        },
        {}, getCookieHeader());
}

juce::String ServerLogin::getCookieHeader() const
{
    std::lock_guard<std::mutex> guard (cookieLock);

    juce::StringArray pairs;
    // Example: {"a": {"value": "1"}, "b": {"value": "2"}} gives "Cookie: a=1; b=2"; a void set
    // gives no pairs and an empty string.
    for (auto [name, cookie] : VarIterator (cookies))
        pairs.add (withoutLineBreaks (name.toString()) + "=" + withoutLineBreaks (cookie["value"].toString()));

    return pairs.isEmpty() ? juce::String() : "Cookie: " + pairs.joinIntoString ("; ");
}

juce::var ServerLogin::getCookies() const
{
    std::lock_guard<std::mutex> guard (cookieLock);
    // A copy, so callers never change the published set.
    return cookies.clone();
}

void ServerLogin::setCookies (juce::var newCookies)
{
    std::lock_guard<std::mutex> guard (cookieLock);
    std::swap (cookies, newCookies);
}

void ServerLogin::cancelRequests()
{
    // The listener is added only in the constructor, so onRequestProgress stays silent for every
    // later request too.
    downloadManager.removeListener (this);
    downloadManager.cancelAll();
}

juce::String ServerLogin::serviceMessage (const DownloadManager::DownloadResult& result)
{
    if (result.data.isEmpty())
        return {};
    // A body that is not JSON, or whose status is anything but "error", gives an empty text.
    const auto reply = juce::JSON::parse (stripJsonComments (result.data.toString()));
    if (reply.getProperty ("status", {}).toString() != "error")
        return {};
    return reply.getProperty ("message", {}).toString().trim();
}

void ServerLogin::createDataFolder()
{
    // The folder holds the session's secrets: when it is made here, only its owner may enter it.
    if (!dataFolder.isDirectory())
    {
        // mkdir makes only the last level, so the parent is made first; an existing folder keeps
        // its permissions.
        dataFolder.getParentDirectory().createDirectory();
        ::mkdir (dataFolder.getFullPathName().toRawUTF8(), 0700);
    }
}

bool ServerLogin::writePrivateFile (const juce::File& file, const void* data, size_t size)
{
    createDataFolder(); // it may have been removed while the program ran
    return replaceFileAtomically (file, data, size, privateFileMode);
}

void ServerLogin::processResponse (const juce::String& replyText)
{
    lastError.clear();
    if (replyText.isEmpty())
        return;

    auto reply = juce::JSON::parse (stripJsonComments (replyText));
    auto* object = reply.getDynamicObject();
    const auto status = reply.getProperty ("status", juce::var());

    // Only an object whose status is the string "success" goes on to write files.
    if (object == nullptr || !status.isString() || status.toString() != "success")
    {
        if (status.isString() && status.toString() == "error")
            lastError = reply.getProperty ("message", juce::String()).toString().toStdString();

        if (lastError.empty())
            lastError =
                status.isString() && status.toString() == "error" ? refusedWithoutMessageText : unexpectedReplyText;
        return;
    }

    object->removeProperty ("status");

    for (auto [memberName, value] : VarIterator (reply))
    {
        const auto name = memberName.toString();
        if (!name.containsChar ('_'))
            continue;

        // Example: "avatar_png" gives suffix "png" and "avatar.png"; "user_data_json" gives
        // "user_data.json"; members without "_" were skipped above.
        const auto suffix = name.fromLastOccurrenceOf ("_", false, false);
        const auto fileName = name.replace ("_" + suffix, "." + suffix);

        if (!isPlainFileName (fileName))
        {
            logError ("Refusing to write a file outside the data folder: " + fileName.quoted());
            continue;
        }

        const auto file = dataFolder.getChildFile (fileName);
        bool written = false;

        // JSON members are stored as text; every other suffix is read as base64 and written as the
        // decoded bytes.
        if (suffix == "json")
        {
            // Multi-line text, numbers with up to 15 decimal places.
            const auto text = juce::JSON::toString (value, false, 15);
            written = writePrivateFile (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
        }
        else
        {
            const auto bytes = base64Decode (value.toString().toStdString());
            written = writePrivateFile (file, bytes.data(), bytes.size());
        }

        if (!written)
            logError ("Error overwriting file: " + fileName);
        else if (!file.existsAsFile())
            logError (fileName + " written but it does not exist.");
    }

    // Makes new credentials, names and avatar take effect at once; this also rereads the cookies
    // file.
    loadUser();
}

void ServerLogin::storeCookies (std::string setCookieHeader)
{
    if (setCookieHeader.empty())
        return;

    const juce::String header (juce::CharPointer_UTF8 (setCookieHeader.c_str()));

    // Repeated headers arrive joined with ","; a comma starts a new cookie only when the text after it reaches "="
    // before ",", ";" or the end, which keeps the comma of an expiry date inside its cookie.
    juce::StringArray pieces;
    int start = 0;
    const int length = header.length();
    for (int i = 0; i < length; ++i)
    {
        if (header[i] != ',')
            continue;

        int next = i + 1;
        while (next < length && (header[next] == ' ' || header[next] == '\t'))
            ++next;

        // Example: in "a=1; x=p, q, b=2" the comma after p meets the next comma first and stays
        // inside, while the one before b meets "=" and starts a new cookie.
        int k = next;
        while (k < length && header[k] != '=' && header[k] != ',' && header[k] != ';')
            ++k;

        if (k < length && header[k] == '=')
        {
            pieces.add (header.substring (start, i));
            start = next;
        }
    }
    pieces.add (header.substring (start));

    // Built from this header alone, so it replaces every cookie held before, including ones the
    // header does not name.
    auto* fresh = new juce::DynamicObject();
    juce::var newCookies (fresh);

    for (const auto& piece : pieces)
    {
        auto parts = juce::StringArray::fromTokens (piece, ";", {});
        parts.trim();
        if (parts.isEmpty())
            continue;

        // The name ends at the first "=": "a=b=c" gives name "a" and value "b=c"; a piece without
        // "=" gets an empty value.
        const auto name = parts[0].upToFirstOccurrenceOf ("=", false, false);
        const auto value = parts[0].fromFirstOccurrenceOf ("=", false, false);
        if (name.isEmpty())
            continue;

        // Names go in as properties, never as JSON-pointer paths, so "~" and "/" in a name stay as sent.
        const juce::Identifier id (name);
        // "deleted" removes an earlier cookie of the same name in this header and is not kept
        // itself.
        if (value == "deleted")
        {
            fresh->removeProperty (id);
            continue;
        }

        auto* cookie = fresh->getProperty (id).getDynamicObject();
        if (cookie == nullptr)
        {
            cookie = new juce::DynamicObject();
            fresh->setProperty (id, juce::var (cookie));
        }
        cookie->setProperty ("value", value);

        // Only an attribute written exactly "expires" is copied; others such as Path are dropped.
        for (int p = 1; p < parts.size(); ++p)
            if (parts[p].upToFirstOccurrenceOf ("=", false, false) == "expires")
                cookie->setProperty ("expires", parts[p].fromFirstOccurrenceOf ("=", false, false));
    }

    try
    {
        // Only cookies with an expiry go to the file; the others last only while the program runs.
        auto* saved = new juce::DynamicObject();
        juce::var toSave (saved);
        for (auto [name, cookie] : VarIterator (newCookies))
        {
            if (auto* object = cookie.getDynamicObject(); object != nullptr && object->hasProperty ("expires"))
            {
                // The objects are shared with newCookies, so the set held after setCookies loses
                // its expiry texts too.
                object->removeProperty ("expires");
                saved->setProperty (juce::Identifier (name.toString()), cookie);
            }
        }

        // Set before saving, so a failed write still leaves the cookies in use for this run.
        setCookies (newCookies);

        if (cookiesFile != juce::File())
        {
            const auto text = juce::JSON::toString (toSave, false, 15);
            if (!writePrivateFile (cookiesFile, text.toRawUTF8(), text.getNumBytesAsUTF8()))
                logError ("Failed to save cookies");
        }
    }
    catch (...)
    {
        // Even after an exception the new set is held.
        setCookies (newCookies);
        logError ("Failed to save cookies");
    }
}

} // namespace Talmo
