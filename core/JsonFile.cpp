#include "core/JsonFile.h"

#include "core/JsonComments.h"
#include "core/OverwriteFile.h"

namespace Talmo
{

namespace
{
/** The atomic replacement renames over the path it is given; following a linked settings file first keeps the
    link and updates what it points to, as writing in place would. */
juce::File followLinks (juce::File file)
{
    for (int depth = 0; depth < 16 && file.isSymbolicLink(); ++depth)
        file = file.getLinkedTarget();
    return file;
}
} // namespace

JsonFile::JsonFile (const juce::String& fullPath) : JsonFile (juce::File (fullPath)) {}

JsonFile::JsonFile (const juce::File& fileToUse) : root (new juce::DynamicObject())
{
    setFile (fileToUse);
}

JsonFile::~JsonFile() = default;

void JsonFile::setFile (const juce::File& newFile)
{
    const juce::ScopedLock sl (lock);
    file = newFile;
    load();
}

void JsonFile::load()
{
    const juce::ScopedLock sl (lock);
    clear();

    if (! file.existsAsFile())
        return;

    auto parsed = juce::JSON::parse (stripJsonComments (file.loadFileAsString()));
    if (parsed.getDynamicObject() != nullptr || parsed.isArray())
        root = parsed;
}

bool JsonFile::save()
{
    const juce::ScopedLock sl (lock);
    if (file == juce::File())
        return false;
    if (root.getDynamicObject() == nullptr && ! root.isArray())
        return false;

    const auto target = followLinks (file);

    // A folder that cannot be created shows up as a failed write below.
    target.getParentDirectory().createDirectory();

    return replaceFileAtomically (target, juce::JSON::toString (root, /*allOnOneLine*/ false, /*maxDecimalPlaces*/ 15));
}

void JsonFile::clear()
{
    const juce::ScopedLock sl (lock);
    root = new juce::DynamicObject();
}

} // namespace Talmo
