#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Talmo::Fx
{

/** Blurs the image in place with a stack blur: every pixel becomes the average of its neighbours within the radius,
    weighted by a triangle that peaks at the pixel itself (first along the rows, then along the columns); pixels
    beyond an edge count as copies of the edge pixel. Works on ARGB (premultiplied, every channel alike), RGB and
    single-channel images. A radius of 0 or less, or a null image, leaves the image as it is. */
void stackBlur (juce::Image& image, int radius);

/* The colour effects below work in place on the colour channels of ARGB and RGB images and leave alpha as it is; a
   single-channel or null image is left unchanged. They see a translucent ARGB pixel's colour as it would be opaque
   (its premultiplied values divided by its alpha) and multiply the result by the alpha again. A whole number taken
   from a fraction is cut toward zero unless a formula says "round", which goes to the nearest, halves to even. */

/** Contrast c: every colour channel v becomes (1 + c/100)^2 x (v - 127.5) + 127.5, cut and kept within 0..255.
    0 leaves the image as it is; above 0 it spreads the values away from the middle, below 0 draws them to it. */
void applyContrast (juce::Image& image, double contrast);

/** Grey: each pixel's three colour channels all become min(255, round(0.3 red) + round(0.59 green) + round(0.11
    blue)). */
void applyGreyScale (juce::Image& image);

/** Multiply by a colour: every colour channel v becomes v x k / 255 (cut), k being the colour's red, green or blue;
    the colour's alpha is not used. */
void applyMultiply (juce::Image& image, juce::Colour colour);

/** Brightness b and contrast c, each from -100 to 100: every colour channel v first moves by 255 x b / 100 (up when
    b is above 0), then takes the contrast of applyContrast: (1 + c/100)^2 x (v + 2.55 b - 127.5) + 127.5, cut and kept
    within 0..255 once, at the end. */
void applyBrightnessContrast (juce::Image& image, double brightness, double contrast);

} // namespace Talmo::Fx
