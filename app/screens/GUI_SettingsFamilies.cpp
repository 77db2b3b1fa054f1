/*
 * Builds the settings panel of content locations: one row per product family with its folder,
 * access status and two buttons, then one disk-space strip per drive that holds family folders.
 * The panel listens to the product manager. It rebuilds everything when families, folders or the
 * catalogue change, and on state, file-list or progress updates it only refreshes folder sizes.
 * Folder changes pass through the content-folder rules, which refuse, move or set, and end at the
 * controller, whose change rebuilds the panel; work on a row must finish before that call, and
 * deferred callbacks first check that their row still exists.
 */
#include "app/screens/GUI_SettingsFamilies.h"

#include "app/ContentFolderRules.h"
#include "app/screens/GUI_SettingsFrame.h"
#include "toolkit/FolderChooser.h"
#include "app/screens/GUI_SettingsPaths.h"
#include "core/ElevatedFileOperations.h"
#include "core/Logging.h"
#include "toolkit/ModalDialog.h"

#include <map>

namespace
{
const juce::Colour panelText { 0xff94aac2 };

/** Button actions run after the click has been handled: a folder change rebuilds the panel, and with it the row
    whose button was clicked. */
template <typename Action> void afterClick (juce::Component* row, Action action)
{
    // If the row has been deleted by then, the action is dropped rather than run on a deleted row.
    juce::Component::SafePointer<juce::Component> safe (row);
    juce::MessageManager::callAsync (
        [safe, action]
        {
            if (safe != nullptr)
                action();
        });
}
} // namespace

//======================================================================================================================
void GUI_SettingsFamilies::fitDriveChoices (juce::ComboBox& box, const ContentFolderRules::DriveChoices& choices)
{
    // The combo box shows its text in a child label; without one there is nothing to measure, and
    // the items stay as they are.
    juce::Label* label = nullptr;
    for (auto* child : box.getChildren())
        if ((label = dynamic_cast<juce::Label*> (child)) != nullptr)
            break;
    if (label == nullptr)
        return;

    auto& lf = box.getLookAndFeel();
    const auto font = label->getFont();
    // The width left for text: the label's bounds minus the look-and-feel's border.
    const auto width = (float) lf.getLabelBorderSize (*label).subtractedFrom (label->getLocalBounds()).getWidth();
    const auto widthOf = [&font] (const juce::String& text) { return font.getStringWidthFloat (text); };

    for (int i = 0; i < choices.items.size(); ++i)
    {
        const auto& item = choices.items[i];
        const auto path = choices.locations[i].getFullPathName();
        const auto at = item.indexOf (path);
        // Items that fit, or whose text lacks their location's path, are left alone; shortened
        // text goes to item id i + 1.
        if (at < 0 || widthOf (item) < width)
            continue;
        const auto before = item.substring (0, at), after = item.substring (at + path.length());
        // Only the path part is shortened, to the width left beside its surrounding text: a 300 px
        // label with 120 px of text around the path leaves 180 px.
        box.changeItemText (i + 1, before + Talmo::PathLabel::shortenPath (path, width - widthOf (before + after), widthOf)
                                       + after);
    }

    // The tooltip holds the whole item text while the shown text is a shortened one, and is empty
    // otherwise.
    const auto showWhole = [&box, items = choices.items]
    {
        const auto index = box.getSelectedItemIndex();
        box.setTooltip (box.getItemText (index) != items[index] ? items[index] : juce::String());
    };
    // The shown text is the chosen item's as it was when chosen: choosing it again shows the shortened one.
    // (The box's own getters find no selection while its text differs from the item's.)
    box.setSelectedId ((int) box.getSelectedIdAsValue().getValue(), juce::dontSendNotification);
    // Runs once now so the tooltip matches the current selection, then again on each change.
    showWhole();
    box.onChange = showWhole;
}

//======================================================================================================================
GUI_SettingsFamilies::GUI_Family::GUI_Family (GUI_SettingsFamilies& o, const juce::String& f) : owner (o), family (f)
{
    titleLabel.setText (family + " Content Folder", juce::dontSendNotification);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (statusLabel);

    // Deferred so the click handler returns before the work can rebuild the panel and delete this
    // row.
    moveButton.onClick = [this] { afterClick (this, [this] { moveClicked(); }); };
    addAndMakeVisible (moveButton);

    defaultButton.onClick = [this]
    {
        // Read at click time: with Shift held, the default folder is set without moving content.
        const auto move = !juce::ModifierKeys::currentModifiers.isShiftDown();
        afterClick (this, [this, move] { changeFamilyPathLegacy (move, true); });
    };
    addAndMakeVisible (defaultButton);

    updateStatus();
}

GUI_SettingsFamilies::GUI_Family::~GUI_Family() = default;

void GUI_SettingsFamilies::GUI_Family::updateStatus()
{
    const juce::File folder (owner.productManager.getFamilyFolder (family));
    const auto shown = folder.addTrailingSeparator (folder.getFullPathName());

    // Red text names the failure: an existing folder without write access, or a folder that does
    // not exist.
    if (owner.productManager.checkFolderAccess (folder))
    {
        statusLabel.setColour (juce::Label::textColourId, panelText.withAlpha (0.4f));
        statusLabel.setPath ({}, shown);
    }
    else
    {
        statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xffff0000).withAlpha (0.7f));
        statusLabel.setPath (folder.isDirectory() ? "No write access: " : "Folder does not exist: ", shown);
    }
}

void GUI_SettingsFamilies::GUI_Family::resized()
{
    const auto w = getWidth(), h = getHeight();
    // The title takes up to 17 px; the status takes up to 17 px of what is left inside the first
    // 35 px; the remainder is the gap between them. At h 35 this gives t 17, p 17 and a 1 px gap.
    const auto t = juce::jmin (h, 17);
    auto rest = juce::jmin (h, 35) - t;
    const auto p = juce::jmin (rest, 17);
    rest -= p;

    const auto bw = juce::jmin (w, 87);
    // Buttons are 87 x 26, centred on the gap between the two lines. The move button stands
    // against the right edge, or centred on a row narrower than 87 px; the default button stands
    // 102 px to its left.
    moveButton.setBounds (w - bw - (87 - bw) / 2, t + (rest - 26) / 2, 87, 26);
    defaultButton.setBounds (moveButton.getBounds().translated (-102, 0));

    // The buttons stand across both lines: the texts end left of them.
    const auto textWidth = juce::jlimit (0, w, defaultButton.getX() - 10);
    titleLabel.setBounds (0, 0, textWidth, t);
    statusLabel.setBounds (0, t + rest, textWidth, p);
}

void GUI_SettingsFamilies::GUI_Family::moveClicked()
{
    // The plug-in check answers through a callback, so the answer is dropped if the row is gone by
    // then.
    juce::Component::SafePointer<GUI_Family> self (this);

    owner.productManager.isPluginRunning (
        family,
        [self] (bool running)
        {
            if (self == nullptr)
                return;

            // The drive count, the running state and the modifiers held when the answer arrives
            // pick the route.
            const auto drives = ContentFolderRules::listDriveChoices ({}).items.size();

            switch (ContentFolderRules::routeMove (running, juce::ModifierKeys::currentModifiers, drives))
            {
                case ContentFolderRules::MoveRoute::refuseRunning:
                    self->owner.controller.showError (ContentFolderRules::runningText (self->family));
                    break;
                case ContentFolderRules::MoveRoute::chooseAndMove:
                    self->changeFamilyPathLegacy (true, false);
                    break;
                case ContentFolderRules::MoveRoute::chooseAndSet:
                    self->changeFamilyPathLegacy (false, false);
                    break;
                case ContentFolderRules::MoveRoute::pickDrive:
                    self->changeFamilyPathSimple();
                    break;
                case ContentFolderRules::MoveRoute::refuseSingleDrive:
                    self->owner.controller.showError (ContentFolderRules::singleDriveText);
                    break;
            }
        });
}

void GUI_SettingsFamilies::GUI_Family::changeFamilyPathSimple()
{
    auto& pm = owner.productManager;
    // Queued downloads are cancelled before any folder dialog opens.
    if (pm.getQueueSize() > 0)
        pm.cancelAllDownloads (false);

    auto dialog = std::make_shared<Talmo::ModalDialog> ("Move Content", "Select new drive for content:",
                                                        juce::StringArray { "Cancel", "Move" });
    dialog->insets = juce::BorderSize<int> (120, 80, 36, 80);
    dialog->setButtonHeight (35);
    dialog->buttonMargin = 36;

    const juce::File current (pm.getFamilyFolder (family));
    const auto choices = ContentFolderRules::listDriveChoices (current);

    // Without a component to host the dialog, the method returns without showing it.
    auto* host = GUI_SettingsFrame::findDialogHost (this);
    if (host == nullptr)
        return;

    auto* driveBox = dialog->addComboBox ("drives", choices.items, 270, 38);
    if (driveBox != nullptr)
        driveBox->setSelectedItemIndex (choices.selected, juce::dontSendNotification);

    // The chosen item names the drive the user saw: drives plugged in or removed while the dialog is open shift
    // the items of a list made again, so the choice is looked up in the list as it was shown.
    juce::Component::SafePointer<GUI_Family> self (this);
    dialog->show (*host,
                  [self, dialog, shown = choices.locations] (int result)
                  {
                      // Only result 1 goes on to move; any other result, or a deleted row, ends
                      // here.
                      if (self == nullptr || result != 1)
                          return;

                      auto* drives = dialog->findComboBox ("drives");
                      // An index of -1 stands for no selection when the combo box can't be found.
                      const auto location = shown[drives != nullptr ? drives->getSelectedItemIndex() : -1];

                      // The drive list is read again when the answer comes, so a drive removed
                      // while the dialog was open is refused.
                      if (!ContentFolderRules::listDriveChoices ({}).locations.contains (location))
                      {
                          self->owner.controller.showError (ContentFolderRules::driveGoneText);
                          return;
                      }

                      const auto folder = ContentFolderRules::libraryFolderOnDrive (location, self->family);
                      // The family's folder on the chosen drive is created before it is applied,
                      // always as a move.
                      folder.createDirectory();
                      self->applyFamilyPath (true, folder);
                  });
    if (driveBox != nullptr)
        fitDriveChoices (*driveBox, choices);
}

void GUI_SettingsFamilies::GUI_Family::changeFamilyPathLegacy (bool move, bool useDefault, bool askIfRunning)
{
    // The callback below passes false, so the check runs once per request; calls that don't move,
    // or that pass false, skip it.
    if (move && askIfRunning)
    {
        // Moving content that a running plug-in has open would break it: ask first, then go on without asking.
        juce::Component::SafePointer<GUI_Family> self (this);
        owner.productManager.isPluginRunning (family,
                                              [self, move, useDefault] (bool running)
                                              {
                                                  if (self == nullptr)
                                                      return;
                                                  if (running)
                                                      self->owner.controller.showError (
                                                          ContentFolderRules::runningText (self->family));
                                                  else
                                                      self->changeFamilyPathLegacy (move, useDefault, false);
                                              });
        return;
    }

    auto& pm = owner.productManager;
    if (pm.getQueueSize() > 0)
        pm.cancelAllDownloads (false);

    const juce::File current (pm.getFamilyFolder (family));

    // The default folder is created through an elevated file operation before it is applied.
    if (useDefault)
    {
        const auto folder = pm.getDefaultLibraryFolder (family, false);
        Talmo::Logging::logMessage ("Requesting admin access to create: " + folder.getFullPathName(), 3);
        Talmo::ElevatedFileOperations operations;
        operations.createDirectory (folder);
        operations.execute (false);
        applyFamilyPath (move, folder);
        return;
    }

    juce::Component::SafePointer<GUI_Family> self (this);
    // The chooser opens at the parent of the current folder; a cancelled choice comes back as an
    // empty File and is ignored.
    Talmo::chooseFolder ((move ? "Move library folder for " : "Set library folder for ") + family,
                                     current.getParentDirectory(),
                                     [self, move] (const juce::File& chosen)
                                     {
                                         if (self != nullptr && chosen != juce::File())
                                             self->useFolder (move, chosen);
                                     });
}

void GUI_SettingsFamilies::GUI_Family::useFolder (bool move, juce::File folder)
{
    // The rules may name a folder other than the chosen one; that folder is created before it is
    // applied.
    const auto named = ContentFolderRules::libraryFolderFor (folder, family);
    if (named != folder)
        named.createDirectory();
    applyFamilyPath (move, named);
}

void GUI_SettingsFamilies::GUI_Family::applyFamilyPath (bool move, const juce::File& folder)
{
    const juce::File current (owner.productManager.getFamilyFolder (family));
    // The rules read the facts about the current and new folders and turn them into one verdict:
    // refuse with a text, move or set.
    const auto facts = ContentFolderRules::readFacts (family, current, folder, owner.productManager);
    const auto verdict = ContentFolderRules::judge (move, facts, folder.getFullPathName());

    // Last: setting the folder rebuilds the panel, and with it this row.
    auto& controller = owner.controller;
    // The name is copied to a local, since this row and its family string may be destroyed during
    // the controller call.
    const auto name = family;

    switch (verdict.action)
    {
        case ContentFolderRules::Action::refuse: controller.showError (verdict.text); break;
        case ContentFolderRules::Action::move: controller.moveLibraryFolder (name, folder.getFullPathName()); break;
        case ContentFolderRules::Action::set: controller.setLibraryFolder (name, folder.getFullPathName()); break;
    }
}

//======================================================================================================================
GUI_SettingsFamilies::GUI_Drive::GUI_Drive (GUI_SettingsFamilies& o) : owner (o)
{
    addAndMakeVisible (diskSpace);
}

GUI_SettingsFamilies::GUI_Drive::~GUI_Drive() = default;

void GUI_SettingsFamilies::GUI_Drive::resized()
{
    diskSpace.setBounds (getLocalBounds());
}

void GUI_SettingsFamilies::GUI_Drive::addFamily (const juce::String& family)
{
    // The strip shows the drive of the first family added; later families on that drive only add
    // their sizes.
    if (families.isEmpty())
        diskSpace.setFolder (juce::File (owner.productManager.getFamilyFolder (family)));
    diskSpace.setFamilySize (family, owner.productManager.getInstalledSize (family));
    families.add (family);
}

//======================================================================================================================
GUI_SettingsFamilies::GUI_SettingsFamilies (Controller& c, ProductManager& pm) : controller (c), productManager (pm)
{
    setTitle ("families");
    setDescription ("families");
    setFocusContainerType (FocusContainerType::focusContainer);
    productManager.addListener (this);
}

GUI_SettingsFamilies::~GUI_SettingsFamilies()
{
    productManager.removeListener (this);
}

void GUI_SettingsFamilies::rebuild()
{
    // Clearing deletes the old rows and strips first, so none outlive a rebuild.
    familyRows.clear();
    drives.clear();

    std::map<juce::String, GUI_Drive*> byDrive;

    for (const auto& family : productManager.getFamilies())
    {
        auto* row = familyRows.add (new GUI_Family (*this, family));
        addAndMakeVisible (row);

        // Families whose folders give the same drive key share one strip.
        const auto key = ContentFolderRules::driveKey (productManager.readLibraryFolder (family));
        auto found = byDrive.find (key);

        if (found == byDrive.end())
        {
            auto* drive = drives.add (new GUI_Drive (*this));
            drive->addFamily (family);
            byDrive[key] = drive;
            addAndMakeVisible (drive);
        }
        else
        {
            found->second->addFamily (family);
        }
    }

    // 55 px per drive, 50 per family and 99 fixed: two families on one drive give 55 + 100 + 99 =
    // 254. resized is called directly, since setSize does not call it when the size stays the
    // same.
    setSize (getWidth(), drives.size() * 55 + familyRows.size() * 50 + 99);
    resized();
}

void GUI_SettingsFamilies::updateFolderSizes()
{
    for (auto* drive : drives)
        for (const auto& family : drive->families)
            drive->diskSpace.setFamilySize (family, productManager.getInstalledSize (family));
}

void GUI_SettingsFamilies::resetToDefaultLocation (const juce::StringArray& families)
{
    for (const auto& name : families)
    {
        // The start-up reset of a family on a missing drive moves nothing, so there is no plug-in to ask about.
        // Setting a folder rebuilds the rows: look each one up again.
        for (int i = familyRows.size(); --i >= 0;)
            if (auto* row = familyRows[i]; row != nullptr && row->family == name)
                row->changeFamilyPathLegacy (!juce::ModifierKeys::currentModifiers.isShiftDown(), true, false);
    }
}

void GUI_SettingsFamilies::paint (juce::Graphics& g)
{
    GUI_SettingsPaths::paintPanel (g, *this, "Content Locations");
}

void GUI_SettingsFamilies::resized()
{
    // Content sits 30 px in from each side, starting at y 54, within a height 84 px less than the
    // panel's.
    const auto cw = juce::jmax (0, getWidth() - 60);
    auto ch = juce::jmax (0, getHeight() - 84);
    auto y = 54;

    // Each component takes its height, or what is left, then a gap of up to 15 px; once the height
    // runs out, later components get zero height.
    auto place = [&] (juce::Component& c, int height)
    {
        const auto r = juce::jmin (ch, height);
        c.setBounds (30, y, cw, r);
        const auto gap = juce::jmin (ch - r, 15);
        y += r + gap;
        ch -= r + gap;
    };

    for (auto* row : familyRows)
        place (*row, 35);

    if (!drives.isEmpty())
    {
        // A gap of up to 30 px separates the family rows from the drive strips.
        const auto s = juce::jmin (ch, 30);
        y += s;
        ch -= s;
        for (auto* drive : drives)
            place (*drive, 40);
    }
}

void GUI_SettingsFamilies::familyAdded (const juce::String&)
{
    rebuild();
}

void GUI_SettingsFamilies::foldersChanged()
{
    rebuild();
}

void GUI_SettingsFamilies::productsChanged()
{
    // A catalogue load makes the library folders that are missing without a word to the listeners; the rows show
    // their states as they are once it has ended.
    rebuild();
}

void GUI_SettingsFamilies::stateUpdated (int)
{
    updateFolderSizes();
}

void GUI_SettingsFamilies::fileListUpdated (int)
{
    updateFolderSizes();
}

void GUI_SettingsFamilies::progressUpdated (int)
{
    updateFolderSizes();
}
