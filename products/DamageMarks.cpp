/*
 * Keeps, for each product id, a set of file names marked as damaged. The set is loaded lazily from
 * "<id>.damaged.json" in the folder and written back only when it has changed. `lock` guards the
 * in-memory map. save copies one product's set under `lock` and writes it without holding that
 * lock, while saveLock runs whole saves one at a time.
 */
#include "products/DamageMarks.h"

#include "core/Logging.h"
#include "core/OverwriteFile.h"

#include <vector>

using Talmo::Logging;

DamageMarks::DamageMarks (const juce::File& folderToUse) : folder (folderToUse) {}

juce::File DamageMarks::getFile (int productId) const
{
    return folder.getChildFile (juce::String (productId) + ".damaged.json");
}

DamageMarks::ProductMarks& DamageMarks::marksOf (int productId)
{
    if (const auto found = products.find (productId); found != products.end())
        return found->second;

    // The entry is created before the file is read, so a missing or unparseable file gives an
    // empty set and is not read again. Entries that are not strings are skipped.
    auto& marks = products[productId];
    const auto file = getFile (productId);
    if (file.existsAsFile())
    {
        const auto parsed = juce::JSON::parse (file.loadFileAsString());
        if (const auto* names = parsed.getArray())
            for (const auto& name : *names)
                if (name.isString())
                    marks.files.insert (name.toString().toStdString());
    }
    return marks;
}

void DamageMarks::mark (int productId, const std::string& fileName, bool damaged)
{
    const juce::ScopedLock sl (lock);
    auto& marks = marksOf (productId);
    // changed becomes true only on a real change, so marking an already marked file or clearing an
    // unmarked one does nothing.
    const bool changed = damaged ? marks.files.insert (fileName).second : marks.files.erase (fileName) != 0;
    marks.changed = marks.changed || changed;
}

bool DamageMarks::isMarked (int productId, const std::string& fileName)
{
    const juce::ScopedLock sl (lock);
    return marksOf (productId).files.count (fileName) != 0;
}

void DamageMarks::save (int productId)
{
    const juce::ScopedLock saving (saveLock);

    std::set<std::string> files;
    {
        const juce::ScopedLock sl (lock);
        const auto found = products.find (productId);
        if (found == products.end() || !found->second.changed)
            return;
        files = found->second.files;
        // changed is cleared before the write, so a mark made while writing sets it again and is
        // saved the next time.
        found->second.changed = false;
    }

    const auto file = getFile (productId);
    bool saved = false;
    // When the last mark has been cleared, the file is removed instead of being written empty.
    if (files.empty())
    {
        saved = file.deleteFile();
    }
    else
    {
        juce::Array<juce::var> names;
        for (const auto& name : files)
            names.add (juce::String::fromUTF8 (name.c_str()));
        saved = folder.createDirectory() &&
                Talmo::replaceFileAtomically (file, juce::JSON::toString (juce::var (names), false, 15));
    }

    if (!saved)
    {
        Logging::logMessage ("Failed to save: " + file.getFullPathName(), Logging::error);
        const juce::ScopedLock sl (lock);
        // Setting changed again makes the next save retry the write.
        products[productId].changed = true;
    }
}

void DamageMarks::saveAll()
{
    // The ids are collected under `lock` and saved after it is released. save takes saveLock and
    // then `lock`, so holding `lock` here would take them in the opposite order.
    std::vector<int> ids;
    {
        const juce::ScopedLock sl (lock);
        for (const auto& [id, marks] : products)
            ids.push_back (id);
    }
    for (const auto id : ids)
        save (id);
}
