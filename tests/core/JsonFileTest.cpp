/*
 * Tests JsonFile, which loads a JSON object or array from a file, with comments stripped, into
 * root, edits it through pointer-style paths, and writes it back only on save. Loading falls back
 * to an empty object for anything else, including a missing file or a folder. Saving writes a new
 * file that replaces the old one in one step, keeps its permissions, follows links to the real
 * file, and must stay consistent when two threads set and save together.
 */
#include <fstream>
#include <thread>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/JsonFile.h"
#include "support/TestSandbox.h"

namespace
{
// Comparing one-line forms checks both values and key order, since the dynamic object keeps
// insertion order.
juce::String oneLine (const juce::var& v)
{
    return juce::JSON::toString (v, true);
}

// Masks with 07777 to keep the permission bits plus setuid, setgid and sticky; -1 means stat
// failed.
int permissionsOf (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? int (info.st_mode & 07777) : -1;
}
} // namespace

TEST (JsonFile, LoadKeepsOnlyObjectsAndArrays)
{
    Talmo::Test::TestSandbox sandbox;
    auto file = sandbox.getRoot().getChildFile ("settings.json");

    struct Case
    {
        const char* content;
        const char* expected;
    };
    // Only an object or array survives loading: numbers, strings, null, empty text and JSON cut
    // short all become an empty object.
    const Case cases[] = {
        { "42", "{}" },
        { "{\"a\": ", "{}" },
        { "\"text\"", "{}" },
        { "null", "{}" },
        { "", "{}" },
        { "[1, 2]", "[1, 2]" },
        { "{\"a\": 1, // one\n /* between */ \"b\": \"http://x\"}", "{\"a\": 1, \"b\": \"http://x\"}" },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithText (c.content));
        Talmo::JsonFile json (file);
        EXPECT_EQ (oneLine (json.root), oneLine (juce::JSON::parse (c.expected))) << c.content;
    }

    // A missing file, a folder and a default File must still give a usable object root that
    // setValue can write into.
    Talmo::JsonFile missing (sandbox.getRoot().getChildFile ("missing.json"));
    EXPECT_TRUE (missing.root.getDynamicObject() != nullptr);
    Talmo::JsonFile folder (sandbox.folder ("a-folder"));
    EXPECT_TRUE (folder.root.getDynamicObject() != nullptr);
    Talmo::JsonFile noFile (juce::File {});
    EXPECT_TRUE (noFile.root.getDynamicObject() != nullptr);
}

TEST (JsonFile, SaveAndLoadRoundTripKeepingOrderAndKind)
{
    Talmo::Test::TestSandbox sandbox;
    // The parent folders "deep/er" do not exist yet; save must create them.
    const auto path = sandbox.getRoot().getChildFile ("deep/er/settings.json").getFullPathName();

    {
        Talmo::JsonFile json (path);
        json.setValue ("/z", 1);
        json.setValue ("/ui/selectedFamily", "Pellar");
        json.setValue ("/a", 0.1);
        ASSERT_TRUE (json.save()); // parent folders created
    }
    Talmo::JsonFile reread (path);
    EXPECT_EQ (oneLine (reread.root), oneLine (juce::JSON::parse (R"({"z": 1, "ui": {"selectedFamily": "Pellar"},
                                                                         "a": 0.1})")));

    auto arrayFile = sandbox.getRoot().getChildFile ("list.json");
    ASSERT_TRUE (arrayFile.replaceWithText ("[1, {\"k\": true}]"));
    {
        Talmo::JsonFile json (arrayFile);
        // "/-" is the JSON Pointer form for the position after the last element, so 3 is appended
        // to the array.
        ASSERT_TRUE (json.setValue ("/-", 3));
        ASSERT_TRUE (json.save());
    }
    Talmo::JsonFile arrayAgain (arrayFile);
    ASSERT_TRUE (arrayAgain.root.isArray());
    EXPECT_EQ (oneLine (arrayAgain.root), oneLine (juce::JSON::parse ("[1, {\"k\": true}, 3]")));
}

TEST (JsonFile, SaveRefusesWithoutFileOrDocumentAndReportsFailedWrites)
{
    Talmo::Test::TestSandbox sandbox;

    Talmo::JsonFile noFile (juce::File {});
    EXPECT_FALSE (noFile.save());

    auto file = sandbox.getRoot().getChildFile ("settings.json");
    ASSERT_TRUE (file.replaceWithText ("{\"keep\": 1}"));
    Talmo::JsonFile json (file);
    // A root that is neither object nor array makes save refuse, and the file on disk keeps its
    // old content.
    json.root = 5;
    EXPECT_FALSE (json.save());
    EXPECT_EQ (file.loadFileAsString(), "{\"keep\": 1}");

    auto blocker = sandbox.getRoot().getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file, not a folder"));
    // The parent path is an ordinary file, so the folder cannot be created and save must report
    // false.
    Talmo::JsonFile underFile (blocker.getChildFile ("settings.json"));
    underFile.setValue ("/a", 1);
    EXPECT_FALSE (underFile.save());

    Talmo::JsonFile onFolder (sandbox.folder ("folder"));
    EXPECT_FALSE (onFolder.save());
    EXPECT_TRUE (sandbox.getRoot().getChildFile ("folder").isDirectory());
}

// The old file has 5000 characters and mode 0600, so a rewrite in place would show up in the
// reader, and a lost mode would show up in the permission check.
TEST (JsonFile, SaveReplacesTheFileAsOneStep)
{
    Talmo::Test::TestSandbox sandbox;
    auto folder = sandbox.folder ("settings");
    auto file = folder.getChildFile ("settings.json");
    const juce::String oldContent ("{\"long\": \"" + juce::String::repeatedString ("x", 5000) + "\"}");
    ASSERT_TRUE (file.replaceWithText (oldContent));
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0600), 0);

    // A reader that opened the old file keeps seeing all of it: the new document is a new file, not a rewrite.
    std::ifstream reader (file.getFullPathName().toStdString(), std::ios::binary);
    ASSERT_TRUE (reader.is_open());

    Talmo::JsonFile json (file);
    json.clear();
    json.setValue ("/short", 1);
    ASSERT_TRUE (json.save());

    // The saved form is JUCE's multi-line JSON with up to 15 decimal places.
    EXPECT_EQ (file.loadFileAsString(), juce::JSON::toString (json.root, false, 15));
    const std::string seenByReader ((std::istreambuf_iterator<char> (reader)), std::istreambuf_iterator<char>());
    // The reader opened before save still sees all of the old content, which only holds if the new
    // document is a different file.
    EXPECT_TRUE (seenByReader == oldContent.toStdString());
    EXPECT_EQ (permissionsOf (file), 0600);
    // Exactly one entry left in the folder shows the temporary file used for the replace was
    // renamed or removed.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1); // no temporary left
}

TEST (JsonFile, SaveThroughALinkUpdatesTheLinkedFile)
{
    Talmo::Test::TestSandbox sandbox;
    auto real = sandbox.folder ("dotfiles").getChildFile ("settings.json");
    ASSERT_TRUE (real.replaceWithText ("{}"));
    auto link = sandbox.folder ("app").getChildFile ("settings.json");
    ASSERT_TRUE (real.createSymbolicLink (link, false));

    Talmo::JsonFile json (link);
    json.setValue ("/a", 1);
    ASSERT_TRUE (json.save());

    // The link must still be a link after saving, with the new content in the file it points to.
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (oneLine (Talmo::JsonFile (real).root), "{\"a\": 1}");
}

TEST (JsonFile, ChangesStayInMemoryUntilSaved)
{
    Talmo::Test::TestSandbox sandbox;
    auto file = sandbox.getRoot().getChildFile ("settings.json");
    ASSERT_TRUE (file.replaceWithText ("{\"a\": 1}"));

    {
        Talmo::JsonFile json (file);
        json.setValue ("/b", 2);
        json.clear();
        EXPECT_EQ (oneLine (json.root), "{}");
        json.setValue ("/c", 3);
    }
    EXPECT_EQ (file.loadFileAsString(), "{\"a\": 1}");

    Talmo::JsonFile json (file);
    json.setValue ("/a", 5);
    // load rereads the file and drops the unsaved change to "/a".
    json.load();
    EXPECT_EQ (oneLine (json.root), "{\"a\": 1}");
}

TEST (JsonFile, TypedAccessorsConvertLikeVar)
{
    Talmo::Test::TestSandbox sandbox;
    auto file = sandbox.getRoot().getChildFile ("settings.json");
    ASSERT_TRUE (file.replaceWithText (R"({"t": true, "n": null, "i": 42, "big": 5000000000, "digits": "12abc",
                                           "s": "hello", "u": "\u00fc"})"));
    Talmo::JsonFile json (file);

    // The default only applies to a missing key; a stored null converts as var does, giving false,
    // 0 or an empty string.
    EXPECT_TRUE (json.get<bool> ("/missing", true));
    EXPECT_FALSE (json.get<bool> ("/n", true)); // a stored null is not the default
    EXPECT_TRUE (json.get<bool> ("/t", false));
    EXPECT_TRUE (json.get<bool> ("/i", false));

    EXPECT_EQ (json.get<int> ("/i", 7), 42);
    // Text converts to a number by its leading digits, so "12abc" gives 12.
    EXPECT_EQ (json.get<int> ("/digits", 7), 12);
    EXPECT_EQ (json.get<int> ("/n", 7), 0);
    EXPECT_EQ (json.get<int> ("/missing", 7), 7);
    EXPECT_EQ (json.get<juce::int64> ("/big", 0), 5000000000LL);
    EXPECT_EQ (json.get<juce::int64> ("/missing", -5000000000LL), -5000000000LL);

    EXPECT_EQ (json.get<juce::String> ("/s", "d"), "hello");
    EXPECT_EQ (json.get<juce::String> ("/i", "d"), "42");
    EXPECT_EQ (json.get<juce::String> ("/n", "d"), "");
    EXPECT_EQ (json.get<juce::String> (juce::String ("/missing"), "d"), "d");

    EXPECT_EQ (json.get<std::string> ("/s", "d"), "hello");
    EXPECT_EQ (json.get<std::string> ("/u", "d"), "\xc3\xbc");
    EXPECT_EQ (json.get<std::string> ("/missing", "d\xc3\xa9"), "d\xc3\xa9");

    json.set<std::string> ("/window/pos", "\xc3\xa7 1 2");
    const auto stored = json.getValue ("/window/pos");
    EXPECT_TRUE (stored.isString());
    EXPECT_EQ (stored.toString(), juce::String::fromUTF8 ("\xc3\xa7 1 2"));
    // A path that goes through a string value cannot be created, so set leaves "/s" as it was.
    json.set<std::string> ("/s/x", "ignored"); // through text: nothing happens
    EXPECT_EQ (json.get<std::string> ("/s", ""), "hello");
}

TEST (JsonFile, ThreadsSettingAndSavingTogetherLoseNothing)
{
    Talmo::Test::TestSandbox sandbox;
    Talmo::JsonFile json (sandbox.getRoot().getChildFile ("settings.json"));

    // The screens and an installer thread share the application settings: writers of different keys, each saving
    // after every change, must neither corrupt the document nor lose each other's keys.
    auto writer = [&json] (const juce::String& prefix)
    {
        for (int i = 0; i < 200; ++i)
        {
            json.set ("/" + prefix + "/" + juce::String (i), true);
            json.save();
            EXPECT_TRUE (json.get<bool> ("/" + prefix + "/" + juce::String (i), false));
        }
    };
    std::thread a (writer, juce::String ("rename"));
    std::thread b (writer, juce::String ("merge"));
    a.join();
    b.join();

    // Rereading from disk checks that the last save holds all 400 keys from both threads.
    Talmo::JsonFile reread (json.getFile());
    for (auto* prefix : {"rename", "merge"})
        for (int i = 0; i < 200; ++i)
            EXPECT_TRUE (reread.get<bool> ("/" + juce::String (prefix) + "/" + juce::String (i), false)) << prefix << i;
}
