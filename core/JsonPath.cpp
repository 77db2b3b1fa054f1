/*
 * Reads and writes JSON-pointer paths over a juce::var tree by recursion. splitPath peels off and
 * unescapes the first segment, and each call handles one level: an object by property name, an
 * array by index. It then recurses with the rest of the path. Writes create an empty object in
 * place of each missing or void property on the way down. Array elements must already exist,
 * except that the last segment may append at the end.
 */
#include "core/JsonPath.h"

namespace Talmo
{

namespace
{
struct PathStep
{
    juce::String segment; // unescaped
    juce::String rest;    // empty, or beginning with "/"
};

/** Only called with a path that begins with "/". */
PathStep splitPath (const juce::String& path)
{
    // Searching from index 1 skips the leading slash: "/a/b" gives segment "a" and rest "/b",
    // while "/a" gives an empty rest.
    const auto nextSlash = path.indexOfChar (1, '/');
    const auto segmentEnd = nextSlash < 0 ? path.length() : nextSlash;

    // "~1" first: unescaping "~0" first would turn "~01" into "/" instead of "~1".
    auto segment = path.substring (1, segmentEnd).replace ("~1", "/").replace ("~0", "~");
    return { segment, path.substring (segmentEnd) };
}

constexpr juce::int64 invalidIndex = -1;

/** "-" names the slot one past the end. Leading zeros are refused, anything else reads the way getLargeIntValue
    reads text, so a segment without digits names element 0. */
juce::int64 arrayIndex (const juce::String& segment, int arraySize)
{
    // "-" returns the size itself, which reads fail and writes treat as an append.
    if (segment == "-")
        return arraySize;
    if (segment == "0")
        return 0;
    // "01" and the like give invalidIndex, which isInside turns down and which never equals a
    // size.
    if (segment.startsWithChar ('0'))
        return invalidIndex;
    return segment.getLargeIntValue();
}

/** A property may have the empty name, which juce::Identifier only accepts through its default constructor. */
juce::Identifier propertyName (const juce::String& segment)
{
    return segment.isEmpty() ? juce::Identifier() : juce::Identifier (segment);
}

bool isInside (juce::int64 index, int arraySize)
{
    return index >= 0 && index < arraySize;
}
} // namespace

juce::var getValueAtPath (const juce::var& value, const juce::String& path, const juce::var& defaultValue)
{
    // An empty path only reaches this point at the top level, because deeper calls stop when the
    // rest is empty. It gives the default rather than the whole document.
    if (path.isEmpty())
        return defaultValue;
    if (! path.startsWithChar ('/'))
        return {};

    const auto step = splitPath (path);

    if (auto* object = value.getDynamicObject())
    {
        const auto name = propertyName (step.segment);
        if (step.rest.isEmpty())
            return object->hasProperty (name) ? object->getProperty (name) : defaultValue;
        // A missing property recurses into a void var, which ends at the default.
        return getValueAtPath (object->getProperty (name), step.rest, defaultValue);
    }

    if (auto* array = value.getArray())
    {
        const auto index = arrayIndex (step.segment, array->size());
        const bool inside = isInside (index, array->size());
        if (step.rest.isEmpty())
            return inside ? array->getReference ((int) index) : defaultValue;
        // An index out of range recurses into a void var, so it also ends at the default.
        return getValueAtPath (inside ? array->getReference ((int) index) : juce::var(), step.rest, defaultValue);
    }

    return defaultValue;
}

bool setValueAtPath (juce::var& value, const juce::String& path, const juce::var& newValue)
{
    if (! path.startsWithChar ('/'))
        return false;

    const auto step = splitPath (path);

    if (auto* object = value.getDynamicObject())
    {
        const auto name = propertyName (step.segment);
        if (step.rest.isEmpty())
        {
            object->setProperty (name, newValue);
            return true;
        }

        auto& properties = object->getProperties();
        auto* child = properties.getVarPointer (name);
        // Only an absent or void property is replaced by a new object. A number or string is kept,
        // and the recursion then returns false on it.
        if (child == nullptr || child->isVoid())
        {
            properties.set (name, new juce::DynamicObject());
            // The pointer is fetched again after set because the slot may have just been added.
            child = properties.getVarPointer (name);
        }
        return setValueAtPath (*child, step.rest, newValue);
    }

    if (auto* array = value.getArray())
    {
        const auto size = array->size();
        const auto index = arrayIndex (step.segment, size);

        if (step.rest.isEmpty())
        {
            // Only index == size appends, which covers "-" and the number equal to the length.
            // Larger or invalid indexes fail, so arrays are never padded.
            if (isInside (index, size))
                array->set ((int) index, newValue);
            else if (index == size)
                array->add (newValue);
            else
                return false;
            return true;
        }

        // Nothing is created inside arrays on the way down: the element must exist for a deeper
        // write to succeed.
        return isInside (index, size) && setValueAtPath (array->getReference ((int) index), step.rest, newValue);
    }

    return false;
}

} // namespace Talmo
