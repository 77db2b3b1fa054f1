#include "app/screens/GUI_IconLoader.h"

#include "core/platform/ImageEffects.h"

namespace
{
const juce::Colour greyTint{0xff94aac2};
constexpr float greyAlpha = 0.66f;
constexpr int shadowMargin = 60;
constexpr int shadowBlurRadius = 60;

/** The shadow of a picture: the picture unscaled on a transparent margin on every side, blurred. */
juce::Image makeShadow (const juce::Image& picture)
{
    juce::Image shadow (juce::Image::ARGB, picture.getWidth() + 2 * shadowMargin,
                        picture.getHeight() + 2 * shadowMargin, true, juce::SoftwareImageType());
    {
        juce::Graphics g (shadow);
        g.drawImageAt (picture, shadowMargin, shadowMargin);
    }
    Talmo::Fx::stackBlur (shadow, shadowBlurRadius);
    return shadow;
}

/** Halving first lets every source pixel count; one bilinear step of a large factor would skip most of them. */
juce::Image scaledDown (juce::Image image, int width, int height)
{
    while (image.getWidth() >= 2 * width && image.getHeight() >= 2 * height)
        image = image.rescaled (image.getWidth() / 2, image.getHeight() / 2, juce::Graphics::highResamplingQuality);
    return image.rescaled (width, height, juce::Graphics::highResamplingQuality);
}
} // namespace

//==============================================================================
/** Renders one product's picture. It carries its own copy of the picture address, so that it never reads a product
    record that a catalogue load may be replacing; the product id is checked on the message thread only. */
class GUI_IconLoader::RenderJob : public juce::ThreadPoolJob
{
public:
    RenderJob (GUI_IconLoader& loader, int id, const juce::String& address)
        : juce::ThreadPoolJob ("icon " + juce::String (id)), owner (loader), productId (id), pictureAddress (address),
          self (&loader)
    {
    }

    JobStatus runJob() override
    {
        // The loader's destructor waits for this job before it clears its weak reference: both stay valid here.
        if (self != nullptr)
            owner.loadIcon (productId, pictureAddress, self, *this);
        return jobHasFinished;
    }

private:
    GUI_IconLoader& owner;
    const int productId;
    const juce::String pictureAddress;
    const juce::WeakReference<GUI_IconLoader> self;
};

//==============================================================================
GUI_IconLoader::GUI_IconLoader (ProductManager& manager, Metadata& cache) : productManager (manager), metadata (cache)
{
}

GUI_IconLoader::~GUI_IconLoader()
{
    pool.removeAllJobs (true, -1);
    masterReference.clear();
}

void GUI_IconLoader::addListener (Listener* listener)
{
    listeners.add (listener);
}

void GUI_IconLoader::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void GUI_IconLoader::loadIconAsync (int productId)
{
    juce::WeakReference<GUI_IconLoader> self (this);
    auto& product = productManager.getProduct (productId);
    const auto address = juce::String::fromUTF8 (product.logo.c_str());

    // Called on the cache's request thread while it holds the message-manager lock, once a newer picture is on disk.
    metadata.requestIcon (product.logo,
                          [self, productId, address]
                          {
                              auto* loader = self.get();
                              if (loader == nullptr)
                                  return;
                              if (loader->productManager.hasProduct (productId))
                                  loader->productManager.getProduct (productId).iconRequested = false;
                              loader->queueRender (productId, address);
                          });

    if (productManager.hasProduct (productId))
        metadata.requestDetails (product);

    if (productManager.hasProduct (productId))
        product.iconRequested = true;
    queueRender (productId, address);
}

void GUI_IconLoader::cancelPendingLoads()
{
    pool.removeAllJobs (true, 10);
}

void GUI_IconLoader::setDrawnSides (int pictureSidePixels, int shadowSidePixels)
{
    pictureSide = juce::jmax (0, pictureSidePixels);
    shadowSide = juce::jmax (0, shadowSidePixels);
}

void GUI_IconLoader::queueRender (int productId, const juce::String& pictureAddress)
{
    pool.addJob (new RenderJob (*this, productId, pictureAddress), true);
}

void GUI_IconLoader::loadIcon (int productId, const juce::String& pictureAddress,
                               const juce::WeakReference<GUI_IconLoader>& self, juce::ThreadPoolJob& job)
{
    auto source = loadSource (getCacheFile (pictureAddress), &job);
    if (job.shouldExit() || self == nullptr)
        return;

    auto images = fitImages (makeImages (source), pictureSide.load(), shadowSide.load());
    if (job.shouldExit())
        return;

    juce::MessageManager::callAsync (
        [weak = self, productId, images]
        {
            if (auto* loader = weak.get())
                loader->handOver (productId, images);
        });
}

void GUI_IconLoader::handOver (int productId, const Images& images)
{
    if (!productManager.hasProduct (productId))
        return;

    auto& product = productManager.getProduct (productId);
    product.images = images;
    product.iconsReady = true;
    listeners.call ([productId] (Listener& l) { l.iconLoaded (productId); });
}

//==============================================================================
juce::File GUI_IconLoader::getCacheFile (const juce::String& pictureAddress)
{
    const auto name = Metadata::parsePictureAddress (pictureAddress).cacheName;
    if (name.isEmpty())
        return {};
    return Metadata::getPictureCacheFolder().getChildFile (name);
}

juce::Image GUI_IconLoader::loadSource (const juce::File& file, juce::ThreadPoolJob* job)
{
    if (file == juce::File() || !file.existsAsFile())
        return {};

    if (!file.getFileName().endsWithIgnoreCase (".svg"))
        return Metadata::loadPicture (file);

    const auto text = file.loadFileAsString();
    juce::Image image (juce::Image::ARGB, svgSize, svgSize, true, juce::SoftwareImageType());

    // Drawables are components: they are made and drawn under the message-manager lock.
    const juce::MessageManagerLock lock (job);
    if (!lock.lockWasGained())
        return image;

    const auto xml = juce::XmlDocument::parse (text);
    const auto drawable = xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;
    if (drawable == nullptr || drawable->getDrawableBounds().isEmpty())
        return {};

    juce::Graphics g (image);
    drawable->drawWithin (g, juce::Rectangle<float> (0.0f, 0.0f, (float) svgSize, (float) svgSize),
                          juce::RectanglePlacement::centred, 1.0f);
    return image;
}

GUI_IconLoader::Images GUI_IconLoader::makeImages (const juce::Image& source)
{
    Images images;
    if (!source.isValid())
        return images;

    images[0] = juce::SoftwareImageType().convert (source);

    images[1] = images[0].createCopy();
    Talmo::Fx::applyContrast (images[1], 20.0);

    images[2] = images[0].createCopy();
    Talmo::Fx::applyGreyScale (images[2]);
    Talmo::Fx::applyMultiply (images[2], greyTint);
    if (images[2].hasAlphaChannel())
        images[2].multiplyAllAlphas (greyAlpha);

    images[3] = images[2].createCopy();
    Talmo::Fx::applyBrightnessContrast (images[3], 10.0, 20.0);

    images[4] = makeShadow (images[0]);
    images[5] = makeShadow (images[2]);
    return images;
}

GUI_IconLoader::Images GUI_IconLoader::fitImages (const Images& images, int pictureSide, int shadowSide)
{
    Images fitted;
    for (size_t i = 0; i < images.size(); ++i)
    {
        const auto& image = images[i];
        const auto side = i < 4 ? pictureSide : shadowSide;
        const auto longer = juce::jmax (image.getWidth(), image.getHeight());
        if (side <= 0 || longer <= side)
        {
            fitted[i] = image;
            continue;
        }
        const auto factor = (double) side / (double) longer;
        fitted[i] = scaledDown (image, juce::jmax (1, juce::roundToInt (image.getWidth() * factor)),
                                juce::jmax (1, juce::roundToInt (image.getHeight() * factor)));
    }
    return fitted;
}
