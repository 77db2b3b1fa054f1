/*
 * Shows one product from the product manager as a button, either as a square tile with a name
 * below it or as a short row, and maps clicks and a popup menu onto the controller. The card
 * follows the icon loader and the product manager as a listener. State changes rebuild the button
 * text and steer a busy fade, and mouse hover steers a second animated value; one 60 Hz timer
 * moves both and stops when both have arrived. Painting is first clipped by a fade mask that
 * depends on where the card sits in an enclosing viewport, then draws cross-faded picture layers,
 * a FREE or NEW badge, a progress ring and an action pill taken from two style tables.
 */
#include "app/screens/GUI_ProductCard.h"

#include "app/Palette.h"
#include "toolkit/Shapes.h"
#include "toolkit/WeightedFontLookAndFeel.h"
#include "toolkit/WrappedText.h"

#include <cmath>

namespace
{
// The card's own colours; the shared ones come from the palette.
const juce::Colour tileBackground{0x00bcc6ff};
const juce::Colour rowBackground{0x20000000};
const juce::Colour freeColour{0xff38bdf8};
const juce::Colour newColour{0xfffaa020};
// Alpha of the badge's fill, as a byte out of 255; the badge text over it uses the full colour.
constexpr juce::uint8 badgeAlpha = 0x4d;

// Also the side of the picture square: the tile is a square of this width with the name strip
// below it.
constexpr int tileWidth = 137;
constexpr int tileHeight = 197;
constexpr int rowHeight = 40;
// Used only when the enclosing viewport has no "fadeStart" or "fadeHeight" property.
constexpr int fadeStartDefault = 115;
constexpr int fadeHeightDefault = 20;
constexpr float cornerSize = 7.0f;
constexpr float ringSize = 58.0f;
constexpr float pillHeight = 23.0f;
// Gap between the tile's square and the picture area, giving a resting picture and shadow side of
// 137 - 2 * 6 = 125.
constexpr float pictureMargin = 6.0f;
// The picture's inset in its square: 10 % of the side, less 3.4 % of it as the mouse comes over the card.
constexpr float pictureInset = 0.1f;
constexpr float pictureHoverGrowth = 0.034f;

// A progress this close to 1 counts as complete: no ring.
const double completeProgress = 1.0 - std::ldexp (1.0, -25);

// Builds one table entry; the three flags default to false, so entries that pass only colours and
// text allow no menu action.
GUI_ProductCard::StateStyle style (juce::uint32 status, const char* action, juce::uint32 actionColour,
                                   bool canDownload = false, bool canUninstall = false, bool canVerify = false)
{
    return {juce::Colour (status), action, juce::Colour (actionColour), canDownload, canUninstall, canVerify};
}
} // namespace

// Indexed by the product's status, clamped into 0..5, so the order of entries follows the status
// numbering.
const std::array<GUI_ProductCard::StateStyle, 6> GUI_ProductCard::productStateStyles = {
    style (0xff000000, "unknown", 0xff666666),
    style (0xff000000, "not available", 0xff666666),
    style (0xff000000, "download", 0xff01e789, true, false, false),
    style (0xff00ff00, "installed", 0xff666666, false, true, true),
    style (0xffff0000, "update", 0xff01e789, true, true, true),
    style (0xffff0000, "not available", 0xff666666, false, true, true),
};

// Indexed by a non-idle activity clamped into 1..4, so getStyle never reads entry 0; entries with
// empty action text draw no pill and leave the ring centred in the square.
const std::array<GUI_ProductCard::StateStyle, 5> GUI_ProductCard::activityStyles = {
    style (0xff000000, "", 0xff000000),       style (0xffff00bb, "unqueue", 0xffff662a),
    style (0xff01e789, "cancel", 0xffff662a), style (0xfffaa020, "", 0xfffaa020),
    style (0xffff662a, "", 0xffff662a),
};

bool isNewProduct (const product::Instance& product)
{
    return ProductManager::isNewPaymentDate (product.paymentDate);
}

const GUI_ProductCard::StateStyle& GUI_ProductCard::getStyle (const product::Instance& product)
{
    // The activity is read once so the idle test and the table index use the same value.
    const auto activity = product.activity.load();
    if (activity == product::idle)
        return productStateStyles[(size_t) juce::jlimit (0, (int) productStateStyles.size() - 1,
                                                         product.status.load())];
    // An activity past the table's end, for example 7, is clamped to entry 4 rather than read out
    // of range.
    return activityStyles[(size_t) juce::jlimit (1, (int) activityStyles.size() - 1, activity)];
}

GUI_ProductCard::ClickAction GUI_ProductCard::getClickAction (const product::Instance& product,
                                                              const juce::ModifierKeys& modifiers)
{
    // A right click opens the menu whatever the product's state, before any state is read.
    if (modifiers.isRightButtonDown())
        return ClickAction::menu;

    switch (product.activity.load())
    {
        case product::idle:
        {
            const auto status = product.status.load();
            // Only a not-installed or outdated idle product downloads on a click; an installed one
            // does nothing.
            return status == product::notInstalled || status == product::outdated ? ClickAction::download
                                                                                  : ClickAction::nothing;
        }
        case product::uninstalling:
            // An uninstall cannot be taken back halfway: cancelling it would leave the product idle while its files
            // are still being deleted, and a download could then start beside the deletion.
            return ClickAction::nothing;
        default:
            // Every other busy activity, queued or running, is cancelled by a click.
            return ClickAction::cancel;
    }
}

// Built afresh from the product's state each time, so the items match the moment the menu opens.
juce::PopupMenu GUI_ProductCard::createContextMenu (ProductManager& products, int productId)
{
    const auto& product = products.getProduct (productId);
    const auto& style = productStateStyles[(size_t) juce::jlimit (0, 5, product.status.load())];
    const bool idle = product.isIdle();

    juce::PopupMenu menu;
    // Version history is offered only for products whose category is "main".
    if (product.category == "main")
        menu.addItem (versionHistoryItem, "Version History");
    // Verify is always listed so the menu keeps its shape, but is enabled only when the style
    // allows it and the product is idle.
    menu.addItem (verifyItem, "Verify", style.canVerify && idle);
    menu.addSeparator();
    if (style.canDownload && idle)
        menu.addItem (downloadItem, "Download");
    if (style.canUninstall && idle)
    {
        // When the product manager refuses the uninstall, the item stays visible but disabled with
        // the reason in its text.
        if (products.isUninstallable (productId))
            menu.addItem (uninstallItem, "Uninstall");
        else
            menu.addItem (uninstallItem, "Uninstall [Disabled: required expansion]", false);
    }
    else
    {
        menu.addItem (uninstallItem, "Uninstall", false);
    }
    return menu;
}

//==============================================================================
GUI_ProductCard::GUI_ProductCard (ProductManager& productManager, Controller& productController, GUI_IconLoader& loader)
    : juce::Button ({}), products (productManager), controller (productController), iconLoader (loader)
{
    // A card starts in tile size until setProduct chooses the layout.
    setSize (tileWidth, tileHeight);
    iconLoader.addListener (this);
    products.addListener (this);

    // The menu button is invisible and ignores the mouse, so it can only be reached through
    // keyboard focus; its click opens the menu anchored to it.
    menuButton.setAlpha (0.0f);
    menuButton.setInterceptsMouseClicks (false, false);
    menuButton.setWantsKeyboardFocus (true);
    menuButton.onClick = [this] { showContextMenu (&menuButton); };
    addAndMakeVisible (menuButton);
}

GUI_ProductCard::~GUI_ProductCard()
{
    // Listeners are removed and the timer stopped before the members they would touch are
    // destroyed.
    iconLoader.removeListener (this);
    products.removeListener (this);
    stopTimer();
}

// The second flag is not used; only a change of product resets the card, while the layout size is
// applied on every call.
void GUI_ProductCard::setProduct (int newProductId, bool, bool iconView)
{
    if (newProductId != productId)
    {
        productId = newProductId;
        auto& product = products.getProduct (productId);
        // The loader is asked only when no icon request has been made for this product yet;
        // iconLoaded then repaints.
        if (!product.iconRequested)
            iconLoader.loadIconAsync (productId);
        // A card the page binds to another product shows that one's ring at once: what the card faded in or out
        // belonged to the product it showed before.
        busyFade.value = busyFade.target = showsRing (product) ? 1.0f : 0.0f;
        // Gives the keyboard-only menu button its own name, for example "Name actions".
        menuButton.setButtonText (product.displayName + " actions");
        updateButtonText();
        repaint();
    }

    if (iconView)
        setSize (tileWidth, tileHeight);
    else
        setSize (0, rowHeight);
}

void GUI_ProductCard::mouseEnter (const juce::MouseEvent& e)
{
    juce::Button::mouseEnter (e);
    // Hover moves towards 1 through the timer instead of jumping, and paintButton reads it as the
    // hover strength.
    setTarget (hover, 1.0f);
}

void GUI_ProductCard::mouseExit (const juce::MouseEvent& e)
{
    juce::Button::mouseExit (e);
    setTarget (hover, 0.0f);
}

// In a tile the strip under the 137-pixel square is 197 - 137 = 60 high, so the menu button
// becomes a 60-pixel square at the strip's right end, reduced by 4 to 52 by 52; in a 40-high row
// nothing is left and it gets empty bounds.
void GUI_ProductCard::resized()
{
    auto rest = getLocalBounds();
    rest.removeFromTop (tileWidth);
    menuButton.setBounds (rest.removeFromRight (rest.getHeight()).reduced (4));
}

void GUI_ProductCard::clicked (const juce::ModifierKeys& modifiers)
{
    // The product is read at click time, so the action follows its current state, not the state
    // when the card was last painted.
    const auto& product = products.getProduct (productId);
    switch (getClickAction (product, modifiers))
    {
        case ClickAction::menu:
            showContextMenu (nullptr);
            break;
        case ClickAction::download:
            controller.download (productId);
            break;
        case ClickAction::cancel:
            controller.cancelDownload (productId);
            break;
        case ClickAction::nothing:
            break;
    }
}

void GUI_ProductCard::iconLoaded (int id)
{
    if (id == productId)
        repaint();
}

void GUI_ProductCard::stateUpdated (int id)
{
    if (id != productId)
        return;
    // Only a downloading, verifying or uninstalling product fades the ring in; any other change
    // fades it out while the text switches at once.
    setTarget (busyFade, showsRing (products.getProduct (productId)) ? 1.0f : 0.0f);
    updateButtonText();
    repaint();
}

bool GUI_ProductCard::showsRing (const product::Instance& product)
{
    const auto activity = product.activity.load();
    // Queued products show no ring, so their overlay fades out.
    return activity == product::downloading || activity == product::verifying || activity == product::uninstalling;
}

void GUI_ProductCard::updateButtonText()
{
    const auto& product = products.getProduct (productId);
    // The text joins the display name and the style's action text, for example "Name download";
    // empty action text leaves a trailing space.
    setButtonText (product.displayName + " " + getStyle (product).actionText);
}

void GUI_ProductCard::progressUpdated (int id)
{
    if (id == productId)
        repaint();
}

void GUI_ProductCard::setTarget (AnimatedValue& animated, float target)
{
    animated.target = target;
    // The timer starts only when there is somewhere to move and it is not already running; 1000 /
    // 60 gives a 16 ms tick.
    if (animated.value != target && !isTimerRunning())
        startTimer (1000 / 60);
}

void GUI_ProductCard::timerCallback()
{
    for (auto* animated : {&hover, &busyFade})
    {
        if (animated->value == animated->target)
            continue;
        const auto distance = animated->target - animated->value;
        // Each value moves at most its step per tick and snaps to the target once within one step,
        // so it lands exactly and the equality checks below can stop the timer.
        animated->value = std::abs (distance) <= animated->step
                              ? animated->target
                              : animated->value + juce::jlimit (-animated->step, animated->step, distance);
        repaint();
    }

    // The timer runs only while at least one of the two values is still moving.
    if (hover.value == hover.target && busyFade.value == busyFade.target)
        stopTimer();
}

//==============================================================================
void GUI_ProductCard::showContextMenu (juce::Component* target)
{
    auto menu = createContextMenu (products, productId);
    menu.setLookAndFeel (&getLookAndFeel());

    auto options = juce::PopupMenu::Options().withMinimumWidth (getWidth());
    // Without an anchor, a right click, the menu opens at the mouse height less 10, starting 4
    // pixels in from the card's left and as wide as the card.
    if (target != nullptr)
        options = options.withTargetComponent (target);
    else
        options =
            options.withTargetScreenArea ({getScreenX() + 4, juce::Desktop::getMousePosition().y - 10, getWidth(), 1});

    // The menu is asynchronous and may outlive the card or see it bound to another product, so it
    // holds a weak reference and the product id it was built for.
    juce::WeakReference<GUI_ProductCard> self (this);
    const auto menuProductId = productId;
    menu.showMenuAsync (options,
                        [self, menuProductId] (int result)
                        {
                            if (auto* card = self.get())
                                card->handleMenuResult (result, menuProductId);
                        });
}

void GUI_ProductCard::handleMenuResult (int result, int menuProductId)
{
    // A dismissed menu returns 0 and falls to the default branch, doing nothing.
    switch (result)
    {
        case uninstallItem:
            controller.deleteProduct (menuProductId);
            break;
        case verifyItem:
            controller.deepVerify (menuProductId);
            break;
        case downloadItem:
            controller.download (menuProductId);
            break;
        case versionHistoryItem:
            controller.versionHistory (menuProductId);
            break;
        default:
            break;
    }
}

//==============================================================================
juce::Font GUI_ProductCard::font (int weight, float height)
{
    // Other look-and-feels get a plain font of the height, with the weight ignored.
    if (auto* lf = dynamic_cast<Talmo::WeightedFontLookAndFeel*> (&getLookAndFeel()))
        return lf->getFontForWeight (weight, height);
    return juce::Font (height);
}

int GUI_ProductCard::getLargestPictureSide()
{
    // The inner picture side at full hover: 125 * (1 - 2 * (0.1 - 0.034)) = 125 * 0.868 = 108.5,
    // rounded up to 109, matching the inset paintPicture uses when h is 1.
    return (int) std::ceil ((float) getRestingShadowSide() * (1.0f - 2.0f * (pictureInset - pictureHoverGrowth)));
}

int GUI_ProductCard::getRestingShadowSide()
{
    // 137 - 2 * 6 = 125, the shadow's side in paintPicture when h is 0.
    return tileWidth - 2 * (int) pictureMargin;
}

bool GUI_ProductCard::applyFadeMask (juce::Graphics& g)
{
    // Without an enclosing viewport the card is painted whole.
    auto* viewport = findParentComponentOfClass<juce::Viewport>();
    if (viewport == nullptr)
        return true;

    const int fadeStart = viewport->getProperties().getWithDefault ("fadeStart", fadeStartDefault);
    const int fadeHeight = viewport->getProperties().getWithDefault ("fadeHeight", fadeHeightDefault);
    const auto area = viewport->getLocalArea (this, getLocalBounds());
    // In viewport coordinates, a card wholly above the fade line is not painted at all, and one
    // wholly below the band is painted unclipped.
    if (area.getBottom() <= fadeStart)
        return false;
    if (area.getY() >= fadeStart + fadeHeight)
        return true;

    // Alpha 0 above the fade line, rising to 1 over the band, 1 below it; only the alpha matters.
    juce::Image mask (juce::Image::ARGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), true);
    {
        juce::Graphics maskGraphics (mask);
        // For example, with the defaults 115 and 20 and the card's top at viewport y 100, the band
        // runs from 15 to 35 in card coordinates: rows above 15 are hidden and rows from 35 down
        // are fully drawn.
        const auto bandTop = (float) (fadeStart - area.getY());
        const auto bandBottom = bandTop + (float) fadeHeight;
        maskGraphics.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.0f), 0.0f, bandTop,
                                                            juce::Colours::white, 0.0f, bandBottom, false));
        maskGraphics.fillRect (juce::Rectangle<float> (0.0f, bandTop, (float) getWidth(), (float) fadeHeight));
        maskGraphics.setColour (juce::Colours::white);
        maskGraphics.fillRect (
            juce::Rectangle<float> (0.0f, bandBottom, (float) getWidth(), juce::jmax (0.0f, getHeight() - bandBottom)));
    }
    g.reduceClipRegion (mask, {});
    return true;
}

void GUI_ProductCard::paintButton (juce::Graphics& g, bool, bool)
{
    if (!applyFadeMask (g))
        return;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto& product = products.getProduct (productId);
    const auto& style = getStyle (product);
    // Hover reaches its full effect halfway through its animation: a hover value of 0.25 gives h
    // 0.5.
    const auto h = juce::jmin (2.0f * hover.value, 1.0f);

    if (getWidth() > getHeight())
        paintRow (g, product, h);
    else
        paintTile (g, product, style, h);
}

void GUI_ProductCard::paintPicture (juce::Graphics& g, const product::Instance& product, juce::Rectangle<float> area,
                                    float h)
{
    // Until the icons are ready, no picture or shadow is drawn, only the card's background.
    if (!product.iconsReady)
        return;

    const auto& images = product.images;
    const auto w = area.getWidth();
    const auto k = h * w;
    // With w = 125, the picture inset is 12.5 at rest (a 100-pixel picture) and 8.25 at full hover
    // (108.5); the shadow starts 0.1 * w lower and grows by 0.066 * k on each side.
    const auto inset = pictureInset * w - pictureHoverGrowth * k;
    const auto inner = area.reduced (inset);
    const juce::Rectangle<float> shadow (area.getX() - 0.066f * k, area.getY() + 0.1f * w - 0.066f * k, w + 0.132f * k,
                                         area.getHeight() + 0.132f * k);
    const auto draw = [&g] (const juce::Image& image, juce::Rectangle<float> where, float opacity)
    {
        if (!image.isValid() || where.isEmpty())
            return;
        g.setOpacity (opacity);
        g.drawImage (image, where, juce::RectanglePlacement::centred);
    };
    // A shadow is a wide blur: at rest, kept at the size it is drawn at, it is copied to the nearest whole pixel,
    // which looks the same as filtering it and costs a fraction; growing under the mouse, it is filtered.
    const auto drawShadow = [&] (const juce::Image& image, float opacity)
    {
        g.setImageResamplingQuality (h > 0.0f ? juce::Graphics::highResamplingQuality
                                              : juce::Graphics::lowResamplingQuality);
        draw (image, shadow, opacity);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    };

    const auto completion = (float) product.completion.load();
    // Two sets of layers cross-fade by completion: images 5, 2 and 3 are drawn while completion is
    // below 1, and images 4, 0 and 1 over them while it is above 0 with opacity completion
    // squared, so 0.5 gives 0.25.
    if (completion < 1.0f)
    {
        drawShadow (images[5], 0.5f);
        draw (images[2], inner, 1.0f);
        if (h > 0.0f)
            draw (images[3], inner, h);
    }
    if (completion > 0.0f)
    {
        const auto o = completion * completion;
        drawShadow (images[4], 0.5f * o);
        // At full hover image 0 is skipped and image 1 is drawn at opacity o instead.
        if (h < 1.0f)
            draw (images[0], inner, o);
        if (h > 0.0f)
            draw (images[1], inner, h * o);
    }
    // Later drawing in the same Graphics starts again from full opacity.
    g.setOpacity (1.0f);
}

void GUI_ProductCard::paintRow (juce::Graphics& g, const product::Instance& product, float h)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), ht = bounds.getHeight();

    Talmo::fillRoundedRectangle (g, bounds, rowBackground, cornerSize, Talmo::allCorners,
                                 juce::Colours::transparentBlack, 0.0f);
    // The picture is a square of side height - 5, 35 in a 40-high row, inset 2.5 from the
    // top-left.
    paintPicture (g, product, {x + 2.5f, y + 2.5f, juce::jmax (0.0f, ht - 5.0f), juce::jmax (0.0f, ht - 5.0f)}, h);

    g.setFont (font (500, 15.0f));
    g.setColour (Palette::text);
    // The name starts at 1.1 times the height, 44 pixels in a 40-high row, just right of the
    // picture.
    juce::Rectangle<float> nameArea (x + 1.1f * ht, y, juce::jmax (0.0f, w - 1.1f * ht), ht);
    Talmo::drawWrappedText (g, product.displayName, nameArea, juce::Justification::centredLeft, 1.1f);
}

void GUI_ProductCard::paintTile (juce::Graphics& g, const product::Instance& product, const StateStyle& style, float h)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), ht = bounds.getHeight();
    const juce::Rectangle<float> square (x, y, w, w);

    // The square's fill rises from alpha 0.125 at rest to 0.18 at full hover.
    Talmo::fillRoundedRectangle (g, square, tileBackground.withAlpha (0.125f + 0.055f * h), cornerSize,
                                 Talmo::allCorners, juce::Colours::transparentBlack, 0.0f);
    paintPicture (g, product, square.reduced (pictureMargin), h);

    // Badge: FREE beats NEW.
    juce::String badge;
    juce::Colour badgeColour;
    if (product.free)
        badge = "FREE", badgeColour = freeColour;
    else if (isNewProduct (product))
        badge = "NEW", badgeColour = newColour;
    if (badge.isNotEmpty())
    {
        // The badge is 46 by 23, 8 pixels below the top and ending 8 pixels before the card's
        // right edge.
        const juce::Rectangle<float> badgeArea (w - 54.0f, 8.0f, 46.0f, 23.0f);
        Talmo::fillRoundedRectangle (g, badgeArea, badgeColour.withAlpha (badgeAlpha), 3.0f, Talmo::allCorners,
                                     juce::Colours::transparentBlack, 0.0f);
        g.setColour (badgeColour);
        g.setFont (font (400, 12.0f));
        g.drawText (badge, badgeArea, juce::Justification::centred, false);
    }

    // Busy overlay and ring, fading in and out.
    const auto fade = busyFade.value;
    const auto activity = product.activity.load();
    // Verifying and uninstalling show their task progress, downloading the current file's
    // fraction, and any other activity the overall completion.
    const auto progress =
        activity == product::verifying || activity == product::uninstalling
            ? product.taskProgress.load()
            : (activity == product::downloading ? product.fileFraction.load() : product.completion.load());
    // The overlay is skipped once the fade is nearly out or the progress counts as complete.
    if (fade >= 0.01f && progress < completeProgress)
    {
        Talmo::fillRoundedRectangle (g, square, Palette::sidebarBackground.withAlpha (0.75f * fade), cornerSize,
                                     Talmo::allCorners, juce::Colours::transparentBlack, 0.0f);
        const auto pillSpace = style.actionText.isNotEmpty() ? pillHeight : 0.0f;
        // When the style has action text, the ring centre rises by half the pill height: with a
        // 137 square it sits at (137 - 23) / 2 = 57 instead of 68.5.
        const juce::Rectangle<float> ring (x + w / 2.0f - ringSize / 2.0f,
                                           y + juce::jmax (0.0f, w - pillSpace) / 2.0f - ringSize / 2.0f, ringSize,
                                           ringSize);
        g.setColour (Palette::queueButtonShade.withAlpha (0.75f * fade));
        g.drawEllipse (ring, 2.0f);

        juce::Path arc;
        // The arc starts at 0 and sweeps progress times two pi radians, so 0.25 covers a quarter
        // turn.
        arc.addArc (ring.getX(), ring.getY(), ring.getWidth(), ring.getHeight(), 0.0f,
                    (float) (progress * juce::MathConstants<double>::twoPi), true);
        g.setColour (style.statusColour.withAlpha (fade));
        g.strokePath (arc, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        g.setFont (font (400, 15.0f));
        // The percentage is truncated, so 0.999 shows as 99%; it is drawn in the status colour set
        // for the arc.
        g.drawText (juce::String::formatted ("%d%%", (int) (progress * 100.0)), ring, juce::Justification::centred,
                    false);
    }

    g.setColour (Palette::text);
    g.setFont (font (500, 15.0f));
    juce::Rectangle<float> nameArea (x + 15.0f, y + w + 10.0f, juce::jmax (0.0f, w - 30.0f),
                                     juce::jmax (0.0f, ht - w - 10.0f));
    Talmo::drawWrappedText (g, product.displayName, nameArea, juce::Justification::centredTop, 1.1f);

    // The pill is skipped for empty action text and for the "installed" state, compared ignoring
    // case.
    if (style.actionText.isNotEmpty() && !style.actionText.equalsIgnoreCase ("installed"))
    {
        // The pill sits 8 pixels inside the square's left, right and bottom edges: its top is at w
        // - 31 and it is 23 high.
        const juce::Rectangle<float> pill (x + 8.0f, y + w - 31.0f, juce::jmax (0.0f, w - 16.0f), pillHeight);
        // The opaque base fill comes first so that the 30 % action tint over it does not let the
        // picture show through.
        Talmo::fillRoundedRectangle (g, pill, Palette::sidebarButton, 4.6f, Talmo::allCorners,
                                     juce::Colours::transparentBlack, 0.0f);
        Talmo::fillRoundedRectangle (g, pill, style.actionColour.withAlpha (0.3f), 4.6f, Talmo::allCorners,
                                     juce::Colours::transparentBlack, 0.0f);
        g.setColour (style.actionColour);
        g.setFont (font (500, 13.0f));
        g.drawText (style.actionText.toUpperCase(), pill, juce::Justification::centred, false);
    }
}
