/*
 * Fetches the owned-products catalogue from the server, turns its JSON into families and products,
 * and then runs the file jobs that the catalogue lists. refreshProducts bumps catalogueGeneration,
 * and only a reply whose generation still matches reaches loadCatalogue. If the status is bad or
 * the body is not a catalogue, loadCatalogue reports catalogueFailed to listeners. Otherwise it
 * adds each accepted family and its products, releases first-run jobs held back while
 * loadingCatalogue is set, and processes auto-downloads, deletions, folder migrations and renames
 * before announcing productsChanged. Auto-downloaded files are written only to paths that
 * resolveServicePath accepts.
 */
#include "products/ProductManager.h"

#include "core/Logging.h"
#include "core/OverwriteFile.h"
#include "core/SystemUtilities.h"

using Talmo::Logging;

namespace
{
// True only when the value is an object holding the key with a non-void value, so callers can
// probe optional keys without checking the type first.
bool isPresent (const juce::var& object, const juce::Identifier& key)
{
    auto* dynamicObject = object.getDynamicObject();
    return dynamicObject != nullptr && dynamicObject->hasProperty (key) && !dynamicObject->getProperty (key).isVoid();
}

std::string text (const juce::var& value)
{
    return value.toString().toStdString();
}

/** Leading decimal digits; 0 when the text starts with anything else. */
int leadingInteger (const juce::String& digits)
{
    juce::int64 value = 0;
    // Stops at the first non-digit, so "12abc" gives 12.
    for (auto p = digits.getCharPointer(); *p >= '0' && *p <= '9'; ++p)
    {
        value = value * 10 + (*p - '0');
        // A value past int range, such as "3000000000", yields 0 instead of wrapping.
        if (value > std::numeric_limits<int>::max())
            return 0;
    }
    return (int) value;
}

// A non-array value gives an empty list. String elements are parsed by leadingInteger, and any
// other element uses var's int conversion.
std::vector<int> idList (const juce::var& value)
{
    std::vector<int> ids;
    if (auto* array = value.getArray())
        for (const auto& element : *array)
            ids.push_back (element.isString() ? leadingInteger (element.toString()) : (int) element);
    return ids;
}

juce::Colour readPrimaryColour (const juce::String& hex)
{
    juce::uint32 argb = 0;
    // Non-hex characters are skipped, so "#1a2b3c" reads as 0x1a2b3c. With more than eight digits,
    // the leading ones are shifted out of the 32-bit value.
    for (auto p = hex.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto digit = juce::CharacterFunctions::getHexDigitValue (*p);
        if (digit >= 0)
            argb = (argb << 4) + (juce::uint32) digit;
    }

    // Empty or all-zero input falls back to a fixed colour. Any other value has its alpha forced
    // opaque, so 0x1a2b3c becomes 0xff1a2b3c.
    if (argb == 0)
        return juce::Colour ((juce::uint8) 80, (juce::uint8) 82, (juce::uint8) 84);
    return juce::Colour (argb | 0xff000000u);
}

// Keys that are absent leave the Instance defaults in place, except VERSION, which falls back to
// "0.0.0". Underscores in the display name become no-break spaces.
product::Instance readProduct (const juce::var& object)
{
    product::Instance record;
    record.id = leadingInteger (object["PRODUCT_ID"].toString());
    record.family = text (object["FAMILY"]);
    record.category = text (object["CATEGORY"]);
    record.inDevelopment = object["STATUS"].toString() == "IN DEVELOPMENT";
    record.displayName = object["DISPLAY_NAME"].toString().replaceCharacter ('_', (juce::juce_wchar) 0x00a0);
    record.version = isPresent (object, "VERSION") ? text (object["VERSION"]) : "0.0.0";
    record.free = isPresent (object, "FREE") && (bool) object["FREE"];
    if (isPresent (object, "LOGO"))
        record.logo = text (object["LOGO"]);
    record.primaryColour =
        readPrimaryColour (isPresent (object, "PRIMARY_COLOR") ? object["PRIMARY_COLOR"].toString() : juce::String());
    if (isPresent (object, "MIN_WIN"))
        record.minWin = text (object["MIN_WIN"]);
    record.requirements = idList (object["NIMBRA_REQUIREMENTS"]);
    record.parents = idList (object["NIMBRA_PARENTS"]);
    if (isPresent (object, "NIMBRA_LOGO"))
        record.nimbraLogo = text (object["NIMBRA_LOGO"]);
    if (isPresent (object, "NIMBRA_SCREENSHOT"))
        record.nimbraScreenshot = text (object["NIMBRA_SCREENSHOT"]);
    if (isPresent (object, "NIMBRA_DESCRIPTION"))
        record.nimbraDescription = text (object["NIMBRA_DESCRIPTION"]);
    record.lastModification = text (object["LAST_MODIFICATION"]);
    if (isPresent (object, "RELEASEDATE"))
        record.releaseDate = text (object["RELEASEDATE"]);

    // The payment date defaults to the release date. A PAYMENT_DATE that is empty or starts with
    // "0000-" keeps that default.
    record.paymentDate = record.releaseDate;
    if (isPresent (object, "PAYMENT_DATE"))
    {
        const auto payment = object["PAYMENT_DATE"].toString();
        if (payment.isNotEmpty() && !payment.startsWith ("0000-"))
            record.paymentDate = payment.toStdString();
    }
    return record;
}

// For a missing or non-array value, this returns a static empty array, so range-for loops can run
// over absent keys. The static outlives every caller, so the reference never dangles.
const juce::Array<juce::var>& arrayOf (const juce::var& value)
{
    static const juce::Array<juce::var> empty;
    auto* array = value.getArray();
    return array != nullptr ? *array : empty;
}
} // namespace

void ProductManager::refreshProducts()
{
    // A later refresh increments the counter again, so any reply still in flight no longer matches
    // and is dropped. The weak reference covers a manager that is destroyed before the reply
    // arrives.
    const auto generation = ++catalogueGeneration;

    serverLogin.serverGet (
        serverLogin.baseUrl + "/products/owned/?includeExpired=1",
        [weak = juce::WeakReference<ProductManager> (this), generation] (Talmo::DownloadManager::DownloadResult result)
        {
            auto* manager = weak.get();
            if (manager == nullptr)
                return;

            // A reset or a newer request since: loading this reply would add every family and
            // product a second time.
            if (generation != manager->catalogueGeneration)
            {
                Logging::logMessage ("Dropped a superseded catalogue reply", Logging::info);
                return;
            }
            manager->loadCatalogue (std::move (result));
        });
}

void ProductManager::loadCatalogue (Talmo::DownloadManager::DownloadResult result)
{
    // Sent before any check, so listeners hear it on failure as well as on success.
    sendActionMessage ("data_loaded");

    // Whoever waits for the catalogue must hear that none comes: an error page, even one sent with status 200, is
    // no account without products.
    const auto fail = [this, &result] (const juce::String& why)
    {
        Logging::logMessage ("The catalogue could not be loaded: " + why, Logging::error);
        // Captures result by reference, so it must only be called while loadCatalogue is still
        // running.
        const auto message = Talmo::ServerLogin::serviceMessage (result);
        callListeners ([&message, &result] (Listener& l) { l.catalogueFailed (message, result.httpStatus); });
    };

    if (!result.ok)
    {
        fail (result.errorText.isNotEmpty() ? result.errorText : "HTTP status " + juce::String (result.httpStatus));
        return;
    }

    const auto catalogue = juce::JSON::parse (result.data.toString());
    if (!catalogue.isObject() || !catalogue["families"].isArray())
    {
        fail ("the reply is no catalogue");
        return;
    }

    // First-run jobs that folder registration queues wait until the table is complete.
    loadingCatalogue = true;
    // Copies the held list before clearing it, so the jobs queued here run with loadingCatalogue
    // already false. It is called on both the success path and the catch path, so held jobs are
    // never stranded.
    const auto releaseHeldBackJobs = [this]
    {
        loadingCatalogue = false;
        const auto held = heldBackFirstRuns;
        heldBackFirstRuns.clear();
        for (const auto& family : held)
            queueFirstRunJob (family);
    };

    try
    {
        const auto familyNames = catalogue["familyNames"];
        const auto categories = catalogue["categories"];
        const auto data = catalogue["data"];

        for (const auto& keyValue : arrayOf (catalogue["families"]))
        {
            const auto key = keyValue.toString();
            // juce::Identifier cannot be built from an empty string, so an empty key is looked up
            // as " " and then goes through the same name checks as any other key.
            const juce::Identifier id (key.isEmpty() ? juce::String (" ") : key);
            const auto name = isPresent (familyNames, id) ? familyNames[id].toString() : juce::String();

            if (name.isEmpty())
            {
                Logging::logMessage (key + " is missing a family name", Logging::error);
                continue;
            }
            if (!isUsableFamilyName (name))
            {
                Logging::logMessage ("Family name refused: \"" + name + "\" (key " + key + ")", Logging::error);
                continue;
            }

            addFamily (name);

            for (const auto& categoryValue : arrayOf (categories[id]))
            {
                const auto category = categoryValue.toString();
                if (category.isEmpty())
                    continue;
                // Products are found under data[familyKey][category]. A missing branch yields an
                // empty array and adds nothing.
                for (const auto& object : arrayOf (data[id][juce::Identifier (category)]))
                    addProduct (readProduct (object));
            }
        }

        // True when no family passed the name checks.
        catalogueEmpty = families.empty();
        releaseHeldBackJobs();

        for (const auto& entry : arrayOf (catalogue["auto-downloads"]))
            addAutoDownload (entry["NAME"].toString(), entry["URL"].toString());

        createLibraryFolders();

        // Entries that name a place outside the folders they claim are dropped here, before any job sees them.
        juce::StringArray deletions;
        // A default File from resolveServicePath means the path was refused.
        for (const auto& entry : arrayOf (catalogue["delete-list"]))
            if (resolveServicePath (entry.toString(), "delete-list") != juce::File())
                deletions.add (entry.toString());
        if (!deletions.isEmpty())
            deleteFiles (deletions);

        // Runs after library folders exist and deletions have been applied.
        movePellarUserContent (pellarUserContentProductId);
        mergePellarFolders (pellarUserContentProductId);
        mergePellarFolders (secondInstrumentProductId);
        renamePellarFxPresets (pellarPresetProductId);
        renamePellarTranceGatePresets (pellarPresetProductId);

        startPostLoadTasks();

        for (const auto& entry : arrayOf (catalogue["rename-list"]))
        {
            const auto line = entry.toString();
            // An entry like "a/x.txt > a/y.txt" splits into from "a/x.txt" and to "a/y.txt". Lines
            // without " > " are skipped, and both sides must resolve before applyRename runs.
            const auto separator = line.indexOf (" > ");
            if (separator < 0)
                continue;

            const auto from = line.substring (0, separator);
            const auto to = line.substring (separator + 3);
            if (resolveServicePath (from, "rename-list") == juce::File() ||
                resolveServicePath (to, "rename-list") == juce::File())
                continue;
            applyRename (from, to);
        }

        callListeners ([] (Listener& l) { l.productsChanged(); });
    }
    catch (...)
    {
        // Any exception still frees held jobs, and listeners get catalogueFailed with an empty
        // message.
        releaseHeldBackJobs();
        Logging::logMessage ("Error parsing product data", Logging::error);
        callListeners ([&result] (Listener& l) { l.catalogueFailed ({}, result.httpStatus); });
    }
}

void ProductManager::addAutoDownload (juce::String name, juce::String address)
{
    // Recorded in autoDownloads and then started immediately.
    autoDownloads.emplace_back (name, address);
    runAutoDownload (name, address);
}

void ProductManager::runAutoDownload (juce::String name, juce::String address)
{
    downloadManager.startDownload (
        address, {},
        [weak = juce::WeakReference<ProductManager> (this), name] (Talmo::DownloadManager::DownloadResult result)
        {
            auto* manager = weak.get();
            // A failed download is dropped without logging.
            if (manager == nullptr || !result.ok)
                return;

            const auto target = manager->resolveServicePath (name, "auto-download");
            // The log names the full path when the name resolved, and the raw name otherwise.
            const auto shown = target == juce::File() ? name : target.getFullPathName();

            if (target == juce::File() || !Talmo::isFolderWritable (target.getParentDirectory()))
            {
                Logging::logMessage ("Write failed: " + shown + ". Folder does not exist or is not writeable.",
                                     Logging::error);
                return;
            }

            // The data goes to the target through replaceFileAtomically. A false result is only
            // logged.
            if (!Talmo::replaceFileAtomically (target, result.data.getData(), result.data.getSize()))
                Logging::logMessage ("Write failed: " + shown, Logging::error);
        });
}
