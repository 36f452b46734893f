/*
 * Works out from the screen whether touch sizes apply, then lets an explicit On or Off overrule
 * that.
 */
#include "app/touch_sizes.h"

namespace tavlo {

int minimumTargetHeight(ScreenFacts facts, std::uint32_t setting)
{
    // A width of 0 or less counts as unknown, not narrow; 599 is narrow, 600 is not.
    bool touch = facts.touchScreen || (facts.widthDp > 0 && facts.widthDp < NarrowScreenDp);
    if (setting == std::uint32_t(TouchSetting::On)) {
        touch = true;
    } else if (setting == std::uint32_t(TouchSetting::Off)) {
        touch = false;
    }
    return touch ? TouchTargetHeight : 0;
}

} // namespace tavlo
