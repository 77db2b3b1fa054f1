#pragma once

#include "app/ProgressFormatter.h"
#include "app/screens/GUI_Button.h"
#include "app/screens/GUI_HeaderText.h"
#include "app/screens/GUI_ProgressBar.h"
#include "app/screens/GUI_SearchBox.h"
#include "app/screens/GUI_ViewButton.h"
#include "products/ProductManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The expansions header of a family page: the heading, the search box, the sort and filter menu, the bulk actions
// over the listed expansions and, while downloads are queued, a progress bar, a cancel button and a one-line
// summary. The page keeps it at the top of the visible area and hands it the ids it lists. Message thread only.
class GUI_ExpHeader : public juce::Component
{
public:
    GUI_ExpHeader (ProductManager& productManager, ProgressFormatter& progressFormatter);
    ~GUI_ExpHeader() override;

    void resized() override;
    void paint (juce::Graphics&) override;

    /** After each rebuild of the progress texts: the bar and the cancel button follow the queued downloads. */
    void formatterUpdate();

    //==============================================================================
    // Menus and actions; the menu items call these.

    enum MenuId
    {
        ownedItem = 1,
        installedItem,
        newItem,
        freeItem,
        notInstalledItem,
        outdatedItem,
        alphabeticalItem,
        purchaseDateItem,
        releaseDateItem
    };
    juce::PopupMenu createSortFilterMenu() const;
    void sortFilterChosen (int menuId);

    enum BulkAction
    {
        installAll = 1,
        updateAll,
        verifyAll,
        uninstallAll
    };
    static juce::PopupMenu createBulkMenu();
    void runBulkAction (int action);

    /** With Shift: pauses or resumes the queue. Otherwise pauses it and asks whether to stop all downloads. */
    void cancelClicked();

    /** The right edge of the card columns under a header `width` wide (where the view switch ends). */
    static int getCardColumnsRight (int width);

    //==============================================================================
    std::function<void (int filter, int sort)> onSortFilterChanged;
    ProductManager& productManager;
    ProgressFormatter& progressFormatter;
    juce::Array<int> expansionIds;
    GUI_HeaderText title{"Expansions", "Expansions"};
    GUI_SearchBox searchBox;
    GUI_Button filterButton{"Filter"};
    GUI_Button menuButton{"menu"};
    GUI_ViewButton viewButton;
    GUI_ProgressBar progressBar;
    GUI_Button cancelButton{"Cancel"};
    int filter = 0;
    int sort = 1;

private:
    void showSortFilterMenu();
    void showBulkMenu();

    JUCE_DECLARE_WEAK_REFERENCEABLE (GUI_ExpHeader)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_ExpHeader)
};
