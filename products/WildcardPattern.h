#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** A search pattern of `*` (any run of characters) and `?` (any one character), matched ignoring case. It means what
    juce::String::matchesWildcard means, but it never backtracks further than to its last star, so a pattern full of
    stars costs at most the pattern's length times the text's instead of growing with every star. */
class WildcardPattern
{
public:
    explicit WildcardPattern (const juce::String& pattern);

    bool matches (const juce::String& text) const;

private:
    std::vector<juce::juce_wchar> symbols;
};
