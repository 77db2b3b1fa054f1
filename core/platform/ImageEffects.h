#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Talmo::Fx
{

/** Blurs the image in place with a stack blur: every pixel becomes the average of its neighbours within the radius,
    weighted by a triangle that peaks at the pixel itself (first along the rows, then along the columns); pixels
    beyond an edge count as copies of the edge pixel. Works on ARGB (premultiplied, every channel alike), RGB and
    single-channel images. A radius of 0 or less, or a null image, leaves the image as it is. */
void stackBlur (juce::Image& image, int radius);

} // namespace Talmo::Fx
