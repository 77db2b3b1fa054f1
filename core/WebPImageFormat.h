#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Talmo
{

/** WebP pictures for JUCE's image loading, decoded with libwebp (the service sends product screenshots as WebP).
    Reading only: writing answers false. */
class WebPImageFormat : public juce::ImageFileFormat
{
public:
    juce::String getFormatName() override { return "WebP"; }
    bool usesFileExtension (const juce::File& file) override { return file.hasFileExtension ("webp"); }
    bool canUnderstand (juce::InputStream& input) override;
    juce::Image decodeImage (juce::InputStream& input) override;
    bool writeImageToStream (const juce::Image&, juce::OutputStream&) override { return false; }
};

} // namespace Talmo
