#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace Talmo
{

/** A picture's width and height in pixels. */
struct PictureSize
{
    juce::int64 width = 0;
    juce::int64 height = 0;
};

/** The size a PNG, JPEG, GIF or WebP file declares in its header, read without decoding the picture, so that a
    picture too large to decode safely can be turned away first. Nothing for another format, for a header that is
    cut short or malformed, and for a width or height of 0. Reads on from the stream's position. */
std::optional<PictureSize> readPictureSize (juce::InputStream& input);

} // namespace Talmo
