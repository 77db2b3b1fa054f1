/*
 * Collects platform wrappers and standalone conversions the rest of the program calls: folder
 * write probes, the local volume list, file sizes as text, dotted versions packed into 32 bits,
 * string values in a registry store, base64 decoding and UTF-8 to UTF-16 conversion. Most
 * functions pass straight to a platform helper; the others keep no state apart from each thread's
 * random generator that names probe files.
 */
#include "core/SystemUtilities.h"

#include "core/platform/AccessChecks.h"
#include "core/platform/PeVersionReader.h"
#include "core/platform/RegistryStore.h"
#include "core/platform/SpecialFolders.h"
#include "core/platform/SystemInfo.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>

namespace Talmo
{

namespace
{
// Every volume after the first must have more free bytes than this to be listed.
constexpr juce::int64 roomForContent = 3000000000LL;

// Each thread its own generator, so that concurrent write tests never pick from one shared, unguarded state.
int nextTestNumber()
{
    // Two draws fill the 64-bit seed, one shifted into the high half, one in the low half.
    thread_local juce::Random random ((juce::int64) std::random_device {}() << 32 | std::random_device {}());
    return random.nextInt();
}

juce::String fromUTF8 (const std::string& text)
{
    // The length comes from the std::string, so the text is read to its end rather than to a
    // terminator.
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
} // namespace

int getAccessRights (const juce::File& path)
{
    return checkAccessRights (path);
}

bool isFolderWritable (const juce::File& folder)
{
    // Any failing check returns false before anything is written.
    if (! folder.isDirectory() || ! folder.hasWriteAccess() || getAccessRights (folder) != 15)
        return false;

    // One number names both probes, so calls on other threads are unlikely to pick the same names.
    const auto n = juce::String (nextTestNumber());
    const auto testFile = folder.getChildFile ("fileTest" + n);
    const auto testFolder = folder.getChildFile ("folderTest" + n);

    // Every step runs, so that whatever one of them created is removed again. The probe file is new, so nothing of
    // it is cut away as an overwrite would: FAT's FUSE driver refuses a truncation that changes nothing.
    bool ok = false;
    {
        juce::FileOutputStream out (testFile);
        ok = out.openedOk() && out.writeText ("test" + n, false, false, nullptr);
        out.flush();
        ok = ok && out.getStatus().wasOk();
    }
    // The call comes before "&& ok", so deleteFile and the folder steps run even when ok is
    // already false.
    ok = testFile.deleteFile() && ok;
    ok = testFolder.createDirectory().wasOk() && ok;
    ok = testFolder.deleteRecursively() && ok;
    return ok;
}

bool isPublicDocumentsFolderWritable()
{
    const auto folder = getSpecialFolder (SpecialFolder::commonDocuments).getChildFile ("Talmo");
    // Created first, as isFolderWritable fails for a folder that does not exist.
    folder.createDirectory();
    return isFolderWritable (folder);
}

juce::String getOSVersion()
{
    return getKernelVersion();
}

juce::String getFileVersion (const juce::String& path)
{
    if (path.isEmpty())
        return {};

    // A relative path is taken from the working directory; only major, minor and build appear, as
    // in "1.2.3".
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    const auto version = PeVersionReader::readFileVersion (file);
    if (! version)
        return {};
    return juce::String (version->major) + "." + juce::String (version->minor) + "." + juce::String (version->build);
}

int getVolumeCount()
{
    return (int) listLocalVolumes().size();
}

std::vector<VolumeEntry> getVolumesWithFreeSpace()
{
    return getVolumesWithFreeSpace ([] { return listLocalVolumes(); });
}

std::vector<VolumeEntry> getVolumesWithFreeSpace (const VolumeSource& source)
{
    std::vector<VolumeEntry> result;
    // The first volume is always kept whatever its free space; free spaces of 1, 5 and 2 billion
    // bytes keep the first and the second. A volume without a label is shown as "Local Disk".
    for (const auto& volume : source())
        if (result.empty() || volume.freeBytes > roomForContent)
            result.emplace_back (volume.root, volume.label.isNotEmpty() ? volume.label : juce::String ("Local Disk"));
    return result;
}

juce::String getPlatformPath (const juce::String& path)
{
    return path;
}

bool isRunningUnderArm64()
{
    return isMachineArm64();
}

juce::String formatFileSize (juce::int64 value, juce::int64 base, int decimals, bool dropZeroDecimal)
{
    static const char* const units[] = { " ", " kB", " MB", " GB", " TB", " PB", " EB", " ZB", " YB" };

    double x = std::fabs ((double) value);
    const double reciprocal = 1.0 / (double) base;
    int unit = 0;
    // Divides by base until the value is below it or YB is reached; 1536 with base 1024 gives 1.5
    // and kB.
    while (x >= (double) base && unit < 8)
    {
        x *= reciprocal;
        ++unit;
    }

    // One digit more than asked for, then cut: rounded at the extra place, not at the last shown one.
    char number[32];
    // Example: 1536, base 1024, 1 decimal: "%.2f" gives "1.50", cut to "1.5 kB"; with
    // dropZeroDecimal, 1024 gives "1.0 kB" and then "1 kB".
    std::snprintf (number, sizeof (number), "%.*f", juce::jmax (0, decimals) + 1, x);
    juce::String text (number);
    text = text.dropLastCharacters (1) + units[unit];

    // Added afterwards because x holds the absolute value.
    if (value < 0)
        text = "-" + text;
    if (dropZeroDecimal)
        text = text.replace (".0 ", " ");
    return text;
}

juce::uint32 parseVersion (const std::string& text)
{
    std::istringstream stream (text);
    juce::uint32 result = 0;

    int part = 0;
    stream >> part;
    if (stream.fail())
        return 0;
    result = (juce::uint32) (part & 0xFF) << 24;

    for (int shift = 16; shift >= 0 && ! stream.eof(); shift -= 8)
    {
        // Skips one character of any kind, so "1-2" reads like "1.2".
        stream.ignore (1);
        stream >> part;
        if (stream.fail())
            break;
        result |= (juce::uint32) (part & 0xFF) << shift;
    }
    return result;
}

int compareVersions (const std::string& a, const std::string& b)
{
    // Unsigned: a signed difference turns negative for first parts of 128 and more.
    const auto older = parseVersion (a), newer = parseVersion (b);
    // 1 when b is newer than a, -1 when older, 0 when both pack to the same number.
    return newer > older ? 1 : (newer < older ? -1 : 0);
}

juce::int64 getUptime()
{
    return getMillisecondsSinceBoot();
}

std::string getRegistryString (const std::string& company, const std::string& product, const std::string& valueName,
                               const std::string& defaultValue)
{
    // The user store is addressed by company and product; the machine variants below use one key
    // path in the machine file.
    return RegistryStore()
        .getValue (fromUTF8 (company), fromUTF8 (product), fromUTF8 (valueName), fromUTF8 (defaultValue))
        .toStdString();
}

bool setRegistryString (const std::string& company, const std::string& product, const std::string& valueName,
                        const std::string& value)
{
    return RegistryStore().setValue (fromUTF8 (company), fromUTF8 (product), fromUTF8 (valueName), fromUTF8 (value));
}

std::string getMachineRegistryString (const std::string& key, const std::string& valueName,
                                      const std::string& defaultValue)
{
    return RegistryStore (RegistryStore::getMachineFile())
        .getValueAt (fromUTF8 (key), fromUTF8 (valueName), fromUTF8 (defaultValue))
        .toStdString();
}

bool setMachineRegistryString (const std::string& key, const std::string& valueName, const std::string& value)
{
    return RegistryStore (RegistryStore::getMachineFile())
        .setValueAt (fromUTF8 (key), fromUTF8 (valueName), fromUTF8 (value));
}

std::string base64Decode (const std::string& text)
{
    auto valueOf = [] (char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };

    std::string result;
    juce::uint32 bits = 0;
    int bitCount = 0;
    for (const char c : text)
    {
        const int value = valueOf (c);
        // Stops at the first character outside the alphabet, so "=" padding, spaces or line breaks
        // end decoding and the bytes so far are returned.
        if (value < 0)
            break;
        bits = (bits << 6) | (juce::uint32) value;
        bitCount += 6;
        // Six bits come in per character and a byte goes out once eight are held: two characters
        // hold 12 bits, give one byte and keep 4 for the next.
        if (bitCount >= 8)
        {
            bitCount -= 8;
            result.push_back ((char) ((bits >> bitCount) & 0xFF));
        }
    }
    return result;
}

std::u16string utf8ToWide (const std::string& text)
{
    std::u16string result;
    const auto* bytes = reinterpret_cast<const unsigned char*> (text.c_str());
    const char16_t replacement = 0xFFFD;

    // Stops at the first zero byte, since c_str() is walked rather than the string's size.
    while (*bytes != 0)
    {
        const unsigned char lead = *bytes++;
        int following = 0;
        juce::uint32 codePoint = lead, minimum = 0;
        if (lead >= 0xF0 && lead <= 0xF4)
            following = 3, codePoint = lead & 0x07, minimum = 0x10000;
        else if (lead >= 0xE0 && lead <= 0xEF)
            following = 2, codePoint = lead & 0x0F, minimum = 0x800;
        else if (lead >= 0xC2 && lead <= 0xDF)
            following = 1, codePoint = lead & 0x1F, minimum = 0x80;
        else if (lead >= 0x80)
        {
            // A stray continuation byte, 0xC0, 0xC1 or 0xF5 and above becomes one replacement and
            // is consumed alone.
            result.push_back (replacement);
            continue;
        }

        int read = 0;
        // A sequence cut short keeps the bytes it read and leaves the breaking byte to start the
        // next character.
        while (read < following && (*bytes & 0xC0) == 0x80)
        {
            codePoint = (codePoint << 6) | (*bytes++ & 0x3F);
            ++read;
        }

        // Too few continuation bytes, an overlong form below the minimum, values above 0x10FFFF
        // and surrogates each give one U+FFFD.
        if (read < following || codePoint < minimum || codePoint > 0x10FFFF
            || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            result.push_back (replacement);
        else if (codePoint >= 0x10000)
        {
            // Split into a surrogate pair: U+1F600 becomes 0xF600, then 0xD83D and 0xDE00.
            codePoint -= 0x10000;
            result.push_back ((char16_t) (0xD800 + (codePoint >> 10)));
            result.push_back ((char16_t) (0xDC00 + (codePoint & 0x3FF)));
        }
        else
            result.push_back ((char16_t) codePoint);
    }
    return result;
}

} // namespace Talmo
