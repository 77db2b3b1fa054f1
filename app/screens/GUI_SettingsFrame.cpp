/*
 * Builds the settings page as a grid model with four fixed rows: the heading, the file locations,
 * the content locations and the options. When the grid refreshes, a row whose component is already
 * of the right type is kept, and the panels that load data do so only when newly made. Product
 * changes and finished content moves make the grid refresh. Error dialogs and the dialog host go
 * through the main component, and showError is a function object that can be replaced. Family
 * resets go to whichever content-locations panel is found among the descendants.
 */
#include "app/screens/GUI_SettingsFrame.h"

#include "app/screens/GUI_SettingsFamilies.h"
#include "app/screens/GUI_SettingsHeader.h"
#include "app/screens/GUI_SettingsOptions.h"
#include "app/screens/GUI_SettingsPaths.h"
#include "app/MainComponent.h"

namespace
{
// A plain function, so the static showError has a default that tests can assign over.
void showErrorDialog (juce::Component* component, const juce::String& text)
{
    MainComponent::showErrorFrom (component, text);
}

// Returns existing when it already is a Row; otherwise deletes whatever the grid handed in
// (possibly null) and builds a new one. created is only ever set to true here, so the caller's
// first-time setup runs just for new rows.
template <typename Row> Row* reuseOrCreateRow (juce::Component* existing, bool& created, std::function<Row*()> make)
{
    if (auto* row = dynamic_cast<Row*> (existing))
        return row;
    delete existing;
    created = true;
    return make();
}
} // namespace

// Default handler; replacing this function object redirects every settings error dialog.
std::function<void (juce::Component*, const juce::String&)> GUI_SettingsFrame::showError = showErrorDialog;

juce::Component* GUI_SettingsFrame::findDialogHost (juce::Component* component)
{
    return MainComponent::findFrom (component);
}

//======================================================================================================================
GUI_SettingsFrame::GUI_SettingsFrame (Talmo::JsonFile& s, Controller& c, ProductManager& pm)
    : settings (s), controller (c), productManager (pm)
{
    grid.setWantsKeyboardFocus (false);
    grid.getVerticalScrollBar().setAutoHide (false);
    grid.getViewport()->setScrollBarThickness (12);
    // A fully transparent background lets the page behind show between the panels.
    grid.setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
    grid.horizontalGap = 35;
    grid.verticalGap = 35;

    grid.setModel (this);
    addAndMakeVisible (grid);

    // Matched by the removal in the destructor, so no notification reaches a destroyed frame.
    productManager.addListener (this);
}

GUI_SettingsFrame::~GUI_SettingsFrame()
{
    productManager.removeListener (this);
    // Detaches the model before the grid member is destroyed, so the grid does not call back into
    // this object.
    grid.setModel (nullptr);
}

void GUI_SettingsFrame::resized()
{
    grid.setBounds (getLocalBounds());
}

int GUI_SettingsFrame::getNumItems()
{
    // Must match the cases 0 to 3 below.
    return 4;
}

juce::Component* GUI_SettingsFrame::refreshComponentForItem (int index, bool, juce::Component* existing)
{
    juce::Component* row = nullptr;
    bool created = false;

    switch (index)
    {
        case 0:
            row = reuseOrCreateRow<GUI_SettingsHeader> (existing, created, [] { return new GUI_SettingsHeader(); });
            break;
        case 1:
        {
            auto* paths = reuseOrCreateRow<GUI_SettingsPaths> (existing, created, [this]
                                                               { return new GUI_SettingsPaths (settings, productManager); });
            // The paths panel is built at height 0; update() loads the folders and gives it its
            // height, so it runs only once.
            if (created)
                paths->update();
            row = paths;
            break;
        }
        case 2:
        {
            auto* families = reuseOrCreateRow<GUI_SettingsFamilies> (
                existing, created, [this] { return new GUI_SettingsFamilies (controller, productManager); });
            // A reused panel keeps its rows; only a new one is filled.
            if (created)
                families->rebuild();
            row = families;
            break;
        }
        case 3:
            row = reuseOrCreateRow<GUI_SettingsOptions> (existing, created, [this]
                                                         { return new GUI_SettingsOptions (settings, productManager); });
            break;
        // Any other index gets no component, and the one offered is discarded.
        default: delete existing; return nullptr;
    }

    // Width is the grid's, capped at 670, less 20: a 900 px grid gives 650 and a 500 px grid gives
    // 480. Height stays what the row set for itself.
    row->setSize (juce::jmin (grid.getWidth(), 670) - 20, row->getHeight());
    return row;
}

bool GUI_SettingsFrame::layoutItems()
{
    auto* viewport = grid.getViewport();
    // Horizontal centre of the area left of the scroll bar; an 800 px viewport with a 12 px scroll
    // bar gives 394.
    const auto centre = (viewport->getWidth() - getLookAndFeel().getDefaultScrollbarWidth()) / 2;
    auto bottom = 0;

    for (int i = 0; i < grid.getNumItems(); ++i)
    {
        auto* row = grid.getComponentForItemNumber (i);
        if (row == nullptr)
            continue;
        // Positions the row's parent when it has one, otherwise the row itself.
        auto* holder = row->getParentComponent() != nullptr ? row->getParentComponent() : row;
        // Each row starts one verticalGap below the lowest bottom so far, so the first row sits at
        // 35 and the rows stack with 35 px gaps.
        holder->setTopLeftPosition (centre - row->getWidth() / 2, grid.verticalGap + bottom);
        bottom = juce::jmax (bottom, holder->getBottom());
    }

    return true;
}

void GUI_SettingsFrame::productsChanged()
{
    grid.updateContent();
}

void GUI_SettingsFrame::taskStateChanged (Task task, State state, float)
{
    // After a content move the content-locations panel must show the new folders, so only finished
    // moves refresh.
    if (task == Task::moveContent && state == State::finished)
        grid.updateContent();
}

void GUI_SettingsFrame::resetToDefaultLocation (const juce::StringArray& families)
{
    if (auto* panel = findFamiliesPanel())
        panel->resetToDefaultLocation (families);
}

GUI_SettingsFamilies* GUI_SettingsFrame::findFamiliesPanel() const
{
    // A std::function lets the lambda call itself. At each level the direct children are checked
    // before any of them is searched, in child order.
    std::function<GUI_SettingsFamilies*(const juce::Component&)> search = [&] (const juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
            if (auto* panel = dynamic_cast<GUI_SettingsFamilies*> (child))
                return panel;
        for (auto* child : parent.getChildren())
            if (auto* panel = search (*child))
                return panel;
        // Gives every return the same pointer type.
        return static_cast<GUI_SettingsFamilies*> (nullptr);
    };
    return search (*this);
}
