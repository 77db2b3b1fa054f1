#pragma once

#include "app/Controller.h"
#include "app/GUI_LookAndFeel.h"
#include "app/ProgressFormatter.h"
#include "products/Metadata.h"
#include "products/ProductManagerFixture.h"

#include <memory>

namespace Talmo::Test
{

/** A real product manager with the page's other services, and a catalogue built record by record. */
class CataloguePageTest : public ProductManagerTest
{
protected:
    void SetUp() override
    {
        ProductManagerTest::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        metadata = std::make_unique<Metadata> (*manager, *login);
        formatter = std::make_unique<ProgressFormatter> (*manager);
        // The controller only keeps the reference to its owner until one of its actions runs; none runs here.
        controller = std::make_unique<Controller> (*reinterpret_cast<MainComponent*> (&controllerOwner), *manager);
    }

    void TearDown() override
    {
        controller.reset();
        formatter.reset();
        metadata.reset();
        ProductManagerTest::TearDown();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** A product of a family with its pictures marked as asked for, so that no test waits on the service. */
    product::Instance& product (int id, const juce::String& name, const std::string& family, const std::string& category,
                                int status = product::notInstalled)
    {
        auto record = makeProduct (id, name, family);
        record.category = category;
        record.iconRequested = true;
        manager->addProduct (std::move (record));
        auto& added = manager->getProduct (id);
        added.status = status;
        return added;
    }

    GUI_LookAndFeel lookAndFeel;
    int controllerOwner = 0;
    std::unique_ptr<Metadata> metadata;
    std::unique_ptr<ProgressFormatter> formatter;
    std::unique_ptr<Controller> controller;
};

} // namespace Talmo::Test
