/*
 * Shows one plugin product's page header: a shaded panel with its screenshot, logo, badge and
 * description, beside a version label, an install button and an actions menu. It listens to the
 * ProductManager for its whole life; a state change reruns update, while a progress change only
 * refreshes the button's fill. update sends the picture and details requests once per product, and
 * each picture arrival drops the cached drawables, which paint reloads once from the cache.
 * Actions go through the Controller.
 */
#include "app/screens/GUI_PluginHeader.h"

#include "app/AppIcons.h"
#include "app/GUI_LookAndFeel.h"
#include "app/Palette.h"
#include "app/screens/GUI_IconLoader.h"
#include "app/screens/GUI_ProductCard.h"
#include "products/PluginInfo.h"

#include <cmath>

namespace
{
const juce::Colour checkColour{0xff01e789};
const juce::Colour versionColour{0xff677483};
const juce::Colour badgeColour{0xfffaa020};
const juce::Colour logoInk{0xffe0e0e8};
// The drawn height of the screenshot; its width follows the picture's aspect ratio.
constexpr float screenshotHeight = 138.0f;

juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
} // namespace

GUI_PluginHeader::GUI_PluginHeader (Controller& c, ProductManager& pm, Metadata& m)
    : controller (c), products (pm), metadata (m), installButton ("Install", AppIcons::emblem)
{
    titleText.setSize (471, 74);
    menuButton.setSize (38, 38);
    menuButton.icon = AppIcons::menu;
    menuButton.backgroundColour = juce::Colour (0xff344253).withAlpha (0.5f);
    menuButton.foregroundColour = Palette::controlForeground;
    installButton.setSize (153, 38);
    installButton.setClickingTogglesState (true);
    versionLabel.setSize (153, 15);
    versionLabel.setColour (juce::Label::textColourId, versionColour);
    versionLabel.setJustificationType (juce::Justification::bottomRight);

    setTitle ("plugin");
    setDescription ("plugin");
    setFocusContainerType (FocusContainerType::focusContainer);
    // 232 is the bottom of the shaded panel that paint fills from 74 over 158.
    setSize (10, 232);

    addAndMakeVisible (versionLabel);
    addAndMakeVisible (titleText);
    addAndMakeVisible (installButton);
    addAndMakeVisible (menuButton);
    installButton.onClick = [this] { installClicked(); };
    menuButton.onClick = [this] { showMenu(); };
    products.addListener (this);
}

GUI_PluginHeader::~GUI_PluginHeader()
{
    products.removeListener (this);
    cancelPendingUpdate();
}

void GUI_PluginHeader::update (juce::Array<int> ids, bool)
{
    // A new first product, or an empty old or new list, drops the cached pictures so the next
    // paint loads the new product's; the same first id keeps them.
    if (ids.isEmpty() || productIds.isEmpty() || ids.getFirst() != productIds.getFirst())
        dropPictures();
    productIds = ids;
    auto& p = products.getProduct (getProductId());
    const auto status = p.status.load();

    const bool canInstall = status == product::notInstalled || status == product::outdated;
    // Enabled when installed too, showing the check and Latest Version, but installClicked
    // downloads only for not installed or outdated, so that click starts nothing.
    installButton.setEnabled (canInstall || status == product::installed);
    installButton.icon = status == product::installed ? AppIcons::check : AppIcons::emblem;
    installButton.iconColour = status == product::installed ? std::optional<juce::Colour> (checkColour) : std::nullopt;
    installButton.setButtonText (status == product::installed ? "Latest Version"
                                 : status == product::outdated ? "Update"
                                                               : "Install");
    // A cancelled or failed download sends no last progress: the state decides, so the fill goes with it.
    installButton.progress = downloadProgressOf (p);

    const auto version = fromUtf8 (p.version);
    // For an outdated product the label shows the installed version, the separator and the
    // catalogue version, or the installed version alone when the two strings match.
    if (status == product::outdated)
    {
        const auto installed = getInstalledVersion (p);
        versionLabel.setText (installed != version ? installed + juce::String::fromUTF8 (" \xe2\x86\x92 ") + version
                                                   : installed,
                              juce::dontSendNotification);
    }
    else
    {
        versionLabel.setText (version, juce::dontSendNotification);
    }

    description.clear();
    if (!p.nimbraDescription.empty())
        description = fromUtf8 (p.nimbraDescription);

    // The header's own requests (its two pictures and the details) have a flag of their own: the cards' flag
    // stays clear for the loader, which alone makes the picture a card of this product shows on the queue page.
    if (!p.detailsRequested)
    {
        // Set before the requests go out, so later updates of the same product do not repeat them.
        p.detailsRequested = true;
        juce::WeakReference<GUI_PluginHeader> self (this);
        const auto refresh = [self]
        {
            if (auto* header = self.get())
                header->triggerAsyncUpdate();
        };
        metadata.requestIcon (p.nimbraLogo, refresh);
        metadata.requestIcon (p.nimbraScreenshot, refresh);
        metadata.requestDetails (p);
    }

    repaint();
}

juce::String GUI_PluginHeader::getInstalledVersion (const product::Instance& p)
{
    const auto folder = products.getVst2Folder();
    // Recomputed only when not known, or when the product or VST2 folder differs from the cached
    // ones; stateUpdated clears known, so each state change reads the installed version again.
    if (!installedVersion.known || installedVersion.productId != getProductId() || installedVersion.vst2Folder != folder)
        installedVersion = { getProductId(), folder,
                             Talmo::PluginInfo (fromUtf8 (p.family), p.displayName, folder).getInstalledVersion(), true };
    return installedVersion.version;
}

void GUI_PluginHeader::resized()
{
    // The version label ends at 132, two pixels above the install button at 134; the menu button
    // sits 10 pixels left of the install button.
    versionLabel.setTopRightPosition (getWidth() - 30, 117);
    installButton.setTopRightPosition (getWidth() - 30, 134);
    menuButton.setTopRightPosition (installButton.getX() - 10, 134);
}

void GUI_PluginHeader::handleAsyncUpdate()
{
    dropPictures();
    repaint();
}

void GUI_PluginHeader::dropPictures()
{
    logo.reset();
    screenshot.reset();
    picturesTried = false;
}

void GUI_PluginHeader::stateUpdated (int productId)
{
    if (!productIds.contains (productId))
        return;
    installedVersion.known = false;
    update (productIds, false);
}

void GUI_PluginHeader::progressUpdated (int productId)
{
    if (!productIds.contains (productId))
        return;
    // Progress touches only the button's fill and repaints just the button, without rerunning
    // update.
    installButton.progress = downloadProgressOf (products.getProduct (productId));
    installButton.repaint();
}

double GUI_PluginHeader::downloadProgressOf (const product::Instance& product)
{
    // An idle product shows an empty fill whatever completion still holds, such as the last value
    // of a cancelled download.
    return product.isIdle() ? 0.0 : product.completion.load();
}

//==============================================================================
juce::PopupMenu GUI_PluginHeader::createMenu() const
{
    const auto& p = products.getProduct (getProductId());
    const auto status = p.status.load();
    juce::PopupMenu menu;
    // Install is enabled for not installed or outdated, Uninstall for installed or outdated, and
    // Verify only while idle; Version History is always enabled.
    menu.addItem (installItem, "Install", status == product::notInstalled || status == product::outdated);
    menu.addItem (uninstallItem, "Uninstall", status == product::installed || status == product::outdated);
    menu.addItem (verifyItem, "Verify", p.isIdle());
    menu.addItem (versionHistoryItem, "Version History");
    return menu;
}

void GUI_PluginHeader::menuItemChosen (int item)
{
    const auto id = getProductId();
    switch (item)
    {
        case installItem: controller.download (id); break;
        case uninstallItem: controller.deleteProduct (id); break;
        case verifyItem: controller.deepVerify (id); break;
        case versionHistoryItem: controller.versionHistory (id); break;
        default: break;
    }
}

void GUI_PluginHeader::showMenu()
{
    auto menu = createMenu();
    menu.setLookAndFeel (&getLookAndFeel());
    juce::WeakReference<GUI_PluginHeader> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton),
                        [self] (int result)
                        {
                            if (auto* header = self.get())
                                header->menuItemChosen (result);
                        });
}

void GUI_PluginHeader::installClicked()
{
    const auto status = products.getProduct (getProductId()).status.load();
    if (status == product::notInstalled || status == product::outdated)
        controller.download (getProductId());
}

//==============================================================================
float GUI_PluginHeader::getScreenshotWidth (float width, float height, float available)
{
    // Scales the picture's width to the fixed height and caps it at the space available; a height
    // of zero or less gives 0. Example: 400 by 200 gives 276, cut to 250 when only 250 are
    // available.
    if (height <= 0.0f)
        return 0.0f;
    return juce::jmin (width * screenshotHeight / height, available);
}

juce::String GUI_PluginHeader::getBadgeText (const product::Instance& product)
{
    if (product.status.load() == product::outdated)
        return "UPDATE";
    if (isNewProduct (product))
        return "NEW";
    return {};
}

// Null when the address names no cache file, the file is missing or a raster picture does not
// decode; SVG files become drawables directly.
std::unique_ptr<juce::Drawable> GUI_PluginHeader::loadPicture (const std::string& address)
{
    const auto file = GUI_IconLoader::getCacheFile (fromUtf8 (address));
    if (file == juce::File() || !file.existsAsFile())
        return {};

    if (file.getFileName().endsWithIgnoreCase (".svg"))
        return juce::Drawable::createFromSVGFile (file);

    const auto image = Metadata::loadPicture (file);
    if (!image.isValid())
        return {};
    auto drawable = std::make_unique<juce::DrawableImage>();
    drawable->setImage (image);
    return drawable;
}

void GUI_PluginHeader::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    g.setColour (Palette::panelShade);
    g.fillRoundedRectangle ({0.0f, 74.0f, w, 158.0f}, 4.0f);

    const auto& p = products.getProduct (getProductId());
    // Content starts at 10 and ends 10 short of the menu button. Example: width 800 puts the
    // install button at 617 and the menu at 569, so a is 549 and the content ends at 559.
    auto x = (float) juce::jmin (menuButton.getX(), 0) + 10.0f;
    auto a = (float) juce::jmax (0, juce::jmax (0, menuButton.getX()) - 20);

    if (!picturesTried)
    {
        // Set before loading, so a picture that fails to load is not retried on every paint, only
        // after dropPictures.
        picturesTried = true;
        screenshot = loadPicture (p.nimbraScreenshot);
        logo = loadPicture (p.nimbraLogo);
        if (logo != nullptr)
            logo->replaceColour (logoInk, Palette::controlForeground);
    }

    if (screenshot != nullptr)
    {
        const auto bounds = screenshot->getDrawableBounds();
        const auto sw = getScreenshotWidth (bounds.getWidth(), bounds.getHeight(), a);
        const juce::Rectangle<float> area (x, 84.0f, sw, screenshotHeight);
        {
            juce::Graphics::ScopedSaveState state (g);
            juce::Path clip;
            clip.addRoundedRectangle (area, 4.0f);
            g.reduceClipRegion (clip);
            screenshot->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
        }
        x += sw;
        a -= sw;
        // Up to 20 pixels of gap after the screenshot, never more than what is left, so a stays
        // non-negative.
        const auto gap = juce::jmin (20.0f, a);
        x += gap;
        a -= gap;
    }

    auto descriptionTop = 84.0f;
    if (logo != nullptr)
    {
        const auto bounds = logo->getDrawableBounds();
        // The logo is fitted into a 30-pixel band at 114, against its left edge and centred
        // vertically.
        const auto transform = juce::RectanglePlacement (juce::RectanglePlacement::xLeft
                                                         | juce::RectanglePlacement::yMid)
                                   .getTransformToFit (bounds, {x, 114.0f, a, 30.0f});
        logo->draw (g, 1.0f, transform);

        const auto badge = getBadgeText (p);
        if (badge.isNotEmpty())
        {
            const auto font = GUI_LookAndFeel::getFontFor (*this, 400, 12.0f);
            const auto tw = font.getStringWidthFloat (badge);
            // The logo's drawn width: the square root of the transform's determinant is its
            // uniform scale, so a scale of 0.5 gives a determinant of 0.25 and halves the width.
            const auto lw = bounds.getWidth() * std::sqrt (std::abs (transform.getDeterminant()));
            const juce::Rectangle<float> area (x + lw + 12.0f, 117.5f, tw + 20.0f, 23.0f);
            g.setColour (badgeColour.withMultipliedAlpha (0.3f));
            g.fillRoundedRectangle (area, 4.6f);
            g.setColour (badgeColour);
            g.setFont (font);
            g.drawText (badge, area, juce::Justification::centred, false);
        }
        descriptionTop = 154.0f;
    }

    if (description.isNotEmpty())
    {
        g.setFont (GUI_LookAndFeel::getFontFor (*this, 500, 17.0f));
        g.setColour (Palette::text);
        const int left = juce::roundToInt (x), right = juce::roundToInt (x + a), top = (int) descriptionTop;
        // Up to ten lines fit in the box from the top down to 222; with a logo the top is 154,
        // leaving 68 pixels.
        g.drawFittedText (description, left, top, right - left, 222 - top, juce::Justification::topLeft, 10, 1.0f);
    }
}
