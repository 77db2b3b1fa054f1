/*
 * Builds the "Advanced" panel's three switches from a table of text and settings key. Each switch
 * starts from its stored value (true when nothing is stored). That value is passed to the product
 * manager at once, and a click saves it and passes it again.
 */
#include "app/screens/GUI_SettingsOptions.h"

#include "app/screens/GUI_SettingsPaths.h"

namespace
{
struct Option
{
    const char* text;
    const char* key;
};

// The order must match the toggles added below, since both are indexed by i.
const Option options[] = {{"Confirm delete and cancel actions", "/confirmDestructive"},
                          {"Show notifications on download completion", "/notifications"},
                          {"Automatically update products", "/autoupdate"}};
} // namespace

GUI_SettingsOptions::GUI_SettingsOptions (Talmo::JsonFile& s, ProductManager& pm)
    : confirmDestructive (juce::String()), notifications (juce::String()), autoUpdate (juce::String()), settings (s),
      productManager (pm)
{
    toggles.add (&confirmDestructive, &notifications, &autoUpdate);

    setTitle ("advanced");
    setDescription ("advanced");
    setFocusContainerType (FocusContainerType::focusContainer);

    for (int i = 0; i < toggles.size(); ++i)
    {
        auto& toggle = *static_cast<Talmo::IOSToggle*> (toggles[i]);
        const auto key = options[i].key;

        const auto value = settings.get<bool> (key, true);
        toggle.setToggleState (value, juce::dontSendNotification);
        // Applies the stored value at construction, so the product manager gets it at start-up
        // without a click.
        apply (key, value);
        toggle.setButtonText (options[i].text);
        // key points into the static table and toggle is a member, so both outlive the callback.
        toggle.onClick = [this, &toggle, key]
        {
            const auto now = toggle.getToggleState();
            settings.setValue (key, now);
            settings.save();
            apply (key, now);
        };
        addAndMakeVisible (toggle);
    }

    // 35 px per switch plus 69: three switches give 174.
    setSize (0, toggles.size() * 35 + 69);
}

GUI_SettingsOptions::~GUI_SettingsOptions() = default;

void GUI_SettingsOptions::apply (const char* key, bool value)
{
    // The confirmation switch is only stored; it has no product-manager setting.
    if (juce::String (key) == "/notifications")
        productManager.setNotificationsEnabled (value);
    else if (juce::String (key) == "/autoupdate")
        productManager.setAutoUpdate (value);
}

void GUI_SettingsOptions::paint (juce::Graphics& g)
{
    GUI_SettingsPaths::paintPanel (g, *this, "Advanced");
}

void GUI_SettingsOptions::resized()
{
    // Rows of at most 20 px with gaps of at most 15, shrinking as ch runs out. With height 174, ch
    // is 90, and the switches sit at y 54, 89 and 124, the last gap being 0.
    const auto cw = juce::jmax (0, getWidth() - 60);
    auto ch = juce::jmax (0, getHeight() - 84);
    auto y = 54;

    for (auto* toggle : toggles)
    {
        const auto r = juce::jmin (ch, 20);
        toggle->setBounds (30, y, cw, r);
        const auto gap = juce::jmin (ch - r, 15);
        y += r + gap;
        ch -= r + gap;
    }
}
