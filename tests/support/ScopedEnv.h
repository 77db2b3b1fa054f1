#pragma once

#include <cstdlib>
#include <juce_core/juce_core.h>
#include <optional>
#include <string>

namespace Talmo::Test
{

/** Sets (or with nullptr removes) an environment setting for the scope, then puts the earlier value back. */
class ScopedEnv
{
public:
    ScopedEnv (const char* nameToSet, const char* value) : name (nameToSet)
    {
        if (const char* previous = std::getenv (name.c_str()))
            saved = previous;
        value != nullptr ? ::setenv (name.c_str(), value, 1) : ::unsetenv (name.c_str());
    }

    ~ScopedEnv() { saved.has_value() ? ::setenv (name.c_str(), saved->c_str(), 1) : ::unsetenv (name.c_str()); }

private:
    const std::string name;
    std::optional<std::string> saved;

    JUCE_DECLARE_NON_COPYABLE (ScopedEnv)
};

} // namespace Talmo::Test
