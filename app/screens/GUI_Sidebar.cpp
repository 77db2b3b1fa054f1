/*
 * Lays out and paints the navigation column and keeps its lit button in step with the page the
 * owner shows. A change in the product manager only schedules an async update. handleAsyncUpdate
 * then rebuilds one family button per family and selects the family stored in the settings, or the
 * first one. Every choice, by click or by call, ends in select. select relights all buttons
 * itself, stores a chosen family's name and scrolls that family into view.
 */
#include "app/screens/GUI_Sidebar.h"

#include "app/AppIcons.h"
#include "app/GUI_LookAndFeel.h"
#include "app/Palette.h"
#include "app/screens/SidebarButtonBackground.h"

namespace
{
constexpr int radioGroup = 1;
// The stride of 44 is the 39-pixel button height plus a 5-pixel gap between family buttons.
constexpr int buttonX = 11, buttonWidth = 146, familyButtonHeight = 39, familyButtonStride = 44;
constexpr int scrollBarThickness = 10;

void fillFitted (juce::Graphics& g, const juce::Path& path, juce::Rectangle<float> area)
{
    // Passing true keeps the path's proportions and centres it in the area.
    g.fillPath (path, path.getTransformToScaleToFit (area, true));
}
} // namespace

void GUI_Sidebar::GUI_SidebarButton::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    SidebarButtonBackground::fill (g, *this, isHighlighted, isDown, 5.0f, juce::Colours::transparentBlack);
    g.setColour (Palette::sidebarText);
    g.setFont (GUI_LookAndFeel::getFontFor (*this, 600, 14.0f));
    const auto bounds = getLocalBounds();
    // The text is inset 15 pixels on each side; the width is clamped to 0 for very narrow buttons.
    g.drawText (getButtonText(), bounds.getX() + 15, bounds.getY(), juce::jmax (0, bounds.getWidth() - 30),
                bounds.getHeight(), juce::Justification::centredLeft, false);
}

GUI_Sidebar::GUI_Sidebar (Talmo::JsonFile& s, ProductManager& pm, ProgressFormatter& pf, std::function<void (int)> cb)
    : settings (s), productManager (pm), progressFormatter (pf), queueButton (pf, "Queued..."), onSelect (std::move (cb))
{
    jassert (onSelect != nullptr);

    familyList.setViewedComponent (&familyListContent, false);
    familyList.setScrollBarsShown (true, false);
    familyList.setScrollBarThickness (scrollBarThickness);
    // One scroll step moves the list by exactly one button.
    familyList.setSingleStepSizes (familyButtonStride, familyButtonStride);
    addAndMakeVisible (familyList);

    // JUCE radio groups only act among siblings, and the family buttons sit in familyListContent,
    // so select turns the other buttons off by hand.
    for (auto* button : std::initializer_list<juce::Button*>{&queueButton, &settingsButton})
    {
        button->setRadioGroupId (radioGroup);
        button->setClickingTogglesState (true);
        addAndMakeVisible (*button);
    }

    setTitle ("sidebar");
    setDescription ("sidebar");
    setFocusContainerType (FocusContainerType::focusContainer);
    // Index -1 stands for the queue page and -2 for the settings page, matching the checks at the
    // end of select.
    queueButton.onClick = [this] { selectIfOn (queueButton, -1); };
    settingsButton.onClick = [this] { selectIfOn (settingsButton, -2); };
    productManager.addListener (this);
}

GUI_Sidebar::~GUI_Sidebar()
{
    productManager.removeListener (this);
}

void GUI_Sidebar::build()
{
    familyButtons.clear();

    const auto& families = productManager.getFamilies();
    for (int i = 0; i < (int) families.size(); ++i)
    {
        auto* button = familyButtons.add (new GUI_SidebarButton (families[(size_t) i]));
        button->setToggleState (i == 0, juce::dontSendNotification);
        button->setRadioGroupId (radioGroup);
        button->setClickingTogglesState (true);
        // The raw button pointer stays valid because the button owns this lambda and both go
        // together at the next clear.
        button->onClick = [this, button, i] { selectIfOn (*button, i); };
        familyListContent.addAndMakeVisible (button);
    }

    resized();
}

void GUI_Sidebar::select (int index)
{
    onSelect (index);

    // For -1 or -2 every family button goes off; dontSendNotification keeps onClick from running
    // again.
    for (int i = 0; i < familyButtons.size(); ++i)
        familyButtons[i]->setToggleState (i == index, juce::dontSendNotification);

    const auto& families = productManager.getFamilies();
    if (index >= 0 && index < (int) families.size())
    {
        // Only family choices are stored, so after a reload the last family comes back rather than
        // the queue or settings.
        settings.setValue (selectedFamilyKey, families[(size_t) index]);
        settings.save();
        scrollToFamily (index);
    }

    queueButton.setToggleState (index == -1, juce::dontSendNotification);
    settingsButton.setToggleState (index == -2, juce::dontSendNotification);
}

void GUI_Sidebar::selectIfOn (juce::Button& button, int index)
{
    // A radio button switched off by another one of its group gets a click message too.
    if (button.getToggleState())
        select (index);
}

void GUI_Sidebar::productsChanged()
{
    // Several changes in a row collapse into a single rebuild on the message thread.
    triggerAsyncUpdate();
}

void GUI_Sidebar::handleAsyncUpdate()
{
    build();

    const auto stored = settings.get<juce::String> (selectedFamilyKey, {});
    const auto& families = productManager.getFamilies();
    // A missing or empty stored name falls back to index 0.
    int index = 0;
    for (int i = 0; i < (int) families.size(); ++i)
    {
        if (families[(size_t) i] == stored)
        {
            index = i;
            break;
        }
    }
    select (index);
}

void GUI_Sidebar::scrollToFamily (int index)
{
    if (!juce::isPositiveAndBelow (index, familyButtons.size()))
        return;

    // With 300 visible pixels at view 0, index 7 spans 308 to 347, so the view moves to 47.
    const auto button = familyButtons[index]->getBounds();
    auto viewY = familyList.getViewPositionY();
    if (button.getY() < viewY)
        viewY = button.getY();
    else if (button.getBottom() > viewY + familyList.getMaximumVisibleHeight())
        viewY = button.getBottom() - familyList.getMaximumVisibleHeight();
    familyList.setViewPosition (0, viewY);
}

void GUI_Sidebar::resized()
{
    // At height 800 the queue button spans 671 to 738 and settings spans 743 to 782; the family
    // list then runs from 145 to 666.
    queueButton.setBounds (buttonX, getHeight() - 129, buttonWidth, 67);
    settingsButton.setBounds (buttonX, getHeight() - 57, buttonWidth, 39);

    familyList.setBounds (0, familyListTop, getWidth(),
                          juce::jmax (0, queueButton.getY() - familyListGap - familyListTop));

    for (int i = 0; i < familyButtons.size(); ++i)
        familyButtons[i]->setBounds (buttonX, familyButtonStride * i, buttonWidth, familyButtonHeight);

    const auto contentHeight =
        familyButtons.isEmpty() ? 0 : familyButtonStride * (familyButtons.size() - 1) + familyButtonHeight;
    // The width is set once the viewport knows whether it needs its scroll bar, which stands right of the buttons.
    familyListContent.setSize (getWidth(), contentHeight);
    familyListContent.setSize (familyList.getMaximumVisibleWidth(), contentHeight);
}

void GUI_Sidebar::paint (juce::Graphics& g)
{
    g.setColour (Palette::sidebarText);
    fillFitted (g, AppIcons::logoSymbol, {59.0f, 42.0f, 49.0f, 49.0f});
    fillFitted (g, AppIcons::logoType, {59.0f, 94.64f, 50.0f, 14.36f});
}
