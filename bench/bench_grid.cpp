// The cost of a grid that keeps one live component per item, with a catalogue-sized model of 5,000 cards of mixed
// sizes: a content update after the model changed, a resize, a scroll to the end, a paint of the visible area into
// an image, and the memory each item takes. Headless. Usage: bench_grid [rounds] (default 7; medians are printed).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

#include "BenchSupport.h"
#include "toolkit/GridView.h"

namespace
{
using Talmo::Bench::memoryFigure;

// main divides by this for the per-item memory figure, so a 1 MB rise in resident memory over
// 5,000 items reads as 200 bytes each.
constexpr int numItems = 5000;

// Something like a product card: a rounded panel, a name and a line of detail, drawn from its own fields.
class Card : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        // The 4 px inset leaves a gap between neighbouring cards. Both text rows are cut from the
        // bottom of the area after a further 10 px inset, so the name starts 40 px above that
        // bottom and the detail 20 px above it.
        const auto area = getLocalBounds().toFloat().reduced (4.0f);
        g.setColour (selected ? juce::Colour (0xff3a5f8a) : juce::Colour (0xff2b2b2b));
        g.fillRoundedRectangle (area, 6.0f);
        g.setColour (juce::Colours::white);
        g.setFont (15.0f);
        g.drawText (name, area.reduced (10.0f).removeFromBottom (40.0f), juce::Justification::topLeft);
        g.setFont (12.0f);
        g.drawText (detail, area.reduced (10.0f).removeFromBottom (20.0f), juce::Justification::topLeft);
    }

    juce::String name, detail;
    bool selected = false;
};

class CardModel : public Talmo::GridViewModel
{
public:
    CardModel()
    {
        // Seeded, so every run lays out the same mix of four widths and three heights, and rounds
        // and runs stay comparable.
        juce::Random random (42);
        const int widths[] = {160, 200, 240, 320};
        const int heights[] = {200, 240, 280};

        for (int i = 0; i < numItems; ++i)
            sizes.push_back ({widths[random.nextInt (4)], heights[random.nextInt (3)]});
    }

    int getNumItems() override { return numItems; }

    juce::Component* refreshComponentForItem (int index, bool isSelected, juce::Component* existing) override
    {
        // Every field is rewritten on each refresh, so a reused component shows the current index,
        // revision and selection, not what it showed before.
        auto* card = reuseOrCreate<Card> (existing);
        card->name = "Product " + juce::String (index + 1);
        // main bumps the revision before each timed update, so every card's content really changes
        // between rounds.
        card->detail = "Version " + juce::String (revision) + ".0";
        card->selected = isSelected;
        // The size comes from the table built in the constructor, so the index must be below
        // numItems.
        card->setSize (sizes[(size_t) index].x, sizes[(size_t) index].y);
        return card;
    }

    std::vector<juce::Point<int>> sizes;
    int revision = 1;
};

template <typename Function> double milliseconds (Function&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// Sorts the times and takes the element at size / 2, with no averaging: with 7 rounds that is
// index 3, with 4 rounds index 2. f gets the round number so a caller can alternate between two
// actions.
template <typename Function> double medianMilliseconds (int rounds, Function&& f)
{
    std::vector<double> times;

    for (int i = 0; i < rounds; ++i)
        times.push_back (milliseconds ([&] { f (i); }));

    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}
} // namespace

int main (int argc, char** argv)
{
    // A non-numeric or non-positive argument makes atoi give 0 or less, which is raised to 1
    // round.
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 7;
    juce::ScopedJuceInitialiser_GUI juce;

    CardModel model;
    Talmo::GridView grid;
    grid.horizontalGap = 8;
    grid.verticalGap = 8;
    grid.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff1e1e1e));
    grid.setSize (1280, 800);

    // Resident memory is read just before and just after the first setModel, which makes one
    // component per item; the difference over numItems is the per-item cost.
    const auto before = memoryFigure ("VmRSS:");
    const auto firstUpdate = milliseconds ([&] { grid.setModel (&model); });
    const auto perItem = (double) (memoryFigure ("VmRSS:") - before) / numItems;

    const auto update = medianMilliseconds (rounds,
                                            [&] (int)
                                            {
                                                ++model.revision;
                                                grid.updateContent();
                                            });

    // Even rounds set the width to 1000 and odd rounds to 1280, and the grid starts at 1280, so
    // every round really changes the size.
    const auto resize = medianMilliseconds (rounds, [&] (int i) { grid.setSize (i % 2 == 0 ? 1000 : 1280, 800); });

    auto& viewport = *grid.getViewport();
    // The content height is read once, before timing; each round jumps from the top to that
    // height, so both moves are paid in every round.
    const auto contentHeight = viewport.getViewedComponent()->getHeight();
    const auto scroll = medianMilliseconds (rounds,
                                            [&] (int)
                                            {
                                                viewport.setViewPosition (0, 0);
                                                viewport.setViewPosition (0, contentHeight);
                                            });

    // A cleared ARGB image the size of the grid is made once; each round paints the whole grid
    // into it through a fresh Graphics context.
    juce::Image image (juce::Image::ARGB, grid.getWidth(), grid.getHeight(), true);
    const auto paint = medianMilliseconds (rounds,
                                           [&] (int)
                                           {
                                               juce::Graphics g (image);
                                               grid.paintEntireComponent (g, true);
                                           });

    std::printf ("grid first update ms %.2f (one component per item made)\n", firstUpdate);
    std::printf ("grid memory per item bytes %.0f\n", perItem);
    std::printf ("grid content height px %d, scroll to end ms %.3f\n", contentHeight, scroll);
    std::printf ("grid %d items update ms %.2f resize ms %.2f paint ms %.2f\n", numItems, update, resize, paint);
    return 0;
}
