// The modal panel without a display: button-row geometry, backdrop and shadow by pixel probes, bookkeeping of open
// modals, and following the host.
#include <gtest/gtest.h>

#include "ToolkitTestSupport.h"
#include "toolkit/LookAndFeel.h"
#include "toolkit/Modal.h"

namespace
{
using Talmo::Modal;
using Talmo::Test::coloursClose;

struct Host : juce::Component
{
    juce::Colour colour{0xff3080f0};
    void paint (juce::Graphics& g) override { g.fillAll (colour); }
};

struct Panel : Modal
{
    std::vector<std::unique_ptr<juce::TextButton>> owned;
    void addButtons (int n, int height)
    {
        for (int i = 0; i < n; ++i)
        {
            owned.push_back (std::make_unique<juce::TextButton>());
            owned.back()->setSize (10, height);
            addAndMakeVisible (*owned.back());
            buttons.push_back (owned.back().get());
        }
    }
    // A flat panel, so that probes see the backdrop and the shadow only around it.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }
};

TEST (ModalRow, GeometryByCountAreaAndMargin)
{
    struct Case
    {
        int buttons, panelWidth, panelHeight, buttonHeight, margin;
        juce::Rectangle<int> first, last;
    };
    const Case cases[] = {
        // 166 per button, 11 between, centred in the area inside the insets (60 at the sides and bottom).
        {1, 400, 300, 29, -1, {117, 211, 166, 29}, {117, 211, 166, 29}},
        {4, 900, 300, 29, -1, {101, 211, 166, 29}, {632, 211, 166, 29}},
        // An area of 400 gives four equal columns with the same gaps, from the area's left edge.
        {4, 520, 300, 29, -1, {60, 211, 91, 29}, {366, 211, 91, 29}},
        // A margin puts the row 36 pixels above the bottom, whatever the insets say.
        {1, 500, 500, 35, 36, {167, 429, 166, 35}, {167, 429, 166, 35}},
        // A first button higher than the area is capped at the area's height.
        {1, 400, 300, 500, -1, {117, 160, 166, 80}, {117, 160, 166, 80}},
    };
    for (const auto& c : cases)
    {
        Panel panel;
        panel.addButtons (c.buttons, c.buttonHeight);
        panel.buttonMargin = c.margin;
        panel.setSize (c.panelWidth, c.panelHeight);
        EXPECT_EQ (panel.owned.front()->getBounds(), c.first) << c.buttons << " buttons in " << c.panelWidth;
        EXPECT_EQ (panel.owned.back()->getBounds(), c.last) << c.buttons << " buttons in " << c.panelWidth;
    }

    Panel empty;
    juce::TextButton loose;
    loose.setBounds (1, 2, 3, 4);
    empty.addAndMakeVisible (loose);
    empty.setSize (400, 300);
    EXPECT_EQ (loose.getBounds(), juce::Rectangle<int> (1, 2, 3, 4));
}

TEST (ModalRow, OnlyTheLastButtonIsTheDefault)
{
    Panel panel;
    panel.addButtons (2, 29);
    panel.setSize (600, 300);
    EXPECT_TRUE ((bool) panel.owned[1]->getProperties()["defaultButton"]);

    panel.addButtons (1, 29);
    panel.setSize (601, 300);
    EXPECT_FALSE ((bool) panel.owned[0]->getProperties()["defaultButton"]);
    EXPECT_FALSE ((bool) panel.owned[1]->getProperties()["defaultButton"]);
    EXPECT_TRUE ((bool) panel.owned[2]->getProperties()["defaultButton"]);
}

struct ModalOverHost : ::testing::Test
{
    Host host;
    Panel panel;
    void SetUp() override
    {
        host.setSize (400, 300);
        panel.setSize (200, 100);
        panel.wrapper.shadowRadius = 10;
    }
    void TearDown() override { panel.hide(); }
    juce::Image picture() { return Talmo::Test::snapshot (host); }
};

TEST_F (ModalOverHost, ShowCentresAndHideRestoresTheHost)
{
    panel.show (host);
    EXPECT_EQ (panel.wrapper.getParentComponent(), &host);
    EXPECT_EQ (panel.wrapper.getBounds(), host.getLocalBounds());
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (100, 100, 200, 100));
    EXPECT_TRUE (Modal::openModals.contains (&panel));

    panel.hide();
    EXPECT_EQ (panel.wrapper.getParentComponent(), nullptr);
    EXPECT_EQ (panel.host, nullptr);
    EXPECT_FALSE (Modal::openModals.contains (&panel));
    EXPECT_FALSE (panel.wrapper.snapshot.isValid());

    // Again, over another host, and a second show does not list the modal twice.
    Host other;
    other.setSize (301, 201);
    panel.show (other);
    panel.show (other);
    EXPECT_EQ (Modal::openModals.size(), 1);
    EXPECT_EQ (panel.getPosition(), juce::Point<int> (50, 50));
}

TEST_F (ModalOverHost, DestructorLeavesNoTrace)
{
    {
        Panel transient;
        transient.setSize (50, 50);
        transient.show (host);
        EXPECT_EQ (host.getNumChildComponents(), 1);
    }
    EXPECT_EQ (host.getNumChildComponents(), 0);
    EXPECT_TRUE (Modal::openModals.isEmpty());
    host.setSize (500, 400); // no listener left behind
}

TEST_F (ModalOverHost, AHostDeletedWhileShownIsForgotten)
{
    {
        Host doomed;
        doomed.setSize (300, 300);
        panel.show (doomed);
    }
    EXPECT_EQ (panel.host, nullptr);
    EXPECT_EQ (panel.wrapper.getParentComponent(), nullptr);
    EXPECT_FALSE (Modal::openModals.contains (&panel));
    panel.hide(); // nothing left to touch
    panel.show (host);
    EXPECT_EQ (panel.wrapper.getParentComponent(), &host);
}

TEST_F (ModalOverHost, BackdropModes)
{
    // The default: a blurred picture of the host with the tint over it.
    panel.show (host);
    const auto tint = juce::Colour::fromFloatRGBA (48.0f / 255.0f, 48.0f / 255.0f, 56.0f / 255.0f, 0.5f);
    EXPECT_TRUE (coloursClose (picture().getPixelAt (5, 5), host.colour.overlaidWith (tint), 3));
    panel.hide();

    // Opaque: a plain fill, and no picture is taken at all.
    panel.setBackdrop (juce::Colour (0xff102030), 0);
    panel.show (host);
    EXPECT_FALSE (panel.wrapper.snapshot.isValid());
    EXPECT_TRUE (coloursClose (picture().getPixelAt (5, 5), juce::Colour (0xff102030)));
    panel.hide();

    // Fully transparent: the blurred picture without tint.
    panel.setBackdrop (juce::Colours::transparentBlack, 20);
    panel.show (host);
    EXPECT_TRUE (coloursClose (picture().getPixelAt (5, 5), host.colour, 3));
}

TEST_F (ModalOverHost, ShadowIsDarkerBelowThePanelAndItsMaskIsKept)
{
    panel.setBackdrop (juce::Colour (0xffc0c0c0), 0);
    panel.show (host);
    const auto image = picture();
    const auto below = image.getPixelAt (200, 200 + 6);
    const auto above = image.getPixelAt (200, 100 - 6);
    const auto far = image.getPixelAt (5, 5);
    EXPECT_LT (below.getBrightness(), above.getBrightness());
    EXPECT_LT (above.getBrightness(), far.getBrightness() + 0.001f);

    // The mask is made once per panel size, not per paint.
    // (Holding the image keeps its pixels, so a new mask cannot reuse the same memory.)
    const auto kept = panel.wrapper.getShadowMask();
    picture();
    EXPECT_EQ (panel.wrapper.getShadowMask().getPixelData(), kept.getPixelData());
    panel.setSize (220, 100);
    EXPECT_NE (panel.wrapper.getShadowMask().getPixelData(), kept.getPixelData());
    EXPECT_EQ (panel.wrapper.getShadowMask().getWidth(), 220 + 40);
}

TEST_F (ModalOverHost, HostResizeRecentresAndRetakesThePicture)
{
    panel.show (host);
    host.colour = juce::Colour (0xffe02020);
    host.setSize (600, 500);
    EXPECT_EQ (panel.wrapper.getBounds(), host.getLocalBounds());
    EXPECT_EQ (panel.getPosition(), juce::Point<int> (200, 200));
    EXPECT_EQ (panel.wrapper.snapshot.getWidth(), 600);
    EXPECT_GT (panel.wrapper.snapshot.getPixelAt (5, 5).getRed(), 120);

    // A move alone takes no new picture.
    const auto kept = panel.wrapper.snapshot;
    host.setTopLeftPosition (10, 10);
    EXPECT_EQ (panel.wrapper.snapshot.getPixelData(), kept.getPixelData());
}

TEST_F (ModalOverHost, ASecondModalSeesTheFirstBehindIt)
{
    panel.setBackdrop (juce::Colour (0xff000000), 0);
    panel.show (host);
    Panel second;
    second.setSize (20, 20);
    second.setBackdrop (juce::Colours::transparentBlack, 0);
    second.show (host);
    // The first modal's opaque backdrop is in the second one's picture.
    EXPECT_TRUE (coloursClose (second.wrapper.snapshot.getPixelAt (5, 5), juce::Colours::black));
    second.hide();
}

TEST_F (ModalOverHost, TheGuardCountsFromWhenAModalCameToTheTop)
{
    double now = 1000.0;
    Panel over;
    over.setSize (20, 20);
    for (auto* modal : {&panel, &over})
        modal->clock = [&now] { return now; };
    const auto takes = [&] { return std::pair (panel.isTakingAnswers(), over.isTakingAnswers()); };
    using Both = std::pair<bool, bool>;

    // Covered, a modal takes nothing; uncovered, it waits the guard time again.
    panel.show (host);
    now += Modal::answerGuardMs;
    over.show (host);
    EXPECT_EQ (takes(), Both (false, false));
    now += Modal::answerGuardMs;
    EXPECT_EQ (takes(), Both (false, true));
    over.hide();
    now += Modal::answerGuardMs - 1.0;
    EXPECT_EQ (takes(), Both (false, false));
    now += 1.0;
    EXPECT_EQ (takes(), Both (true, false));

    // Shown again while under another, a modal comes in front of it, and the one it covers waits once uncovered.
    over.show (host);
    now += Modal::answerGuardMs;
    panel.show (host);
    EXPECT_EQ (Modal::openModals.getLast(), &panel);
    EXPECT_EQ (takes(), Both (false, false));
    now += Modal::answerGuardMs;
    EXPECT_EQ (takes(), Both (true, false));

    // A modal closed below the top leaves the top alone; the top going, by hide or by deletion, uncovers the next.
    over.hide();
    EXPECT_EQ (takes(), Both (true, false));
    {
        Panel transient;
        transient.clock = [&now] { return now; };
        transient.show (host);
        now += Modal::answerGuardMs;
    }
    EXPECT_EQ (takes(), Both (false, false));
    now += Modal::answerGuardMs;
    EXPECT_EQ (takes(), Both (true, false));
}

TEST_F (ModalOverHost, TheTopIsTheModalDrawnInFrontWhicheverHostItLiesOn)
{
    // As a window and the content that fills it: a modal over the window lies over any modal of the content, and a
    // modal shown on the content while one is over the window waits under it, whichever came first.
    Host content;
    content.setBounds (host.getLocalBounds());
    host.addAndMakeVisible (content);
    double now = 1000.0;
    Panel onContent;
    onContent.setSize (20, 20);
    for (auto* modal : {&panel, &onContent})
        modal->clock = [&now] { return now; };
    const auto takes = [&] { return std::pair (panel.isTakingAnswers(), onContent.isTakingAnswers()); };
    using Both = std::pair<bool, bool>;

    for (const bool windowFirst : {true, false})
    {
        SCOPED_TRACE (windowFirst ? "the window's modal first" : "the content's modal first");
        if (windowFirst)
        {
            panel.show (host);
            now += Modal::answerGuardMs;
            onContent.show (content);
            EXPECT_EQ (takes(), Both (true, false)) << "the guard runs from when the window's modal came in front";
        }
        else
        {
            onContent.show (content);
            now += Modal::answerGuardMs;
            panel.show (host);
            EXPECT_EQ (takes(), Both (false, false));
            now += Modal::answerGuardMs;
            EXPECT_EQ (takes(), Both (true, false));
        }
        EXPECT_EQ (Modal::openModals, juce::Array<Modal*> ({&onContent, &panel}));

        // Shown again, the content's modal comes in front of the content only.
        onContent.show (content);
        EXPECT_EQ (Modal::openModals.getLast(), &panel);
        EXPECT_EQ (takes(), Both (true, false));

        // Uncovered, it waits the guard time from then.
        now += Modal::answerGuardMs;
        panel.hide();
        EXPECT_EQ (takes(), Both (false, false));
        now += Modal::answerGuardMs;
        EXPECT_EQ (takes(), Both (false, true));
        onContent.hide();
    }
    host.removeChildComponent (&content);
}

TEST (ModalKeys, EveryKeyIsTaken)
{
    Panel panel;
    for (const auto& key : {juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress (juce::KeyPress::returnKey),
                            juce::KeyPress ('a'), juce::KeyPress (juce::KeyPress::tabKey)})
        EXPECT_TRUE (panel.keyPressed (key));
}

TEST (ModalDrawing, PanelIsDrawnOnlyByAToolkitLookAndFeel)
{
    Talmo::LookAndFeel lf;
    Modal modal;
    modal.setSize (300, 200);
    EXPECT_TRUE (Talmo::Test::imageIsClear (Talmo::Test::snapshot (modal)));
    modal.setLookAndFeel (&lf);
    EXPECT_TRUE (coloursClose (Talmo::Test::snapshot (modal).getPixelAt (150, 150), modal.bodyColour));
    modal.setLookAndFeel (nullptr);
}

} // namespace
