#pragma once

#include "app/Controller.h"
#include "app/screens/GUI_Button.h"
#include "app/screens/GUI_DownloadButton.h"
#include "app/screens/GUI_HeaderText.h"
#include "products/Metadata.h"
#include "products/ProductManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The top item of a family page with a main product (the plug-in): its screenshot, logo, NEW or UPDATE badge and
// description, the version line, an install button that follows the product's state and fills with the download,
// and a menu of its other actions, all through the controller. It also starts the requests for the product's
// pictures and details once. Message thread only (picture callbacks only trigger the asynchronous update).
class GUI_PluginHeader : public juce::Component, public juce::AsyncUpdater, public ProductManager::Listener
{
public:
    GUI_PluginHeader (Controller& controller, ProductManager& products, Metadata& metadata);
    ~GUI_PluginHeader() override;

    /** Shows the first of the ids (product 0 when there is none); isSelected is not used. */
    void update (juce::Array<int> productIds, bool isSelected);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Drops the pictures, so that the next paint reads them again from the picture cache. */
    void handleAsyncUpdate() override;
    void stateUpdated (int productId) override;
    void progressUpdated (int productId) override;

    /** The menu of the product's actions in its current state. */
    enum MenuItem
    {
        installItem = 1,
        uninstallItem,
        verifyItem,
        versionHistoryItem
    };
    juce::PopupMenu createMenu() const;
    void menuItemChosen (int item);
    void installClicked();

    /** The width of a screenshot of bounds (width, height) shown 138 high in `available` pixels. */
    static float getScreenshotWidth (float width, float height, float available);

    /** The install button's fill: the product's completion while it is busy, none while it is idle. */
    static double downloadProgressOf (const product::Instance& product);

    /** "UPDATE" for an outdated product, else "NEW" for a new one, else nothing. */
    static juce::String getBadgeText (const product::Instance& product);

    int getProductId() const { return productIds.isEmpty() ? 0 : productIds.getFirst(); }

    Controller& controller;
    ProductManager& products;
    Metadata& metadata;
    juce::Array<int> productIds;
    GUI_HeaderText titleText{"Plugin", "Plugin"};
    GUI_Button menuButton{"Menu"};
    GUI_DownloadButton installButton;
    juce::Label versionLabel;
    std::unique_ptr<juce::Drawable> logo, screenshot;
    /** Set once paint has read the pictures from the cache, found or not: they are read again only for another
        product or a newer download. */
    bool picturesTried = false;
    juce::String description;

private:
    /** The installed plug-in's version, read from disk only for another product or VST2 folder, or after the
        product's state changed: a page rebuilds on every keystroke of a search and every resize. */
    juce::String getInstalledVersion (const product::Instance& p);
    struct InstalledVersion
    {
        int productId = 0;
        juce::String vst2Folder, version;
        bool known = false;
    } installedVersion;

    static std::unique_ptr<juce::Drawable> loadPicture (const std::string& address);
    void dropPictures();
    void showMenu();

    JUCE_DECLARE_WEAK_REFERENCEABLE (GUI_PluginHeader)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_PluginHeader)
};
