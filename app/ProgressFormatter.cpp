#include "app/ProgressFormatter.h"

ProgressFormatter::ProgressFormatter (ProductManager& manager) : productManager (manager)
{
}

ProgressFormatter::~ProgressFormatter() = default;
