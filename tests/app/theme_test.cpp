// The Theme setting's looks: light and dark palettes on Fusion, and back to the system's own.

#include "app/theme.h"
#include "chatview/qt_line_painter.h"
#include "platform/colour_contrast.h"
#include "tabs/tab_strip_geometry.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>

namespace tavlo {
namespace {

// Switches the running application through the theme choices and reads the result back from
// QApplication's global palette and style. The steps build on each other: the starting look is
// recorded first, System must leave it alone, the explicit choices replace it, and a last call
// must bring it back.
TEST(Theme, EachChoiceGivesItsPaletteAndSystemReturnsToTheOwnLook)
{
    auto& application = *qobject_cast<QApplication*>(QCoreApplication::instance());
    const QPalette system = QApplication::palette();
    const QString systemStyle = QApplication::style()->name();

    applyTheme(application, std::uint32_t(ThemeChoice::System));
    EXPECT_EQ(QApplication::palette(), system) << "an untouched system look stays untouched";

    struct Case {
        ThemeChoice choice;
        bool light;
    };
    // Dark comes twice so that the change from Light back to Dark is covered too, not just the
    // first change away from the system look.
    for (const Case c : {Case{ThemeChoice::Dark, false}, Case{ThemeChoice::Light, true},
                         Case{ThemeChoice::Dark, false}}) {
        SCOPED_TRACE(int(c.choice));
        applyTheme(application, std::uint32_t(c.choice));
        EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
        const ViewColours colours = viewColours(QApplication::palette());
        EXPECT_EQ(isLightColour(colours.background), c.light);
        EXPECT_GE(contrastRatio(colours.text, colours.background), 7.0);
        // The window's own colour pair is checked apart from the chat view's, since a palette can
        // be readable in one and not in the other.
        const QColor window = QApplication::palette().color(QPalette::Window);
        const QColor windowText = QApplication::palette().color(QPalette::WindowText);
        EXPECT_GE(contrastRatio(rgb(window.red(), window.green(), window.blue()),
                                rgb(windowText.red(), windowText.green(), windowText.blue())),
                  7.0);
    }

    // Dark on Fusion is still in force from the loop, so passing here takes a real restore of the
    // recorded look.
    applyTheme(application, 7); // out of range: the system's
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), system.color(QPalette::Base));
    EXPECT_EQ(QApplication::palette().color(QPalette::Text), system.color(QPalette::Text));
    EXPECT_EQ(QApplication::style()->name(), systemStyle);
}

} // namespace
} // namespace tavlo
