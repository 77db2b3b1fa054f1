#include "app/screens/GUI_ContentArea.h"

GUI_ContentArea::GUI_ContentArea (ProductManager& pm, ProgressFormatter& pf, Controller& c, Metadata& m,
                                  const juce::String& familyName)
    : productManager (pm), progressFormatter (pf), controller (c), metadata (m), family (familyName)
{
    productManager.addListener (this);
}

GUI_ContentArea::~GUI_ContentArea()
{
    productManager.removeListener (this);
}

void GUI_ContentArea::setQueueMode (bool on)
{
    queueMode = on;
}

void GUI_ContentArea::rebuildList() {}
