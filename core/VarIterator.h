#pragma once

#include <juce_core/juce_core.h>
#include <utility>

namespace Talmo
{

/** Walks the members of a juce::var: (index, element) for an array, (name, value) for an object, nothing for any
    other var. Serves as its own range: for (auto [key, value] : Talmo::VarIterator (json)). */
class VarIterator
{
public:
    using value_type = std::pair<juce::var, juce::var>;

    explicit VarIterator (const juce::var& v, int position = 0) : target (v), index (position) {}

    static VarIterator begin (const juce::var& v) { return VarIterator (v); }
    static VarIterator end (const juce::var& v) { return VarIterator (v, memberCount (v)); }

    VarIterator begin() const { return VarIterator (target); }
    VarIterator end() const { return VarIterator (target, memberCount (target)); }

    VarIterator& operator++()
    {
        ++index;
        return *this;
    }

    bool operator!= (const VarIterator& other) const { return index != other.index; }
    bool operator== (const VarIterator& other) const { return index == other.index; }

    value_type operator*() const
    {
        if (auto* array = target.getArray())
            return { index, array->getReference (index) };

        auto& properties = target.getDynamicObject()->getProperties();
        return { properties.getName (index).toString(), properties.getValueAt (index) };
    }

private:
    static int memberCount (const juce::var& v)
    {
        if (auto* array = v.getArray())
            return array->size();
        if (auto* object = v.getDynamicObject())
            return object->getProperties().size();
        return 0;
    }

    juce::var target; // a copy shares the array or object, and keeps it alive while the walk lasts
    int index = 0;
};

} // namespace Talmo
