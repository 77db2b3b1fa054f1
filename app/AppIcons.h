#pragma once

#include <juce_graphics/juce_graphics.h>

// The vector icons shared by the screens, each drawn in a 24 x 24 box (the logotype is wider); scale them into
// place with getTransformToScaleToFit.
namespace AppIcons
{
extern const juce::Path grid;
extern const juce::Path list;
extern const juce::Path queue;
extern const juce::Path logoSymbol;
extern const juce::Path logoType;
extern const juce::Path menu;
extern const juce::Path search;
extern const juce::Path settings;
extern const juce::Path emblem;
extern const juce::Path cancel;
extern const juce::Path check;
} // namespace AppIcons
