#include "app/screens/GUI_Sidebar.h"

GUI_Sidebar::GUI_Sidebar (Talmo::JsonFile& s, ProductManager& pm, ProgressFormatter& pf, std::function<void (int)> cb)
    : settings (s), productManager (pm), progressFormatter (pf), onSelect (std::move (cb))
{
    productManager.addListener (this);
}

GUI_Sidebar::~GUI_Sidebar()
{
    productManager.removeListener (this);
}

void GUI_Sidebar::build() {}

void GUI_Sidebar::select (int index)
{
    if (onSelect)
        onSelect (index);
}

void GUI_Sidebar::productsChanged()
{
    triggerAsyncUpdate();
}

void GUI_Sidebar::handleAsyncUpdate()
{
    build();
}
