// The chat view painted with a light and a dark palette, checked against its pixels: the
// background and plain text take the palette's colours, a readable IRC colour is painted as
// sent, and one too close to the background is lifted until it reads.

#include "chatview/chat_view.h"
#include "platform/colour_contrast.h"
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

namespace tavlo {
namespace {

constexpr QSize ViewSize(300, 120);

Colour colourAt(const QImage& image, int x, int y)
{
    const QRgb p = image.pixel(x, y);
    return rgb(unsigned(qRed(p)), unsigned(qGreen(p)), unsigned(qBlue(p)));
}

/// The pixel of row `line` (of `rowHeight`) in the left 100 columns that stands out most from
/// `background`.
Colour inkOfRow(const QImage& image, int line, int rowHeight, Colour background)
{
    Colour best = background;
    // Rows start one pixel down.
    for (int y = 1 + line * rowHeight; y < 1 + (line + 1) * rowHeight; ++y) {
        for (int x = 0; x < 100; ++x) {
            const Colour c = colourAt(image, x, y);
            if (contrastRatio(c, background) > contrastRatio(best, background)) {
                best = c;
            }
        }
    }
    return best;
}

struct Theme {
    const char* name;
    QColor base;
    QColor text;
};

TEST(ChatViewTheme, PaintFollowsThePaletteAndLiftsUnreadableColours)
{
    const Theme themes[] = {
        {"light", QColor(255, 255, 255), QColor(0, 0, 0)},
        {"dark", QColor(30, 30, 30), QColor(230, 230, 230)},
    };
    for (const Theme& theme : themes) {
        SCOPED_TRACE(theme.name);
        Settings settings;
        ChatViewShared shared;
        QWidget window;
        window.resize(ViewSize);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Base, theme.base);
        palette.setColor(QPalette::Text, theme.text);
        window.setPalette(palette);
        ChatView view(shared, settings, &window);
        view.setGeometry(QRect(QPoint(0, 0), ViewSize));
        view.setShown(true);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        view.addLine(QStringLiteral("MMMM plain"));
        view.addLine(QStringLiteral("<font color=\"navy\">MMMM</font>"));
        view.addLine(QStringLiteral("<font color=\"yellow\">MMMM</font>"));
        view.repaint();
        const QImage image = view.grab().toImage();
        const QString folder = qEnvironmentVariable("TAVLO_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            image.save(folder + QStringLiteral("/chat-view-%1.png").arg(theme.name));
        }
        const Colour base = rgb(theme.base.red(), theme.base.green(), theme.base.blue());
        const Colour text = rgb(theme.text.red(), theme.text.green(), theme.text.blue());
        const int row = view.model().lineHeight();

        EXPECT_EQ(colourAt(image, 250, row / 2), base) << "the background is the palette's";
        EXPECT_EQ(colourAt(image, 250, 5 * row), base) << "below the lines too";
        EXPECT_EQ(inkOfRow(image, 0, row, base), text) << "plain text is the palette's";

        constexpr Colour Navy = rgb(0, 0, 128);
        constexpr Colour Yellow = rgb(255, 255, 0);
        for (const auto& [line, sent] : {std::pair{1, Navy}, std::pair{2, Yellow}}) {
            SCOPED_TRACE(line);
            const Colour ink = inkOfRow(image, line, row, base);
            EXPECT_EQ(ink, readableOn(sent, base));
            EXPECT_GE(contrastRatio(ink, base), minimumContrastOn(base));
        }
        // Each theme keeps one of the two as sent: navy reads on white, yellow on dark.
        const bool dark = !isLightColour(base);
        EXPECT_EQ(inkOfRow(image, dark ? 2 : 1, row, base), dark ? Yellow : Navy);
    }
}

} // namespace
} // namespace tavlo
