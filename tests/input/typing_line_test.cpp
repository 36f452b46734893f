// The typing line under the input box: one line where it fits, two on a narrow but tall bar
// (in a smaller font where that keeps it whole), an ellipsis where nothing else helps, and
// nothing drawn while nobody types.

#include "input/typing_line.h"

#include "platform/colour_contrast.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QImage>

namespace tavlo {
namespace {

/// Whether the widget drew anything over its background.
bool drewSomething(TypingLine& line)
{
    QImage image(line.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    line.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != QColor(Qt::white).rgb()) {
                return true;
            }
        }
    }
    return false;
}

TEST(TypingLineTest, FitsTheTextToTheRoomBetweenTheButtons)
{
    TypingLine line;
    const int lineHeight = line.fontMetrics().height();
    const int wide = line.fontMetrics().horizontalAdvance(QStringLiteral("3 people are typing"));
    struct Case {
        const char* name;
        int width;
        int height;
        bool twoLines;
        bool cut;
    };
    const Case cases[] = {
        {"room for one line", wide + 40, lineHeight + 4, false, false},
        {"narrow and tall: two lines", wide / 2 + 16, 3 * lineHeight, true, false},
        {"narrow and low: one line cut", wide / 2, lineHeight + 2, false, true},
        {"too narrow even for two", wide / 3, 3 * lineHeight, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line.setText(QStringLiteral("3 people are typing"));
        line.resize(c.width, c.height);
        const QString shown = line.shownText();
        EXPECT_EQ(shown.contains(u'\n'), c.twoLines) << "[" << shown.toStdString() << "]";
        EXPECT_EQ(shown.contains(QChar(0x2026)), c.cut) << shown.toStdString();
        if (!c.cut) {
            EXPECT_EQ(QString(shown).replace(u'\n', u' '), line.text());
        }
        EXPECT_TRUE(drewSomething(line));
    }
    line.setText(QString());
    EXPECT_EQ(line.shownText(), QString());
    EXPECT_FALSE(drewSomething(line));
    EXPECT_EQ(line.minimumSizeHint(), QSize(0, 0)); // never widens the bar's middle
}

TEST(TypingLineTest, ItsQuietColourStaysReadableOnLightAndDarkBars)
{
    struct Case {
        const char* name;
        QColor window;
        QColor placeholder;
        double least;
    };
    const Case cases[] = {
        {"light", QColor(239, 239, 239), QColor(119, 119, 119), MinimumTextContrast},
        {"light, a see-through black", QColor(239, 239, 239), QColor(0, 0, 0, 128),
         MinimumTextContrast},
        {"dark: the grey is lifted", QColor(45, 45, 48), QColor(127, 127, 127),
         MinimumTextContrastOnDark},
        {"dark, a see-through white", QColor(45, 45, 48), QColor(255, 255, 255, 100),
         MinimumTextContrastOnDark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypingLine line;
        QPalette colours = line.palette();
        colours.setColor(QPalette::Window, c.window);
        colours.setColor(QPalette::PlaceholderText, c.placeholder);
        line.setPalette(colours);
        const QColor shown = line.shownColour();
        const auto colour = [](const QColor& q) {
            return rgb(unsigned(q.red()), unsigned(q.green()), unsigned(q.blue()));
        };
        EXPECT_GE(contrastRatio(colour(shown), colour(c.window)), c.least);
        // Quiet: a grey between the ground and the darkest or lightest text, never either.
        EXPECT_EQ(shown.red(), shown.green());
        EXPECT_NE(shown, QColor(Qt::black));
        EXPECT_NE(shown, QColor(Qt::white));
    }
}

} // namespace
} // namespace tavlo
