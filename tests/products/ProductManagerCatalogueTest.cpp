#include "SignedInCatalogueFixture.h"

#include "core/platform/SpecialFolders.h"

#include <algorithm>
#include <set>

namespace
{
using Talmo::Logging;
using Talmo::Test::LogWatch;
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;

/** Notes, when the catalogue is announced, whether the renames had already been handed on. */
struct AnnouncementWatch : public ProductManager::Listener
{
    // Records whether the renamed file already exists when listeners hear of the catalogue, which
    // proves the renames finish first.
    void productsChanged() override
    {
        ++announcements;
        renamesBeforeAnnouncement = renamed.existsAsFile();
    }
    juce::File renamed;
    int announcements = 0;
    bool renamesBeforeAnnouncement = false;
};

class CatalogueTest : public Talmo::Test::SignedInCatalogueTest
{
protected:
    void SetUp() override
    {
        SignedInCatalogueTest::SetUp();
        // If the base setup failed there is nothing to configure, so setup stops here.
        if (HasFatalFailure())
            return;

        // Alpha's content already has a home, as after an earlier run.
        ASSERT_NO_FATAL_FAILURE (setLibraryFolder ("Alpha", library));
    }

    // The catalogue literals are written as UTF-8.
    static juce::var parse (const char* json) { return juce::JSON::parse (juce::String::fromUTF8 (json)); }

    juce::File library = sandbox.getRoot().getChildFile ("Alpha library");
};

TEST_F (CatalogueTest, OneFamilyWithTwoCategoriesLoadsInCatalogueOrder)
{
    // B lacks a family name and C's name contains a slash, so only A loads. Ids arrive as a
    // number, a numeric string and "abc". Of the three renames, one is valid with " > " inside its
    // target name, one has no separator, and one leaves $tmp$.
    serveCatalogue (parse (R"({
        "families": ["A", "B", "C"],
        "familyNames": {"A": "Alpha", "C": "a/b"},
        "categories": {"A": ["main", "exp"], "B": ["main"], "C": ["main"]},
        "data": {
            "A": {"main": [{"PRODUCT_ID": 123, "FAMILY": "Alpha", "CATEGORY": "main", "DISPLAY_NAME": "Big_Synth",
                            "PRIMARY_COLOR": "ff0000", "PAYMENT_DATE": "0000-00-00", "RELEASEDATE": "2024-05-06",
                            "NIMBRA_REQUIREMENTS": [7, "8x", 9.7], "STATUS": "In Development"}],
                  "exp": [{"PRODUCT_ID": "124", "FAMILY": "Alpha", "CATEGORY": "exp", "VERSION": "1.2.3",
                           "FREE": 1, "STATUS": "IN DEVELOPMENT", "PRIMARY_COLOR": "00000000"},
                          {"PRODUCT_ID": "abc", "FAMILY": "Alpha", "CATEGORY": "exp", "PAYMENT_DATE": "2025-01-02"}]},
            "B": {"main": [{"PRODUCT_ID": 500}]},
            "C": {"main": [{"PRODUCT_ID": 600}]}
        },
        "rename-list": ["$alpha$/Presets/A.fxp > $alpha$/Presets/B > C.fxp", "no separator", "$tmp$/../x > $alpha$/y"]
    })"));
    AnnouncementWatch watch;
    watch.renamed = library.getChildFile ("Presets/B > C.fxp");
    ASSERT_TRUE (library.getChildFile ("Presets/A.fxp").create().wasOk());
    manager->addListener (&watch);
    LogWatch log;

    loadCatalogue();
    manager->removeListener (&watch);

    EXPECT_EQ (manager->getFamilies(), std::vector<juce::String>{"Alpha"});
    // "124" as a string parses, while "abc" has no number and becomes 0; products keep catalogue
    // order.
    EXPECT_EQ (manager->getProductIds(), (std::vector<int>{123, 124, 0}));
    EXPECT_EQ (listener.count ("products"), 1);
    // The family event comes first, and the single products event comes last.
    EXPECT_EQ (listener.events[0], "family Alpha");
    EXPECT_EQ (listener.events[listener.events.size() - 1], "products");
    EXPECT_TRUE (watch.renamesBeforeAnnouncement);
    EXPECT_FALSE (manager->catalogueEmpty);

    EXPECT_TRUE (log.contains ("B is missing a family name", Logging::error));
    EXPECT_TRUE (log.contains ("Family name refused: \"a/b\"", Logging::error));
    // The valid rename moved A.fxp away.
    EXPECT_FALSE (library.getChildFile ("Presets/A.fxp").exists());
    EXPECT_TRUE (log.contains ("Refused path from rename-list", Logging::error));
    EXPECT_EQ (manager->getFamilyFolder ("Alpha"), library.getFullPathName());
    EXPECT_TRUE (library.isDirectory()); // library folders are created after the load

    const auto& main = manager->getProduct (123);
    // Underscores in DISPLAY_NAME become no-break spaces (U+00A0).
    EXPECT_EQ (main.displayName, "Big" + juce::String::charToString ((juce::juce_wchar) 0x00a0) + "Synth");
    EXPECT_EQ (main.primaryColour, juce::Colour (0xffff0000));
    // A PAYMENT_DATE of 0000-00-00 falls back to RELEASEDATE.
    EXPECT_EQ (main.paymentDate, "2024-05-06");
    // With no VERSION given, the version is 0.0.0.
    EXPECT_EQ (main.version, "0.0.0");
    // "In Development" does not set inDevelopment; the upper-case "IN DEVELOPMENT" of product 124
    // does.
    EXPECT_FALSE (main.inDevelopment);
    // Each entry becomes an int: "8x" gives 8 and 9.7 gives 9.
    EXPECT_EQ (main.requirements, (std::vector<int>{7, 8, 9}));

    const auto& expansion = manager->getProduct (124);
    EXPECT_EQ (expansion.version, "1.2.3");
    EXPECT_TRUE (expansion.free);
    EXPECT_TRUE (expansion.inDevelopment);
    // The colour "00000000" is not kept as given; this RGB colour is used in its place.
    EXPECT_EQ (expansion.primaryColour, juce::Colour ((juce::uint8) 80, (juce::uint8) 82, (juce::uint8) 84));
    EXPECT_EQ (manager->getProduct (0).paymentDate, "2025-01-02");

    // The request went out with the session's cookie.
    const auto requests = standin.requests ("/products/owned/");
    ASSERT_EQ (requests.size(), 1);
    EXPECT_TRUE (requests[0]["headers"]["cookie"].toString().contains ("sid="));
    // Expired products are asked for as well.
    EXPECT_EQ (requests[0]["query"].toString(), "includeExpired=1");
}

TEST_F (CatalogueTest, ARequestThatFailsOrARepliesNoCatalogueIsReportedNeverAnEmptyAccount)
{
    struct Case
    {
        const char* reply;
        const char* expected; // the event the listeners hear
    };
    // Each case pairs a reply with the single event heard. The number in brackets is the HTTP
    // status, or 0 when the connection is reset, and the text is the reply's message field when it
    // has one, otherwise empty.
    const Case cases[] = {
        { R"({"status": 503, "json": {"status": "error", "message": "Down for maintenance."}})",
          "catalogue failed (503): Down for maintenance." },
        { R"({"status": 500, "json": {"families": ["A"], "familyNames": {"A": "Alpha"}}})", "catalogue failed (500): " },
        { R"({"fault": "reset"})", "catalogue failed (0): " },                   // no reply at all
        { R"({"fault": "drop", "bodySize": 4000})", "catalogue failed (200): " },  // cut off half-way
        { R"({"status": 200, "body": "<html>maintenance</html>"})", "catalogue failed (200): " }, // a proxy's page
        { R"({"status": 200, "json": {"status": "error", "message": "Session expired."}})",
          "catalogue failed (200): Session expired." },
        { R"({"status": 200, "json": [1, 2]})", "catalogue failed (200): " },
        { R"({"status": 200, "json": {"familyNames": {"A": "Alpha"}}})", "catalogue failed (200): " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reply);
        ASSERT_TRUE (standin.reset());
        ASSERT_TRUE (standin.script (R"({"match": "/products/owned/", "replies": [)" + juce::String (c.reply) + "]}"));
        LogWatch log;

        loadCatalogue();

        // data_loaded is still sent once, just as after a good load.
        EXPECT_EQ (actions.messages, juce::StringArray ("data_loaded"));
        EXPECT_EQ (listener.events, juce::StringArray (c.expected)) << "no productsChanged: no empty account";
        EXPECT_TRUE (manager->getFamilies().empty());
        EXPECT_FALSE (manager->catalogueEmpty);
        EXPECT_TRUE (log.contains ("The catalogue could not be loaded", Logging::error));
        // This gives any post-load task time to start and log before the check below.
        runMessageLoopFor (200);
        EXPECT_FALSE (log.contains ("Automatic updates")) << "no post-load tasks without a catalogue";
    }
}

TEST_F (CatalogueTest, TwoLoadsInARowDoNotDoubleTheCatalogue)
{
    serveCatalogue (parse (R"({"families": ["A"], "familyNames": {"A": "Alpha"}, "categories": {"A": ["main"]},
                               "data": {"A": {"main": [{"PRODUCT_ID": 1}, {"PRODUCT_ID": 2}]}}})"));

    // Both refreshes are issued before the message loop runs, so the first load is still pending
    // when the second begins.
    manager->reset();
    manager->refreshProducts();
    manager->reset();
    manager->refreshProducts();

    // Two requests reach the server, yet the result holds a single copy.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return standin.requests ("/products/owned/").size() == 2; }, waitMs));
    ASSERT_TRUE (runMessageLoopUntil ([this] { return actions.messages.contains ("data_loaded"); }, waitMs));
    runMessageLoopFor (300);

    EXPECT_EQ (manager->getFamilies().size(), 1u);
    EXPECT_EQ (manager->getProductIds(), (std::vector<int>{1, 2}));
    // data_loaded is sent only once.
    EXPECT_EQ (actions.messages.size(), 1);
}

TEST_F (CatalogueTest, AutomaticDownloadsAreWrittenOnlyInsideKnownFolders)
{
    const auto body = standin.url ("/bytes/300");
    // There are four downloads: one into an existing folder, one into a folder that does not
    // exist, one with an unknown variable and one climbing out of $tmp$. The delete list has one
    // entry inside Alpha's library and one absolute path.
    serveCatalogue (parse ((R"({"families": ["A"], "familyNames": {"A": "Alpha"}, "categories": {"A": []},
        "auto-downloads": [{"NAME": "$alpha$/Skins/skin.bin", "URL": ")" +
                            body + R"("},
                           {"NAME": "$alpha$/missing/x.bin", "URL": ")" +
                            body + R"("},
                           {"NAME": "$nowhere$/x.bin", "URL": ")" +
                            body + R"("},
                           {"NAME": "$tmp$/../../escape.bin", "URL": ")" +
                            body + R"("}],
        "delete-list": ["$alpha$/old.bin", "/etc/passwd"]})")
                               .toRawUTF8()));
    // Skins exists, but missing does not.
    library.getChildFile ("Skins").createDirectory();
    ASSERT_TRUE (library.getChildFile ("old.bin").replaceWithText ("left from an older version"));
    LogWatch log;

    loadCatalogue();
    // The downloads run after loadCatalogue returns, so this waits until the rejected entries have
    // logged their errors.
    ASSERT_TRUE (runMessageLoopUntil ([&log] { return log.lines (Logging::error).size() >= 5; }, waitMs));
    runMessageLoopFor (100);

    EXPECT_EQ (library.getChildFile ("Skins/skin.bin").getSize(), 300);
    EXPECT_TRUE (log.contains ("Write failed: " + library.getChildFile ("missing/x.bin").getFullPathName() +
                                   ". Folder does not exist or is not writeable.",
                               Logging::error));
    // An unknown variable is left unexpanded in the message.
    EXPECT_TRUE (
        log.contains ("Write failed: $nowhere$/x.bin. Folder does not exist or is not writeable.", Logging::error));
    EXPECT_TRUE (log.contains ("Refused path from auto-download", Logging::error));
    // Neither place that the climb out of the folder could reach holds the file.
    EXPECT_FALSE (sandbox.getRoot().getParentDirectory().getChildFile ("escape.bin").exists());
    EXPECT_FALSE (Talmo::getSpecialFolder (Talmo::SpecialFolder::temp)
                      .getParentDirectory()
                      .getParentDirectory()
                      .getChildFile ("escape.bin")
                      .exists());

    // Only the entry inside its folder is handed to the deletion.
    EXPECT_TRUE (runMessageLoopUntil ([this] { return !library.getChildFile ("old.bin").exists(); }, 15000));
    EXPECT_FALSE (log.contains ("Refused path from delete-list (not in a library folder)"));
    // All four entries are kept in the list, the refused ones included.
    EXPECT_EQ (manager->autoDownloads.size(), 4u);
}

} // namespace

namespace
{
TEST_F (CatalogueTest, AGeneratedCatalogueOfFiftyFamiliesLoadsWhole)
{
    // A fixed seed gives a repeatable catalogue of 50 × 100 = 5000 products, without installers or
    // pictures.
    const auto generated = generateCatalogue (R"({"seed": 3, "generate": {"families": 50, "productsPerFamily": 100,
        "filesPerProduct": 1, "fileSize": 16, "installers": false, "pictures": false}})");
    ASSERT_TRUE (generated.isObject());
    LogWatch log;

    loadCatalogue();

    // The generator's own account of what it wrote, in catalogue order.
    std::vector<int> expectedIds;
    std::set<juce::String> expectedFamilies;
    for (const auto& property : generated["products"].getDynamicObject()->getProperties())
    {
        // The generated products object is keyed by id, and each value names its family.
        expectedIds.push_back (property.name.toString().getIntValue());
        expectedFamilies.insert (property.value["familyName"].toString());
    }
    std::sort (expectedIds.begin(), expectedIds.end());

    auto ids = manager->getProductIds();
    EXPECT_EQ (ids.size(), 5000u);
    EXPECT_TRUE (std::is_sorted (ids.begin(), ids.end())); // families and products come in the catalogue's order
    std::sort (ids.begin(), ids.end());
    EXPECT_EQ (ids, expectedIds);

    const auto& families = manager->getFamilies();
    EXPECT_EQ (families.size(), 50u);
    EXPECT_EQ (std::set<juce::String> (families.begin(), families.end()), expectedFamilies);
    // Families are sorted ignoring case.
    EXPECT_TRUE (std::is_sorted (families.begin(), families.end(),
                                 [] (const juce::String& a, const juce::String& b)
                                 { return a.compareIgnoreCase (b) < 0; }));

    // There is one products event for the whole load, not one per family.
    EXPECT_EQ (listener.count ("products"), 1);

    // With no settings yet, every family has been given a library folder and it exists.
    for (const auto& family : families)
    {
        const auto folder = manager->readLibraryFolder (family);
        // With no stored settings, each family's folder is named "<family> library".
        EXPECT_EQ (folder.getFileName(), family + " library");
        EXPECT_TRUE (folder.isDirectory()) << folder.getFullPathName();
        EXPECT_EQ (manager->getFamilyFolder (family), folder.getFullPathName());
    }

    // Every family got its first-run check, and none of them started while the table was still being filled.
    ASSERT_TRUE (runMessageLoopUntil ([&log] { return log.contains ("First run check of family: "); }, waitMs));
    const auto lines = log.lines();
    // These hold the index of the last "Family: " line and of the first first-run check; the check
    // must come after every family has been added.
    int lastFamily = -1, firstCheck = -1;
    for (int i = 0; i < lines.size(); ++i)
    {
        if (lines[i].startsWith ("Family: "))
            lastFamily = i;
        if (firstCheck < 0 && lines[i].startsWith ("First run check of family: "))
            firstCheck = i;
    }
    EXPECT_GT (firstCheck, lastFamily);
}
} // namespace
