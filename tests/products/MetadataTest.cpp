#include "ProductManagerFixture.h"

#include "core/CurlManager.h"
#include "core/platform/SpecialFolders.h"
#include "products/Metadata.h"
#include "support/StandinService.h"

namespace
{
using Talmo::Logging;
using Talmo::Test::LogWatch;
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;
using Talmo::Test::StandinService;

TEST (MetadataPictureNames, CacheNameAndStampComeFromTheAddress)
{
    struct Case
    {
        const char* url;
        const char* cacheName;
        juce::int64 stamp;
    };
    // For these raster addresses the name drops everything up to the first "_" and the trailing
    // "_<stamp>", keeping the extension: "12_logo_1700000000.png" gives "logo.png". The stamp is
    // the leading digits after the last "_", so "17abc" gives 17 and "stamp" gives 0. The last
    // three rows show that a refused name still yields its stamp.
    const Case cases[] = {
        {"https://h/img/12_logo_1700000000.png", "logo.png", 1700000000},
        {"/img/12_two_parts_1700000001.webp", "two_parts.webp", 1700000001},
        {"https://h/img/logo_1700000002.svg", "logo.svg", 1700000002}, // SVG: no prefix removed
        {"https://h/img/12_logo_17abc.png", "logo.png", 17},           // the leading number only
        {"https://h/img/12_logo_stamp.png", "logo.png", 0},
        {"https://h/img/nounderscore.png", "", 0}, // nothing after a first "_"
        {"https://h/img/1_._5.", "", 5},           // would be "..": refused
        {"https://h/img/1_a\\b_5.png", "", 5},     // a separator: refused
        {"https://h/img/1_x\n_5.png", "", 5},      // a control character: refused
    };

    for (const auto& c : cases)
    {
        const auto parsed = Metadata::parsePictureAddress (c.url);
        EXPECT_EQ (parsed.cacheName, juce::String (c.cacheName)) << c.url;
        EXPECT_EQ (parsed.stamp, c.stamp) << c.url;
    }
}

TEST (MetadataDetailsStamp, ByteScanFindsTheValueBehindTheKey)
{
    Talmo::Test::TestSandbox sandbox;
    const auto file = sandbox.getRoot().getChildFile ("d.json");
    struct Case
    {
        const char* text;
        const char* stamp;
    };
    // The stamp is the string after the last_modification key. An unclosed value, a missing key,
    // or a file of 16 bytes or fewer all give an empty string, and so does a missing file.
    const Case cases[] = {
        {R"({"files": [], "last_modification": "2024-01-02T03:04:05Z"})", "2024-01-02T03:04:05Z"},
        {R"({"last_modification":"x1","other":"y"})", "x1"},
        {R"({"files": [], "last_modification": ""})", ""},
        {R"({"files": [], "last_modification": "open)", ""},
        {R"({"files": [], "total_length": 12})", ""},
        {R"({"a":1})", ""}, // 16 bytes or fewer: not looked at
    };
    for (const auto& c : cases)
    {
        // One file is rewritten for every case, so each read sees only that case's text.
        ASSERT_TRUE (file.replaceWithText (c.text));
        EXPECT_EQ (Metadata::readCachedStamp (file), juce::String (c.stamp)) << c.text;
    }
    EXPECT_EQ (Metadata::readCachedStamp (sandbox.getRoot().getChildFile ("missing.json")), juce::String());
}

// Logs in once per test and then builds Metadata on the logged-in manager. The protected members
// let the tests script replies and read the service's request log and Metadata's queues directly.
class MetadataTest : public Talmo::Test::ProductManagerTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (standin.isRunning()) << standin.getStartError();
        Talmo::CurlManager::setCertificateAuthorityFile (standin.caFile());
        ASSERT_TRUE (standin.reset());

        createManager (standin.baseUrl());
        manager->setAutoUpdate (false);

        // The login answers through a callback run on the message loop, so the loop turns until
        // done is set, for at most 15 seconds.
        bool done = false;
        Talmo::DownloadManager::DownloadResult result;
        login->loginWithCredentials ("ada@example.com", "secret", {},
                                     [&] (Talmo::DownloadManager::DownloadResult r) { result = r, done = true; });
        ASSERT_TRUE (runMessageLoopUntil ([&] { return done; }, 15000));
        ASSERT_TRUE (result.ok && login->lastError.empty()) << login->lastError;

        // Metadata is built only after a successful login, from the manager and the login object.
        metadata = std::make_unique<Metadata> (*manager, *login);
    }

    // Metadata is released before the base fixture tears down the manager it was built on. The
    // certificate file is cleared last, so no later test inherits it.
    void TearDown() override
    {
        metadata.reset();
        ProductManagerTest::TearDown();
        Talmo::CurlManager::setCertificateAuthorityFile ({});
    }

    void script (const juce::String& rule) { ASSERT_TRUE (standin.script (rule)); }

    // A solid red PNG of the given size, encoded as base64 for the service's bodyBase64 reply
    // field.
    static juce::String pngBase64 (int width, int height)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        image.clear (image.getBounds(), juce::Colours::red);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return juce::Base64::toBase64 (out.getData(), out.getDataSize());
    }

    /** A details answer as the service sends it. */
    static juce::String detailsJson (const juce::String& stamp)
    {
        // Lists one file, "$tmp$/a.bin" of 3 bytes, with total_length 3, and splices the stamp in
        // as last_modification; detailsJson ("s") ends in "last_modification": "s"}.
        return R"({"files": [{"NAME": "$tmp$/a.bin", "SIZE": 3, "CRC32C": 1}], "total_length": 3, )"
               R"("last_modification": ")" +
               stamp + "\"}";
    }

    // The record's lastModification is the catalogue stamp that requestJson compares with the
    // stamp in the cached details.
    product::Instance& addWithStamp (int id, const juce::String& name, const std::string& stamp)
    {
        auto& record = add (id, name);
        record.lastModification = stamp;
        return record;
    }

    juce::var requestsTo (const juce::String& pattern) { return standin.requests (pattern); }

    // One service serves every test, which is why SetUp resets it.
    StandinService& standin = StandinService::shared();
    std::unique_ptr<Metadata> metadata;
};

TEST_F (MetadataTest, PictureIsCachedAndFetchedAgainOnlyWhenOlderThanItsStamp)
{
    // Seconds since the epoch. The picture's stamp is set 100 s in the past, so a cache file
    // written now is newer than the stamp.
    const auto now = juce::Time::getCurrentTime().toMilliseconds() / 1000;
    const auto name = "12_logo_" + juce::String (now - 100) + ".png";
    // Every /img/ request gets the same 3 x 2 PNG.
    script (R"({"match": "/img/.*", "replies": [{"status": 200, "bodyBase64": ")" + pngBase64 (3, 2) + "\"}]}");

    int done = 0;
    metadata->requestIcon (("/img/" + name).toStdString(), [&] { ++done; }); // relative: on the service's base
    ASSERT_TRUE (runMessageLoopUntil ([&] { return done == 1; }, 15000));

    // parsePictureAddress turns "12_logo_<stamp>.png" into the cache name "logo.png".
    const auto cached = Metadata::getPictureCacheFolder().getChildFile ("logo.png");
    ASSERT_TRUE (cached.existsAsFile());
    const auto image = Metadata::loadPicture (cached);
    EXPECT_EQ (image.getWidth(), 3);
    EXPECT_EQ (image.getHeight(), 2);
    // Only one request reached /img/, and it carried the program's user agent over HTTP/2.
    const auto seen = requestsTo ("/img/");
    ASSERT_EQ (seen.size(), 1);
    EXPECT_EQ (seen[0]["headers"]["user-agent"].toString(), "nimbra/3.1.3");
    EXPECT_EQ (seen[0]["httpVersion"].toString(), "2");

    // Current: nothing queued, onDone not called.
    metadata->requestIcon (("/img/" + name).toStdString(), [&] { ++done; });
    EXPECT_TRUE (metadata->iconRequests.isEmpty());

    // Older than the stamp: fetched again.
    ASSERT_TRUE (cached.setLastModificationTime (juce::Time ((now - 101) * 1000)));
    metadata->requestIcon (("/img/" + name).toStdString(), [&] { ++done; });
    EXPECT_EQ (metadata->iconRequests.size(), 1);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return done == 2; }, 15000));
    EXPECT_EQ (requestsTo ("/img/").size(), 2);

    // A stamp that reads as 0 is never queued.
    metadata->requestIcon ("/img/12_other_x.png", [&] { ++done; });
    EXPECT_TRUE (metadata->iconRequests.isEmpty());
}

TEST_F (MetadataTest, FailedPictureIsLoggedWithoutQueryAndKeepsTheOldCopy)
{
    // Every picture request fails with 404.
    script (R"({"match": "/img/.*", "replies": [{"status": 404, "body": "no"}]})");
    const auto cached = Metadata::getPictureCacheFolder().getChildFile ("logo.png");
    ASSERT_TRUE (cached.getParentDirectory().createDirectory());
    ASSERT_TRUE (cached.replaceWithText ("old"));
    // The file's time is 1000 s, and the address below carries stamp 2000, so the cached copy is
    // older and a download is due.
    ASSERT_TRUE (cached.setLastModificationTime (juce::Time (1000 * 1000)));
    LogWatch log;

    bool called = false;
    // The query string is cut off before the address is logged, as the checks after the wait show.
    metadata->requestIcon (standin.url ("/img/1_logo_2000.png?size=big").toStdString(), [&] { called = true; });
    // A failed download never calls onDone, so the test waits for the error line instead.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return log.contains ("Failed to download: ", Logging::error); }, 30000));

    EXPECT_TRUE (log.contains (" " + standin.url ("/img/1_logo_2000.png"), Logging::error));
    EXPECT_FALSE (log.contains ("size=big"));
    // A short extra turn of the loop gives a late onDone the chance to run before the test checks
    // that it never did.
    runMessageLoopFor (50);
    EXPECT_FALSE (called);
    EXPECT_EQ (cached.loadFileAsString(), "old");
}

TEST_F (MetadataTest, TenRequestsInOneLoopTurnMakeOneBatchPerKind)
{
    // Both kinds of request are answered at once; the details carry stamp "new", the same as every
    // product added below.
    script (R"({"match": "/img/.*", "replies": [{"status": 200, "bodyBase64": ")" + pngBase64 (1, 1) + "\"}]}");
    script (R"({"match": "/products/list/windows/.*", "replies": [{"status": 200, "json": )" + detailsJson ("new") +
            "}]}");

    int pictures = 0;
    for (int i = 0; i < 10; ++i)
    {
        // Ten distinct picture names and ten products. requestJson returns false because no
        // details are cached yet.
        metadata->requestIcon (("/img/1_pic" + juce::String (i) + "_99.png").toStdString(), [&] { ++pictures; });
        EXPECT_FALSE (metadata->requestJson (addWithStamp (i + 1, "P" + juce::String (i), "new"), {}));
    }
    // All ten details requests count as pending, yet no request thread exists: requests made
    // within one loop turn are only queued.
    EXPECT_EQ (manager->pendingRequests.load(), 10);
    EXPECT_TRUE (metadata->requestThreads.isEmpty());

    ASSERT_TRUE (runMessageLoopUntil ([&] { return pictures == 10 && manager->pendingRequests.load() == 0; }, 30000));
    // Once the loop has run there are two threads, one for each kind of request.
    EXPECT_EQ (metadata->requestThreads.size(), 2);
    EXPECT_EQ (requestsTo ("/img/").size(), 10);

    // Each detail request carried the session's cookie, and its answer is now the product's current cache.
    const auto details = requestsTo ("/products/list/windows/");
    ASSERT_EQ (details.size(), 10);
    for (const auto& request : *details.getArray())
        EXPECT_TRUE (request["headers"]["cookie"].toString().isNotEmpty());
    // With each answer cached under stamp "new", requestJson finds it current and returns true,
    // and nothing more is pending.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE (metadata->requestJson (manager->getProduct (i + 1), {}));
    EXPECT_EQ (manager->pendingRequests.load(), 0);
}

TEST_F (MetadataTest, DetailsRequestedUnlessTheCacheCarriesTheCatalogueStamp)
{
    // The family has its content folder, so that the product can be verified at all.
    const auto library = sandbox.folder ("Alpha library");
    Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile ("Alpha"));
    familySettings.set ("/library_folder", library.getFullPathName());
    ASSERT_TRUE (familySettings.save());
    manager->addFamily ("Alpha");
    // Waits until addFamily's own requests and jobs have ended, so that the counts below start
    // from zero.
    ASSERT_TRUE (runMessageLoopUntil (
        [&] { return manager->pendingRequests.load() == 0 && manager->taskPool.getNumJobs() == 0; }, 30000));

    auto& record = addWithStamp (7, "Seven", "2024-05-06T07:08:09Z");
    record.status = product::unknown;
    // The one file the details name is in place: a verification of the loaded details finds the product installed.
    const auto installedFile = Talmo::getSpecialFolder (Talmo::SpecialFolder::temp).getChildFile ("a.bin");
    ASSERT_TRUE (installedFile.replaceWithText ("abc"));
    const auto cache = ProductManager::getCachedFileListFile (7);
    ASSERT_TRUE (cache.getParentDirectory().createDirectory());

    // A cache whose stamp equals the record's is used as it is: requestJson returns true, and
    // nothing is pending or queued.
    ASSERT_TRUE (cache.replaceWithText (detailsJson ("2024-05-06T07:08:09Z")));
    EXPECT_TRUE (metadata->requestJson (record, {}));
    EXPECT_EQ (manager->pendingRequests.load(), 0);
    EXPECT_TRUE (metadata->jsonRequests.isEmpty());

    // Hold the answers so that the queued requests can be counted.
    script (
        R"({"name": "hold", "match": "/products/list/windows/7.json", "replies": [{"status": 200, "fault": "hold", )"
        R"("json": )" +
        detailsJson ("2024-05-06T07:08:09Z") + "}]}");
    int expected = 0;
    // Three caches that do not match in turn: an older stamp, a file with no last_modification,
    // and no file at all. Each one queues a request and raises the counter by one.
    for (const auto& text :
         {detailsJson ("2023-01-01T00:00:00Z"), juce::String (R"({"files": [], "x": 1})"), juce::String()})
    {
        if (text.isEmpty())
            ASSERT_TRUE (cache.deleteFile());
        else
            ASSERT_TRUE (cache.replaceWithText (text));
        EXPECT_FALSE (metadata->requestJson (record, {})) << text;
        EXPECT_EQ (manager->pendingRequests.load(), ++expected);
    }
    EXPECT_EQ (metadata->jsonRequests.size(), 3);

    // The answers are held on the service until all three requests wait there, so the record can
    // be checked before anything arrives.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return standin.holds()["hold"]["waiting"].operator int() == 3; }, 30000));
    EXPECT_EQ (record.status.load(), (int) product::unknown) << "nothing is verified before the answers arrive";
    ASSERT_TRUE (standin.release ("hold"));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return manager->pendingRequests.load() == 0; }, 30000));

    // The answer is cached, loaded into the product and the product verified against it.
    EXPECT_EQ (Metadata::readCachedStamp (cache), "2024-05-06T07:08:09Z");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return record.status.load() == product::installed; }, 30000))
        << record.status.load();
    ASSERT_EQ (record.files.size(), 1u);
    EXPECT_EQ (record.files[0].name, "$tmp$/a.bin");
    EXPECT_EQ (record.totalLength, 3);
    EXPECT_EQ (record.completion.load(), 1.0);
    EXPECT_TRUE (metadata->requestJson (record, {}));
}

TEST_F (MetadataTest, EveryEndedDetailRequestLowersTheCounterOnce)
{
    addWithStamp (1, "Fails", "s");
    addWithStamp (2, "Empty", "s");
    addWithStamp (3, "Gone", "s");
    // Product 1 gets a server error, product 2 an empty body, and product 3 an answer held on the
    // service.
    script (R"({"match": "/products/list/windows/1.json", "replies": [{"status": 500, "body": "down"}]})");
    script (R"({"match": "/products/list/windows/2.json", "replies": [{"status": 200, "body": ""}]})");
    script (
        R"({"name": "hold", "match": "/products/list/windows/3.json", "replies": [{"status": 200, "fault": "hold", )"
        R"("json": )" +
        detailsJson ("s") + "}]}");

    LogWatch log;
    for (int id : {1, 2, 3})
        EXPECT_FALSE (metadata->requestJson (manager->getProduct (id), {}));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return standin.holds()["hold"]["waiting"].operator int() == 1; }, 30000));

    // The catalogue no longer holds the product when its answer arrives.
    manager->products.erase (3);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return manager->pendingRequests.load() == 1; }, 30000));
    ASSERT_TRUE (standin.release ("hold"));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return manager->pendingRequests.load() == 0; }, 30000));
    // An extra turn of the loop lets a second ending of any request show up before the counter and
    // log are checked.
    runMessageLoopFor (200);

    EXPECT_EQ (manager->pendingRequests.load(), 0);
    EXPECT_FALSE (log.contains ("ended twice"));
    EXPECT_TRUE (log.contains ("Failed to download json for: Fails", Logging::error));
    EXPECT_TRUE (log.contains ("Failed to download json for: Empty", Logging::error));
    // Product 3's answer arrives after it is gone, so it is neither logged as a failure nor
    // cached.
    EXPECT_FALSE (log.contains ("Failed to download json for: Gone"));
    EXPECT_FALSE (ProductManager::getCachedFileListFile (3).existsAsFile());
}

TEST_F (MetadataTest, DestroyingTheCacheEndsItsPendingRequests)
{
    addWithStamp (1, "Held", "s");
    addWithStamp (2, "Queued", "s");
    script (
        R"({"name": "hold", "match": "/products/list/windows/.*", "replies": [{"status": 200, "fault": "hold", "body": "{}"}]})");

    EXPECT_FALSE (metadata->requestJson (manager->getProduct (1), {}));
    // Product 1's request must be waiting on the service before product 2 is asked for.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return standin.holds()["hold"]["waiting"].operator int() == 1; }, 30000));
    EXPECT_FALSE (metadata->requestJson (manager->getProduct (2), {})); // never reaches a thread
    EXPECT_EQ (manager->pendingRequests.load(), 2);

    metadata.reset(); // stops the held transfer
    // Both the held transfer and the queued request lower the counter, down to 0.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return manager->pendingRequests.load() == 0; }, 30000));
    // Releases the hold so the shared service is not left holding an answer for the next test.
    standin.release ("hold");
}

TEST_F (MetadataTest, GeneratedPicturesDecode)
{
    // The service builds a catalogue from this description and returns what it generated,
    // including picture addresses for product 101.
    const auto generated = standin.loadCatalogue (R"({"stamp": 1700000000, "families": [{"name": "Alpha",
        "products": [{"id": 101, "pictures": true, "installer": false, "files": [{"name": "a.bin", "size": 10}]}]}]})");
    ASSERT_FALSE (generated.isVoid());
    const auto pictures = generated["products"]["101"]["pictures"];

    int done = 0;
    for (const auto* key : {"LOGO", "NIMBRA_LOGO", "NIMBRA_SCREENSHOT"})
        metadata->requestIcon (pictures[key].toString().toStdString(), [&] { ++done; });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return done == 3; }, 30000));

    const auto folder = Metadata::getPictureCacheFolder();
    // Finds each cached file the same way requestIcon names it, through parsePictureAddress.
    auto cachedFor = [&] (const char* key)
    { return folder.getChildFile (Metadata::parsePictureAddress (pictures[key].toString()).cacheName); };

    EXPECT_TRUE (Metadata::loadPicture (cachedFor ("LOGO")).isValid());
    const auto screenshot = Metadata::loadPicture (cachedFor ("NIMBRA_SCREENSHOT"));
    ASSERT_TRUE (screenshot.isValid());
    // The screenshot's corner pixel is not fully transparent.
    EXPECT_GT (screenshot.getPixelAt (0, 0).getAlpha(), 0);
    // The SVG is cached as its text, but loadPicture gives no valid image for it.
    EXPECT_TRUE (cachedFor ("NIMBRA_LOGO").loadFileAsString().contains ("<svg"));
    EXPECT_FALSE (Metadata::loadPicture (cachedFor ("NIMBRA_LOGO")).isValid());
}

} // namespace
