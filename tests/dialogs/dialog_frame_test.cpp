// Where a dialog goes: its natural size over the main window on a desktop, the free area
// with its frame on a small screen; and the real dialogs placed that way.

#include "dialogs/about_box.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/macros_dialog.h"
#include "dialogs/traffic_counter_dialog.h"
#include "irc/traffic_counters.h"
#include "settings/preferences/preferences_sheet.h"
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QScreen>

namespace tavlo {
namespace {

TEST(DialogFrame, PlaceDialog)
{
    struct Case {
        const char* name;
        // The fields are, in order, the free area, the window frame's margins, the main window,
        // the natural size and the minimum size. An empty main window rectangle means there is
        // none.
        DialogSizing sizing;
        QRect expected;
    };
    const QMargins frame(4, 28, 4, 4);
    const QRect desktop(0, 0, 1280, 768);
    const QRect owner(4, 28, 480, 736);
    // The expected rectangles exclude the frame. In the first row x is 4 + (480 - 300) / 2 = 94
    // and y is 28 + (736 - 200) / 2 = 296. Where centring would push the frame off the free area,
    // the dialog is moved back: the 600 wide one would start at -56 and is put at 4, and the one
    // at the right edge would start at 938 and is put at 1280 - 4 - 400 = 876. On the small screen
    // the 900 px minimum height gives way to 800 - 28 - 4 = 768.
    const Case cases[] = {
        {"desktop: the natural size, centred on the main window (not the whole screen)",
         {desktop, frame, owner, QSize(300, 200), QSize(200, 100)},
         QRect(94, 296, 300, 200)},
        {"desktop: at most the main window's size",
         {desktop, frame, owner, QSize(900, 1000), QSize(200, 100)},
         QRect(4, 28, 480, 736)},
        {"desktop: at least the layout's minimum, within the free area",
         {desktop, frame, owner, QSize(300, 200), QSize(600, 300)},
         QRect(4, 246, 600, 300)},
        {"desktop without a main window: centred on the free area",
         {desktop, frame, QRect(), QSize(400, 300), QSize()},
         QRect(440, 246, 400, 300)},
        {"a main window at the right edge pulls the dialog inside",
         {desktop, frame, QRect(1000, 28, 276, 736), QSize(400, 300), QSize(400, 300)},
         QRect(876, 246, 400, 300)},
        {"480 x 800: the free area less the frame, so the buttons stay on it",
         {QRect(0, 0, 480, 800), frame, QRect(0, 0, 480, 800), QSize(300, 200), QSize(300, 900)},
         QRect(4, 28, 472, 768)},
        {"480 x 800 without a window manager",
         {QRect(0, 0, 480, 800), QMargins(), QRect(), QSize(300, 200), QSize()},
         QRect(0, 0, 480, 800)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placeDialog(c.sizing), c.expected);
    }
}

/// Every visible button of `dialog` lies inside the screen's free area.
void expectButtonsOnScreen(QDialog& dialog, const QRect& available)
{
    dialog.show();
    // Pending events are handled first, so that the layout has settled before any button's
    // position is read.
    QApplication::processEvents();
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        // Buttons on pages that are not showing have no meaningful place, and a tab bar's own
        // buttons, such as its scroll arrows, are not the dialog's.
        if (!button->isVisibleTo(&dialog) || button->parentWidget()->inherits("QTabBar")) {
            continue;
        }
        // The free area is in screen coordinates, so the button's corner has to be mapped to them
        // as well.
        const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
        EXPECT_TRUE(available.contains(at))
            << button->text().toStdString() << " at " << at.x() << "," << at.y();
    }
    dialog.hide();
}

TEST(DialogFrame, TheDialogsTakeTheirNaturalSizeOverTheMainWindow)
{
    // The offscreen screen is a desktop; the main window is 480 x 800 on it.
    QWidget owner;
    owner.setGeometry(100, 0, 480, 800);
    owner.show();
    QApplication::processEvents();
    const QRect available = owner.screen()->availableGeometry();
    // On a screen no wider than this the dialogs would be placed by the small-screen rule, and the
    // checks below would not apply.
    ASSERT_GT(available.width(), SmallScreenWidth);

    Settings settings;
    TrafficCounters counters;
    QStringList macros;
    // Objects on the stack are destroyed in reverse order, so the dialogs go before the data they
    // were built on, and the children go before their parent, which would otherwise try to delete
    // them.
    QLineEdit input(&owner);
    AboutBox about(&owner);
    TrafficCounterDialog traffic(counters, &owner);
    MacrosDialog macrosDialog(macros, &input, &owner);
    PreferencesSheet preferences(settings, &owner);
    for (QDialog* dialog :
         std::initializer_list<QDialog*>{&about, &traffic, &macrosDialog, &preferences}) {
        SCOPED_TRACE(dialog->metaObject()->className());
        EXPECT_TRUE(dialog->isModal());
        EXPECT_LE(dialog->width(), owner.width());
        EXPECT_LE(dialog->height(), owner.height());
        EXPECT_LT(dialog->width() * dialog->height(), available.width() * available.height());
        expectButtonsOnScreen(*dialog, available);
    }
    // The small ones do not take the whole main window.
    EXPECT_LT(about.height(), owner.height());
    EXPECT_LT(traffic.height(), owner.height());
}

} // namespace
} // namespace tavlo
