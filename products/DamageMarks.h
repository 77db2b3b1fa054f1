#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <set>
#include <string>

/** The files of each product, by product id and name in the file list, that a deep check found present but wrong
    (other content, unreadable). The quick check cannot see such damage, so a marked file counts as broken, and every
    download fetches it, until it has been written again or a deep check finds it right. The marks belong to the
    files on disk, not to a catalogue: they outlive a catalogue reload and, saved in a small file per product in the
    given folder, a restart. Any thread. */
class DamageMarks
{
public:
    explicit DamageMarks (const juce::File& folder);

    void mark (int productId, const std::string& fileName, bool damaged);
    bool isMarked (int productId, const std::string& fileName);

    /** Writes the product's marks when they changed since they were last written (a product without marks has no
        file). A failed write is logged and left for the next save: the marks in memory stay as they are. */
    void save (int productId);
    void saveAll();

    /** Where the product's marks are kept. */
    juce::File getFile (int productId) const;

private:
    struct ProductMarks
    {
        std::set<std::string> files;
        bool changed = false;
    };

    /** The product's marks, read from its file on first use. The caller holds lock. */
    ProductMarks& marksOf (int productId);

    const juce::File folder;
    std::map<int, ProductMarks> products;
    juce::CriticalSection lock;
    /** Held for a whole save, so that two threads saving one product cannot leave the older marks on disk. */
    juce::CriticalSection saveLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DamageMarks)
};
