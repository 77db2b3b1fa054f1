/*
 * Builds the "File Locations" panel: two rows, each with a title, a folder and "Move" and
 * "Default" buttons, laid out by GUI_Path. The constructor reads both folders from the settings
 * file, falling back to defaults under special folders, and passes them to the product manager. A
 * move opens a folder chooser asynchronously and guards the panel with a SafePointer. The chosen
 * folder is checked, stored and shown, then passed to the product manager with true. paintPanel is
 * the shared panel look that the other settings panels also call.
 */
#include "app/screens/GUI_SettingsPaths.h"

#include "app/ContentFolderRules.h"
#include "app/screens/GUI_SettingsFrame.h"
#include "toolkit/FolderChooser.h"
#include "core/platform/SpecialFolders.h"
#include "toolkit/WeightedFontLookAndFeel.h"

namespace
{
const juce::Colour panelText { 0xff94aac2 };

// An empty path shows as nothing; otherwise a trailing separator is added, so "/a/b" shows as
// "/a/b/".
juce::String shown (const juce::File& folder)
{
    return folder.getFullPathName().isEmpty() ? juce::String() : folder.addTrailingSeparator (folder.getFullPathName());
}

juce::String shown (const juce::String& path)
{
    // A juce::File needs an absolute path, so any other string shows as nothing.
    return shown (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());
}

void placeButtons (juce::Component& row, juce::Button& move, juce::Button& byDefault, int t, int rest)
{
    const auto w = row.getWidth();
    const auto bw = juce::jmin (w, 87);
    // Move sits at the right edge, 87 px wide. In a row of 400 it starts at 313; in a row narrower
    // than 87 it hangs out equally on both sides.
    const auto x = w - bw - (87 - bw) / 2;
    // Centres the 26 px buttons on the band between the two lines, so they span both. A 35 px row
    // has t 17 and rest 1, giving y 17 + (-25 / 2) = 5.
    const auto y = t + (rest - 26) / 2;
    move.setBounds (x, y, 87, 26);
    // Default sits 102 px left of Move, leaving a 15 px gap (211 in a 400 px row).
    byDefault.setBounds (move.getBounds().translated (-102, 0));
}

/** The buttons stand across both lines of a row: its texts end this far left of "Default". */
constexpr int textGap = 10;
} // namespace

//======================================================================================================================
GUI_SettingsPaths::GUI_Path::GUI_Path (GUI_SettingsPaths& o, const juce::String& t) : owner (o), title (t)
{
    titleLabel.setText (title, juce::dontSendNotification);
    pathLabel.setColour (juce::Label::textColourId, panelText.withAlpha (0.5f));
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (pathLabel);
}

GUI_SettingsPaths::GUI_Path::~GUI_Path() = default;

void GUI_SettingsPaths::GUI_Path::resized()
{
    const auto w = getWidth(), h = getHeight();
    // The title takes up to 17 px at the top and the path up to 17 px at the bottom; any height
    // left goes between them.
    const auto t = juce::jmin (h, 17);
    auto rest = h - t;
    const auto p = juce::jmin (rest, 17);
    rest -= p;
    placeButtons (*this, moveButton, defaultButton, t, rest);

    // Texts stop textGap left of Default, clamped to 0 to w: 201 in a 400 px row.
    const auto textWidth = juce::jlimit (0, w, defaultButton.getX() - textGap);
    titleLabel.setBounds (0, 0, textWidth, t);
    pathLabel.setBounds (0, t + rest, textWidth, p);
}

//======================================================================================================================
GUI_SettingsPaths::GUI_SettingsPaths (Talmo::JsonFile& s, ProductManager& pm)
    : settings (s), productManager (pm), userRow (*this, "User Folder"), vst2Row (*this, "VST2 Folder")
{
    setTitle ("paths");
    setDescription ("paths");
    setFocusContainerType (FocusContainerType::focusContainer);

    // Uses the stored folder, or the default when none is stored. false here, unlike true in the
    // actions below.
    productManager.setUserFolder (
        juce::File (settings.get<juce::String> ("/userpath", getDefaultUserFolder().getFullPathName())), false);
    userRow.pathLabel.setPath ({}, shown (productManager.getUserFolder()));
    userRow.moveButton.onClick = [this] { moveUserFolder(); };
    userRow.defaultButton.onClick = [this] { resetUserFolder(); };
    userRow.addAndMakeVisible (userRow.moveButton);
    userRow.addAndMakeVisible (userRow.defaultButton);
    addAndMakeVisible (userRow);

    productManager.setVst2Folder (
        juce::File (settings.get<juce::String> ("/vst2path", getDefaultVst2Folder().getFullPathName())), false);
    vst2Row.pathLabel.setPath ({}, shown (productManager.getVst2Folder()));
    vst2Row.moveButton.onClick = [this] { moveVst2Folder(); };
    vst2Row.defaultButton.onClick = [this] { resetVst2Folder(); };
    vst2Row.addAndMakeVisible (vst2Row.moveButton);
    vst2Row.addAndMakeVisible (vst2Row.defaultButton);
    addAndMakeVisible (vst2Row);

    // Height stays 0 until update() gives the panel its height.
    setSize (0, 0);
}

GUI_SettingsPaths::~GUI_SettingsPaths() = default;

juce::File GUI_SettingsPaths::getDefaultUserFolder()
{
    return Talmo::getSpecialFolder (Talmo::SpecialFolder::commonDocuments).getChildFile ("Talmo").getChildFile ("User Content");
}

juce::File GUI_SettingsPaths::getDefaultVst2Folder()
{
    return Talmo::getSpecialFolder (Talmo::SpecialFolder::programFiles).getChildFile ("VSTPlugins");
}

void GUI_SettingsPaths::update()
{
    userRow.pathLabel.setPath ({}, shown (productManager.getUserFolder()));
    vst2Row.pathLabel.setPath ({}, shown (productManager.getVst2Folder()));
    // 54 top, two 35 px rows, a 15 px gap and a 30 px bottom margin make 169.
    setSize (getWidth(), 169);
}

void GUI_SettingsPaths::paintPanel (juce::Graphics& g, juce::Component& panel, const juce::String& title)
{
    const auto bounds = panel.getLocalBounds();
    g.setColour (juce::Colour (0x26000000));
    // A translucent black rounded shade behind the panel.
    g.fillRoundedRectangle (bounds.toFloat(), 8.0f);

    g.setColour (panelText);
    // A look-and-feel without weighted fonts gets a plain 24 pt font.
    if (auto* lf = dynamic_cast<Talmo::WeightedFontLookAndFeel*> (&panel.getLookAndFeel()))
        g.setFont (lf->getFontForWeight (400, 24.0f));
    else
        g.setFont (24.0f);

    const auto w = bounds.getWidth(), h = bounds.getHeight();
    // Title at 30, 15, inset 30 on each side, at most 24 px high and never more than the height
    // less 60.
    g.drawText (title, bounds.getX() + 30, bounds.getY() + 15, juce::jmax (0, w - 60),
                juce::jmin (juce::jmax (0, h - 60), 24), juce::Justification::centredLeft, true);
}

void GUI_SettingsPaths::paint (juce::Graphics& g)
{
    paintPanel (g, *this, "File Locations");
}

void GUI_SettingsPaths::resized()
{
    const auto cw = juce::jmax (0, getWidth() - 60);
    // 84 is the top offset plus the bottom margin. The rows get up to 35 px each with up to 15
    // between, shrinking when the panel is shorter.
    const auto ch = juce::jmax (0, getHeight() - 84);
    const auto r1 = juce::jmin (ch, 35);
    userRow.setBounds (30, 54, cw, r1);
    const auto gap = juce::jmin (ch - r1, 15);
    vst2Row.setBounds (30, 54 + r1 + gap, cw, juce::jmin (ch - r1 - gap, 35));
}

void GUI_SettingsPaths::showError (const juce::String& text)
{
    GUI_SettingsFrame::showError (this, text);
}

//======================================================================================================================
void GUI_SettingsPaths::moveUserFolder()
{
    // Both callbacks may run after the panel is gone; SafePointer reads null then and they stop.
    juce::Component::SafePointer<GUI_SettingsPaths> self (this);

    productManager.isAnyPluginRunning (
        [self] (const juce::String& family, bool running)
        {
            if (self == nullptr)
                return;

            // The user folder is not moved while any plug-in reported for a family is running.
            if (running)
            {
                self->showError (ContentFolderRules::runningText (family));
                return;
            }

            Talmo::chooseFolder ("Set user data folder", juce::File (self->productManager.getUserFolder()),
                                             [self] (const juce::File& chosen)
                                             {
                                                 // An empty result is ignored.
                                                 if (self != nullptr && chosen != juce::File())
                                                     self->useUserFolder (chosen);
                                             });
        });
}

void GUI_SettingsPaths::useUserFolder (const juce::File& chosen)
{
    // ContentFolderRules turns the choice into the folder used. Creating it first and then testing
    // isDirectory covers both an existing folder and a failed creation.
    const auto folder = ContentFolderRules::userFolderFor (chosen);
    folder.createDirectory();

    if (!folder.isDirectory())
    {
        showError ("Can not create folder " + folder.getFullPathName() + ".");
        return;
    }

    // The settings and the label change only after the folder exists; then the product manager
    // gets it with true.
    settings.setValue ("/userpath", folder.getFullPathName());
    settings.save();
    userRow.pathLabel.setPath ({}, shown (folder));
    productManager.setUserFolder (folder, true);
}

void GUI_SettingsPaths::resetUserFolder()
{
    // Goes back to the default folder with no chooser and no running-plug-in check.
    const auto folder = getDefaultUserFolder();
    userRow.pathLabel.setPath ({}, shown (folder));
    productManager.setUserFolder (folder, true);
    settings.setValue ("/userpath", folder.getFullPathName());
    settings.save();
}

void GUI_SettingsPaths::moveVst2Folder()
{
    juce::Component::SafePointer<GUI_SettingsPaths> self (this);

    Talmo::chooseFolder ("Set VST2 folder", juce::File (productManager.getVst2Folder()),
                                     [self] (const juce::File& chosen)
                                     {
                                         if (self != nullptr && chosen != juce::File())
                                             self->useVst2Folder (chosen);
                                     });
}

void GUI_SettingsPaths::useVst2Folder (const juce::File& chosen)
{
    // Refuses a VST2 folder equal to or inside any family's library folder (library /Lib with
    // chosen /Lib/VST is refused). Families whose folder is not an absolute path are skipped.
    for (const auto& family : productManager.getFamilies())
    {
        const auto library = productManager.getFamilyFolder (family);
        if (!juce::File::isAbsolutePath (library))
            continue;

        if (chosen == juce::File (library) || chosen.isAChildOf (juce::File (library)))
        {
            showError ("VST2 plugins can not be installed into the library folder");
            return;
        }
    }

    // Only reached when no family folder matched; the settings, label and product manager then all
    // get the choice.
    vst2Row.pathLabel.setPath ({}, shown (chosen));
    settings.setValue ("/vst2path", chosen.getFullPathName());
    settings.save();
    productManager.setVst2Folder (chosen, true);
}

void GUI_SettingsPaths::resetVst2Folder()
{
    // Resets without the library-folder check made for a chosen folder.
    const auto folder = getDefaultVst2Folder();
    vst2Row.pathLabel.setPath ({}, shown (folder));
    settings.setValue ("/vst2path", folder.getFullPathName());
    settings.save();
    productManager.setVst2Folder (folder, true);
}
