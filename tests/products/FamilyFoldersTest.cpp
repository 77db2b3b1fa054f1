#include "SignedInCatalogueFixture.h"

#include "core/Crc32c.h"

#include <map>
#include <tuple>

namespace
{
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;

/** Products whose family text spells the family otherwise than its name: the service writes a product's family in
    capitals, while its file names begin with the family's variable. A product listed on a family's page works with
    that family's folders, whatever the spelling. */
class FamilyFoldersTest : public Talmo::Test::SignedInCatalogueTest
{
protected:
    struct Row
    {
        int id;
        const char* family;     // the catalogue's family name
        const char* familyText; // the product's FAMILY
        const char* variable;   // how the product's file names begin
        bool installer;
        const char* why;
    };

    // "Gro\xc3\x9fklang" is Großklang; "\xce\xbf\xce\xb4\xce\xbf\xcf\x82" is οδος (with the final sigma) and
    // "\xce\x9f\xce\x94\xce\x9f\xce\xa3" ΟΔΟΣ.
    static constexpr Row rows[] = {
        {601, "Alpha", "Alpha", "$alpha$", true, "the same text"},
        {602, "Beta", "BETA", "$beta$", false, "ASCII capitals"},
        {603, "Gro\xc3\x9fklang", "GROSSKLANG", "$gro\xc3\x9fklang$", true, "SS, with an installer"},
        {604, "Gro\xc3\x9fklang", "GROSSKLANG", "$gro\xc3\x9fklang$", false, "SS"},
        {605, "\xce\xbf\xce\xb4\xce\xbf\xcf\x82", "\xce\x9f\xce\x94\xce\x9f\xce\xa3",
         "$\xce\xbf\xce\xb4\xce\xbf\xcf\x82$", false, "final sigma, the main product"},
        {606, "\xce\xbf\xce\xb4\xce\xbf\xcf\x82", "\xce\x9f\xce\x94\xce\x9f\xce\xa3",
         "$\xce\xbf\xce\xb4\xce\xbf\xcf\x82$", false, "final sigma, an expansion"},
    };

    static juce::String text (const char* utf8) { return juce::String::fromUTF8 (utf8); }

    /** A family's library folder: named after the family, so that each row's files have one place only. */
    juce::File libraryOf (const Row& row) const
    {
        return sandbox.getRoot().getChildFile (text (row.family) + " library");
    }

    /** Serves the rows as one catalogue and loads it with the families' folders set: each family's first product
        is its main one, each product has a sample and a preset of its own below the row's variable. */
    void loadRows (bool withInstallers)
    {
        juce::Array<juce::var> families;
        std::map<juce::String, juce::Array<juce::var>> productsOf;
        juce::StringArray order;

        for (const auto& row : rows)
        {
            const auto family = text (row.family);
            const bool first = !order.contains (family);
            order.addIfNotAlreadyThere (family);

            juce::Array<juce::var> files;
            for (const auto& [folder, extension, size] :
                 {std::tuple<const char*, const char*, int>{"/Samples/", ".bin", 3000}, {"/Presets/", ".plm", 500}})
            {
                auto file = std::make_unique<juce::DynamicObject>();
                file->setProperty ("name", text (row.variable) + folder + juce::String (row.id) + extension);
                file->setProperty ("size", size);
                files.add (file.release());
            }

            auto product = std::make_unique<juce::DynamicObject>();
            product->setProperty ("id", row.id);
            product->setProperty ("name", "Pack_" + juce::String (row.id));
            product->setProperty ("category", first ? "main" : "exp");
            product->setProperty ("installer", withInstallers && row.installer);
            product->setProperty ("files", files);
            productsOf[family].add (product.release());
        }

        for (const auto& family : order)
        {
            auto object = std::make_unique<juce::DynamicObject>();
            object->setProperty ("name", family);
            for (const auto& row : rows)
                if (text (row.family) == family)
                    object->setProperty ("familyText", text (row.familyText));
            object->setProperty ("products", productsOf[family]);
            families.add (object.release());
        }

        auto description = std::make_unique<juce::DynamicObject>();
        description->setProperty ("seed", 11);
        description->setProperty ("families", families);
        generated = generateCatalogue (juce::JSON::toString (juce::var (description.release())));
        ASSERT_TRUE (generated.isObject());

        for (const auto& row : rows)
            ASSERT_NO_FATAL_FAILURE (setLibraryFolder (text (row.family), libraryOf (row)));
        ASSERT_NO_FATAL_FAILURE (loadCatalogue());

        for (const auto& row : rows)
        {
            ASSERT_TRUE (manager->hasProduct (row.id)) << row.id;
            ASSERT_EQ (text (manager->getProduct (row.id).family.c_str()), text (row.familyText));
        }
        ASSERT_TRUE (runMessageLoopUntil ([this] { return manager->taskPool.getNumJobs() == 0; }, waitMs));
    }

    juce::var productOf (int id) const { return generated["products"][juce::Identifier (juce::String (id))]; }

    /** The row's content files where they belong, in its family's library folder, with the served blob of each. */
    std::vector<std::pair<juce::File, juce::File>> contentOf (const Row& row) const
    {
        std::vector<std::pair<juce::File, juce::File>> files;
        const auto prefix = text (row.variable) + "/";
        for (const auto& file : *productOf (row.id)["files"].getArray())
        {
            const auto name = file["NAME"].toString();
            if (!name.startsWith (prefix))
                continue; // the installer
            files.emplace_back (
                libraryOf (row).getChildFile (name.fromFirstOccurrenceOf (prefix, false, false)),
                juce::File (generated["folder"].toString()).getChildFile ("blobs/" + file["CRC32C"].toString()));
        }
        return files;
    }

    static juce::uint32 crcOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return Talmo::crc32c (data);
    }

    juce::StringArray errors() const
    {
        juce::StringArray found;
        for (const auto& event : listener.events)
            if (event.startsWith ("error "))
                found.add (event);
        return found;
    }

    juce::var generated;
};

TEST_F (FamilyFoldersTest, AProductDownloadsAndInstallsIntoTheFolderOfTheFamilyItIsListedUnder)
{
    ASSERT_NO_FATAL_FAILURE (loadRows (true));

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.id) + ": " + row.why);
        const auto id = juce::String (row.id);
        auto& record = manager->getProduct (row.id);
        record.status = product::notInstalled;
        actions.messages.clear();
        listener.events.clear();

        // Its free space is known, its files arrive in its family's folder, and it is then installed.
        manager->download (row.id, false);
        ASSERT_TRUE (runMessageLoopUntil (
            [&]
            {
                return actions.messages.contains ("flash:finished:" + id) ||
                       actions.messages.contains ("flash:cancel:" + id) || !errors().isEmpty();
            },
            waitMs));
        EXPECT_TRUE (errors().isEmpty()) << errors().joinIntoString ("|");
        if (!actions.messages.contains ("flash:finished:" + id))
        {
            ADD_FAILURE() << "no download: " << actions.messages.joinIntoString (" ");
            continue;
        }

        EXPECT_TRUE (runMessageLoopUntil (
            [&]
            {
                return record.status.load() == product::installed && manager->installerPool.getNumJobs() == 0 &&
                       manager->taskPool.getNumJobs() == 0;
            },
            waitMs))
            << record.status.load();
        for (const auto& [file, blob] : contentOf (row))
        {
            EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
            EXPECT_EQ (crcOf (file), crcOf (blob)) << file.getFullPathName();
        }

        // An installation records its version in the settings of the family it belongs to, and nowhere else.
        if (!productOf (row.id)["installer"].isVoid())
        {
            Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile (text (row.family)));
            EXPECT_EQ (familySettings.get<juce::String> ("/version", {}), productOf (row.id)["version"].toString());
            const auto byProductText = ProductManager::getFamilySettingsFile (text (row.familyText));
            EXPECT_TRUE (text (row.familyText).equalsIgnoreCase (text (row.family)) || !byProductText.exists())
                << byProductText.getFullPathName();
        }
    }
}

TEST_F (FamilyFoldersTest, AProductIsVerifiedAndUninstalledInTheFolderOfTheFamilyItIsListedUnder)
{
    ASSERT_NO_FATAL_FAILURE (loadRows (false));

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.id) + ": " + row.why);
        const auto id = juce::String (row.id);
        auto& record = manager->getProduct (row.id);

        // The content as an earlier run left it, and the list the service gives for it.
        for (const auto& [file, blob] : contentOf (row))
        {
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (blob.copyFileTo (file)) << blob.getFullPathName();
        }
        const auto list = juce::File (generated["folder"].toString()).getChildFile ("lists/" + id + ".json");
        manager->parseFileList (record, juce::JSON::parse (list));
        ASSERT_EQ (record.files.size(), contentOf (row).size());
        record.status = product::outdated;
        actions.messages.clear();
        listener.events.clear();

        // A deep check finds every file good.
        manager->verifyProduct (row.id, true, false);
        ASSERT_TRUE (runMessageLoopUntil (
            [&] { return listener.count ("state " + id) > 0 && !manager->isQueuedForVerify (row.id); }, waitMs));
        runMessageLoopFor (50);
        EXPECT_EQ (record.status.load(), (int) product::installed);
        EXPECT_DOUBLE_EQ (record.completion.load(), 1.0);

        // An uninstall removes the files from there, and leaves the family's folder.
        record.status = product::installed;
        ASSERT_TRUE (manager->deleteProduct (row.id));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return actions.messages.contains ("flash:delete:" + id); }, waitMs));
        runMessageLoopFor (50);
        for (const auto& [file, blob] : contentOf (row))
            EXPECT_FALSE (file.exists()) << file.getFullPathName();
        EXPECT_TRUE (libraryOf (row).isDirectory());
        EXPECT_TRUE (errors().isEmpty()) << errors().joinIntoString ("|");
    }
}

TEST_F (FamilyFoldersTest, InstallAllTakesTheExpansionsListedUnderTheFamilyHoweverTheySpellIt)
{
    ASSERT_NO_FATAL_FAILURE (loadRows (false));

    // The main product spells its family in capitals, the expansion as the family is named.
    auto& main = manager->getProduct (603);
    auto& expansion = manager->getProduct (604);
    expansion.family = "gro\xc3\x9f" "klang";
    main.status = product::notInstalled;
    expansion.status = product::notInstalled;
    actions.messages.clear();

    manager->download (603, true);
    EXPECT_GE (manager->getQueuePosition (604), 0) << actions.messages.joinIntoString (" ");
    ASSERT_TRUE (runMessageLoopUntil (
        [&]
        {
            return (actions.messages.contains ("flash:finished:603") || actions.messages.contains ("flash:cancel:603")) &&
                   (actions.messages.contains ("flash:finished:604") || manager->getQueuePosition (604) < 0);
        },
        waitMs));
    EXPECT_TRUE (actions.messages.contains ("flash:finished:604")) << actions.messages.joinIntoString (" ");
}

} // namespace
