/*
 * Checks the generated EmbeddedResources table. Each identifier must return the bytes of its
 * source file, in table order, followed by a zero byte; the sources are the source tree's
 * resources folder and the system's Inter fonts. Lookups must match identifiers exactly, including
 * forged ones that share another identifier's hash. Further tests parse the SVG icons, decode the
 * app icon PNG and load each font weight, so a resource that is present but broken also fails.
 */
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "EmbeddedResources.h"

namespace
{
struct Resource
{
    const char* identifier;
    juce::File source;
};

juce::File resourceFile (const char* name)
{
    return juce::File (TALMO_SOURCE_DIR).getChildFile ("resources").getChildFile (name);
}

juce::File fontFile (const char* weight)
{
    // Fonts are compared against the system's Inter OpenType files, so this test needs them
    // installed at that path.
    return juce::File ("/usr/share/fonts/opentype/inter").getChildFile (juce::String ("Inter-") + weight + ".otf");
}

// The whole table, in its order.
const std::vector<Resource>& expectedResources()
{
    // The order here must match namedResourceList index by index.
    static const std::vector<Resource> table{
        {"eula_md", resourceFile ("eula.md")},
        {"licenses_md", resourceFile ("licenses.md")},
        {"InterLight_ttf", fontFile ("Light")},
        {"InterRegular_ttf", fontFile ("Regular")},
        {"InterMedium_ttf", fontFile ("Medium")},
        {"InterSemiBold_ttf", fontFile ("SemiBold")},
        {"InterBold_ttf", fontFile ("Bold")},
        {"appicon_png", resourceFile ("app-icon.png")},
        {"arrowdownarrowupsolid_svg", resourceFile ("arrow-down-arrow-up-solid.svg")},
        {"caretdownsolid_svg", resourceFile ("caret-down-solid.svg")},
        {"checkcircleduotone_svg", resourceFile ("check-circle-duotone.svg")},
        {"checkcirclesolid_svg", resourceFile ("check-circle-solid.svg")},
        {"nimbradownload_svg", resourceFile ("nimbra-download.svg")},
        {"cog_svg", resourceFile ("cog.svg")},
        {"ellipsisv_svg", resourceFile ("ellipsis-v.svg")},
        {"exclamationtrianglesolid_svg", resourceFile ("exclamation-triangle-solid.svg")},
        {"layergroup_svg", resourceFile ("layer-group.svg")},
        {"light_times_svg", resourceFile ("light_times.svg")},
        {"questioncircle_svg", resourceFile ("question-circle.svg")},
        {"timescircle_svg", resourceFile ("times-circle.svg")},
        {"talmo_logo_svg", resourceFile ("talmo_logo.svg")},
    };
    return table;
}

juce::MemoryBlock lookUp (const char* identifier)
{
    // Starts at -1 so the check below shows that a miss sets size to 0 rather than leaving it
    // untouched.
    int size = -1;
    auto* data = EmbeddedResources::getNamedResource (identifier, size);
    if (data == nullptr)
    {
        EXPECT_EQ (size, 0) << identifier;
        return {};
    }
    // The returned block holds a copy of the resource's bytes, sized by the lookup.
    return {data, (size_t) size};
}

// The identifier hash as the lookup defines it: each byte taken as a signed char, wrapping 32-bit arithmetic.
uint32_t identifierHash (const std::string& text)
{
    // Example for "eu": 'e' gives 101, then 31 * 101 + 117 = 3248. Longer identifiers wrap modulo
    // 2^32.
    uint32_t hash = 0;
    for (char c : text)
        hash = 31u * hash + (uint32_t) (signed char) c;
    return hash;
}

// Another text with the same hash: one more in a byte and 31 less in the next leave 31 * h + c unchanged.
std::string sameHashAs (std::string text)
{
    // For "eula_md" the first pair works: 'u' minus 31 is 'V', which is above space, and 'e' plus
    // 1 is 'f', giving "fVla_md". "eu" and "fV" both hash to 3248, since 31 * 101 + 117 = 31 * 102
    // + 86. An empty string comes back when no pair qualifies.
    for (size_t i = 0; i + 1 < text.size(); ++i)
    {
        if (text[i + 1] - 31 > ' ')
        {
            text[i] = (char) (text[i] + 1);
            text[i + 1] = (char) (text[i + 1] - 31);
            return text;
        }
    }
    return {};
}
} // namespace

TEST (EmbeddedResources, EveryIdentifierGivesItsSourceFileInTableOrder)
{
    const auto& expected = expectedResources();
    // The count is checked first because the loop indexes namedResourceList by position.
    ASSERT_EQ (EmbeddedResources::namedResourceListSize, (int) expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& resource = expected[i];
        SCOPED_TRACE (resource.identifier);
        EXPECT_STREQ (EmbeddedResources::namedResourceList[i], resource.identifier);

        juce::MemoryBlock fileBytes;
        ASSERT_TRUE (resource.source.loadFileAsData (fileBytes)) << resource.source.getFullPathName();
        // A file of 100 bytes or fewer is taken for a placeholder rather than a real resource.
        ASSERT_GT (fileBytes.getSize(), 100u) << "a placeholder was embedded";

        int size = -1;
        auto* data = EmbeddedResources::getNamedResource (resource.identifier, size);
        ASSERT_NE (data, nullptr);
        ASSERT_EQ ((size_t) size, fileBytes.getSize());
        EXPECT_EQ (std::memcmp (data, fileBytes.getData(), fileBytes.getSize()), 0);
        // Reads one byte past size, which must be a terminating zero.
        EXPECT_EQ (data[size], 0) << "text resources can be read as C strings";
    }

    // The agreement is also read through its named constants.
    int size = -1;
    EXPECT_EQ (EmbeddedResources::getNamedResource ("eula_md", size), EmbeddedResources::eula_md);
    EXPECT_EQ (size, EmbeddedResources::eula_mdSize);
    EXPECT_EQ (EmbeddedResources::eula_mdSize, (int) resourceFile ("eula.md").getSize());
    EXPECT_STREQ (EmbeddedResources::getNamedResourceOriginalFilename ("InterSemiBold_ttf"), "Inter-SemiBold.ttf");
    EXPECT_STREQ (EmbeddedResources::getNamedResourceOriginalFilename ("light_times_svg"), "light_times.svg");
    // Lookups take identifiers only, so a filename-shaped name finds nothing.
    EXPECT_EQ (EmbeddedResources::getNamedResourceOriginalFilename ("light-times.svg"), nullptr);
}

TEST (EmbeddedResources, OnlyTheExactIdentifierIsFound)
{
    // Near misses (a filename, other letter case, a trailing space, a prefix, the empty string, a
    // bare stem and a non-ASCII name) must all find nothing.
    for (auto* identifier : {"eula.md", "EULA_MD", "Eula_md", "eula_md ", "eula_m", "", "cog", "é"})
        EXPECT_EQ (lookUp (identifier).getSize(), 0u) << identifier;

    int size = -1;
    EXPECT_EQ (EmbeddedResources::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_EQ (EmbeddedResources::getNamedResourceOriginalFilename (nullptr), nullptr);
}

TEST (EmbeddedResources, AnIdentifierWithAnotherResourcesHashIsNotFound)
{
    for (auto* identifier : {"eula_md", "InterBold_ttf", "talmo_logo_svg"})
    {
        const auto impostor = sameHashAs (identifier);
        ASSERT_FALSE (impostor.empty());
        ASSERT_NE (impostor, identifier);
        // The forged identifier must truly collide, so a nullptr result shows the lookup compares
        // the full text and not just the hash; the real identifier must still resolve.
        ASSERT_EQ (identifierHash (impostor), identifierHash (identifier)) << impostor;

        int size = -1;
        EXPECT_EQ (EmbeddedResources::getNamedResource (impostor.c_str(), size), nullptr) << impostor;
        EXPECT_EQ (size, 0);
        EXPECT_NE (lookUp (identifier).getSize(), 0u);
    }
}

TEST (EmbeddedResources, IconsAreSvgWithTheirViewBoxAndColours)
{
    struct Case
    {
        const char* identifier;
        const char* viewBox;
        const char* requiredText; // a fill the icon's look depends on
    };

    const Case cases[] = {
        {"arrowdownarrowupsolid_svg", "0 0 448 512", nullptr},
        {"caretdownsolid_svg", "0 0 320 512", "currentColor"},
        {"checkcircleduotone_svg", "0 0 512 512", "#6b6"},
        {"checkcirclesolid_svg", "0 0 512 512", "currentColor"},
        {"nimbradownload_svg", "0 0 640 512", nullptr},
        {"cog_svg", "0 0 512 512", nullptr},
        {"ellipsisv_svg", "0 0 128 512", nullptr},
        {"exclamationtrianglesolid_svg", "0 0 576 512", "currentColor"},
        {"layergroup_svg", "0 0 512 512", nullptr},
        {"light_times_svg", "0 0 320 512", nullptr},
        {"questioncircle_svg", "0 0 512 512", nullptr},
        {"timescircle_svg", "0 0 512 512", nullptr},
        {"talmo_logo_svg", "0 0 3187 496", nullptr},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.identifier);
        const auto bytes = lookUp (c.identifier);
        const auto text = juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize());

        // The root tag and viewBox show the bytes are the intended SVG; createFromSVG with
        // non-empty bounds then shows juce can draw it.
        auto xml = juce::XmlDocument::parse (text);
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("svg"));
        EXPECT_EQ (xml->getStringAttribute ("viewBox"), c.viewBox);
        // Icons with nullptr here need no particular fill text; the others must keep a
        // currentColor fill or their fixed colour.
        if (c.requiredText != nullptr)
        {
            EXPECT_TRUE (text.contains (c.requiredText));
        }

        auto drawable = juce::Drawable::createFromSVG (*xml);
        ASSERT_NE (drawable, nullptr);
        EXPECT_FALSE (drawable->getDrawableBounds().isEmpty());
    }
}

TEST (EmbeddedResources, AppIconIsA1024SquareImageWithTransparency)
{
    const auto bytes = lookUp ("appicon_png");
    juce::PNGImageFormat png;
    juce::MemoryInputStream probe (bytes, false);
    EXPECT_TRUE (png.canUnderstand (probe));

    auto image = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1024);
    EXPECT_EQ (image.getHeight(), 1024);
    EXPECT_TRUE (image.hasAlphaChannel());
    // A fully transparent corner and a fully opaque centre show the alpha channel is actually
    // used.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (512, 512).getAlpha(), 255);
}

TEST (EmbeddedResources, FontsLoadAsInterInTheirWeights)
{
    struct Case
    {
        const char* identifier;
        const char* style;
    };

    const Case cases[] = {
        {"InterLight_ttf", "Light"},        {"InterRegular_ttf", "Regular"}, {"InterMedium_ttf", "Medium"},
        {"InterSemiBold_ttf", "Semi Bold"}, {"InterBold_ttf", "Bold"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.identifier);
        const auto bytes = lookUp (c.identifier);
        // The typeface is created from the embedded bytes in memory rather than from an installed
        // font.
        auto typeface = juce::Typeface::createSystemTypefaceFor (bytes.getData(), bytes.getSize());
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), "Inter");
        // Spaces are removed from both sides, so "Semi Bold" and "SemiBold" compare equal.
        EXPECT_EQ (typeface->getStyle().removeCharacters (" "), juce::String (c.style).removeCharacters (" "));
    }
}
