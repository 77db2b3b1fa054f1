#include "core/platform/RegistryStore.h"

#include "core/OverwriteFile.h"
#include "core/platform/SpecialFolders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Talmo
{

namespace
{
juce::String keyOf (const juce::String& company, const juce::String& product)
{
    return "Software/" + company + "/" + product;
}

// Windows writes key paths with "\\"; the files always hold "/" and no empty parts.
juce::String normaliseKeyPath (const juce::String& keyPath)
{
    juce::StringArray parts;
    parts.addTokens (keyPath.replaceCharacter ('\\', '/'), "/", "");
    parts.removeEmptyStrings (false);
    return parts.joinIntoString ("/");
}

juce::var readStore (const juce::File& file)
{
    if (!file.existsAsFile())
        return {};
    return juce::JSON::parse (file.loadFileAsString());
}

// Held while a writer reads, changes and replaces the file; flock() locks also keep apart two writers of one
// process, since each opens the lock file on its own.
class WriterLock
{
public:
    explicit WriterLock (const juce::File& lockFile)
        : fd (::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (fd < 0)
            return;
        int result = 0;
        while ((result = ::flock (fd, LOCK_EX)) != 0 && errno == EINTR)
        {
        }
        locked = result == 0;
    }

    ~WriterLock()
    {
        if (fd >= 0)
            ::close (fd); // also releases the lock
    }

    bool isLocked() const { return locked; }

private:
    int fd = -1;
    bool locked = false;

    JUCE_DECLARE_NON_COPYABLE (WriterLock)
};
} // namespace

RegistryStore::RegistryStore (juce::File f) : file (std::move (f)) {}

juce::File RegistryStore::getDefaultFile()
{
    return getSpecialFolder (SpecialFolder::userConfig).getChildFile ("Talmo").getChildFile ("registry.json");
}

juce::File RegistryStore::getMachineFile()
{
    return getSpecialFolder (SpecialFolder::commonApplicationData).getChildFile ("registry.json");
}

juce::String RegistryStore::getValue (const juce::String& company, const juce::String& product,
                                      const juce::String& valueName, const juce::String& defaultValue) const
{
    return getValueAt (keyOf (company, product), valueName, defaultValue);
}

bool RegistryStore::setValue (const juce::String& company, const juce::String& product, const juce::String& valueName,
                              const juce::String& value)
{
    return setValueAt (keyOf (company, product), valueName, value);
}

juce::String RegistryStore::getValueAt (const juce::String& keyPath, const juce::String& valueName,
                                        const juce::String& defaultValue) const
{
    const auto key = normaliseKeyPath (keyPath);
    if (key.isEmpty() || valueName.isEmpty())
        return defaultValue;

    const auto store = readStore (file);
    const auto& value = store[juce::Identifier (key)][juce::Identifier (valueName)];
    return value.isString() ? value.toString() : defaultValue;
}

bool RegistryStore::setValueAt (const juce::String& keyPath, const juce::String& valueName, const juce::String& value)
{
    const auto keyText = normaliseKeyPath (keyPath);

    // Another writer may create the folder at the same moment; only whether it exists in the end matters.
    const auto folder = file.getParentDirectory();
    folder.createDirectory();
    if (keyText.isEmpty() || valueName.isEmpty() || !folder.isDirectory())
        return false;

    WriterLock lock (file.getSiblingFile (file.getFileName() + ".lock"));
    if (!lock.isLocked())
        return false;

    // A file that is not a JSON object holds nothing that could be kept.
    auto store = readStore (file);
    if (store.getDynamicObject() == nullptr)
        store = new juce::DynamicObject();

    const juce::Identifier key (keyText);
    auto values = store[key];
    if (values.getDynamicObject() == nullptr)
    {
        values = new juce::DynamicObject();
        store.getDynamicObject()->setProperty (key, values);
    }
    values.getDynamicObject()->setProperty (juce::Identifier (valueName), value);

    return replaceFileAtomically (file, juce::JSON::toString (store));
}

} // namespace Talmo
