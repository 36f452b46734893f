/*
 * Measures the contrast between two packed colours and shifts a text colour until it stands out
 * enough. Channels are linearised and weighted into a luminance, and contrastRatio() compares two
 * of these. The light-or-dark choice and the search in readableOn() both rest on that ratio.
 */
#include "platform/colour_contrast.h"

#include <cmath>

namespace tavlo {

namespace {

constexpr int MixSteps = 16;

double linearPart(unsigned part)
{
    const double c = part / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

double relativeLuminance(Colour colour)
{
    return 0.2126 * linearPart(redOf(colour)) + 0.7152 * linearPart(greenOf(colour)) +
           0.0722 * linearPart(blueOf(colour));
}

double contrastRatio(Colour a, Colour b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    const double lighter = la > lb ? la : lb;
    const double darker = la > lb ? lb : la;
    // The 0.05 terms keep the divisor above zero for black: white on black gives 1.05 / 0.05 = 21.
    return (lighter + 0.05) / (darker + 0.05);
}

bool isLightColour(Colour colour)
{
    // Where black and white have the same contrast against it (luminance about 0.18).
    return contrastRatio(colour, rgb(0, 0, 0)) >= contrastRatio(colour, rgb(255, 255, 255));
}

Colour mixColours(Colour a, Colour b, int sixteenths)
{
    const auto mix = [sixteenths](unsigned x, unsigned y) {
        // Adding half of MixSteps rounds to nearest: 0 and 255 at 8 give 2048 / 16 = 128.
        // `sixteenths` must lie in 0 to 16, or a weight wraps as unsigned.
        return (x * unsigned(MixSteps - sixteenths) + y * unsigned(sixteenths) + MixSteps / 2) /
               MixSteps;
    };
    return rgb(mix(redOf(a), redOf(b)), mix(greenOf(a), greenOf(b)), mix(blueOf(a), blueOf(b)));
}

double minimumContrastOn(Colour background)
{
    return isLightColour(background) ? MinimumTextContrast : MinimumTextContrastOnDark;
}

Colour readableOn(Colour text, Colour background)
{
    return readableOn(text, background, minimumContrastOn(background));
}

Colour readableOn(Colour text, Colour background, double minimum)
{
    if (contrastRatio(text, background) >= minimum) {
        return text;
    }
    const Colour target = isLightColour(background) ? rgb(0, 0, 0) : rgb(255, 255, 255);
    // Rising steps make the first hit the smallest change. Step 16 would be `target` itself,
    // returned below even if it misses `minimum`.
    for (int step = 1; step < MixSteps; ++step) {
        const Colour mixed = mixColours(text, target, step);
        if (contrastRatio(mixed, background) >= minimum) {
            return mixed;
        }
    }
    return target;
}

} // namespace tavlo
