// The About box on the offscreen platform.

#include "dialogs/about_box.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace tavlo {
namespace {

TEST(AboutBox, ShowsNameVersionSupportAndClosesWithOk)
{
    // The parent is declared before the box, so the box is destroyed first and has left the
    // parent's list of children by then.
    QWidget window;
    window.resize(480, 800);
    AboutBox box(&window);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About Tavlo"));
    // Its natural size on a desktop, not the whole window (the window is hidden here).
    EXPECT_EQ(box.size(), box.sizeHint().expandedTo(box.minimumSizeHint()));
    EXPECT_TRUE(box.isModal());
    // A label that is not found gives a placeholder text, so a comparison fails with a readable
    // message instead of reading through a null pointer.
    auto text = [&box](const char* name) {
        auto* label = box.findChild<QLabel*>(QString::fromLatin1(name));
        return label != nullptr ? label->text() : QStringLiteral("<missing>");
    };
    EXPECT_EQ(text("aboutName"), QStringLiteral("Tavlo 2.5\n IRC Client for Linux"));
    EXPECT_EQ(text("supportLabel"), QStringLiteral("Support:"));
    EXPECT_EQ(text("webLabel"), QStringLiteral("Web Site:"));
    EXPECT_FALSE(text("supportAddress").isEmpty());
    EXPECT_FALSE(text("legalNotice").isEmpty());
    EXPECT_FALSE(box.findChild<QLabel*>(QStringLiteral("aboutIcon"))->pixmap().isNull());

    // exec() blocks in its own event loop, so the click has to be queued beforehand. It runs once
    // that loop turns, and without it exec() would not return.
    QTimer::singleShot(
        0, [&box] { box.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); });
    EXPECT_EQ(box.exec(), QDialog::Accepted);
}

} // namespace
} // namespace tavlo
