// The dialogs at a phone's 480 x 800 and at a desktop size: every page fits the width without
// scrolling sideways, and the soft-key buttons stay on screen. With TAVLO_SCREENSHOT_DIR set,
// each is saved there as a PNG to look at.

#include "dialogs/macros_dialog.h"
#include "dialogs/traffic_counter_dialog.h"
#include "irc/traffic_counters.h"
#include "settings/preferences/preferences_page.h"
#include "settings/preferences/preferences_sheet.h"
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

namespace tavlo {
namespace {

// The phone size and the desktop size differ in width alone, so the width tells which one a trace
// or a saved picture belongs to.
constexpr QSize Sizes[] = {QSize(480, 800), QSize(1280, 800)};

void save(QWidget& widget, const QString& name)
{
    // An unset variable reads as an empty string, and then nothing is written, so an ordinary run
    // leaves no files behind.
    const QString folder = qEnvironmentVariable("TAVLO_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
}

// Clears the window state before setting the geometry, since a maximised or full-screen state
// would override the size asked for. Events are then handled so that layouts have run, and callers
// can measure the widget straight away.
void show(QWidget& widget, QSize size)
{
    widget.setWindowState(Qt::WindowNoState);
    widget.setGeometry(QRect(QPoint(0, 0), size));
    widget.show();
    QApplication::processEvents();
}

/// Every button of `widget` lies inside it.
void expectButtonsInside(QWidget& widget)
{
    for (QAbstractButton* button : widget.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&widget) || button->parentWidget()->inherits("QTabBar")) {
            continue;
        }
        // The position is mapped into the widget's own coordinates, where rect() starts at 0, 0,
        // so the result does not depend on where the window lies.
        const QRect at(button->mapTo(&widget, QPoint(0, 0)), button->size());
        EXPECT_TRUE(widget.rect().contains(at))
            << button->text().toStdString() << " at " << at.x() << "," << at.y();
    }
}

TEST(DialogLayout, PreferencesPagesFitTheWidth)
{
    Settings settings;
    settings.servers[1].pwd = QStringLiteral("x");
    for (const QSize size : Sizes) {
        SCOPED_TRACE(size.width());
        PreferencesSheet sheet(settings);
        show(sheet, size);
        auto* tabs = sheet.findChild<QTabWidget*>();
        ASSERT_NE(tabs, nullptr);
        for (int p = 0; p < PreferencesPageCount; ++p) {
            SCOPED_TRACE(p);
            sheet.showPage(static_cast<PreferencesPageId>(p));
            QApplication::processEvents();
            // Each page is expected to be a scroll area set directly as the tab's widget. A page
            // wrapped in something else makes the cast null, and the test stops before using it.
            auto* scroll = qobject_cast<QScrollArea*>(tabs->currentWidget());
            ASSERT_NE(scroll, nullptr);
            EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
            // A hidden scroll bar alone would not prove that the page fits, because a scroll area
            // can hide the bar and cut the page off. The viewport's width also leaves out any
            // space the vertical bar takes.
            EXPECT_LE(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width());
            // Edits get the page's width, not a sliver of it.
            for (QLineEdit* edit : scroll->widget()->findChildren<QLineEdit*>()) {
                // At 480 px each edit has to be at least 240 px wide, at 1280 px at least 640.
                EXPECT_GE(edit->width(), size.width() / 2) << edit->objectName().toStdString();
            }
            save(sheet, QStringLiteral("preferences-%1-%2").arg(p).arg(size.width()));
        }
        expectButtonsInside(sheet);
    }
}

TEST(DialogLayout, TrafficCounterAndMacrosKeepTheirButtonsOnScreen)
{
    TrafficCounters counters;
    // Long values make the dialog lay out wide numbers instead of single zeros.
    counters.sentSession = 123456;
    counters.receivedTotal = 987654321;
    QStringList macros{QStringLiteral("/j #tavlo"), QStringLiteral("/me waves"),
                       QStringLiteral("/msg nickserv identify")};
    for (const QSize size : Sizes) {
        SCOPED_TRACE(size.width());
        TrafficCounterDialog traffic(counters);
        show(traffic, size);
        expectButtonsInside(traffic);
        save(traffic, QStringLiteral("traffic-%1").arg(size.width()));

        // No input box is passed, as the test looks at the layout and does not insert a macro.
        MacrosDialog dialog(macros, nullptr);
        show(dialog, size);
        expectButtonsInside(dialog);
        save(dialog, QStringLiteral("macros-%1").arg(size.width()));
        dialog.done(QDialog::Rejected);
    }
}

} // namespace
} // namespace tavlo
