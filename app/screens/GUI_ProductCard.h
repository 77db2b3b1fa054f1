#pragma once

#include "app/Controller.h"
#include "app/screens/GUI_IconLoader.h"
#include "products/ProductManager.h"
#include "toolkit/PathButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** NEW: the product's payment date is new by the manager's rule, the one its "new" filter uses. */
bool isNewProduct (const product::Instance& product);

// One product of a catalogue page: its picture (in colour as far as it is installed), name, FREE or NEW badge, the
// action a click starts, and a progress ring while it is busy; a right click, or the keyboard through an invisible
// "actions" button, opens the menu of its other actions. A 137 x 197 tile, or a 40 px row in the list view. Every
// action goes through the controller. Message thread only.
class GUI_ProductCard : public juce::Button,
                        public GUI_IconLoader::Listener,
                        public ProductManager::Listener,
                        public juce::Timer
{
public:
    /** The look and the allowed actions of a product status (while idle) or of a busy activity. */
    struct StateStyle
    {
        juce::Colour statusColour;
        juce::String actionText;
        juce::Colour actionColour;
        bool canDownload = false;
        bool canUninstall = false;
        bool canVerify = false;
    };

    /** By product::Status. */
    static const std::array<StateStyle, 6> productStateStyles;
    /** By product::Activity; entry 0 is never used. */
    static const std::array<StateStyle, 5> activityStyles;

    /** The status's style while the product is idle, else its activity's. */
    static const StateStyle& getStyle (const product::Instance& product);

    /** What a click does to a product in its state. */
    enum class ClickAction
    {
        nothing,
        menu,
        download,
        cancel
    };
    static ClickAction getClickAction (const product::Instance& product, const juce::ModifierKeys& modifiers);

    /** Whether the product's activity shows the progress ring: downloading, verifying or uninstalling (a queued
        product waits without one). */
    static bool showsRing (const product::Instance& product);

    /** The context menu of the product, with the item ids of its actions. */
    enum MenuResult
    {
        uninstallItem = 1,
        verifyItem = 2,
        downloadItem = 4,
        versionHistoryItem = 5
    };
    static juce::PopupMenu createContextMenu (ProductManager& products, int productId);

    /** A value that follows its target by at most `step` per timer tick. */
    struct AnimatedValue
    {
        float value = 0.0f;
        float target = 0.0f;
        float step = 0.0f;
    };

    /** The largest side, in logical pixels, that a card draws its picture at: a tile's, under the mouse. */
    static int getLargestPictureSide();
    /** The side, in logical pixels, that a tile draws its picture's shadow at while the mouse is elsewhere. */
    static int getRestingShadowSide();

    GUI_ProductCard (ProductManager& products, Controller& controller, GUI_IconLoader& iconLoader);
    ~GUI_ProductCard() override;

    /** Binds the card to a product (asking for its pictures once) and sizes it: a tile, or a row of height 40. */
    void setProduct (int productId, bool isSelected, bool iconView);
    int getProductId() const { return productId; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void resized() override;
    void clicked (const juce::ModifierKeys& modifiers) override;
    void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;

    void iconLoaded (int productId) override;
    void stateUpdated (int productId) override;
    void progressUpdated (int productId) override;

    void timerCallback() override;

    AnimatedValue hover{0.0f, 0.0f, 1.0f / 6.0f};
    AnimatedValue busyFade{0.0f, 0.0f, 1.0f / 12.0f};

    /** Reachable only with the keyboard; opens the context menu. */
    Talmo::PathButton menuButton{"ellipsis-v.svg", 0.1f, true};

private:
    void setTarget (AnimatedValue& animated, float target);
    /** The text a screen reader hears: the product's name and the action a click starts. */
    void updateButtonText();
    void showContextMenu (juce::Component* target);
    void handleMenuResult (int result, int menuProductId);

    /** False when the card lies wholly above the fade line of its viewport; otherwise clips to the fade mask where
        the card overlaps the band. */
    bool applyFadeMask (juce::Graphics& g);

    juce::Font font (int weight, float height);
    void paintPicture (juce::Graphics& g, const product::Instance& product, juce::Rectangle<float> area, float h);
    void paintTile (juce::Graphics& g, const product::Instance& product, const StateStyle& style, float h);
    void paintRow (juce::Graphics& g, const product::Instance& product, float h);

    ProductManager& products;
    Controller& controller;
    GUI_IconLoader& iconLoader;
    int productId = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (GUI_ProductCard)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_ProductCard)
};
