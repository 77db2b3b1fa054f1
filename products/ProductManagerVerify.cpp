#include "products/ApplicationHooks.h"
#include "products/ProductManager.h"
#include "products/VerifyJob.h"

#include "core/BackgroundFileWriter.h"
#include "core/Crc32c.h"
#include "core/Logging.h"
#include "core/SystemUtilities.h"
#include "core/platform/FileTimes.h"

#include <set>
#include <unordered_set>

using Talmo::Logging;

namespace
{
/** Differences below this are rounding between file systems and the service's clock, not a different file. */
constexpr juce::int64 timeToleranceMs = 3000;

juce::String textOf (const std::string& text)
{
    return juce::String::fromUTF8 (text.c_str());
}

/** CRC-32C of the file's contents, read in steps so that a file of any size needs one buffer only. `bytesRead`
    tells how far the reading got; a stop (asked before each step) ends the reading early. */
juce::uint32 checksumOfFile (const juce::File& file, juce::int64 expectedSize, juce::HeapBlock<char>& buffer,
                             juce::int64& bytesRead, const std::function<bool()>& shouldStop)
{
    bytesRead = 0;
    juce::FileInputStream stream (file);
    if (!stream.openedOk())
        return 0;

    juce::uint32 crc = 0;
    while (bytesRead < expectedSize)
    {
        if (shouldStop && shouldStop())
            break;
        const auto wanted = (int) std::min ((juce::int64) ProductManager::verifyReadSize, expectedSize - bytesRead);
        const auto got = stream.read (buffer.get(), wanted);
        if (got <= 0)
            break;
        crc = Talmo::crc32cUpdate (crc, buffer.get(), (size_t) got);
        bytesRead += got;
    }
    return crc;
}
} // namespace

//==============================================================================
ProductManager::VerifyResult ProductManager::verifyFiles (product::Instance& product, bool deep, bool quiet,
                                                          std::function<bool()> shouldStop)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto productText = product.displayName.isNotEmpty() ? product.displayName : juce::String (product.id);
    const auto family = getRegisteredFamily (product);

    product.verifyProgress = 0.0;
    VerifyResult result;
    int missing = 0, sizeMismatch = 0, dateMismatch = 0, readFailed = 0, contentMismatch = 0, dateSetFailed = 0,
        damagedBefore = 0;

    // Stray files in the preset folder: only below the family's own library folder, never the library folder
    // itself, since the list decides which folder is swept.
    if (!product.inDevelopment)
    {
        std::set<juce::String> listed;
        juce::String firstPresetFile;
        for (const auto& file : product.files)
        {
            const auto name = textOf (file.name);
            const auto expanded = expandPathVariables (name);
            if (juce::File::isAbsolutePath (expanded))
                listed.insert (juce::File (expanded).getFullPathName());
            if (firstPresetFile.isEmpty() && name.endsWithIgnoreCase (".plm"))
                firstPresetFile = name;
        }

        juce::File presetFolder;
        if (firstPresetFile.isNotEmpty())
        {
            const auto resolved = resolveServicePath (firstPresetFile, productText);
            const auto library = getFamilyFolder (family);
            if (resolved != juce::File() && juce::File::isAbsolutePath (library) &&
                resolved.getParentDirectory().isAChildOf (juce::File (library)))
                presetFolder = resolved.getParentDirectory();
        }

        if (presetFolder != juce::File() && presetFolder.isDirectory())
            for (const auto& stray : presetFolder.findChildFiles (juce::File::findFiles, false, "*"))
                if (listed.count (stray.getFullPathName()) == 0)
                    stray.deleteFile();
    }

    std::unordered_set<juce::String> missingFolders, sweptFolders;
    juce::HeapBlock<char> buffer;
    if (deep)
        buffer.malloc (verifyReadSize);

    juce::int64 listBytesHandled = 0;
    const auto totalLength = product.totalLength;

    for (auto& file : product.files)
    {
        if (shouldStop && shouldStop())
        {
            result.stopped = true;
            break;
        }

        const auto name = textOf (file.name);
        bool correct = false;

        if (product::Filesystem::isInstaller (name))
        {
            switch (getPluginState (product))
            {
                case PluginState::missing:
                    ++missing;
                    break;
                case PluginState::outdated:
                    ++sizeMismatch;
                    ++result.filesBroken;
                    break;
                case PluginState::current:
                    correct = true;
                    result.bytesGood += file.size;
                    ++result.filesGood;
                    break;
            }
        }
        else
        {
            // The checked form: a name that leaves its folder is never read, nor has its time set.
            const auto path = resolveServicePath (name, productText);
            const auto folder = path.getParentDirectory().getFullPathName();

            // Unfinished files of a download that was killed (a crash, a power cut) are nobody's any more.
            if (deep && path != juce::File() && sweptFolders.insert (folder).second)
                Talmo::BackgroundFileWriter::Stream::removeLeftoverFiles (path.getParentDirectory());

            if (path == juce::File() || missingFolders.count (folder) != 0)
            {
                ++missing;
            }
            else if (const auto status = Talmo::getFileStatus (path); !status.isFile)
            {
                if (!status.exists && !path.getParentDirectory().isDirectory())
                    missingFolders.insert (folder);
                ++missing;
            }
            else
            {
                file.sizeOnDisk = status.size;
                const bool hasTime = file.modificationTime.toMilliseconds() != 0;
                const auto timeOff = std::abs (status.modificationTime.toMilliseconds() -
                                               file.modificationTime.toMilliseconds()) >= timeToleranceMs;

                if (status.size != file.size)
                {
                    ++sizeMismatch;
                    ++result.filesBroken;
                }
                else if (deep)
                {
                    juce::int64 bytesRead = 0;
                    const auto crc = checksumOfFile (path, status.size, buffer, bytesRead, shouldStop);
                    if (bytesRead < status.size && shouldStop && shouldStop())
                    {
                        // A stopped check has not judged this file: it keeps its mark, as the unseen ones do.
                        result.stopped = true;
                        break;
                    }
                    if (bytesRead < status.size)
                    {
                        ++readFailed;
                        ++result.filesBroken;
                    }
                    else if (crc != (juce::uint32) (file.crc32c & 0xffffffff))
                    {
                        ++contentMismatch;
                        ++result.filesBroken;
                    }
                    else
                    {
                        if (hasTime && timeOff && !Talmo::setModificationTime (path, file.modificationTime))
                            ++dateSetFailed;
                        correct = true;
                    }

                    // Size and time may well be right on a damaged file: the quick checks that follow (a
                    // download's among them) would take it as good.
                    damageMarks.mark (product.id, file.name, !correct);
                }
                else if (damageMarks.isMarked (product.id, file.name))
                {
                    ++damagedBefore;
                    ++result.filesBroken;
                }
                else if (hasTime && timeOff)
                {
                    ++dateMismatch;
                    ++result.filesBroken;
                }
                else
                {
                    correct = true;
                }

                if (correct)
                {
                    result.bytesGood += status.size;
                    ++result.filesGood;
                }
            }
        }

        file.verified = correct;
        listBytesHandled += file.size;

        const double fraction =
            totalLength > 0 ? std::min (1.0, (double) listBytesHandled / (double) totalLength) : 1.0;

        if (!quiet)
        {
            if (product.takeProgressStep (fraction, product.verifyProgress.load()))
            {
                product.verifyProgress = fraction;
                sendProgressUpdate (product.id);
            }

            // A deep check the user watches never runs ahead of the clock: it lasts at least a second. The wait
            // is cut into short steps so that a stop request is still seen at once.
            if (deep)
            {
                for (;;)
                {
                    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
                    if (fraction <= elapsed || (shouldStop && shouldStop()))
                        break;
                    juce::Thread::sleep (juce::jlimit (1, 50, (int) std::ceil ((fraction - elapsed) * 1000.0)));
                }
            }
        }
    }

    if (deep)
        damageMarks.save (product.id);

    // An empty list has nothing to step through, and is complete at once.
    if (product.files.empty() && !quiet)
    {
        product.lastProgressNotify = juce::Time::getCurrentTime();
        product.verifyProgress = 1.0;
        sendProgressUpdate (product.id);
    }

    const std::pair<int, const char*> counters[] = {{missing, "Files missing"},
                                                    {sizeMismatch, "Size mismatch"},
                                                    {dateMismatch, "Date mismatch"},
                                                    {readFailed, "File content read failed"},
                                                    {contentMismatch, "Content mismatch"},
                                                    {dateSetFailed, "Date set failed"},
                                                    {damagedBefore, "Content found damaged before"}};
    for (const auto& [count, text] : counters)
        if (count > 0)
            Logging::logMessage (product.displayName + ": " + text + ": " + juce::String (count), Logging::error);

    return result;
}

//==============================================================================
bool ProductManager::checkOsVersion (const juce::String& minWin) const
{
    const auto running = Talmo::ApplicationHooks::getRunningOsVersion();
    return Talmo::compareVersions (minWin.toStdString(), running.toStdString()) >= 0;
}

void ProductManager::verifyProduct (int productId, bool deep, bool autoUpdateWhenBroken)
{
    auto* record = findRecord (productId);
    if (record == nullptr)
        return;

    // Whoever asks, a busy product is verified once it is free again: a job asks because what it did changed the
    // files, and the screens ask because a new list arrived.
    {
        const juce::ScopedLock sl (queueLock);
        if (deferVerificationIfBusyLocked (*record, deep, autoUpdateWhenBroken))
            return;
    }

    const auto libraryText = expandPathVariables ("$" + getRegisteredFamily (*record).toLowerCase() + "$");
    if (libraryText.isEmpty() || !juce::File::isAbsolutePath (libraryText) || !juce::File (libraryText).exists())
    {
        record->status = product::notInstalled;
        sendStateUpdate (productId);
        return;
    }

    juce::uint64 serial = 0;
    {
        // Testing that the product is free, claiming it and showing it queued are one step.
        const juce::ScopedLock sl (queueLock);
        serial = claimVerificationLocked (productId, deep, autoUpdateWhenBroken);
        if (serial == 0)
            return;
        if (deep)
        {
            record->activity = product::queued;
            queue.add ({record, QueueEntry::verify});
            sendQueueSizeChange (queue.size());
        }
    }

    taskPool.addJob (new VerifyJob (*this, productId, deep, autoUpdateWhenBroken, nullptr, serial), true);
}

void ProductManager::runDeferredVerification (int productId)
{
    std::pair<bool, bool> request;
    {
        const juce::ScopedLock sl (queueLock);
        const auto found = deferredVerifications.find (productId);
        if (found == deferredVerifications.end())
            return;
        const auto record = products.find (productId);
        if (record == products.end() || isBusyLocked (record->second))
            return;
        request = found->second;
        deferredVerifications.erase (found);
    }
    verifyProduct (productId, request.first, request.second);
}
