#pragma once

#include "SignedInCatalogueFixture.h"

#include "core/Crc32c.h"
#include "support/StandinService.h"

namespace Talmo::Test
{

/** A signed-in product manager with one generated family whose library folder is known, and the products'
    generated files, paths and addresses at hand. */
class DownloadTest : public SignedInCatalogueTest
{
protected:
    static constexpr int mainId = 301;
    static constexpr int keysId = 302;
    static constexpr int padsId = 303;

    /** One family: a main product with an installer and content in two folders, and two expansions. */
    static constexpr const char* catalogueDescription = R"({"seed": 7, "families": [{"name": "Alpha", "products": [
    {"id": 301, "name": "Alpha", "category": "main", "version": "1.0.0",
     "files": [{"name": "Samples/a.bin", "size": 40000}, {"name": "Samples/b.bin", "size": 30000},
               {"name": "Presets/c.plm", "size": 900}]},
    {"id": 302, "name": "Alpha_Keys", "category": "exp", "installer": false,
     "files": [{"name": "Keys/k1.bin", "size": 20000}, {"name": "Keys/k2.bin", "size": 25000},
               {"name": "Keys/k3.bin", "size": 300}]},
    {"id": 303, "name": "Alpha_Pads", "category": "exp", "installer": false,
     "files": [{"name": "Pads/p1.bin", "size": 5000}]}
]}]})";

    static juce::uint32 crcOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return Talmo::crc32c (data);
    }

    /** Files left beside targets by a transfer that never finished. */
    static juce::Array<juce::File> leftovers (const juce::File& folder)
    {
        juce::Array<juce::File> found;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*"))
            if (!file.getFileName().endsWith (".bin") && !file.getFileName().endsWith (".plm"))
                found.add (file);
        return found;
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (SignedInCatalogueTest::SetUp());
        generated = generateCatalogue (catalogueDescription);
        ASSERT_TRUE (generated.isObject());
        ASSERT_NO_FATAL_FAILURE (setLibraryFolder ("Alpha", library));
        ASSERT_NO_FATAL_FAILURE (loadCatalogue());
        ASSERT_TRUE (manager->hasProduct (mainId) && manager->hasProduct (keysId) && manager->hasProduct (padsId));

        // A loaded product has no known state until its details or file list arrive; these are known to be absent.
        for (const auto id : {mainId, keysId, padsId})
            manager->getProduct (id).status = product::notInstalled;
        actions.messages.clear();
        listener.events.clear();
    }

    void TearDown() override
    {
        standin.release ("blob", -1);
        standin.release ("list", -1);
        SignedInCatalogueTest::TearDown();
    }

    juce::var productOf (int id) const { return generated["products"][juce::Identifier (juce::String (id))]; }

    /** The generated content files of a product: target path and CRC-32C. */
    std::vector<std::pair<juce::File, juce::uint32>> contentOf (int id) const
    {
        std::vector<std::pair<juce::File, juce::uint32>> files;
        for (const auto& file : *productOf (id)["files"].getArray())
        {
            const auto name = file["NAME"].toString();
            if (!name.startsWith ("$alpha$/"))
                continue; // the installer
            files.emplace_back (library.getChildFile (name.fromFirstOccurrenceOf ("$alpha$/", false, false)),
                                (juce::uint32) (juce::int64) file["CRC32C"]);
        }
        return files;
    }

    juce::String blobPath (int id, int fileIndex) const
    {
        return "/blobs/" + productOf (id)["files"][fileIndex]["CRC32C"].toString();
    }

    juce::String installerBlobPath() const { return "/blobs/" + productOf (mainId)["installer"]["CRC32C"].toString(); }

    /** Makes the product's file-list request wait at the gate "list" and then get the real list. */
    bool holdFileList (int id)
    {
        auto text = juce::File (generated["folder"].toString())
                        .getChildFile ("lists/" + juce::String (id) + ".json")
                        .loadFileAsString()
                        .replace ("{{base}}", standin.baseUrl())
                        .replace ("{{blobs}}", standin.baseUrl());
        auto reply = std::make_unique<juce::DynamicObject>();
        reply->setProperty ("fault", "hold");
        reply->setProperty ("body", text);
        auto rule = std::make_unique<juce::DynamicObject>();
        rule->setProperty ("name", "list");
        rule->setProperty ("match", "/products/urls/3.1.3/windows/" + juce::String (id) + "/");
        rule->setProperty ("times", 1);
        rule->setProperty ("replies", juce::Array<juce::var>{juce::var (reply.release())});
        return standin.script (juce::JSON::toString (juce::var (rule.release())));
    }

    int requestCount (const juce::String& path) { return standin.requests ("^" + path + "$").size(); }

    bool ended (int id) const
    {
        return actions.messages.contains ("flash:finished:" + juce::String (id)) ||
               actions.messages.contains ("flash:cancel:" + juce::String (id));
    }

    /** Requests the download and waits for its finish, however it ends. */
    void downloadAndWait (int id)
    {
        manager->download (id, false);
        ASSERT_TRUE (runMessageLoopUntil ([this, id] { return ended (id); }, waitMs))
            << actions.messages.joinIntoString (" ");
        runMessageLoopFor (50);
    }

    void expectCompleteOnDisk (int id) const
    {
        for (const auto& [file, crc] : contentOf (id))
        {
            EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
            EXPECT_EQ (crcOf (file), crc) << file.getFullPathName();
        }
    }

    /** Where the main product's installer is written, and the log its runs append to. */
    juce::File installerFile() const
    {
        return manager->resolveServicePath (productOf (mainId)["installer"]["NAME"].toString(), "test");
    }
    juce::File installerLog() const { return installerFile().getSiblingFile (installerFile().getFileName() + ".log"); }

    juce::File library = sandbox.getRoot().getChildFile ("Alpha library");
    juce::var generated;
};

} // namespace Talmo::Test
