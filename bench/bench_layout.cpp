// Laying out a typical chat line: the markup a channel message gets (nick, time stamp, a
// colour span from the sender's colour codes), about twelve words, against a fixed-width
// measurer so that only the layout's own work is timed.

#include "chatview/chat_view_model.h"
#include "chatview/line_layout.h"
#include "chatview/markup_tokenizer.h"
#include "presentation/colour_codes.h"
#include "presentation/line_formats.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

using namespace tavlo;

class FixedMeasurer : public TextMeasurer {
public:
    int rowHeight() override { return 16; }
    int textWidth(QStringView text, StyleFlags style) override
    {
        return int(text.size()) * ((style & StyleBold) != 0 ? 8 : 7);
    }
    int spaceWidth(StyleFlags) override { return 4; }
};

class NullPainter : public LinePainter {
public:
    int words = 0;
    void drawWord(const PlacedWord& word) override { words += int(word.text.size() > 0); }
};

QString chatLine()
{
    const QString colour(QChar(3));
    const QString text = QStringLiteral("did you see the ") + colour +
                         QStringLiteral("4new build") + colour +
                         QStringLiteral(" it has &lt;tags&gt; fixed at last");
    return messageLine(u"alice"_qs, convertIrcCodes(escapeMarkup(text)), u"bob"_qs);
}

void BM_MeasureChatLine(benchmark::State& state)
{
    const QString line = chatLine();
    FixedMeasurer measurer;
    for (auto _ : state) {
        benchmark::DoNotOptimize(measureLine(line, measurer, 318));
    }
    state.SetLabel(line.toStdString());
}
BENCHMARK(BM_MeasureChatLine);

void BM_DrawChatLine(benchmark::State& state)
{
    const QString line = chatLine();
    FixedMeasurer measurer;
    NullPainter painter;
    for (auto _ : state) {
        benchmark::DoNotOptimize(drawLine(line, measurer, LayoutArea{1, 1, 318}, 0, painter));
    }
    benchmark::DoNotOptimize(painter.words);
}
BENCHMARK(BM_DrawChatLine);

// The tokenizer alone: what keeping the tokens between the two passes could save at most.
void BM_TokenizeChatLine(benchmark::State& state)
{
    const QString line = chatLine();
    for (auto _ : state) {
        MarkupTokenizer tokens(line);
        int count = 0;
        for (Token t = tokens.next(); t.kind != TokenKind::End; t = tokens.next()) {
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_TokenizeChatLine);

// Adding lines to a view without end: the cost per add, trims included (a trim every 489 adds).
void BM_ViewAddLine(benchmark::State& state)
{
    const QString line = chatLine();
    FixedMeasurer measurer;
    ChatViewShared shared;
    ChatViewModel view;
    view.resize(320, 400, measurer);
    for (auto _ : state) {
        benchmark::DoNotOptimize(view.addLine(line, measurer, shared));
    }
}
BENCHMARK(BM_ViewAddLine);

} // namespace

BENCHMARK_MAIN();
