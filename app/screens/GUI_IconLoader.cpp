#include "app/screens/GUI_IconLoader.h"

#include "core/platform/ImageEffects.h"

namespace
{
const juce::Colour greyTint{0xff94aac2};
constexpr float greyAlpha = 0.66f;
constexpr int shadowMargin = 60;
constexpr int shadowBlurRadius = 60;

/** The shadow of a picture: the picture unscaled on a transparent margin on every side, blurred. */
juce::Image makeShadow (const juce::Image& picture, int margin, int blurRadius)
{
    juce::Image shadow (juce::Image::ARGB, picture.getWidth() + 2 * margin, picture.getHeight() + 2 * margin, true,
                        juce::SoftwareImageType());
    {
        juce::Graphics g (shadow);
        g.drawImageAt (picture, margin, margin);
    }
    Talmo::Fx::stackBlur (shadow, blurRadius);
    return shadow;
}

/** Halving first lets every source pixel count; one bilinear step of a large factor would skip most of them. Each
    halving is a step of its own, after which the render may be stopped (a null image). */
juce::Image scaledDown (juce::Image image, int width, int height, const GUI_IconLoader::StepCheck& shouldStop)
{
    while (image.getWidth() >= 2 * width && image.getHeight() >= 2 * height)
    {
        image = image.rescaled (image.getWidth() / 2, image.getHeight() / 2, juce::Graphics::highResamplingQuality);
        if (shouldStop (image))
            return {};
    }
    return image.rescaled (width, height, juce::Graphics::highResamplingQuality);
}

/** The factor that brings the image's longer side down to `side`; 1 for a side of 0 or an image not larger. */
double fittingFactor (const juce::Image& image, int side)
{
    const auto longer = juce::jmax (image.getWidth(), image.getHeight());
    return side <= 0 || longer <= side ? 1.0 : (double) side / (double) longer;
}

juce::Image fitted (const juce::Image& image, int side, const GUI_IconLoader::StepCheck& shouldStop)
{
    const auto factor = fittingFactor (image, side);
    if (factor >= 1.0)
        return image;
    return scaledDown (image, juce::jmax (1, juce::roundToInt (image.getWidth() * factor)),
                       juce::jmax (1, juce::roundToInt (image.getHeight() * factor)), shouldStop);
}
} // namespace

//==============================================================================
/** The render threads every loader shares. They live until shutdown rather than with the loaders, so that the pages
    being rebuilt never wait for a render to end. */
class GUI_IconLoader::RenderPool : public juce::DeletedAtShutdown
{
public:
    ~RenderPool() override { clearSingletonInstance(); }

    juce::ThreadPool pool{renderThreads, 0, juce::Thread::Priority::low};

    JUCE_DECLARE_SINGLETON (RenderPool, false)
};

JUCE_IMPLEMENT_SINGLETON (GUI_IconLoader::RenderPool)

//==============================================================================
/** Renders one product's picture. It carries its own copies of all it reads (the picture address, the sides, the
    watcher), so that it never touches a loader or a product record, which may be gone while it runs; the product id
    is checked on the message thread only. */
class GUI_IconLoader::RenderJob : public juce::ThreadPoolJob
{
public:
    RenderJob (GUI_IconLoader& loader, int id, const juce::String& address)
        : juce::ThreadPoolJob ("icon " + juce::String (id)), owner (&loader), productId (id), pictureAddress (address),
          pictureSide (loader.pictureSide.load()), shadowSide (loader.shadowSide.load()), watcher (loader.stepWatcher),
          self (&loader)
    {
    }

    JobStatus runJob() override
    {
        const StepCheck shouldStop = [this] (const juce::Image& made)
        {
            if (watcher)
                watcher (made);
            return shouldExit();
        };

        const auto source = loadSource (getCacheFile (pictureAddress), this);
        if (shouldStop (source))
            return jobHasFinished;

        const auto images = makeImages (source, pictureSide, shadowSide, shouldStop);
        if (shouldExit())
            return jobHasFinished;

        juce::MessageManager::callAsync (
            [weak = self, id = productId, images]
            {
                if (auto* loader = weak.get())
                    loader->handOver (id, images);
            });
        return jobHasFinished;
    }

    /** Only compared, never followed: the loader may be gone. */
    const GUI_IconLoader* const owner;

private:
    const int productId;
    const juce::String pictureAddress;
    const int pictureSide, shadowSide;
    const std::function<void (const juce::Image&)> watcher;
    const juce::WeakReference<GUI_IconLoader> self;
};

/** Picks the jobs of one loader out of the shared pool. */
class GUI_IconLoader::OwnJobs : public juce::ThreadPool::JobSelector
{
public:
    explicit OwnJobs (const GUI_IconLoader& loader) : owner (loader) {}

    bool isJobSuitable (juce::ThreadPoolJob* job) override
    {
        const auto* render = dynamic_cast<RenderJob*> (job);
        return render != nullptr && render->owner == &owner;
    }

private:
    const GUI_IconLoader& owner;
};

//==============================================================================
GUI_IconLoader::GUI_IconLoader (ProductManager& manager, Metadata& cache)
    : productManager (manager), metadata (cache), pool (RenderPool::getInstance()->pool)
{
}

GUI_IconLoader::~GUI_IconLoader()
{
    masterReference.clear();
    OwnJobs ownJobs (*this);
    pool.removeAllJobs (true, 0, &ownJobs);
}

juce::ThreadPool& GUI_IconLoader::getPool() const
{
    return pool;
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
    OwnJobs ownJobs (*this);
    pool.removeAllJobs (true, 10, &ownJobs);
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

GUI_IconLoader::Images GUI_IconLoader::makeImages (const juce::Image& source, int pictureSide, int shadowSide,
                                                   const StepCheck& shouldStop)
{
    const StepCheck check = shouldStop ? shouldStop : [] (const juce::Image&) { return false; };
    if (!source.isValid())
        return {};

    // The effects work at the size the card draws; the shadow's margin and blur shrink with the picture, so that
    // the shadow keeps its shape on screen.
    const auto factor = fittingFactor (source, pictureSide);
    const auto picture = fitted (source, pictureSide, check);
    if (!picture.isValid() || check (picture))
        return {};
    const auto margin = juce::roundToInt (shadowMargin * factor);
    const auto blurRadius = juce::jmax (1, juce::roundToInt (shadowBlurRadius * factor));

    Images made;
    const auto step = [&] (size_t index, juce::Image image)
    {
        made[index] = std::move (image);
        return !check (made[index]);
    };
    const auto copyOf = [&] (size_t index, auto&& effect)
    {
        auto image = made[index].createCopy();
        effect (image);
        return image;
    };

    const bool done =
        step (0, juce::SoftwareImageType().convert (picture)) &&
        step (1, copyOf (0, [] (juce::Image& image) { Talmo::Fx::applyContrast (image, 20.0); })) &&
        step (2, copyOf (0,
                         [] (juce::Image& image)
                         {
                             Talmo::Fx::applyGreyScale (image);
                             Talmo::Fx::applyMultiply (image, greyTint);
                             if (image.hasAlphaChannel())
                                 image.multiplyAllAlphas (greyAlpha);
                         })) &&
        step (3, copyOf (2, [] (juce::Image& image) { Talmo::Fx::applyBrightnessContrast (image, 10.0, 20.0); })) &&
        step (4, fitted (makeShadow (made[0], margin, blurRadius), shadowSide, check)) &&
        step (5, fitted (makeShadow (made[2], margin, blurRadius), shadowSide, check));

    if (!done || !made[4].isValid() || !made[5].isValid())
        return {};
    return made;
}

GUI_IconLoader::Images GUI_IconLoader::fitImages (const Images& images, int pictureSide, int shadowSide)
{
    const StepCheck never = [] (const juce::Image&) { return false; };
    Images result;
    for (size_t i = 0; i < images.size(); ++i)
        result[i] = fitted (images[i], i < 4 ? pictureSide : shadowSide, never);
    return result;
}
