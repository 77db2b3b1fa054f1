// A shadow behind a child component: placement, following, lifetime and its fading paint.
#include <gtest/gtest.h>

#include "ToolkitTestSupport.h"
#include "toolkit/DesktopDropshadow.h"
#include "toolkit/LookAndFeel.h"

namespace
{
// The target is held by unique_ptr so a test can delete it and watch the shadow go with it.
struct DropshadowTest : ::testing::Test
{
    Talmo::LookAndFeel lf;
    juce::Component parent;
    std::unique_ptr<juce::Component> target = std::make_unique<juce::Component>();

    void SetUp() override
    {
        parent.setLookAndFeel (&lf);
        parent.setSize (400, 300);
        target->setBounds (100, 80, 120, 60);
        parent.addAndMakeVisible (*target);
    }
    void TearDown() override
    {
        target.reset();
        parent.setLookAndFeel (nullptr);
    }
};

TEST_F (DropshadowTest, SitsBehindTheTargetAndFollowsIt)
{
    // The test never deletes the shadow; the SafePointer turns null once the shadow is deleted
    // along with the target.
    juce::Component::SafePointer<Talmo::DesktopDropshadow> shadow (new Talmo::DesktopDropshadow (*target));
    ASSERT_NE (shadow, nullptr);
    EXPECT_EQ (shadow->getParentComponent(), &parent);
    // The shadow reaches 11 px past each side of the target: 100-11=89, 80-11=69, 120+22=142,
    // 60+22=82.
    EXPECT_EQ (shadow->getBounds(), juce::Rectangle<int> (89, 69, 142, 82));
    EXPECT_LT (parent.getIndexOfChildComponent (shadow), parent.getIndexOfChildComponent (target.get()));
    EXPECT_TRUE (shadow->isVisible());
    bool clicks = true, childClicks = true;
    shadow->getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks);

    target->setBounds (10, 20, 30, 40);
    // After the move: 10-11=-1, 20-11=9, 30+22=52, 40+22=62.
    EXPECT_EQ (shadow->getBounds(), juce::Rectangle<int> (-1, 9, 52, 62));
    target->setVisible (false);
    EXPECT_FALSE (shadow->isVisible());
    target->setVisible (true);
    EXPECT_TRUE (shadow->isVisible());

    juce::Component other;
    parent.addAndMakeVisible (other);
    target->toFront (true); // the framework tells listeners of a child's raise only when it takes the focus
    // After the raise, the shadow sits directly below the target, not merely somewhere behind it.
    EXPECT_EQ (parent.getIndexOfChildComponent (shadow), parent.getIndexOfChildComponent (target.get()) - 1);
    parent.removeChildComponent (&other);

    target.reset();
    EXPECT_EQ (shadow, nullptr);
    // The shadow also leaves the parent, so no child remains.
    EXPECT_EQ (parent.getNumChildComponents(), 0);
}

TEST_F (DropshadowTest, DarkestJustOutsideTheTargetAndFadingOut)
{
    auto* shadow = new Talmo::DesktopDropshadow (*target);
    const auto image = Talmo::Test::snapshot (*shadow); // shadow coordinates: the target at (11, 11)
    // The row through the middle of the 60 px tall target.
    const int midY = 11 + 30;
    const auto alphaAt = [&] (int x) { return image.getPixelAt (x, midY).getAlpha(); };
    EXPECT_GT (alphaAt (10), alphaAt (5)); // 1 px outside the target vs 6 px
    EXPECT_GT (alphaAt (5), alphaAt (1));
    EXPECT_GT (alphaAt (10), 40);
    EXPECT_LT (alphaAt (0), 20);
    // x 71 lies under the target; y 72 is one pixel below its bottom row at 71.
    EXPECT_GT (image.getPixelAt (11 + 60, 11 + 60 + 1).getAlpha(), 40); // below the target too
}
} // namespace
