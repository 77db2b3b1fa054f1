#pragma once

#include "core/JsonPath.h"

#include <juce_core/juce_core.h>
#include <string>
#include <type_traits>

namespace Talmo
{

/** A settings document bound to a file, addressed by JSON-pointer paths. It is read when the file is set and
    written only when save is called; a missing or malformed file reads as an empty object.

    The application settings are shared between the message thread and worker threads, so every operation below
    takes one re-entrant lock. Code that works on `root` directly, or needs several calls to happen as one, holds
    getLock() around them. */
class JsonFile
{
public:
    /** Both load the file at once: the root is a document (an empty object when nothing was read) on return. */
    explicit JsonFile (const juce::String& fullPath);
    explicit JsonFile (const juce::File& fileToUse);

    /** Saves nothing: unsaved changes are dropped. */
    virtual ~JsonFile();

    virtual void setFile (const juce::File& newFile);

    /** Replaces the root by the file's object or array; anything else leaves an empty object. */
    virtual void load();

    /** Replaces the file as one step (parent folders created), so a crash leaves the old or the new document.
        False without a file, with a root that is neither object nor array, or when the write fails. */
    virtual bool save();

    /** Empties the document in memory; the file stays as it is until the next save. */
    virtual void clear();

    const juce::File& getFile() const noexcept { return file; }

    juce::var getValue (const juce::String& path, const juce::var& defaultValue = {}) const
    {
        const juce::ScopedLock sl (lock);
        return getValueAtPath (root, path, defaultValue);
    }

    bool setValue (const juce::String& path, const juce::var& value)
    {
        const juce::ScopedLock sl (lock);
        return setValueAtPath (root, path, value);
    }

    /** Held by every operation of this object; re-entrant. */
    const juce::CriticalSection& getLock() const noexcept { return lock; }

    /** The value at the path converted the way juce::var converts (null reads as false, 0 or empty text); the
        default only when nothing is stored there. For bool, int, juce::int64, juce::String and std::string. */
    template <typename T>
    T get (const juce::String& path, const T& defaultValue) const
    {
        const auto value = getValue (path, toVar (defaultValue));

        if constexpr (std::is_same_v<T, std::string>)
            return value.toString().toStdString();
        else if constexpr (std::is_same_v<T, juce::String>)
            return value.toString();
        else
            return static_cast<T> (value);
    }

    /** Stores the value at the path; a path that cannot be stored is ignored. */
    template <typename T>
    void set (const juce::String& path, const T& value)
    {
        const juce::ScopedLock sl (lock);
        setValueAtPath (root, path, toVar (value));
    }

    /** The document: an object, or an array when the file held one. Copies of it share its contents. */
    juce::var root;

private:
    static juce::var toVar (const std::string& text) { return juce::String::fromUTF8 (text.data(), (int) text.size()); }

    template <typename T>
    static juce::var toVar (const T& value)
    {
        return juce::var (value);
    }

    juce::File file;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JsonFile)
};

} // namespace Talmo
