/*
 * Tables the least tap-target height for combinations of touch screen, screen width and setting,
 * where 0 means no minimum. On and Off override the screen facts, and other values decide from
 * them.
 */
#include "app/touch_sizes.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

TEST(TouchSizes, ScreenFactsAndTheSetting)
{
    struct Case {
        const char* name;
        ScreenFacts facts;
        TouchSetting setting;
        int height;
    };
    constexpr int T = TouchTargetHeight;
    // In automatic mode a touch screen is enough at any width, and so is a width below 600: 599
    // gives T, 600 gives 0. A width of 0 means unknown and does not count as narrow.
    const Case cases[] = {
        {"desktop", {false, 1280}, TouchSetting::Auto, 0},
        {"desktop at exactly 600", {false, 600}, TouchSetting::Auto, 0},
        {"narrow at 599", {false, 599}, TouchSetting::Auto, T},
        {"phone width", {false, 480}, TouchSetting::Auto, T},
        {"touch desktop", {true, 2560}, TouchSetting::Auto, T},
        {"no screen known", {false, 0}, TouchSetting::Auto, 0},
        {"forced on at a desktop", {false, 1280}, TouchSetting::On, T},
        {"forced off on a phone", {true, 480}, TouchSetting::Off, 0},
        {"forced off on a narrow desktop", {false, 480}, TouchSetting::Off, 0},
        {"forced on on a phone", {true, 480}, TouchSetting::On, T},
        {"out of range is automatic", {false, 480}, TouchSetting(9), T},
        {"out of range on a desktop", {false, 1280}, TouchSetting(9), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(minimumTargetHeight(c.facts, std::uint32_t(c.setting)), c.height);
    }
}

} // namespace
} // namespace tavlo
