/*
 * Lays out the expansions heading, search box, filter and menu buttons, a hidden view button and
 * the shared download progress strip, and paints a one-line download summary while downloads are
 * queued. The constructor registers formatterUpdate with the ProgressFormatter under this header's
 * address, and the destructor removes it. Both buttons open asynchronous popup menus whose results
 * come back through a weak reference. The filter menu rewrites filter or sort and reports both,
 * and the bulk menu runs one ProductManager action over a copy of expansionIds.
 */
#include "app/screens/GUI_ExpHeader.h"

#include "app/screens/GUI_QueueHeader.h"

#include "app/AppIcons.h"
#include "app/GUI_LookAndFeel.h"
#include "app/MainComponent.h"
#include "app/Palette.h"

namespace
{
const juce::Colour detailColour = juce::Colour (0xffacbdd5).withAlpha (0.6f);
} // namespace

GUI_ExpHeader::GUI_ExpHeader (ProductManager& pm, ProgressFormatter& pf) : productManager (pm), progressFormatter (pf)
{
    setTitle ("expansions");
    setDescription ("expansions");
    setFocusContainerType (FocusContainerType::focusContainer);
    // 101 is the bottom of the search row: the search box and the buttons start at 54 (40 of
    // heading plus 14) and are 47 high.
    setSize (10, 101);

    addAndMakeVisible (title);
    addAndMakeVisible (searchBox);
    filterButton.backgroundColour = Palette::controlBackground;
    filterButton.foregroundColour = Palette::controlForeground;
    addAndMakeVisible (filterButton);
    menuButton.icon = AppIcons::menu;
    addAndMakeVisible (menuButton);
    addChildComponent (viewButton);
    filterButton.onClick = [this] { showSortFilterMenu(); };
    menuButton.onClick = [this] { showBulkMenu(); };

    GUI_QueueHeader::setUpProgressStrip (*this, progressBar, cancelButton, [this] { cancelClicked(); });

    // Keyed on this header's address; the destructor's erase must use the same key, or the
    // formatter would keep calling into a destroyed header.
    progressFormatter.callbacks[this] = [this] { formatterUpdate(); };
}

GUI_ExpHeader::~GUI_ExpHeader()
{
    progressFormatter.callbacks.erase (this);
}

// Counts columns down from width / 137 and returns the first right edge (k - 1) * 172 - 35 that
// fits, or width - 20 once k is below six. Example: 1370 gives k = 10 (1513, too wide), then k =
// 9, returning 1341; 800 gives k = 5 and returns 780.
int GUI_ExpHeader::getCardColumnsRight (int width)
{
    for (int k = width / 137;; --k)
    {
        if (k < 6)
            return width - 20;
        if ((k - 1) * 172 - 35 <= width)
            return (k - 1) * 172 - 35;
    }
}

void GUI_ExpHeader::resized()
{
    const int w = getWidth();
    title.setBounds (0, 0, 471, 40);
    searchBox.setBounds (0, title.getBottom() + 14, 472, 47);
    filterButton.setBounds (searchBox.getRight() + 10, 54, 85, 47);
    menuButton.setBounds (filterButton.getRight() + 10, 54, 47, 47);
    // The view switch ends at the card columns' right edge, and its bottom lines up with the
    // filter button's.
    viewButton.setTopRightPosition (getCardColumnsRight (w), filterButton.getBottom() - viewButton.getHeight());
    progressBar.setBounds (230, 28, w - 320, 4);
    cancelButton.setTopRightPosition (progressBar.getRight() - 4, progressBar.getY() - cancelButton.getHeight() - 4);
}

void GUI_ExpHeader::paint (juce::Graphics& g)
{
    if (!productManager.hasQueuedDownloads())
        return;

    auto font = [this] (int weight, float height) { return GUI_LookAndFeel::getFontFor (*this, weight, height); };
    juce::AttributedString line;
    line.setJustification (juce::Justification::bottomLeft);
    line.append ("Downloading  ", font (500, 14.0f), Palette::text);
    line.append (progressFormatter.doneText, font (400, 10.0f), Palette::text);
    line.append (" - " + progressFormatter.totalText + " // ", font (400, 10.0f), detailColour);
    line.append (progressFormatter.remainingText, font (400, 10.0f), detailColour);
    line.append (" // " + progressFormatter.speedText, font (400, 10.0f), detailColour);
    // The text box runs from 232 to 92 pixels short of the right edge and ends at 26, just above
    // the bar at 28, so bottom-left justification seats the summary on the bar.
    line.draw (g, juce::Rectangle<float> (232.0f, 0.0f, (float) getWidth() - 324.0f, 26.0f));
}

void GUI_ExpHeader::formatterUpdate()
{
    GUI_QueueHeader::updateProgressStrip (*this, progressBar, cancelButton, productManager, progressFormatter);
}

//==============================================================================
juce::PopupMenu GUI_ExpHeader::createSortFilterMenu() const
{
    juce::PopupMenu menu;
    // The ticks compare against the stored codes, which do not follow menu order: New is 6, Free
    // 5, Not installed 2, Outdated 3.
    menu.addItem (ownedItem, "Owned", true, filter == 0);
    menu.addItem (installedItem, "Installed", true, filter == 1);
    menu.addSeparator();
    menu.addItem (newItem, "New", true, filter == 6);
    menu.addItem (freeItem, "Free", true, filter == 5);
    menu.addItem (notInstalledItem, "Not installed", true, filter == 2);
    menu.addItem (outdatedItem, "Outdated", true, filter == 3);
    menu.addSeparator();
    menu.addItem (alphabeticalItem, "Alphabetical", true, sort == 1);
    menu.addItem (purchaseDateItem, "Purchase Date", true, sort == 2);
    menu.addItem (releaseDateItem, "Release Date", true, sort == 3);
    return menu;
}

void GUI_ExpHeader::sortFilterChosen (int menuId)
{
    // Each choice changes only its own half: a filter pick keeps the sort, and a sort pick keeps
    // the filter.
    switch (menuId)
    {
        case ownedItem: filter = 0; break;
        case installedItem: filter = 1; break;
        case newItem: filter = 6; break;
        case freeItem: filter = 5; break;
        case notInstalledItem: filter = 2; break;
        case outdatedItem: filter = 3; break;
        case alphabeticalItem: sort = 1; break;
        case purchaseDateItem: sort = 2; break;
        case releaseDateItem: sort = 3; break;
        default: return; // the menu was dismissed
    }
    // Both values are reported even when only one changed.
    onSortFilterChanged (filter, sort);
}

void GUI_ExpHeader::showSortFilterMenu()
{
    auto menu = createSortFilterMenu();
    menu.setLookAndFeel (&getLookAndFeel());
    // The menu answers after this method returns; the weak reference turns a result that arrives
    // after the header is gone into nothing.
    juce::WeakReference<GUI_ExpHeader> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&filterButton),
                        [self] (int result)
                        {
                            if (auto* header = self.get())
                                header->sortFilterChosen (result);
                        });
}

juce::PopupMenu GUI_ExpHeader::createBulkMenu()
{
    juce::PopupMenu menu;
    menu.addItem (installAll, "Install All");
    menu.addItem (updateAll, "Update All");
    menu.addSeparator();
    menu.addItem (verifyAll, "Verify All");
    menu.addItem (uninstallAll, "Uninstall All");
    return menu;
}

void GUI_ExpHeader::showBulkMenu()
{
    auto menu = createBulkMenu();
    menu.setLookAndFeel (&getLookAndFeel());
    juce::WeakReference<GUI_ExpHeader> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton),
                        [self] (int result)
                        {
                            if (auto* header = self.get())
                                header->runBulkAction (result);
                        });
}

void GUI_ExpHeader::runBulkAction (int action)
{
    // Iterates a copy, so the loop runs over the ids as they were when the action was chosen, even
    // if expansionIds is replaced meanwhile.
    const auto ids = expansionIds;
    switch (action)
    {
        case installAll:
            for (const auto id : ids)
                productManager.download (id, false);
            break;
        case updateAll:
            for (const auto id : ids)
            {
                const auto status = productManager.getProduct (id).status.load();
                if (status == product::outdated || status == product::notInstalled)
                    productManager.download (id, false);
            }
            break;
        case verifyAll:
            for (const auto id : ids)
                productManager.verifyProduct (id, true, true);
            break;
        case uninstallAll:
            for (const auto id : ids)
            {
                // The first busy product has its download cancelled, and the break leaves the
                // loop, so products after it are neither cancelled nor deleted; those before it
                // were already handled.
                if (!productManager.getProduct (id).isIdle())
                {
                    productManager.cancelDownload (id, true);
                    break;
                }
                if (productManager.isUninstallable (id))
                    productManager.deleteProduct (id);
            }
            break;
        default:
            break;
    }
}

void GUI_ExpHeader::cancelClicked()
{
    GUI_QueueHeader::cancelQueue (*this, productManager);
}
