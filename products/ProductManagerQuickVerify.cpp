/*
 * Walks a product's file list, deciding for each entry whether the installed file matches the
 * catalogue, and writes the answer into the entry's verified flag and its sizeOnDisk. Counts of
 * good files and bytes and of broken files accumulate in the returned VerifyResult.
 */
#include "products/ProductManager.h"

#include "core/Crc32c.h"
#include "core/Logging.h"

// The file comparison the download job relies on: size and modification time (within 3 seconds), and in the deep
// form the CRC-32C of the contents read in chunks. The full verification (stray files, progress, pacing, the
// summary counters) replaces this.

ProductManager::VerifyResult ProductManager::verifyFiles (product::Instance& product, bool deep, bool /*quiet*/,
                                                          std::function<bool()> shouldStop)
{
    VerifyResult result;
    const auto owner = product.displayName;

    for (auto& file : product.files)
    {
        // Checked before each file; entries after a stop keep their earlier verified flag.
        if (shouldStop && shouldStop())
            break;

        const auto name = juce::String::fromUTF8 (file.name.c_str());
        // An ".exe" entry is not looked up on disk: isPluginCurrent decides, and its catalogue
        // size is what counts.
        if (name.endsWithIgnoreCase (".exe"))
        {
            file.verified = isPluginCurrent (product);
            if (file.verified)
            {
                result.bytesGood += file.size;
                ++result.filesGood;
            }
            continue;
        }

        // An unresolved path gives an empty File; the entry is then not good but not counted as
        // broken either.
        const auto path = resolveServicePath (name, owner);
        bool good = false;

        if (path != juce::File() && path.existsAsFile())
        {
            const auto onDisk = path.getSize();
            file.sizeOnDisk = onDisk;
            good = onDisk == file.size;

            if (good && deep)
            {
                juce::FileInputStream in (path);
                // One 1 MiB buffer is reused, so a 2.5 MiB file takes three reads.
                juce::HeapBlock<char> buffer (1 << 20);
                juce::uint32 crc = 0;
                juce::int64 read = 0;
                while (in.openedOk() && !in.isExhausted())
                {
                    const auto n = in.read (buffer.get(), 1 << 20);
                    if (n <= 0)
                        break;
                    crc = Talmo::crc32cUpdate (crc, buffer.get(), (size_t) n);
                    read += n;
                }
                // Comparing bytes read with the size on disk makes a failed open or a short read
                // fail.
                good = read == onDisk && crc == (juce::uint32) file.crc32c;
                // After matching content, a timestamp 3 seconds or more away is reset to the
                // catalogue's, so a later quick check passes.
                if (good && file.modificationTime != juce::Time() &&
                    std::abs ((path.getLastModificationTime() - file.modificationTime).inSeconds()) >= 3.0)
                    path.setLastModificationTime (file.modificationTime);
            }
            else if (good && file.modificationTime != juce::Time())
            {
                good = std::abs ((path.getLastModificationTime() - file.modificationTime).inSeconds()) < 3.0;
            }

            // Only files present on disk can count as broken.
            result.filesBroken += good ? 0 : 1;
        }

        file.verified = good;
        if (good)
        {
            result.bytesGood += file.sizeOnDisk.load();
            ++result.filesGood;
        }
    }

    return result;
}
