// Painting a full 480 x 800 chat view of wrapped, coloured chat lines, as the screen shows it
// after every drag or fling step: a scroll step of the widget (its repaint through Qt's
// backing store), the drawing alone into an image, and the layout pass alone. Offscreen
// platform, the real fonts; the argument is the size setting fs (12, 14, 20 pixels).

#include "chatview/chat_view.h"
#include "chatview/qt_line_painter.h"
#include "presentation/colour_codes.h"
#include "presentation/line_formats.h"
#include "settings/settings.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>

namespace {

using namespace tavlo;

constexpr QSize ViewSize(480, 800);
constexpr int LineCount = 500;

// A channel message with colour, bold and a background span, long enough to wrap.
QString colouredLine(int i)
{
    const QChar colour(3);
    const QChar bold(2);
    const QString text = QStringLiteral("message %1 with ").arg(i) + colour +
                         QStringLiteral("4a red part") + colour + QStringLiteral(" and ") + bold +
                         QStringLiteral("bold words") + bold + QStringLiteral(" then ") + colour +
                         QStringLiteral("0,2white on blue for a while") + colour +
                         QStringLiteral(" and plain text again until the line wraps twice "
                                        "in a narrow phone screen, &lt;tags&gt; included");
    return messageLine(QStringLiteral("nick%1").arg(i % 7), convertIrcCodes(escapeMarkup(text)),
                       u"me"_qs);
}

void BM_ScrollStepRepaint(benchmark::State& state)
{
    Settings settings;
    settings.ff = 1;
    settings.fs = std::uint32_t(state.range(0));
    ChatViewShared shared;
    ChatView view(shared, settings);
    view.resize(ViewSize);
    view.show();
    QCoreApplication::processEvents();
    for (int i = 0; i < LineCount; ++i) {
        view.addLine(colouredLine(i));
    }
    view.scrollLinesUp(); // away from the end, so both steps below move the text
    QCoreApplication::processEvents();
    bool up = true;
    for (auto _ : state) {
        // A scroll step paints at once, as every drag and fling step does.
        if (up) {
            view.scrollLinesUp();
        } else {
            view.scrollLinesDown();
        }
        up = !up;
    }
    state.counters["rows"] = double(view.model().clientHeight()) / view.model().lineHeight();
}
BENCHMARK(BM_ScrollStepRepaint)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_PaintIntoImage(benchmark::State& state)
{
    QtTextMeasurer measurer(chatFont(1, int(state.range(0))));
    ChatViewShared shared;
    ChatViewModel model;
    model.resize(ViewSize.width() - 16, ViewSize.height(), measurer);
    for (int i = 0; i < LineCount; ++i) {
        model.addLine(colouredLine(i), measurer, shared);
    }
    QImage image(ViewSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.fillRect(image.rect(), Qt::white);
        QtLinePainter lines(painter, measurer);
        model.paint(measurer, lines);
    }
}
BENCHMARK(BM_PaintIntoImage)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The same with every word shaped afresh: the first paint of text never drawn before.
void BM_PaintIntoImageCold(benchmark::State& state)
{
    const ChatFont font = chatFont(1, int(state.range(0)));
    QtTextMeasurer measurer(font);
    ChatViewShared shared;
    ChatViewModel model;
    model.resize(ViewSize.width() - 16, ViewSize.height(), measurer);
    for (int i = 0; i < LineCount; ++i) {
        model.addLine(colouredLine(i), measurer, shared);
    }
    QImage image(ViewSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        measurer.setChatFont(font); // empties the word cache
        QPainter painter(&image);
        painter.fillRect(image.rect(), Qt::white);
        QtLinePainter lines(painter, measurer);
        model.paint(measurer, lines);
    }
}
BENCHMARK(BM_PaintIntoImageCold)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The layout pass of the visible lines alone, nothing drawn: what the drawing adds to it.
class NoDrawing final : public LinePainter {
public:
    int words = 0;
    void drawWord(const PlacedWord&) override { ++words; }
};

void BM_LayOutVisibleLines(benchmark::State& state)
{
    QtTextMeasurer measurer(chatFont(1, int(state.range(0))));
    ChatViewShared shared;
    ChatViewModel model;
    model.resize(ViewSize.width() - 16, ViewSize.height(), measurer);
    for (int i = 0; i < LineCount; ++i) {
        model.addLine(colouredLine(i), measurer, shared);
    }
    NoDrawing counter;
    for (auto _ : state) {
        counter.words = 0;
        model.paint(measurer, counter);
    }
    state.counters["words"] = counter.words;
}
BENCHMARK(BM_LayOutVisibleLines)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
