/*
 * Tests ServerLogin against a scripted test HTTP service, standin, with a data folder inside a
 * throwaway sandbox. A test builds a new ServerLogin for each step, so whatever survives between
 * instances must come from the credentials, cookie and avatar files. Requests run asynchronously:
 * wait starts one, runs the message loop until its callback fires and returns the result. The
 * cases cover the form body and method, which replies count as success, how Set-Cookie headers are
 * kept in memory and on disk, file names and permissions in the data folder, and that logout,
 * cancelRequests and a reader on another thread leave no stale session, callback or broken header.
 */
#include <gtest/gtest.h>

#include "HttpTestSupport.h"
#include "core/Logging.h"
#include "core/ServerLogin.h"
#include "support/TestSandbox.h"

#include <atomic>
#include <juce_cryptography/juce_cryptography.h>
#include <sys/stat.h>

#include <cstring>
#include <thread>
#include <unistd.h>

namespace
{
using Talmo::ServerLogin;
using Talmo::Test::runMessageLoopUntil;
using Result = Talmo::DownloadManager::DownloadResult;

int modeOf (const juce::File& file)
{
    struct stat info
    {
    };
    // Only the permission bits, or -1 when stat fails, so a missing file never matches an expected
    // mode.
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
}

juce::String json (const juce::var& value)
{
    // true asks for output on one line, so two values can be compared as plain text.
    return juce::JSON::toString (value, true);
}

class ServerLoginTest : public Talmo::Test::StandinTest
{
protected:
    std::unique_ptr<ServerLogin> makeLogin()
    {
        // Each call reads whatever the data folder holds at that moment; this is how the tests
        // model a new start of the program.
        return std::make_unique<ServerLogin> (dataFolder, "nimbra", standin.baseUrl());
    }

    /** Runs one request of the session to its end; the result has downloadId 0 when it never called back. */
    Result wait (const std::function<int (ServerLogin::Callback)>& start, int* id = nullptr)
    {
        Result received;
        bool done = false;
        const auto requestId = start ([&] (Result r) { received = r, done = true; });
        if (id != nullptr)
            *id = requestId;
        // An id of zero or less means nothing was sent (the cookie sign-in returns -1 when stored
        // files are missing), so the loop is skipped and cannot time out.
        if (requestId > 0)
        {
            // After 10000 the wait records a failure but still returns whatever has arrived.
            EXPECT_TRUE (runMessageLoopUntil ([&] { return done; }, 10000));
        }
        return received;
    }

    Result signIn (ServerLogin& login, const juce::String& user, const juce::String& password)
    {
        return wait ([&] (auto cb) { return login.loginWithCredentials (user, password, {}, cb); });
    }

    Result signInWithCookies (ServerLogin& login, int* id = nullptr)
    {
        return wait ([&] (auto cb) { return login.loginWithCookies (cb); }, id);
    }

    /** Files as a returning user has them; missing arguments leave the file out. */
    void storeUser (const juce::String& credentials, const juce::String& cookieFile, bool withAvatar = false)
    {
        // Files written here get the default mode, which lets tests check that a later save
        // tightens it.
        dataFolder.createDirectory();
        if (credentials.isNotEmpty())
            dataFolder.getChildFile ("credentials_nimbra.json").replaceWithText (credentials);
        if (cookieFile.isNotEmpty())
            dataFolder.getChildFile ("cookies_nimbra.json").replaceWithText (cookieFile);
        if (withAvatar)
            dataFolder.getChildFile ("avatar.png").replaceWithData ("pic", 3);
    }

    void scriptLoginReply (const juce::String& replyJson)
    {
        // The match covers every path under /login/, and the reply list is spliced in unchanged.
        ASSERT_TRUE (standin.script (R"({"match": "/login/.*", "replies": [)" + replyJson + "]}"));
    }

    juce::var lastRequest (const juce::String& path)
    {
        const auto list = standin.requests (path);
        // The most recent request seen for the path, or void when there was none.
        return list.size() > 0 ? list[list.size() - 1] : juce::var();
    }

    Talmo::Test::TestSandbox sandbox;
    // Inside the sandbox, so each test starts with no data folder.
    juce::File dataFolder = sandbox.getRoot().getChildFile ("appdata/Talmo");
};

TEST_F (ServerLoginTest, SignsInRestartsWithStoredCookiesAndSignsOut)
{
    // The blank and the & must be percent-encoded in the form body, so the log check below looks
    // for both the raw and the encoded form.
    const juce::String password = "pa55 w&rd-unlogged";
    Talmo::Logging::getInstance()->logLevel = 0;

    auto login = makeLogin();
    auto result = signIn (*login, "ada@example.com", password);
    ASSERT_TRUE (result.ok) << result.errorText;
    EXPECT_EQ (login->lastError, "");
    EXPECT_EQ (login->username, "ada@example.com");
    EXPECT_EQ (login->fullname, "Ada Lovelace");
    // The sign-in left two cookies in memory: sid, whose value starts with t, and tmp=1.
    EXPECT_TRUE (login->getCookieHeader().matchesWildcard ("Cookie: sid=t*; tmp=1", false)) << login->getCookieHeader();

    juce::MemoryBlock avatar;
    ASSERT_TRUE (login->avatarFile.loadFileAsData (avatar));
    // The service's picture, kept as sent: a PNG that decodes.
    EXPECT_TRUE (avatar.getSize() > 8 && std::memcmp (avatar.getData(), "\x89PNG\r\n\x1a\n", 8) == 0);
    EXPECT_TRUE (juce::PNGImageFormat().loadFrom (avatar.getData(), avatar.getSize()).isValid());

    // Secrets and the identity belong to the user alone, in a folder only the user can open.
    EXPECT_EQ (modeOf (dataFolder), 0700);
    // Each of the three files the session writes must be readable by the user alone.
    for (auto* file : {&login->credentialsFile, &login->cookiesFile, &login->avatarFile})
        EXPECT_EQ (modeOf (*file), 0600) << file->getFullPathName();

    const auto storedCookies = juce::JSON::parse (login->cookiesFile);
    // The stored file holds one property, sid, kept as an object with a value field.
    EXPECT_EQ (storedCookies.getDynamicObject()->getProperties().size(), 1) << json (storedCookies);
    const auto sid = storedCookies["sid"]["value"].toString();
    EXPECT_TRUE (sid.startsWith ("t"));

    for (const auto& entry : Talmo::Logging::getInstance()->getEntries())
        EXPECT_FALSE (entry.text.contains (password) || entry.text.contains ("pa55%20w%26rd")) << entry.text;

    // A new start knows the user from the files alone; "tmp" had no expiry and is gone.
    login = makeLogin();
    // The new instance rebuilds the header from the cookie file before it sends any request.
    EXPECT_EQ (login->getCookieHeader(), "Cookie: sid=" + sid);
    result = signInWithCookies (*login);
    ASSERT_TRUE (result.ok);
    EXPECT_EQ (login->lastError, "");
    const auto cookieSignIn = lastRequest ("/login/nimbra/");
    EXPECT_EQ (cookieSignIn["method"].toString(), "POST"); // the picture's digest makes it a form post
    // The form body holds the MD5 hex digest of the stored picture, with a leading & as in every
    // form body here.
    EXPECT_EQ (cookieSignIn["body"].toString(), "&avatar=" + juce::MD5 (avatar).toHexString());
    EXPECT_EQ (cookieSignIn["headers"]["cookie"].toString(), "sid=" + sid);

    result = wait ([&] (auto cb) { return login->serverGet (standin.url ("/account/owned"), cb); });
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (login->lastError, "");

    // Signed out here at once; the service is told with the session's cookie.
    EXPECT_TRUE (login->logout());
    // Once signed out there is no cookie set at all: the result is void, not an empty object.
    EXPECT_TRUE (login->getCookies().isVoid());
    EXPECT_FALSE (login->cookiesFile.exists());
    // The sign-out request goes out in the background, so wait until the service has seen exactly
    // one.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return standin.requests ("/logout/").size() == 1; }, 10000));
    EXPECT_TRUE (lastRequest ("/logout/")["headers"]["cookie"].toString().startsWith ("sid=" + sid + ";"));

    result = wait ([&] (auto cb) { return login->serverGet (standin.url ("/account/owned"), cb); });
    EXPECT_FALSE (result.ok);
    // With no cookie left the account page answers 401, and that status is turned into lastError.
    EXPECT_EQ (result.httpStatus, 401);
    EXPECT_EQ (login->lastError, "The service answered with HTTP status 401.");
}

TEST_F (ServerLoginTest, FormEncodingAndMethod)
{
    const auto avatarDigest = juce::MD5 (juce::MemoryBlock ("pic", 3)).toHexString();
    struct Case
    {
        const char* user;
        const char* password;
        bool withAvatar;
        const char* method;
        juce::String body;
    };
    // Every byte other than letters, digits and _-.~ is percent-encoded, UTF-8 bytes one by one.
    // An empty password is left out. An empty user drops the password too and turns the request
    // into a GET with no body. The picture's digest comes last.
    const Case cases[] = {
        {"a b@c.de", "p&w", false, "POST", "&username=a%20b%40c.de&password=p%26w"},
        {"(x)+\xc3\xbc_-.~", "pw", false, "POST", "&username=%28x%29%2B%C3%BC_-.~&password=pw"},
        {"user", "", false, "POST", "&username=user"},
        {"", "lonely", false, "GET", ""},
        {"user", "pw", true, "POST", "&username=user&password=pw&avatar=" + avatarDigest},
    };

    // The refusal still leaves result.ok true, because ok here reflects the HTTP exchange, not the
    // sign-in.
    scriptLoginReply (R"({"json": {"status": "error", "message": "no"}})");
    for (const auto& c : cases)
    {
        // Clears the previous case's files so only this case's picture can reach the body.
        sandbox.getRoot().getChildFile ("appdata").deleteRecursively();
        // With a picture, the credentials file is an empty object; otherwise neither file is
        // stored.
        storeUser (c.withAvatar ? "{}" : "", {}, c.withAvatar);
        auto login = makeLogin();
        ASSERT_TRUE (signIn (*login, juce::String::fromUTF8 (c.user), c.password).ok);
        const auto request = lastRequest ("/login/nimbra/");
        EXPECT_EQ (request["method"].toString(), c.method) << c.user;
        EXPECT_EQ (request["body"].toString(), c.body) << c.user;
    }
}

TEST_F (ServerLoginTest, CookieSignInWithoutPictureIsAGetWithTheCookieHeader)
{
    storeUser (R"({"username": "ada"})", R"({"a": {"value": "1"}, "b": {"value": "2"}})");
    auto login = makeLogin();
    // Stored cookies are joined in file order as name=value pairs separated by "; ".
    EXPECT_EQ (login->getCookieHeader(), "Cookie: a=1; b=2");
    scriptLoginReply (R"({"json": {"status": "success"}})");
    ASSERT_TRUE (signInWithCookies (*login).ok);
    const auto request = lastRequest ("/login/nimbra/");
    EXPECT_EQ (request["method"].toString(), "GET");
    EXPECT_EQ (request["headers"]["cookie"].toString(), "a=1; b=2");
}

TEST_F (ServerLoginTest, CookieSignInWithoutStoredFilesSendsNothing)
{
    struct Case
    {
        const char* credentials;
        const char* cookies;
    };
    // Each case lacks either readable credentials or readable cookies, so the call must return -1
    // without sending anything.
    const Case cases[] = {{"", ""},
                          {"", R"({"a": {"value": "1"}})"},
                          {R"({"username": "ada"})", ""},
                          {R"({"username": "ada"})", "not json"}};

    for (const auto& c : cases)
    {
        dataFolder.deleteRecursively();
        storeUser (c.credentials, c.cookies);
        auto login = makeLogin();
        int id = 0;
        signInWithCookies (*login, &id);
        EXPECT_EQ (id, -1) << c.credentials << " / " << c.cookies;
    }
    // Over all four cases no request at all reached the service.
    EXPECT_EQ (standin.requests().size(), 0);
}

TEST_F (ServerLoginTest, SuccessWritesOnlyPlainFileNamesIntoTheDataFolder)
{
    const auto picture = juce::Base64::toBase64 ("picture bytes", 13);
    // Reply keys ending in _json or _png name files, with each _json written as .json, as the
    // a_json_b_json key shows. PNG values arrive as Base64. A key without such an ending, like
    // message, is not written. Names with a path separator, with .. or with a leading ~ are
    // refused.
    scriptLoginReply (R"({"json": {"status": "success", "message": "hello",
        "credentials_nimbra_json": {"username": "ada@example.com", "firstname": "Ada"},
        "avatar_png": ")" +
                      picture + R"(", "a_json_b_json": {"n": 1.5},
        "../escaped_json": {"x": 1}, "sub/dir_png": "eA==", "..\\back_json": {"x": 1},
        "~root_json": {"x": 1}}})");

    auto login = makeLogin();
    ASSERT_TRUE (signIn (*login, "ada@example.com", "pw").ok);
    EXPECT_EQ (login->lastError, "");
    EXPECT_EQ (login->username, "ada@example.com");
    EXPECT_EQ (login->firstname, "Ada");
    EXPECT_EQ (login->fullname, "Ada"); // falls back to the first name
    EXPECT_EQ (juce::JSON::parse (login->credentialsFile)["firstname"].toString(), "Ada");
    EXPECT_EQ (dataFolder.getChildFile ("avatar.png").loadFileAsString(), "picture bytes");
    EXPECT_EQ ((double) juce::JSON::parse (dataFolder.getChildFile ("a.json_b.json"))["n"], 1.5);
    EXPECT_FALSE (dataFolder.getChildFile ("message").exists());

    juce::Array<juce::File> everything;
    sandbox.getRoot().findChildFiles (everything, juce::File::findFilesAndDirectories, true);
    juce::StringArray names;
    for (const auto& f : everything)
        names.add (f.getRelativePathFrom (sandbox.getRoot()));
    names.sort (false);
    // A sorted listing of the whole sandbox shows nothing landed outside the data folder or in a
    // subfolder of it.
    EXPECT_EQ (names.joinIntoString (" "), "appdata appdata/Talmo appdata/Talmo/a.json_b.json "
                                           "appdata/Talmo/avatar.png appdata/Talmo/credentials_nimbra.json");

    // juce::File reads a leading "~" as a home folder: the name check itself must stop it, not a later step.
    bool tildeRefused = false;
    for (const auto& entry : Talmo::Logging::getInstance()->getEntries())
        tildeRefused = tildeRefused || entry.text.contains ("outside the data folder: \"~root.json\"");
    EXPECT_TRUE (tildeRefused);
}

TEST_F (ServerLoginTest, AnythingButAnExplicitSuccessIsAFailedSignIn)
{
    struct Case
    {
        const char* reply;
        const char* expectedError; // nullptr: any non-empty text
    };
    // Only a status of exactly "success" counts. Another case of the word, a missing status, an
    // HTML body or a JSON array all fail. A missing or empty message still leaves some text in
    // lastError.
    const Case cases[] = {
        {R"({"json": {"status": "error", "message": "Wrong e-mail address or password."}})",
         "Wrong e-mail address or password."},
        {R"({"json": {"status": "error"}})", nullptr},
        {R"({"json": {"status": "error", "message": ""}})", nullptr},
        {R"({"body": "<html>maintenance</html>"})", nullptr},
        {R"({"json": {"status": "Success", "credentials_nimbra_json": {"username": "x"}}})", nullptr},
        {R"({"json": {"message": "hi"}})", nullptr},
        {R"({"json": [1, 2]})", nullptr},
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (standin.reset());
        scriptLoginReply (c.reply);
        auto login = makeLogin();
        const auto result = signIn (*login, "ada", "pw");
        // The HTTP exchange itself worked, so ok is true. The failed sign-in shows only in
        // lastError and in the missing credentials file.
        EXPECT_TRUE (result.ok) << c.reply;
        if (c.expectedError != nullptr)
        {
            EXPECT_EQ (login->lastError, c.expectedError);
        }
        EXPECT_FALSE (login->lastError.empty()) << c.reply;
        EXPECT_FALSE (login->credentialsFile.exists()) << c.reply;
    }

    // The service refuses; the stand-in's own area says why.
    ASSERT_TRUE (standin.reset());
    auto login = makeLogin();
    ASSERT_TRUE (signIn (*login, "ada", "wrong").ok);
    EXPECT_EQ (login->lastError, "Wrong e-mail address or password.");
}

TEST_F (ServerLoginTest, ARefusalWithAnErrorStatusKeepsTheServicesMessage)
{
    struct Case
    {
        const char* reply;
        const char* expectedError;
    };
    // With an HTTP error status ok is false. The service's message is used when there is one,
    // trimmed of surrounding blanks; otherwise the text names the status.
    const Case cases[] = {
        { R"({"status": 403, "json": {"status": "error", "message": "This account is locked."}})",
          "This account is locked." },
        { R"({"status": 503, "json": {"status": "error", "message": " Down for maintenance. "}})",
          "Down for maintenance." },
        { R"({"status": 503, "body": "<html>maintenance</html>"})", "The service answered with HTTP status 503." },
        { R"({"status": 403, "json": {"status": "error"}})", "The service answered with HTTP status 403." },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (standin.reset());
        scriptLoginReply (c.reply);
        auto login = makeLogin();
        const auto result = signIn (*login, "ada", "pw");
        EXPECT_FALSE (result.ok) << c.reply;
        EXPECT_EQ (login->lastError, c.expectedError) << c.reply;
        // serviceMessage returns only text the service sent, and is empty when lastError fell back
        // to the status text.
        EXPECT_EQ (ServerLogin::serviceMessage (result), juce::String (c.expectedError).startsWith ("The service")
                                                            ? juce::String()
                                                            : juce::String (c.expectedError));
    }
}

/** After a sign-out nothing on this computer signs the account in again: not the next start, not a late answer of
    the service, not a sign-in that was still on its way. */
TEST_F (ServerLoginTest, SignOutEndsTheSessionHereWhateverTheServiceAnswers)
{
    // A new instance models the next start: with no cookies left it must refuse the cookie sign-in
    // with -1 and have no header.
    const auto nextStartNeedsThePassword = [this]
    {
        auto next = makeLogin();
        return next->loginWithCookies ([] (Result) {}) == -1 && next->getCookieHeader().isEmpty();
    };

    struct Case
    {
        const char* name;
        std::function<void (ServerLogin&)> beforeLogout;
        std::function<void()> afterLogout;
    };
    bool lateSignInCalledBack = false;
    // Each case disturbs the sign-out in its own way; the local state must end up the same in
    // every one.
    const Case cases[] = {
        { "service unreachable", [] (ServerLogin& login) { login.baseUrl = "https://127.0.0.1:1"; }, [] {} },
        { "no reply to the sign-out",
          [this] (ServerLogin&) { ASSERT_TRUE (standin.script (R"({"match": "/logout/", "replies": [{"fault": "reset"}]})")); },
          [] {} },
        { "a slow answer that comes after the check",
          [this] (ServerLogin&) { ASSERT_TRUE (standin.script (R"({"match": "/logout/", "pace": {"hold": "out"}})")); },
          [this] {
              // Waits until the sign-out request is held, releases it, waits until it has gone
              // out, then leaves 300 for its late answer to be handled.
              ASSERT_TRUE (runMessageLoopUntil ([&] { return standin.holds()["out"]["current"].operator int() == 1; }));
              standin.release ("out");
              ASSERT_TRUE (runMessageLoopUntil ([&] { return standin.holds()["out"]["released"].operator int() == 1; }));
              Talmo::Test::runMessageLoopFor (300);
          } },
        { "a cookie sign-in still on its way",
          [&, this] (ServerLogin& login)
          {
              ASSERT_TRUE (standin.script (R"({"match": "/login/.*", "pace": {"hold": "in"}})"));
              // Started before the logout and held by the service, so its answer can arrive only
              // after the sign-out.
              ASSERT_GT (login.loginWithCookies ([&] (Result) { lateSignInCalledBack = true; }), 0);
              ASSERT_TRUE (runMessageLoopUntil ([&] { return standin.holds()["in"]["current"].operator int() == 1; }));
          },
          [this] {
              standin.release ("in");
              ASSERT_TRUE (runMessageLoopUntil ([&] { return standin.holds()["in"]["current"].operator int() == 0; }));
              // Time for the late sign-in answer to be handled; it must neither call back nor
              // bring the cookies back.
              Talmo::Test::runMessageLoopFor (300);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (standin.reset());
        dataFolder.deleteRecursively();
        auto login = makeLogin();
        ASSERT_TRUE (signIn (*login, "ada@example.com", "pw").ok);
        ASSERT_TRUE (login->cookiesFile.existsAsFile());
        // An ASSERT inside the lambda only leaves the lambda; ASSERT_NO_FATAL_FAILURE stops this
        // test as well.
        ASSERT_NO_FATAL_FAILURE (c.beforeLogout (*login));

        // logout returns true at once, even when the service cannot be reached.
        EXPECT_TRUE (login->logout());
        EXPECT_TRUE (login->getCookies().isVoid());
        EXPECT_TRUE (nextStartNeedsThePassword());

        ASSERT_NO_FATAL_FAILURE (c.afterLogout());
        EXPECT_TRUE (login->getCookies().isVoid());
        EXPECT_TRUE (nextStartNeedsThePassword());
        EXPECT_EQ (login->username, "ada@example.com") << "the form offers the name again";
    }
    // The held sign-in's callback must never have fired after the sign-out.
    EXPECT_FALSE (lateSignInCalledBack);
}

TEST_F (ServerLoginTest, SetCookieHandling)
{
    struct Case
    {
        const char* header;
        const char* memory; // cookie header afterwards
        const char* file;   // cookie file afterwards
    };
    // A non-empty header replaces the whole set, old=0 included; an empty one leaves it alone.
    // Commas inside an expiry date do not split a cookie. A value of "deleted" removes that name.
    // Only cookies with an attribute written exactly as lowercase expires reach the file, whatever
    // its value. Names with ~ or / are kept as they stand.
    const Case cases[] = {
        {"sid=1; expires=Wed, 01 Jan 2031 00:00:00 GMT; path=/, tmp=2; path=/", "Cookie: sid=1; tmp=2",
         R"({"sid": {"value": "1"}})"},
        {"sid=1; Expires=Wed, 01 Jan 2031 00:00:00 GMT", "Cookie: sid=1", "{}"},
        {"old=deleted; expires=Thu, 01 Jan 1970 00:00:00 GMT", "", "{}"},
        {"a=1; expires=x,a=deleted, b=2;expires=y", "Cookie: b=2", R"({"b": {"value": "2"}})"},
        {"a~1b=1; expires=x, c/d=2; expires=x", "Cookie: a~1b=1; c/d=2",
         R"({"a~1b": {"value": "1"}, "c/d": {"value": "2"}})"},
        {"", "Cookie: old=0", R"({"old": {"value": "0"}})"},
    };

    for (const auto& c : cases)
    {
        dataFolder.deleteRecursively();
        storeUser ("{}", R"({"old": {"value": "0"}})");
        auto login = makeLogin();
        login->storeCookies (c.header);
        EXPECT_EQ (login->getCookieHeader(), c.memory) << c.header;
        EXPECT_EQ (json (juce::JSON::parse (login->cookiesFile)), json (juce::JSON::parse (c.file))) << c.header;
    }
}

TEST_F (ServerLoginTest, RepeatedSetCookieHeadersOfAReplyAreStoredTogether)
{
    storeUser ("{}", R"({"old": {"value": "0"}})");
    // Two separate Set-Cookie headers in one reply must both be kept, not only the last one.
    scriptLoginReply (R"({"json": {"status": "success"}, "headers": [
        ["Set-Cookie", "sid=9; expires=Wed, 01 Jan 2031 00:00:00 GMT; path=/"], ["Set-Cookie", "tmp=3; path=/"]]})");
    auto login = makeLogin();
    ASSERT_TRUE (signInWithCookies (*login).ok);
    EXPECT_EQ (login->getCookieHeader(), "Cookie: sid=9; tmp=3");
    // Only sid has an expiry, so only sid reaches the file.
    EXPECT_EQ (json (juce::JSON::parse (login->cookiesFile)), json (juce::JSON::parse (R"({"sid": {"value": "9"}})")));
}

TEST_F (ServerLoginTest, FilesAreReplacedNotWrittenThrough)
{
    // A link planted where a file of the session goes must not carry the write elsewhere.
    const auto outside = sandbox.getRoot().getChildFile ("outside.txt");
    outside.replaceWithText ("untouched");
    storeUser ("{}", R"({"old": {"value": "0"}})");
    const auto credentials = dataFolder.getChildFile ("credentials_nimbra.json");
    ASSERT_TRUE (credentials.deleteFile());
    // The credentials file is swapped for a link to a file outside the data folder; a write that
    // followed the link would change outside.txt.
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), credentials.getFullPathName().toRawUTF8()), 0);
    // The cookie file is made readable by group and others before the sign-in.
    ASSERT_EQ (::chmod (dataFolder.getChildFile ("cookies_nimbra.json").getFullPathName().toRawUTF8(), 0644), 0);

    scriptLoginReply (R"({"json": {"status": "success", "credentials_nimbra_json": {"username": "ada"}},
        "headers": [["Set-Cookie", "sid=9; expires=Wed, 01 Jan 2031 00:00:00 GMT"]]})");
    auto login = makeLogin();
    ASSERT_TRUE (signIn (*login, "ada", "pw").ok);
    EXPECT_EQ (outside.loadFileAsString(), "untouched");
    EXPECT_FALSE (credentials.isSymbolicLink());
    EXPECT_EQ (login->username, "ada");
    EXPECT_EQ (modeOf (credentials), 0600);
    EXPECT_EQ (modeOf (login->cookiesFile), 0600); // a readable file left by an older version is tightened
}

TEST_F (ServerLoginTest, LineBreaksInStoredCookiesNeverReachTheRequest)
{
    storeUser ("{}", R"({"a": {"value": "1\r\nX-Injected: yes"}, "b\n": {"value": "2"}})");
    auto login = makeLogin();
    // Only the line-break characters are removed, so the would-be header text stays inside the
    // cookie value.
    EXPECT_EQ (login->getCookieHeader(), "Cookie: a=1X-Injected: yes; b=2");
    scriptLoginReply (R"({"json": {"status": "success"}})");
    ASSERT_TRUE (signInWithCookies (*login).ok);
    // A header of that name at the service would mean a line break reached the request.
    EXPECT_TRUE (lastRequest ("/login/")["headers"]["x-injected"].isVoid());
}

TEST_F (ServerLoginTest, CookieHeaderIsSafeWhileTheSetIsReplaced)
{
    storeUser ("{}", {});
    auto login = makeLogin();
    std::atomic<bool> stop{false};
    std::atomic<int> wellFormed{0};
    // The reader keeps calling getCookieHeader while the main thread replaces the set 2000 times.
    // Each set gives "Cookie: sid=i; tmp=i", so any other start means a broken read.
    std::thread reader (
        [&]
        {
            while (!stop)
                if (login->getCookieHeader().startsWith ("Cookie: sid="))
                    ++wellFormed;
        });

    for (int i = 0; i < 2000; ++i)
        login->storeCookies ("sid=" + std::to_string (i) + ", tmp=" + std::to_string (i) + "; expires=x");

    stop = true;
    reader.join();
    // At least one read overlapped the writes and saw a whole header.
    EXPECT_GT (wellFormed.load(), 0);
    EXPECT_EQ (login->getCookieHeader(), "Cookie: sid=1999; tmp=1999");
}

TEST_F (ServerLoginTest, CancelledRequestsNeverCallBack)
{
    // The service holds the sign-in open until it is released, so cancelRequests runs while the
    // request is still in flight.
    ASSERT_TRUE (standin.script (R"({"match": "/login/.*", "replies": [{"fault": "hold", "hold": "gate"}]})"));
    auto login = makeLogin();
    int progress = 0;
    login->onRequestProgress = [&] (juce::URL) { ++progress; };
    bool called = false;
    ASSERT_GT (login->loginWithCredentials ("ada", "pw", {}, [&] (Result) { called = true; }), 0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return standin.holds()["gate"]["current"].operator int() == 1; }));
    // Cancelled before the reply, then released: neither the callback nor onRequestProgress may
    // run, and lastError stays empty.
    login->cancelRequests();
    standin.release ("gate");
    Talmo::Test::runMessageLoopFor (300);
    EXPECT_FALSE (called);
    EXPECT_EQ (progress, 0);
    EXPECT_EQ (login->lastError, "");
}

} // namespace
