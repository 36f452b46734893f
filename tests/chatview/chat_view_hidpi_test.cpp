// The chat view painted at device pixel ratios 1, 1.5 and 2, checked against its pixels:
// an underline lies under its own word, where it lies at ratio 1, and not further down
// (text shaped once is drawn scaled, and Qt placed its underline by the scale twice).
// With TAVLO_SCREENSHOT_DIR set, each paint is saved there as a PNG to look at.

#include "chatview/chat_view.h"
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>

namespace tavlo {
namespace {

constexpr QSize ViewSize(300, 80);

/// The view painted into an image of `ratio` device pixels per pixel.
QImage paintAt(ChatView& view, qreal ratio)
{
    QImage image((QSizeF(ViewSize) * ratio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    view.render(&image);
    return image;
}

/// The lowest device row with a dark pixel between the device columns `left` and `right`,
/// or -1.
int lowestInk(const QImage& image, int left, int right)
{
    for (int y = image.height() - 1; y >= 0; --y) {
        for (int x = left; x < right; ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                return y;
            }
        }
    }
    return -1;
}

TEST(ChatViewHiDpi, AnUnderlineStaysUnderItsWordAtEveryScale)
{
    Settings settings;
    ChatViewShared shared;
    QWidget window;
    window.resize(ViewSize);
    ChatView view(shared, settings, &window);
    view.setGeometry(QRect(QPoint(0, 0), ViewSize));
    view.setShown(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    view.addLine(QStringLiteral("<u>underlined</u> plain"));

    double atOne = -1;
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = paintAt(view, ratio);
        const QString folder = qEnvironmentVariable("TAVLO_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            image.save(folder + QStringLiteral("/chat-view-underline-%1.png").arg(ratio));
        }
        // The underlined word is the left part of the row, the plain one the right.
        const int split = static_cast<int>(80 * ratio);
        const int underline = lowestInk(image, 0, split);
        const int plain = lowestInk(image, split + static_cast<int>(20 * ratio),
                                    static_cast<int>(ViewSize.width() * ratio));
        ASSERT_GE(underline, 0);
        ASSERT_GE(plain, 0);
        const double underlineAt = underline / ratio;
        if (ratio == 1.0) {
            atOne = underlineAt;
        }
        // Where it lies at ratio 1, within a device pixel or two, and just under the text.
        EXPECT_NEAR(underlineAt, atOne, 2.0);
        EXPECT_LE(underlineAt - plain / ratio, 6.0);
        // Nothing drawn below the first line's cells.
        EXPECT_EQ(lowestInk(image, 0, image.width()), std::max(underline, plain));
    }
}

} // namespace
} // namespace tavlo
