// toolkit-gallery OUT.png: every widget of the toolkit in its states on one window, rendered to a picture so that a
// person can look the whole toolkit over at once. Run it on a display (tools/gallery does, under Xvfb).
//
// The window is a column of sections; each shows one widget family side by side in its states. Widgets that live
// in windows of their own (pop-up menus, tooltips) are drawn here through the same look-and-feel calls.
#include <juce_gui_basics/juce_gui_basics.h>

#include "EmbeddedResources.h"
#include "core/platform/BrokenPipes.h"
#include "toolkit/Cover.h"
#include "toolkit/DesktopDropshadow.h"
#include "toolkit/FocusHighlighter.h"
#include "toolkit/GridView.h"
#include "toolkit/IOSToggle.h"
#include "toolkit/IconPath.h"
#include "toolkit/LookAndFeel.h"
#include "toolkit/MarkdownViewerComponent.h"
#include "toolkit/Modal.h"
#include "toolkit/ModalDialog.h"
#include "toolkit/ModalLogin.h"
#include "toolkit/PathButton.h"
#include "toolkit/Shapes.h"
#include "toolkit/Spinner.h"
#include "toolkit/TextEditorEx.h"
#include "toolkit/WrappedText.h"

namespace
{
using namespace Talmo;

// Casts the component's look-and-feel to the toolkit's own; the reference cast throws
// std::bad_cast if it is anything else, so it relies on Gallery and main installing a
// Talmo::LookAndFeel before any paint.
Talmo::LookAndFeel& toolkitLookAndFeel (juce::Component& c)
{
    return dynamic_cast<Talmo::LookAndFeel&> (c.getLookAndFeel());
}

/** A component that paints through a function: for look-and-feel drawing of states that cannot be held still. */
struct Painter : juce::Component
{
    // Keeps the paint function, which gets the painter itself so it can read its bounds and its
    // look-and-feel.
    explicit Painter (std::function<void (juce::Graphics&, Painter&)> fn) : paintFn (std::move (fn)) {}
    void paint (juce::Graphics& g) override { paintFn (g, *this); }
    // Only runs the resize hook when one is set; the busy section uses it to keep its cover the
    // size of its form.
    void resized() override
    {
        if (onResized != nullptr)
            onResized();
    }
    std::function<void (juce::Graphics&, Painter&)> paintFn;
    std::function<void()> onResized;
};

/** A modal's row button, drawn by the look-and-feel's modal drawing. */
struct ModalButton : juce::Button
{
    // The icon text is kept and handed on to the look-and-feel at every paint; an empty string
    // gives a button without an icon.
    ModalButton (const juce::String& text, const juce::String& iconToUse) : juce::Button (text), icon (iconToUse) {}
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        // Forwards JUCE's hover and pressed flags together with the icon, so all of this button's
        // drawing is done by the look-and-feel.
        toolkitLookAndFeel (*this).drawModalButton (g, *this, highlighted, down, icon);
    }
    juce::String icon;
};

/** A modal panel as the look-and-feel draws it, with a row of buttons. */
struct GalleryModal : Modal
{
    // Builds three row buttons: the middle one is disabled, and only the last carries the
    // "defaultButton" property, so a disabled, a plain and a default button can be compared in one
    // row.
    GalleryModal()
    {
        setName ("Sign in");
        for (auto* b : {&cancel, &disabled, &proceed})
            addAndMakeVisible (b);
        disabled.setEnabled (false);
        proceed.getProperties().set ("defaultButton", true);
    }
    void paint (juce::Graphics& g) override
    {
        // The modal draws its own background, passing the corner radius held by its wrapper
        // member.
        toolkitLookAndFeel (*this).drawModalBackground (g, *this, wrapper.cornerRadius);
    }
    void resized() override
    {
        // The button row is the bottom 40 px inside a 20 px margin, split into three equal widths
        // with 10 px gaps. In the 420 x 220 modal the row is 380 wide, so w = (380 - 20) / 3 = 120
        // and the last button gets the remaining 120.
        auto row = getLocalBounds().reduced (20).removeFromBottom (40);
        const int w = (row.getWidth() - 20) / 3;
        cancel.setBounds (row.removeFromLeft (w));
        row.removeFromLeft (10);
        disabled.setBounds (row.removeFromLeft (w));
        row.removeFromLeft (10);
        proceed.setBounds (row);
    }
    // Only the proceed button gets an icon; the other two pass an empty one.
    ModalButton cancel{"Cancel", {}}, disabled{"Disabled", {}}, proceed{"Sign in", Icons::loginSignUp};
};

/** Cards of mixed sizes, the way the catalogue pages show products. */
struct GalleryCardModel : GridViewModel
{
    // A card paints an orange rounded box when selected and a slate one otherwise, with its name
    // at the bottom left inside 10 px.
    struct Card : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            const auto area = getLocalBounds().toFloat().reduced (1.0f);
            g.setColour (selected ? juce::Colour (0xfffc8152) : juce::Colour (0xff3a4652));
            g.fillRoundedRectangle (area, 6.0f);
            g.setColour (juce::Colours::whitesmoke);
            g.setFont (toolkitLookAndFeel (*this).getFontForWeight (600, 13.0f));
            g.drawText (name, area.reduced (10.0f), juce::Justification::bottomLeft);
        }
        juce::String name;
        bool selected = false;
    };

    // The card count is fixed at 14.
    int getNumItems() override { return 14; }

    // Every field is rewritten on each refresh, so a card handed back as existing shows only this
    // index's name, selection and size.
    juce::Component* refreshComponentForItem (int index, bool isSelected, juce::Component* existing) override
    {
        auto* card = reuseOrCreate<Card> (existing);
        card->name = "Product " + juce::String (index + 1);
        card->selected = isSelected;
        // Widths cycle through the three values by index % 3, and every fourth card, where index %
        // 4 == 0, is 110 high instead of 80. For example, index 4 is 180 wide and 110 high, while
        // index 5 is 110 wide and 80 high.
        const int widths[] = {140, 180, 110};
        card->setSize (widths[index % 3], index % 4 == 0 ? 110 : 80);
        // The fields are plain members with no setter, so the card has to ask for a repaint
        // itself.
        card->repaint();
        return card;
    }
};

/** One titled row of the gallery. */
struct Section : juce::Component
{
    // The title becomes the component's name, which paint draws as the heading. Only the height
    // matters here; Gallery sets the width when it stacks the sections.
    Section (const juce::String& title, int height) : juce::Component (title) { setSize (10, height); }

    // The section does not own the component; it keeps a pointer together with the size and
    // caption that resized and paint use.
    void add (juce::Component& c, int width, int height, const juce::String& caption = {})
    {
        addAndMakeVisible (c);
        items.push_back ({&c, width, height, caption});
    }

    void paint (juce::Graphics& g) override
    {
        auto& lf = toolkitLookAndFeel (*this);
        g.setColour (juce::Colours::whitesmoke.withAlpha (0.6f));
        g.setFont (lf.getFontForWeight (600, 13.0f));
        // The heading takes the top 20 px strip, which is why resized places items from y 26.
        g.drawText (getName(), 10, 0, getWidth() - 20, 20, juce::Justification::centredLeft);
        g.setFont (lf.getFontForWeight (400, 10.0f));
        g.setColour (juce::Colours::whitesmoke.withAlpha (0.4f));
        // Each caption sits 3 px below its item and is 60 px wider than the item, centred, so a
        // caption under a 14 px scroll bar still has room.
        for (const auto& item : items)
            if (item.caption.isNotEmpty())
                g.drawText (item.caption, item.component->getX() - 30, item.component->getBottom() + 3,
                            item.component->getWidth() + 60, 12, juce::Justification::centred);
    }

    // Items go in one row from x 20 at y 26, in the order they were added; the row never wraps.
    void resized() override
    {
        int x = 20;
        for (const auto& item : items)
        {
            item.component->setBounds (x, 26, item.width, item.height);
            // The step is width + 24, or width + 44 for a captioned item narrower than 60, whose
            // caption spills 30 px on each side. A captioned 36 px icon button therefore moves the
            // next item 80 px on, and a 14 px scroll bar moves it 58 px.
            x += item.width + (item.caption.isNotEmpty() && item.width < 60 ? 44 : 24);
        }
    }

    struct Item
    {
        juce::Component* component;
        int width, height;
        juce::String caption;
    };
    std::vector<Item> items;
};

class Gallery : public juce::Component
{
public:
    // The look-and-feel is set before any builder runs, because builders such as
    // buildDialogAndMarkdown call toolkitLookAndFeel on this. The sections appear in the order the
    // builders create them.
    explicit Gallery (Talmo::LookAndFeel& lf)
    {
        setLookAndFeel (&lf);
        setOpaque (true);
        buildFonts();
        buildButtons();
        buildToggles();
        buildPathButtons();
        buildInputs();
        buildMenus();
        buildModal();
        buildBusy();
        buildShapes();
        buildGrid();
        buildDialogAndMarkdown();
        buildSignIn();

        // Sections are stacked downward from y 10, each the full window width with 8 px between
        // them, and the window ends 10 px below the last one.
        int y = 10;
        for (auto* s : sections)
        {
            addAndMakeVisible (s);
            s->setBounds (0, y, width, s->getHeight());
            y += s->getHeight() + 8;
        }
        setSize (width, y + 10);
        // The modals can only be shown once their hosts exist, which buildDialogAndMarkdown and
        // buildSignIn provide.
        showModals();
    }

    // The highlighter goes first and the modals are hidden. The sections are then emptied so no
    // section still holds a child when the owned widgets and the member button are destroyed, and
    // the look-and-feel is cleared while this component still exists.
    ~Gallery() override
    {
        highlighter.reset();
        dialog.hide();
        login.hide();
        for (auto* s : sections)
            s->removeAllChildren();
        setLookAndFeel (nullptr);
    }

    // setOpaque(true) promises that every pixel is painted, so the whole area is filled with the
    // window background colour.
    void paint (juce::Graphics& g) override { g.fillAll (findColour (juce::ResizableWindow::backgroundColourId)); }

    /** Gives the focus to the button the ring should surround. */
    juce::Component& focusTarget() { return focusedButton; }

private:
    // One width serves both the window and every section.
    static constexpr int width = 1280;
    GalleryCardModel cardModel; // outlives the grid, which is among the owned components
    // Sections are owned apart from the widgets inside them, so the destructor can detach the
    // widgets before any owner deletes them.
    juce::OwnedArray<Section> sections;
    juce::OwnedArray<juce::Component> owned;

    // Creates a widget on the heap and parks it in owned, so it lives as long as the gallery; the
    // reference returned stays valid for that whole time.
    template <typename T, typename... Args> T& make (Args&&... args)
    {
        auto* c = new T (std::forward<Args> (args)...);
        owned.add (c);
        return *c;
    }

    // Appends a section; the order of calls is the order on screen.
    Section& section (const juce::String& title, int height) { return *sections.add (new Section (title, height)); }

    Painter& painter (std::function<void (juce::Graphics&, Painter&)> fn) { return make<Painter> (std::move (fn)); }

    // Five 130 x 40 samples show the font weights, followed by a 420 x 56 box of wrapped text.
    void buildFonts()
    {
        auto& s = section ("Fonts by weight (Inter) and wrapped text", 86);
        const std::pair<int, const char*> weights[] = {
            {300, "Light 300"}, {400, "Regular 400"}, {500, "Medium 500"}, {600, "SemiBold 600"}, {700, "Bold 700"}};
        for (const auto& [weight, name] : weights)
            s.add (painter (
                       [weight = weight, name = juce::String (name)] (juce::Graphics& g, Painter& p)
                       {
                           g.setColour (juce::Colours::whitesmoke);
                           g.setFont (toolkitLookAndFeel (p).getFontForWeight (weight, 18.0f));
                           g.drawText (name, p.getLocalBounds(), juce::Justification::centredLeft);
                       }),
                   130, 40);
        s.add (painter (
                   [] (juce::Graphics& g, Painter& p)
                   {
                       g.setColour (juce::Colours::whitesmoke.withAlpha (0.1f));
                       g.fillRect (p.getLocalBounds());
                       g.setColour (juce::Colours::whitesmoke);
                       g.setFont (toolkitLookAndFeel (p).getFont (13.0f));
                       auto area = p.getLocalBounds().toFloat().reduced (4.0f);
                       // drawWrappedText moves the area it is given as it draws, so a local copy
                       // is passed and then thrown away.
                       drawWrappedText (g,
                                        "Wrapped text breaks after blanks and hyphens: a well-known, long-"
                                        "winded sentence",
                                        area, juce::Justification::centredLeft, 1.3f);
                   }),
               420, 56, "drawWrappedText");
    }

    // Hover and pressed states cannot be held still on a live button, so each state is drawn by a
    // painter through the look-and-feel. The TextButton only carries bounds, enabled state and
    // properties and is never shown.
    void buildButtons()
    {
        auto& s = section ("Text buttons", 74);
        struct State
        {
            const char* name;
            bool highlighted, down, enabled;
            double radius;
        };
        const State states[] = {{"normal", false, false, true, 2.0},
                                {"highlighted", true, false, true, 2.0},
                                {"down", true, true, true, 2.0},
                                {"disabled", false, false, false, 2.0},
                                {"radius 14", false, false, true, 14.0}};
        for (const auto& st : states)
        {
            auto& button = make<juce::TextButton> (st.name);
            button.setEnabled (st.enabled);
            // Each state carries its corner radius in the button's "radius" property: 2 for most,
            // 14 for the last.
            button.getProperties().set ("radius", st.radius);
            s.add (painter (
                       [&button, st] (juce::Graphics& g, Painter& p)
                       {
                           auto& lf = toolkitLookAndFeel (p);
                           // The button's bounds are matched to the painter inside paint, so the
                           // look-and-feel calls size their drawing to this cell.
                           button.setBounds (p.getLocalBounds());
                           lf.drawButtonBackground (g, button, button.findColour (juce::TextButton::buttonColourId),
                                                    st.highlighted, st.down);
                           lf.drawButtonText (g, button, st.highlighted, st.down);
                       }),
                   120, 28, st.name);
        }
        // A real, shown button, which main gives the keyboard focus so the focus highlighter has
        // something to ring.
        s.add (focusedButton, 120, 28, "keyboard focus");
    }
    juce::TextButton focusedButton{"Focused"};

    // Each toggle's slide position is written directly to freeze it where it stands. The toggle
    // state is on only above 0.5, so "Sliding" at 0.5 counts as off.
    void buildToggles()
    {
        auto& s = section ("Sliding toggles", 64);
        const std::tuple<const char*, float, bool> toggles[] = {
            {"Off", 0.0f, true}, {"Sliding", 0.5f, true}, {"On", 1.0f, true}, {"Disabled on", 1.0f, false}};
        for (const auto& [name, position, enabled] : toggles)
        {
            auto& toggle = make<IOSToggle> (name);
            toggle.setButtonText (name);
            toggle.setToggleState (position > 0.5f, juce::dontSendNotification);
            toggle.position = position;
            toggle.setEnabled (enabled);
            s.add (toggle, 170, 24);
        }
    }

    void buildPathButtons()
    {
        auto& s = section ("Icon buttons", 78);
        auto add = [&] (const juce::String& icon, const juce::String& caption, std::function<void (PathButton&)> setup)
        {
            auto& b = make<PathButton> (icon, 0.2f, true);
            // The colours are set before setup runs, so a case could still change them.
            b.setColour (PathButton::backgroundColourId, juce::Colours::whitesmoke.withAlpha (0.12f));
            b.setColour (PathButton::backgroundOnColourId, juce::Colour (0xfffc8152));
            b.setColour (PathButton::iconOnColourId, juce::Colours::white);
            setup (b);
            s.add (b, 36, 36, caption);
        };
        add ("cog.svg", "normal", [] (PathButton&) {});
        add ("question-circle.svg", "on", [] (PathButton& b) { b.setToggleState (true, juce::dontSendNotification); });
        add ("ellipsis-v.svg", "disabled", [] (PathButton& b) { b.setEnabled (false); });
        // A negative corner radius is shown on purpose, with that value as its caption.
        add ("layer-group.svg", "radius -4", [] (PathButton& b) { b.cornerRadius = -4.0f; });
        // Without an icon name the path is filled in here: a triangle in a unit square, stroked 2
        // px thick.
        add ({}, "own path",
             [] (PathButton& b)
             {
                 b.path.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);
                 b.strokeIcon = true;
                 b.strokeThickness = 2.0f;
             });
        add ("times-circle.svg", "connected right",
             [] (PathButton& b) { b.setConnectedEdges (juce::Button::ConnectedOnRight); });
        add ("check-circle-solid.svg", "connected left",
             [] (PathButton& b) { b.setConnectedEdges (juce::Button::ConnectedOnLeft); });
        // Unlike the file names above, this passes the icon text held in Icons.
        add (Icons::loginSignUp, "inline icon", [] (PathButton&) {});
    }

    void buildInputs()
    {
        auto& s = section ("Combo boxes, labels, editors, scroll bars", 106);
        // Each combo gets two items numbered from 1 with the first selected. The "drawArrow"
        // property and the enabled flag vary from one case to the next.
        auto combo = [&] (const juce::String& caption, bool arrow, bool enabled)
        {
            auto& box = make<juce::ComboBox>();
            box.addItemList ({"First choice", "Second choice"}, 1);
            box.setSelectedId (1, juce::dontSendNotification);
            box.getProperties().set ("drawArrow", arrow);
            box.setEnabled (enabled);
            s.add (box, 130, 26, caption);
        };
        combo ("combo", true, true);
        combo ("drawArrow false", false, true);
        combo ("disabled", true, false);

        auto& label = make<juce::Label> ("", "Label text");
        s.add (label, 90, 26, "label");
        auto& alt = make<juce::Label> ("", "Own text");
        alt.getProperties().set ("altText", "altText shown");
        s.add (alt, 100, 26, "altText");

        auto& editor = make<juce::TextEditor>();
        editor.setText ("Text editor");
        s.add (editor, 120, 26, "editor");
        auto& ex = make<TextEditorEx>();
        ex.setText ("Top corners");
        ex.corners = 3;
        ex.getProperties().set ("borderWidth", 0);
        s.add (ex, 120, 26, "TextEditorEx, no border");

        // Three scroll-bar states (idle, hovered, pressed) are drawn by painters, since a live bar
        // cannot hold them still.
        for (auto [over, down, caption] :
             {std::tuple{false, false, "idle"}, std::tuple{true, false, "over"}, std::tuple{true, true, "down"}})
        {
            auto& bar = make<juce::ScrollBar> (true);
            s.add (painter (
                       [&bar, over = over, down = down] (juce::Graphics& g, Painter& p)
                       {
                           bar.setBounds (p.getLocalBounds());
                           // The bar is drawn vertical over the full 14 x 60 cell, with its thumb
                           // starting at 10 and 30 long, and with the case's hover and pressed
                           // flags.
                           toolkitLookAndFeel (p).drawScrollbar (g, bar, 0, 0, p.getWidth(), p.getHeight(), true, 10,
                                                                 30, over, down);
                       }),
                   14, 60, caption);
        }
    }

    // Menus and tooltips open in windows of their own, so they are drawn here with the same
    // look-and-feel calls onto plain painters.
    void buildMenus()
    {
        auto& s = section ("Pop-up menu, tooltip, bubble, table header", 200);
        s.add (painter (
                   [] (juce::Graphics& g, Painter& p)
                   {
                       auto& lf = toolkitLookAndFeel (p);
                       lf.drawPopupMenuBackground (g, p.getWidth(), p.getHeight());
                       // y runs down the menu. Each item moves the origin to (6, y) inside a saved
                       // state, so the next item starts from a clean origin. Separators take 8 px
                       // and other rows 22: from 6, the header plus five rows and one separator
                       // end at 146, inside the 172 px cell.
                       int y = 6;
                       auto item = [&] (const juce::String& text, bool active, bool highlighted, bool ticked, bool sub,
                                        const juce::String& shortcut, bool separator = false)
                       {
                           const int h = separator ? 8 : 22;
                           juce::Graphics::ScopedSaveState save (g);
                           g.setOrigin (6, y);
                           lf.drawPopupMenuItem (g, {0, 0, p.getWidth() - 12, h}, separator, active, highlighted,
                                                 ticked, sub, text, shortcut, nullptr, nullptr);
                           y += h;
                       };
                       {
                           juce::Graphics::ScopedSaveState save (g);
                           lf.drawPopupMenuSectionHeader (g, {6, y, p.getWidth() - 12, 22}, "Section header");
                           y += 22;
                       }
                       item ("Highlighted item", true, true, false, false, "Ctrl+O");
                       item ("Ticked item", true, false, true, false, {});
                       item ("Submenu", true, false, false, true, {});
                       item ({}, true, false, false, false, {}, true);
                       // The tab in this label puts a tab inside an item's text.
                       item ("Name\tcolumn", true, false, false, false, {});
                       item ("Inactive item", false, false, false, false, "Del");
                   }),
               230, 172, "menu");

        s.add (painter (
                   [] (juce::Graphics& g, Painter& p) {
                       // The tooltip text has two lines, and the second starts with '#'.
                       toolkitLookAndFeel (p).drawTooltip (g, "A tooltip line\n#a dimmed second line", p.getWidth(),
                                                           p.getHeight());
                   }),
               220, 70, "tooltip");

        // A bubble with empty content, just enough to satisfy BubbleComponent so drawBubble has a
        // component to draw for.
        struct Bubble : juce::BubbleComponent
        {
            void getContentSize (int& w, int& h) override { w = h = 10; }
            void paintContent (juce::Graphics&, int, int) override {}
        };
        auto& bubble = make<Bubble>();
        s.add (painter (
                   [&bubble] (juce::Graphics& g, Painter& p)
                   {
                       bubble.setBounds (p.getLocalBounds());
                       // The tip points at (60.5, 4) above a 101 x 40 body at (10, 20), inside the
                       // 130 x 70 cell.
                       toolkitLookAndFeel (p).drawBubble (g, bubble, {60.5f, 4.0f}, {10.0f, 20.0f, 101.0f, 40.0f});
                   }),
               130, 70, "bubble");

        auto& header = make<juce::TableHeaderComponent>();
        header.addColumn ("Name", 1, 110);
        header.addColumn ("Size", 2, 80);
        header.addColumn ("Date", 3, 90);
        // Sorting is shown on the Size column, with the forward flag set.
        header.setSortColumnId (2, true);
        s.add (header, 280, 26, "table header");
    }

    // Here the modal is an ordinary child laid out in the row, not one shown over a host.
    void buildModal()
    {
        auto& s = section ("Modal panel", 250);
        s.add (make<GalleryModal>(), 420, 220);

        // The same "defaultButton" property is set on a modal button that sits outside any modal.
        auto& stray = make<ModalButton> ("No modal", juce::String());
        stray.getProperties().set ("defaultButton", true);
        s.add (stray, 150, 40, "modal button outside a modal");
    }

    void buildBusy()
    {
        auto& s = section ("Busy cover, spinners, drop shadow", 440);
        auto& form = make<Painter> (
            [] (juce::Graphics& g, Painter& p)
            {
                g.setColour (juce::Colour (0xff29333f));
                g.fillRoundedRectangle (p.getLocalBounds().toFloat(), 6.0f);
            });
        auto& cover = make<Cover>();
        cover.text = "Signing in...";
        cover.cornerRadius = 6.0f;
        form.addAndMakeVisible (cover);
        // Section::resized sets the form's bounds, and this hook then stretches the cover over the
        // whole form.
        form.onResized = [&form, &cover] { cover.setBounds (form.getLocalBounds()); };
        s.add (form, 440, 400, "cover");

        auto& ring = make<Spinner>();
        s.add (ring, 90, 90, "spinner");
        auto& bar = make<Spinner>();
        // A 4 px thickness in a 250 x 8 box gives the bar form of the spinner.
        bar.thickness = 4.0f;
        s.add (bar, 250, 8, "bar spinner");

        auto& holder = make<juce::Component>();
        auto& panel = make<Painter> (
            [] (juce::Graphics& g, Painter& p)
            {
                g.setColour (juce::Colour (0xff3a4652));
                g.fillRect (p.getLocalBounds());
            });
        holder.addAndMakeVisible (panel);
        // The panel sits 30 px inside its holder, which leaves room for the shadow drawn around
        // it.
        panel.setBounds (30, 30, 160, 100);
        new DesktopDropshadow (panel);
        s.add (holder, 220, 160, "drop shadow");
    }

    void buildShapes()
    {
        auto& s = section ("Rounded rectangles by corner flags", 80);
        // Each rectangle passes its corners value as flags to fillRoundedRectangle, with a 12 px
        // radius and a 1.5 px white outline; the caption shows the value.
        for (int corners : {15, 3, 12, 5, 0})
            s.add (painter (
                       [corners] (juce::Graphics& g, Painter& p)
                       {
                           fillRoundedRectangle (g, p.getLocalBounds().toFloat(), juce::Colour (0xff6495ed), 12.0f,
                                                 corners, juce::Colours::white, 1.5f);
                       }),
                   70, 36, "corners " + juce::String (corners));
    }

    void buildGrid()
    {
        auto& s = section ("Grid view", 290);
        auto& grid = make<GridView>();
        grid.horizontalGap = 10;
        grid.verticalGap = 10;
        grid.outlineThickness = 1;
        grid.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff20262d));
        grid.setColour (juce::ListBox::outlineColourId, juce::Colours::whitesmoke.withAlpha (0.3f));
        // The model is a member declared before owned, so it outlives the grid, which owned
        // deletes first.
        grid.setModel (&cardModel);
        // Selects index 5, which the card model shows as "Product 6".
        grid.selectItemInternal (5, true, true);
        s.add (grid, 640, 250, "14 cards of mixed sizes in rows, gaps of 10, one selected; scrolls vertically");
    }

    /** Something for a modal to stand over: a few rows of cards. */
    Painter& makeHost()
    {
        // Paints dark cards every 150 px across and 110 px down, stopping 120 px from the right
        // and 60 px from the bottom. In the 700 x 440 dialog host, x runs 16, 166, 316, 466 and y
        // runs 16, 126, 236, 346, giving 16 cards.
        return painter (
            [] (juce::Graphics& g, Painter& p)
            {
                g.fillAll (juce::Colour (0xff181d23));
                for (int y = 16; y < p.getHeight() - 60; y += 110)
                    for (int x = 16; x < p.getWidth() - 120; x += 150)
                    {
                        g.setColour (juce::Colour (0xff2c3541));
                        g.fillRoundedRectangle ((float) x, (float) y, 134.0f, 96.0f, 6.0f);
                        g.setColour (juce::Colour (0xfffc8152).withAlpha (0.8f));
                        g.fillEllipse ((float) x + 12.0f, (float) y + 12.0f, 28.0f, 28.0f);
                    }
            });
    }

    void buildDialogAndMarkdown()
    {
        auto& s = section ("Message dialog over its host; the end-user agreement in the markdown viewer", 480);
        // The host is kept so that showModals can show the dialog over it.
        dialogHost = &makeHost();
        s.add (*dialogHost, 700, 440, "ModalDialog (highlighted spans, an extra combo box)");

        dialog.setContent ("Remove product",
                           "Do you really want to remove *Piano Suite* and its content packs? Presets saved as "
                           "\"*.tps\" files stay. This frees *12.4 GB*.",
                           {"Cancel", "Remove"});
        // The dialog's insets, button height, button margin and an extra 300 x 30 combo box are
        // all set before showModals shows it.
        dialog.insets = {90, 50, 50, 50};
        dialog.setButtonHeight (35);
        dialog.buttonMargin = 36;
        dialog.addComboBox ("presets", {"Keep my presets", "Remove everything"}, 300, 30);

        int size = 0;
        // getNamedResource fills size with the resource's byte count, which fromUTF8 then uses to
        // read the markdown.
        const auto* eula = EmbeddedResources::getNamedResource ("eula_md", size);
        auto& viewer = make<MarkdownViewerComponent>();
        MarkdownViewerComponent::Style style;
        style.textColour = juce::Colour (0xffd0d6de);
        style.heading1Colour = juce::Colour (0xfffc8152);
        style.heading2Colour = juce::Colours::white;
        style.ruleColour = juce::Colours::white.withAlpha (0.3f);
        // toolkitLookAndFeel(*this) works here only because the constructor set the look-and-feel
        // before calling the builders.
        style.font = toolkitLookAndFeel (*this).getFontForWeight (400, 14.0f);
        style.cornerRadius = 6.0f;
        viewer.setStyle (style);
        viewer.setText (juce::String::fromUTF8 (eula, size));
        s.add (viewer, 520, 440, "MarkdownViewerComponent");
    }

    void buildSignIn()
    {
        // This host is 1240 x 640, nearly the full window width, so the sign-in form has room over
        // it.
        auto& s = section ("Sign-in form with an error (opaque backdrop, as the application shows it)", 680);
        loginHost = &makeHost();
        s.add (*loginHost, 1240, 640);

        login.setName ("Sign in to Talmo");
        login.submitButton.setButtonText ("Sign in");
        login.submitButton.icon = Icons::loginSignUp;
        login.coverText = "Logging you in.\n\nPlease wait.";
        login.headerColour = juce::Colour (0xffb5b7c4);
        login.setBackdrop (login.bodyColour.withMultipliedBrightness (0.5f), 0);
        login.emailField.editor.setText ("someone@example.com", false);
    }

    // The dialog's callback ignores its result. The password and error are written after the form
    // is showing over its host, so both are in the picture.
    void showModals()
    {
        dialog.show (*dialogHost, [] (int) {});
        login.show (*loginHost);
        login.passwordField.editor.setText ("password1", false);
        login.setError ("The e-mail address or the password is wrong. [Reset your password]"
                        "(https://talmo.example/reset) or read https://talmo.example/help for more.");
    }

    // Both hosts are painters owned by owned; these are borrowed pointers, set by the two builders
    // before showModals runs.
    Painter* dialogHost = nullptr;
    Painter* loginHost = nullptr;
    ModalDialog dialog;
    ModalLogin login{1013};

public:
    // Public and created with the gallery; the destructor resets it before anything else.
    std::unique_ptr<FocusHighlighter> highlighter = std::make_unique<FocusHighlighter>();
};
} // namespace

int main (int argc, char** argv)
{
    // Called before anything else in main.
    Talmo::ignoreBrokenPipes();
    // Exactly one argument, the output file, is accepted; anything else exits with status 2.
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: toolkit-gallery OUT.png\n");
        return 2;
    }

    // The initialiser must outlive every JUCE object below, which is why the gallery lives in an
    // inner block and lf is declared after it.
    juce::ScopedJuceInitialiser_GUI juce;
    // Without a primary display nothing can be shown, so the tool exits with status 1.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::fprintf (stderr, "toolkit-gallery: no display (run it under xvfb-run, or use tools/gallery)\n");
        return 1;
    }

    Talmo::LookAndFeel lf;
    // The toolkit look-and-feel becomes the default, and the typeface cache is cleared so fonts
    // are looked up again under it.
    juce::LookAndFeel::setDefaultLookAndFeel (&lf);
    juce::Typeface::clearTypefaceCache();

    // Inside this block the gallery is destroyed before the default look-and-feel is cleared and
    // before lf goes.
    int result = 0;
    {
        Gallery gallery (lf);
        gallery.setTopLeftPosition (0, 0);
        gallery.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        gallery.setVisible (true);
        gallery.toFront (true);

        auto pump = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
        // Waits up to 100 rounds of 20 ms, about 2 s, for the window to show; the focus wait below
        // has the same limit.
        for (int i = 0; i < 100 && !gallery.isShowing(); ++i)
            pump (20);
        gallery.focusTarget().grabKeyboardFocus();
        for (int i = 0; i < 100 && !gallery.focusTarget().hasKeyboardFocus (false); ++i)
            pump (20);
        // One further 300 ms of dispatch lets pending repaints and the focus ring land before the
        // snapshot is taken.
        pump (300);
        // A missing focus only produces a warning; the picture is still written.
        if (!gallery.focusTarget().hasKeyboardFocus (false))
            std::fprintf (stderr, "toolkit-gallery: the window got no keyboard focus; no focus ring in the picture\n");

        // The whole window and its children are captured at scale 1.
        const auto image = gallery.createComponentSnapshot (gallery.getLocalBounds(), true, 1.0f);
        // A relative argument is resolved against the current working directory.
        juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
        // The old file is deleted first because JUCE's FileOutputStream writes at the end of an
        // existing file.
        out.deleteFile();
        juce::FileOutputStream stream (out);
        juce::PNGImageFormat png;
        if (!stream.openedOk() || !png.writeImageToStream (image, stream))
        {
            std::fprintf (stderr, "toolkit-gallery: cannot write %s\n", out.getFullPathName().toRawUTF8());
            result = 1;
        }
        // The window is taken off the desktop before the gallery is destroyed at the end of the
        // block.
        gallery.removeFromDesktop();
    }

    // The default is cleared while lf still exists, so no dangling default remains.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return result;
}
