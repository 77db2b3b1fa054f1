#include "app/screens/GUI_IconLoader.h"
#include "app/screens/GUI_ProductCard.h"
#include "app/Palette.h"
#include "products/ProductManagerFixture.h"

namespace Talmo::Test
{
namespace
{

struct LoadedIcons : public GUI_IconLoader::Listener
{
    void iconLoaded (int productId) override { ids.push_back (productId); }
    std::vector<int> ids;
};

TEST (IconLoaderNames, CacheFilesAreNamedAsThePictureCacheNamesThem)
{
    TestSandbox sandbox;
    struct Case
    {
        const char* address;
        const char* cacheName; // empty: no file
    };
    const Case cases[] = {
        {"https://host/img/a_b_123.png", "b.png"},
        {"/img/12_synth-logo_1700000000.webp", "synth-logo.webp"},
        {"https://host/img/logo.svg", "logo.svg.svg"},
        {"https://host/img/header_1700000000.svg", "header.svg"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        const auto file = GUI_IconLoader::getCacheFile (c.address);
        if (juce::String (c.cacheName).isEmpty())
            EXPECT_EQ (file, juce::File()) << c.address;
        else
            EXPECT_EQ (file, Metadata::getPictureCacheFolder().getChildFile (c.cacheName)) << c.address;
    }
}

juce::Image solidImage (juce::Image::PixelFormat format, juce::Colour colour, int width = 4, int height = 3)
{
    juce::Image image (format, width, height, false, juce::SoftwareImageType());
    image.clear (image.getBounds(), colour);
    return image;
}

TEST (IconLoaderImages, SixImagesFromOnePicture)
{
    const auto source = solidImage (juce::Image::RGB, juce::Colour (200, 100, 50), 40, 30);
    const auto images = GUI_IconLoader::makeImages (source);

    const auto pixel = [&] (int index) { return images[(size_t) index].getPixelAt (1, 1); };
    EXPECT_EQ (pixel (0), juce::Colour (200, 100, 50));

    // Contrast 20: (1.2)^2 x (v - 127.5) + 127.5, truncated.
    EXPECT_EQ (pixel (1), juce::Colour (231, 87, 15));

    // Grey 60 + 59 + 6 = 125, times 0x94aac2 / 255; a picture without alpha stays opaque.
    EXPECT_EQ (pixel (2), juce::Colour (72, 83, 95));
    EXPECT_EQ (pixel (2).getAlpha(), 255);

    // The grey hover image is brighter than the grey one.
    EXPECT_GT (pixel (3).getBrightness(), pixel (2).getBrightness());

    // Shadows: ARGB, 60 px more on every side, blurred out into the margin.
    for (int index : {4, 5})
    {
        const auto& shadow = images[(size_t) index];
        EXPECT_EQ (shadow.getFormat(), juce::Image::ARGB);
        EXPECT_EQ (shadow.getWidth(), 160);
        EXPECT_EQ (shadow.getHeight(), 150);
        EXPECT_GT (shadow.getPixelAt (80, 75).getAlpha(), 0);
        EXPECT_LT (shadow.getPixelAt (80, 75).getAlpha(), 255);
        EXPECT_EQ (shadow.getPixelAt (0, 0).getAlpha(), 0);
    }

    // The source is left as it was.
    EXPECT_EQ (source.getPixelAt (1, 1), juce::Colour (200, 100, 50));
}

TEST (IconLoaderImages, GreyImageOfATransparentPictureIsFainter)
{
    const auto images = GUI_IconLoader::makeImages (solidImage (juce::Image::ARGB, juce::Colour (200, 100, 50)));
    EXPECT_EQ (images[0].getPixelAt (0, 0).getAlpha(), 255);
    EXPECT_NEAR (images[2].getPixelAt (0, 0).getAlpha(), 168, 1); // 255 x 0.66
    EXPECT_NEAR (images[3].getPixelAt (0, 0).getAlpha(), 168, 1);
}

TEST (IconLoaderImages, NullPictureGivesNullImages)
{
    for (const auto& image : GUI_IconLoader::makeImages ({}))
        EXPECT_FALSE (image.isValid());
}

/** A picture with detail in it (a gradient and a bright square), so that scaling and blurring show. */
juce::Image detailedPicture (int side)
{
    juce::Image image (juce::Image::ARGB, side, side, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colour (200, 60, 20), 0.0f, 0.0f, juce::Colour (20, 90, 220),
                                             (float) side, (float) side, false));
    g.fillRoundedRectangle (image.getBounds().toFloat(), (float) side / 7.0f);
    g.setColour (juce::Colours::white);
    g.fillRect (side / 4, side / 4, side / 3, side / 3);
    return image;
}

TEST (IconLoaderImages, RenderingAtCardSizeLooksAsRenderingTheWholePicture)
{
    // Each image as a card draws it over the page: pictures fitted into 109 pixels, shadows into 125 at half
    // opacity. Effects on fewer pixels differ a little, mostly where an edge is sharp: on average within a level,
    // and only a few pixels further off than six.
    const auto onScreen = [] (const juce::Image& image, int side, float opacity)
    {
        juce::Image screen (juce::Image::RGB, side, side, true, juce::SoftwareImageType());
        juce::Graphics g (screen);
        g.fillAll (Palette::contentBackground);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.setOpacity (opacity);
        g.drawImage (image, screen.getBounds().toFloat(), juce::RectanglePlacement::centred);
        return screen;
    };

    const auto picture = GUI_ProductCard::getLargestPictureSide(), shadow = GUI_ProductCard::getRestingShadowSide();
    for (int side : {512, 1024})
    {
        const auto source = detailedPicture (side);
        const auto whole = GUI_IconLoader::fitImages (GUI_IconLoader::makeImages (source), picture, shadow);
        const auto atCardSize = GUI_IconLoader::makeImages (source, picture, shadow);
        for (size_t i = 0; i < 6; ++i)
        {
            const auto drawnSide = i < 4 ? picture : shadow;
            const auto opacity = i < 4 ? 1.0f : 0.5f;
            const auto before = onScreen (whole[i], drawnSide, opacity);
            const auto now = onScreen (atCardSize[i], drawnSide, opacity);
            double sum = 0;
            int farOff = 0;
            for (int y = 0; y < drawnSide; ++y)
                for (int x = 0; x < drawnSide; ++x)
                {
                    const auto a = before.getPixelAt (x, y), b = now.getPixelAt (x, y);
                    const auto difference = juce::jmax (std::abs (a.getRed() - b.getRed()),
                                                        std::abs (a.getGreen() - b.getGreen()),
                                                        std::abs (a.getBlue() - b.getBlue()));
                    sum += difference;
                    farOff += difference > 6 ? 1 : 0;
                }
            const auto pixels = (double) (drawnSide * drawnSide);
            EXPECT_LE (sum / pixels, 1.0) << "source " << side << " image " << i;
            EXPECT_LE (farOff / pixels, 0.02) << "source " << side << " image " << i;
        }
    }
}

TEST (IconLoaderImages, ARenderAsksWhetherToStopAfterEveryStep)
{
    const auto source = detailedPicture (1024);
    const auto picture = GUI_ProductCard::getLargestPictureSide(), shadow = GUI_ProductCard::getRestingShadowSide();

    int steps = 0;
    const auto images =
        GUI_IconLoader::makeImages (source, picture, shadow, [&] (const juce::Image&) { return ++steps, false; });
    ASSERT_TRUE (images[5].isValid());
    EXPECT_GE (steps, 9); // three halvings, the last scaling, the six images

    // Told to stop at any step, the render makes nothing more and hands back no image.
    for (int stopAt = 1; stopAt <= steps; ++stopAt)
    {
        int asked = 0;
        const auto stopped = GUI_IconLoader::makeImages (source, picture, shadow,
                                                         [&] (const juce::Image&) { return ++asked >= stopAt; });
        EXPECT_EQ (asked, stopAt);
        for (const auto& image : stopped)
            EXPECT_FALSE (image.isValid()) << stopAt;
    }
}

class IconLoaderTest : public ProductManagerTest
{
protected:
    void SetUp() override
    {
        ProductManagerTest::SetUp();
        metadata = std::make_unique<Metadata> (*manager, *login);
        loader = std::make_unique<GUI_IconLoader> (*manager, *metadata);
        loader->addListener (&loaded);
    }

    void TearDown() override
    {
        loader.reset();
        metadata.reset();
        ProductManagerTest::TearDown();
    }

    /** A product whose picture address names this cache file, already current (stamp 1). */
    product::Instance& productWithPicture (int id, const juce::String& cacheName, const juce::MemoryBlock& content)
    {
        auto& record = add (id, "Product " + juce::String (id));
        const auto dot = cacheName.lastIndexOfChar ('.');
        const auto address = cacheName.endsWith (".svg")
                                 ? "https://127.0.0.1:1/img/" + cacheName.substring (0, dot) + "_1.svg"
                                 : "https://127.0.0.1:1/img/" + juce::String (id) + "_" + cacheName.substring (0, dot) +
                                       "_1" + cacheName.substring (dot);
        record.logo = address.toStdString();
        const auto file = GUI_IconLoader::getCacheFile (address);
        EXPECT_EQ (file.getFileName(), cacheName);
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (file.replaceWithData (content.getData(), content.getSize()));
        return record;
    }

    static juce::MemoryBlock png (juce::Image image)
    {
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    static juce::MemoryBlock text (const char* content) { return juce::MemoryBlock (content, strlen (content)); }

    LoadedIcons loaded;
    std::unique_ptr<Metadata> metadata;
    std::unique_ptr<GUI_IconLoader> loader;
};

TEST_F (IconLoaderTest, PicturesBecomeImagesOfTheProduct)
{
    struct Case
    {
        const char* cacheName;
        juce::MemoryBlock content;
        int width; // 0: no picture
    };
    const Case cases[] = {
        {"colour.png", png (solidImage (juce::Image::RGB, juce::Colours::orange, 30, 20)), 30},
        {"header.svg",
         text (R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 10">)"
               R"(<rect width="20" height="10" fill="#ff0000"/></svg>)"),
         GUI_IconLoader::svgSize},
        {"broken.png", text ("not a picture at all"), 0},
        {"broken.svg", text ("<svg"), 0},
        {"huge.png", png (solidImage (juce::Image::RGB, juce::Colours::orange, 4097, 2)), 0}, // refused unread
    };

    int id = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.cacheName);
        auto& record = productWithPicture (id, c.cacheName, c.content);
        loader->loadIconAsync (id);
        EXPECT_TRUE (record.iconRequested);
        ASSERT_TRUE (waitFor ([&] { return record.iconsReady; }));
        EXPECT_EQ (loaded.ids, std::vector<int> ({id}));
        EXPECT_EQ (record.images[0].getWidth(), c.width);
        for (const auto& image : record.images)
            EXPECT_EQ (image.isValid(), c.width > 0);
        loaded.ids.clear();
        ++id;
    }

    // The wide SVG is fitted and centred: red in the middle, transparent above and below.
    const auto& svg = manager->getProduct (2).images[0];
    EXPECT_EQ (svg.getPixelAt (108, 108), juce::Colour (0xffff0000));
    EXPECT_EQ (svg.getPixelAt (108, 10).getAlpha(), 0);
}

TEST_F (IconLoaderTest, DestroyedLoaderNeverReachesItsListeners)
{
    // An SVG waits for the message thread, which the test keeps busy: the render is running when the loader goes.
    // A PNG renders at once: its images wait in the message queue when the loader goes.
    for (const auto* cacheName : {"held.svg", "posted.png"})
    {
        SCOPED_TRACE (cacheName);
        const auto content =
            juce::String (cacheName).endsWith (".svg")
                ? text (R"(<svg xmlns="http://www.w3.org/2000/svg"><rect width="5" height="5"/></svg>)")
                : png (solidImage (juce::Image::RGB, juce::Colours::blue));
        auto& record = productWithPicture (7, cacheName, content);
        loader->loadIconAsync (7);
        juce::Thread::sleep (400);
        loader.reset();
        runMessageLoopFor (300);

        EXPECT_TRUE (loaded.ids.empty());
        EXPECT_FALSE (record.iconsReady);
        EXPECT_FALSE (record.images[0].isValid());

        loader = std::make_unique<GUI_IconLoader> (*manager, *metadata);
        loader->addListener (&loaded);
    }
}

TEST_F (IconLoaderTest, ALargePictureIsScaledToCardSizeBeforeAnyEffect)
{
    const int side = 4096;
    auto& record = productWithPicture (5, "large.png", png (detailedPicture (side)));
    loader->setDrawnSides (GUI_ProductCard::getLargestPictureSide(), GUI_ProductCard::getRestingShadowSide());
    std::vector<int> sides; // of every image a step made, in order
    loader->stepWatcher = [&] (const juce::Image& made)
    { sides.push_back (juce::jmax (made.getWidth(), made.getHeight())); };

    loader->loadIconAsync (5);
    ASSERT_TRUE (waitFor ([&] { return record.iconsReady; }));

    // The decoded picture, then only halvings of it down to the card's size; everything after is at that size.
    ASSERT_FALSE (sides.empty());
    EXPECT_EQ (sides.front(), side);
    for (size_t i = 1; i < sides.size(); ++i)
    {
        if (sides[i] > GUI_ProductCard::getRestingShadowSide())
            EXPECT_EQ (sides[i], sides[i - 1] / 2) << "step " << i;
    }
    EXPECT_EQ (record.images[0].getWidth(), GUI_ProductCard::getLargestPictureSide());
    EXPECT_GT (record.images[4].getWidth(), GUI_ProductCard::getLargestPictureSide());
    EXPECT_LE (record.images[4].getWidth(), GUI_ProductCard::getRestingShadowSide());
}

TEST_F (IconLoaderTest, DestroyingALoaderNeverWaitsForARenderNorDropsAnotherLoadersRenders)
{
    GUI_IconLoader other (*manager, *metadata);
    EXPECT_EQ (&other.getPool(), &loader->getPool()); // one pool for every page
    EXPECT_EQ (other.getPool().getNumThreads(), GUI_IconLoader::renderThreads);

    // Every render thread is held inside a step of this loader's renders; the other loader's render waits behind.
    std::atomic<int> held{0}, stepsAfterRelease{0};
    juce::WaitableEvent release (true);
    std::atomic<bool> released{false};
    loader->stepWatcher = [&] (const juce::Image&)
    {
        if (released)
        {
            ++stepsAfterRelease;
            return;
        }
        ++held;
        release.wait();
    };
    for (int id = 1; id <= GUI_IconLoader::renderThreads; ++id)
    {
        productWithPicture (id, "held" + juce::String (id) + ".png", png (detailedPicture (64)));
        loader->loadIconAsync (id);
    }
    auto& waiting = productWithPicture (9, "waiting.png", png (detailedPicture (64)));
    LoadedIcons otherLoaded;
    other.addListener (&otherLoaded);
    other.loadIconAsync (9);
    ASSERT_TRUE (waitFor ([&] { return held == GUI_IconLoader::renderThreads; }));

    // A loader that waited for its renders would wait here until the watchdog lets them go.
    std::thread watchdog (
        [&]
        {
            for (int i = 0; i < 2000 && !released; ++i)
                juce::Thread::sleep (10);
            released = true;
            release.signal();
        });
    loader.reset();
    const bool returnedWhileHeld = !released;
    released = true;
    release.signal();
    watchdog.join();
    EXPECT_TRUE (returnedWhileHeld);

    // Let go, the held renders stop at their next step; the other loader's render runs.
    ASSERT_TRUE (waitFor ([&] { return waiting.iconsReady; }));
    EXPECT_EQ (otherLoaded.ids, std::vector<int> ({9}));
    ASSERT_TRUE (waitFor ([&] { return other.getPool().getNumJobs() == 0; }));
    runMessageLoopFor (50);
    EXPECT_EQ (stepsAfterRelease.load(), 0);
    EXPECT_TRUE (loaded.ids.empty());
    for (int id = 1; id <= GUI_IconLoader::renderThreads; ++id)
        EXPECT_FALSE (manager->getProduct (id).iconsReady);
    other.removeListener (&otherLoaded);
}

TEST_F (IconLoaderTest, ProductLeavingTheCatalogueIsSkippedAtTheHandOver)
{
    productWithPicture (3, "gone.png", png (solidImage (juce::Image::RGB, juce::Colours::green)));
    loader->loadIconAsync (3);
    juce::Thread::sleep (300); // rendered and posted
    manager->reset();
    runMessageLoopFor (300);
    EXPECT_TRUE (loaded.ids.empty());
}

} // namespace
} // namespace Talmo::Test

#include "products/SignedInCatalogueFixture.h"

namespace Talmo::Test
{
namespace
{

class IconLoaderServiceTest : public SignedInCatalogueTest
{
protected:
    void TearDown() override
    {
        loader.reset();
        metadata.reset();
        SignedInCatalogueTest::TearDown();
    }

    std::unique_ptr<Metadata> metadata;
    std::unique_ptr<GUI_IconLoader> loader;
};

TEST_F (IconLoaderServiceTest, DownloadedPictureIsRenderedAgain)
{
    generateCatalogue (R"({"seed": 5, "families": [{"key": "arc", "name": "Arco", "products": [
        {"id": 301, "name": "Arco", "fileCount": 1, "fileSize": 10},
        {"id": 302, "name": "Arco_Winds", "fileCount": 1, "fileSize": 10}]}]})");
    ASSERT_NO_FATAL_FAILURE (loadCatalogue());

    metadata = std::make_unique<Metadata> (*manager, *login);
    loader = std::make_unique<GUI_IconLoader> (*manager, *metadata);
    LoadedIcons loaded;
    loader->addListener (&loaded);

    auto& record = manager->getProduct (302);
    ASSERT_FALSE (record.logo.empty());
    loader->loadIconAsync (302);
    EXPECT_TRUE (record.iconRequested);

    // Nothing is cached yet: the first render finds no picture; the download renders it again.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return record.images[0].isValid(); }, waitMs));
    EXPECT_TRUE (record.iconsReady);
    EXPECT_FALSE (record.iconRequested);
    EXPECT_EQ (record.images[0].getWidth(), 256);
    EXPECT_EQ (record.images[4].getWidth(), 256 + 120);
    EXPECT_EQ (loaded.ids, std::vector<int> ({302, 302}));
    EXPECT_EQ (standin.requests ("^/img/").size(), 1);

    // The details arrive and are cached, and the product is checked against them.
    ASSERT_TRUE (
        runMessageLoopUntil ([&] { return ProductManager::getCachedFileListFile (302).existsAsFile(); }, waitMs));
    loader->removeListener (&loaded);
}

} // namespace
} // namespace Talmo::Test
